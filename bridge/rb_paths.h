// Folder items as POSIX paths and stdio streams, and filling host
// Dictionaries with text values.
#pragma once

#include <cstdio>

#include "rb_host.h"

// A Dictionary's "Value(key As Variant, Assigns _value As Variant)".
typedef void (*DictionaryValueSetter_t)(REALobject dictionary, REALobject key, REALobject value);

// The UTF-8 POSIX path of a host FolderItem.  Lives on the caller's stack
// for one call and holds the folder item locked meanwhile.
class rbPath {
 public:
  explicit rbPath(REALfolderItem item) : folderItem(item) {
    if (folderItem != nullptr) REALLockObject(folderItem);
  }
  ~rbPath();
  rbPath(const rbPath&) = delete;
  rbPath& operator=(const rbPath&) = delete;

  // The path, owned by the record and valid until its destruction, or NULL.
  // A NULL result is not remembered: the next call tries again.
  const char* GetUnixPath();

  REALfolderItem folderItem;
  char* path = nullptr;
};

// Opens the folder item's file with fopen(path, mode), fully buffered with
// 1 MiB; NULL for a nil folder item, no path or a failed open.  The caller
// closes the stream.
FILE* OpenCFILE(REALfolderItem item, const char* mode);

// Stores value under key in a host Dictionary.  The setter is looked up
// once per Dictionary class and kept process-wide.
void SetDictionaryValue(REALdictionary dictionary, REALstring key, REALstring value);

// The one-entry setter cache.  Callers done with a dictionary set
// LastDictionary to nil; the cached setter stays in force for its class.
extern REALdictionary LastDictionary;
extern DictionaryValueSetter_t LastDictionarySetter;
extern void* LastVTablePointer;
extern void* LastClassDefinition;
