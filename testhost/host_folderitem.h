// Test-host growth: the host classes FolderItem, Dictionary and Variant,
// and the services "StringToVariant" and "UInt32ToVariant".
//
// A FolderItem has two String properties: "NativePath", an absolute UTF-8
// POSIX path, and "URLPath", the same file as a percent-encoded file URL.
// A Dictionary has "Value(key As Variant, Assigns _value As Variant)"; it
// holds its own references to keys and values.  "TestDictionary" is a
// subclass, for callers that must tell dictionary classes apart.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "testhost.h"

namespace th {

// A FolderItem of a UTF-8 path; its URLPath is made from the path.
Value NewFolderItem(std::string_view nativePath);
// A FolderItem with both properties given as they are (nil when empty).
Value NewFolderItem(std::string_view nativePath, std::string_view urlPath);
// "file://" + the path with every byte outside the URL path characters
// percent-encoded.
std::string FileURLOf(std::string_view path);

Value NewDictionary(const std::string& className = "Dictionary");
// The entries in the order first stored, as the Variants' texts.
std::vector<std::pair<std::string, std::string>> DictionaryEntries(REALobject dictionary);

// The text a Variant holds: a string's bytes, or a UInt32 in decimal.
std::string VariantText(REALobject variant);
bool IsVariant(REALobject o);

}  // namespace th
