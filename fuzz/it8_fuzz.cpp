// Fuzz target: an IT8/CGATS sheet from anywhere, loaded from a MemoryBlock,
// from a string and from a file (whose includes are read from its folder)
// the way a Xojo program loads a user's measurement file, then read
// everywhere: every table, property and sub-property, data cell (by row and
// column and by patch and sample name) and header view; changed through the
// setters with names and values taken from the sheet and the input; saved to
// a string, a MemoryBlock and a file and loaded again.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz_host.h"
#include "host_arrays.h"
#include "host_folderitem.h"
#include "zvk_declarations.h"

namespace {

using th::Value;

// Rows and tables past the sheet's limits (lcms2 keeps at most 255 tables),
// but a bounded number of cells read per table: a sheet may declare far
// more, and reading each would only make the input slow.
constexpr int64_t kMaxRows = 300;
constexpr int64_t kMaxColumns = 40;
constexpr int64_t kMaxTables = 260;
constexpr int64_t kCellsPerTable = 400;

// The strings of a string() result, as new host strings to pass back.
std::vector<Value> Strings(th::Host& host, const Value& array) {
  std::vector<Value> out;
  if (array.kind() != Value::Kind::Array || array.array() == nullptr) return out;
  const size_t n = th::ArrayCount(array.array());
  for (size_t i = 0; i < n; i++) {
    REALstring s = th::ArrayStringAt(array.array(), i);
    out.push_back(s != nullptr ? host.NewString(host.StringBytes(s), host.StringEncoding(s)) : th::Nil());
  }
  return out;
}

void ReadProperties(th::Host& host, const Value& sheet) {
  for (const Value& prop : Strings(host, host.Call(sheet, decl::LCMS2IT8ZVK::EnumProperties))) {
    host.Call(sheet, decl::LCMS2IT8ZVK::GetProperty, {prop});
    host.Call(sheet, decl::LCMS2IT8ZVK::GetPropertyAsDouble, {prop});
    host.Call(sheet, decl::LCMS2IT8ZVK::HeaderIsDictionary, {prop});
    host.Call(sheet, decl::LCMS2IT8ZVK::HeaderValue, {prop});
    host.Call(sheet, decl::LCMS2IT8ZVK::HeaderSubDictionary, {prop});
    for (const Value& sub : Strings(host, host.Call(sheet, decl::LCMS2IT8ZVK::EnumPropertyMulti, {prop})))
      host.Call(sheet, decl::LCMS2IT8ZVK::GetPropertyMulti, {prop, sub});
  }
}

void ReadData(th::Host& host, const Value& sheet) {
  std::vector<Value> samples = Strings(host, host.Call(sheet, decl::LCMS2IT8ZVK::EnumDataFormat));
  if (samples.size() > static_cast<size_t>(kMaxColumns)) samples.resize(kMaxColumns);
  for (const Value& sample : samples) host.Call(sheet, decl::LCMS2IT8ZVK::FindDataFormat, {sample});
  const int64_t columns = static_cast<int64_t>(samples.size());
  std::vector<Value> patches;
  int64_t cells = 0;
  for (int64_t row = -1; row <= kMaxRows; row++) {
    Value name = host.Call(sheet, decl::LCMS2IT8ZVK::GetPatchName, {th::Int(row)});
    if (name.kind() == Value::Kind::String && row >= 0 && patches.size() < 16) patches.push_back(name);
    for (int64_t col = -1; col <= columns && cells < kCellsPerTable; col++, cells++) {
      host.Call(sheet, decl::LCMS2IT8ZVK::GetDataRowCol, {th::Int(row), th::Int(col)});
      host.Call(sheet, decl::LCMS2IT8ZVK::GetDataRowColAsDouble, {th::Int(row), th::Int(col)});
    }
    if (name.isNil() && row > 0) break;
  }
  if (patches.size() > 8) patches.resize(8);
  if (samples.size() > 8) samples.resize(8);
  for (const Value& patch : patches) {
    host.Call(sheet, decl::LCMS2IT8ZVK::GetPatchByName, {patch});
    for (const Value& sample : samples) {
      host.Call(sheet, decl::LCMS2IT8ZVK::GetData, {patch, sample});
      host.Call(sheet, decl::LCMS2IT8ZVK::GetDataAsDouble, {patch, sample});
    }
  }
}

void Walk(th::Host& host, const Value& sheet) {
  if (sheet.isNil()) return;
  fuzzhost::ReadEveryProperty(sheet, "LCMS2IT8ZVK");
  const int64_t tables = host.Call(sheet, decl::LCMS2IT8ZVK::TableCount).asInt();
  for (int64_t t = 0; t <= std::min(tables, kMaxTables); t++) {
    host.Call(sheet, decl::LCMS2IT8ZVK::SetTable, {th::Int(t)});
    host.Call(sheet, decl::LCMS2IT8ZVK::GetSheetType);
    // Every table of a sheet of a few; the first and last ones of many.
    if (t >= 6 && t + 2 < tables) continue;
    ReadProperties(host, sheet);
    ReadData(host, sheet);
  }
  host.Call(sheet, decl::LCMS2IT8ZVK::HeadersAsDictionary);
  host.Call(sheet, decl::LCMS2IT8ZVK::HeaderList);
  host.Call(sheet, decl::LCMS2IT8ZVK::ValidKeywords);
  host.Call(sheet, decl::LCMS2IT8ZVK::ValidSampleIDs);
}

// The setters, with names from the sheet (its properties, samples and
// patches) or from the input, and values from the input.
void Change(th::Host& host, const Value& sheet, fuzzhost::Choices& c) {
  std::vector<Value> props = Strings(host, host.Call(sheet, decl::LCMS2IT8ZVK::EnumProperties));
  std::vector<Value> samples = Strings(host, host.Call(sheet, decl::LCMS2IT8ZVK::EnumDataFormat));
  auto name = [&](const std::vector<Value>& from) {
    if (!from.empty() && c.Flag())
      return host.NewString(host.StringBytes(from[c.Below(static_cast<uint32_t>(from.size()))]));
    return th::Str(c.Text(12));
  };
  // Formats a Xojo program would give; a format of the input's own is
  // left out for now (lcms2 hands it to sprintf with a double).
  const char* const formats[] = {"%.3f", "%g", "%10.4e", "%.0f", "%.10g", "%f"};
  for (uint32_t n = 4 + c.Below(12); n > 0 && c.left() > 0; n--) {
    switch (c.Below(16)) {
      case 0:
        host.Call(sheet, decl::LCMS2IT8ZVK::SetPropertyString, {name(props), th::Str(c.Text(40))});
        break;
      case 1:
        host.Call(sheet, decl::LCMS2IT8ZVK::SetPropertyHex, {name(props), th::Int(c.Long())});
        break;
      case 2:
        host.Call(sheet, decl::LCMS2IT8ZVK::SetPropertyDouble,
                  {name(props), th::Dbl(static_cast<int32_t>(c.Long()) / 97.0)});
        break;
      case 3:
        host.Call(sheet, decl::LCMS2IT8ZVK::SetPropertyMulti, {name(props), th::Str(c.Text(12)), th::Str(c.Text(40))});
        break;
      case 4: {
        const std::string bytes = c.Text(64);
        Value block = host.NewMemoryBlock(static_cast<int64_t>(bytes.size()));
        if (void* p = host.MemoryBlockData(block)) std::memcpy(p, bytes.data(), bytes.size());
        host.Call(sheet, decl::LCMS2IT8ZVK::SetPropertyUncooked, {name(props), block});
        break;
      }
      case 5:
        host.Call(sheet, decl::LCMS2IT8ZVK::DefineDblFormat, {th::Str(formats[c.Below(6)])});
        break;
      case 6:
        host.Call(sheet, decl::LCMS2IT8ZVK::SetDataFormat,
                  {th::Int(static_cast<int64_t>(c.Below(50)) - 2), name(samples)});
        break;
      case 7:
        host.Call(sheet, decl::LCMS2IT8ZVK::SetDataRowCol,
                  {th::Int(static_cast<int64_t>(c.Below(50)) - 2), th::Int(static_cast<int64_t>(c.Below(20)) - 2),
                   th::Str(c.Text(20))});
        break;
      case 8:
        host.Call(sheet, decl::LCMS2IT8ZVK::SetDataRowColAsDouble,
                  {th::Int(static_cast<int64_t>(c.Below(50)) - 2), th::Int(static_cast<int64_t>(c.Below(20)) - 2),
                   th::Dbl(c.Word() / 7.0)});
        break;
      case 9:
        host.Call(sheet, decl::LCMS2IT8ZVK::SetData, {th::Str(c.Text(8)), name(samples), th::Str(c.Text(20))});
        break;
      case 10:
        host.Call(sheet, decl::LCMS2IT8ZVK::SetDataAsDouble,
                  {th::Str(c.Text(8)), name(samples), th::Dbl(c.Word() * 1e3)});
        break;
      case 11:
        host.Call(sheet, decl::LCMS2IT8ZVK::SetTableByLabel,
                  {th::Str(c.Text(12)), name(props), th::Str(c.Flag() ? "" : c.Text(12))});
        break;
      case 12:
        host.Call(sheet, decl::LCMS2IT8ZVK::SetIndexColumn, {name(samples)});
        break;
      case 13:
        host.Call(sheet, decl::LCMS2IT8ZVK::SetSheetType, {th::Str(c.Text(30))});
        break;
      case 14:
        host.Call(sheet, decl::LCMS2IT8ZVK::SetComment, {th::Str(c.Text(60))});
        break;
      default:
        host.Call(sheet, decl::LCMS2IT8ZVK::SetTable, {th::Int(c.Below(300))});
        break;
    }
  }
}

constexpr const char* kFromString = decl::LCMS2IT8ZVK::LoadFromString;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  th::Host& host = fuzzhost::Host();
  fuzzhost::Ledger ledger;
  // The setters' choices come from the input's last bytes (a comment line
  // at the end of a sheet changes nothing else).
  const size_t tail = std::min<size_t>(size, 64);
  fuzzhost::Choices c(data + size - tail, tail);
  const uint8_t route = c.Byte();
  Value fromMemory =
      host.CallShared("LCMS2IT8ZVK", decl::LCMS2IT8ZVK::LoadFromMemory, {th::Nil(), fuzzhost::Block(data, size)});
  Walk(host, fromMemory);
  if (route & 1 || fuzzhost::Replaying()) {
    // From a file, next to another sheet it may include (and itself).
    static const char kIncluded[] = "KEYWORD \"INCLUDED\"\nINCLUDED \"from inc.it8\"\nNUMBER_OF_FIELDS 2\n";
    fuzzhost::WriteTempFile("inc.it8", reinterpret_cast<const uint8_t*>(kIncluded), sizeof kIncluded - 1);
    const std::string path = fuzzhost::WriteTempFile("input.it8", data, size);
    if (!path.empty()) {
      Value fromFile =
          host.CallShared("LCMS2IT8ZVK", decl::LCMS2IT8ZVK::LoadFromFile, {th::Nil(), th::NewFolderItem(path)});
      Walk(host, fromFile);
      if (!fromFile.isNil() && !fromFile.raised())
        host.Call(fromFile, decl::LCMS2IT8ZVK::SaveToFile, {th::NewFolderItem(fuzzhost::TempDir() + "/saved.it8")});
    }
  }
  Value fromString = host.CallShared("LCMS2IT8ZVK", kFromString,
                                     {th::Nil(), th::Str(std::string_view(reinterpret_cast<const char*>(data), size))});
  if (fromString.isNil()) return 0;
  Change(host, fromString, c);
  // Saved and loaded again, as an app that edits and keeps the file would.
  host.Call(fromString, decl::LCMS2IT8ZVK::SaveToMemory);
  Value saved = host.Call(fromString, decl::LCMS2IT8ZVK::SaveToString);
  if (saved.kind() != Value::Kind::String) return 0;
  Walk(host, host.CallShared("LCMS2IT8ZVK", kFromString, {th::Nil(), saved}));
  return 0;
}
