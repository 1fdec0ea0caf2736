// lcms2 keeps the structure of a measurement sheet inside its own source
// (cmscgats.c), not in a header.  The sheet's header lists and its two lists
// of valid names have no public accessor, and lcms2 2.14's own sub-key
// enumerator repeats the first name, so the library reads them here, in the
// layout of the very lcms2 source it is built from.  The layout is checked
// once against what lcms2's public calls report; when it does not match, no
// sheet is read through it.
#pragma once

#include <lcms2.h>

#include <cstdio>

namespace it8layout {

constexpr int kMaxId = 128;
constexpr int kMaxStr = 1024;
constexpr unsigned kMaxTables = 255;
constexpr int kMaxInclude = 20;

// One header entry, and one entry of the lists of valid names.
struct KeyValue {
  KeyValue* Next;
  char* Keyword;
  KeyValue* NextSubkey;
  char* Subkey;
  char* Value;
  int WriteAs;
};

struct OwnedMem {
  OwnedMem* Next;
  void* Ptr;
};

struct SubAllocator {
  cmsUInt8Number* Block;
  cmsUInt32Number BlockSize;
  cmsUInt32Number Used;
};

struct Table {
  char SheetType[kMaxStr];
  int nSamples, nPatches;
  int SampleID;
  KeyValue* HeaderList;
  char** DataFormat;
  char** Data;
};

struct FileContext {
  char FileName[cmsMAX_PATH];
  FILE* Stream;
};

struct String {
  void* it8;
  cmsInt32Number max;
  cmsInt32Number len;
  char* begin;
};

struct Sheet {
  cmsUInt32Number TablesCount;
  cmsUInt32Number nTable;
  Table Tab[kMaxTables];
  OwnedMem* MemorySink;
  SubAllocator Allocator;
  int sy;
  int ch;
  cmsInt32Number inum;
  cmsFloat64Number dnum;
  String* id;
  String* str;
  KeyValue* ValidKeywords;
  KeyValue* ValidSampleID;
  char* Source;
  cmsInt32Number lineno;
  FileContext* FileStack[kMaxInclude];
  cmsInt32Number IncludeSP;
  char* MemoryBlock;
  char DoubleFormatter[kMaxId];
  cmsContext ContextID;
};

// What the check expects of lcms2's source.
struct Expectation {
  int version = 2140;
  unsigned keywordCount = 26;
  const char* firstKeyword = "NUMBER_OF_FIELDS";
  unsigned sampleIdCount = 41;
  const char* firstSampleId = "SAMPLE_ID";
  const char* doubleFormat = "%.10g";
};

// Checks the layout against a sheet made for the purpose and keeps the
// verdict for the process; the first use of the layout runs it with the
// defaults.
bool RunCheck(const Expectation& expected);

// The sheet behind an lcms2 IT8 handle, or nullptr for no handle or when
// the layout did not pass its check.
const Sheet* Of(cmsHANDLE handle);

// The table lcms2 acts on: the current one, or the first when the current
// index is out of range (as lcms2 does).
inline const Table* CurrentTable(const Sheet* sheet) {
  return sheet->nTable < sheet->TablesCount ? &sheet->Tab[sheet->nTable] : &sheet->Tab[0];
}

// The first entry along Next whose keyword equals `name` (cmsstrcasecmp);
// with `withSubkey`, the first such entry that has a sub-key.
const KeyValue* FindEntry(const KeyValue* list, const char* name, bool withSubkey);

}  // namespace it8layout
