// Fuzz target: an IT8/CGATS sheet from anywhere, loaded from a MemoryBlock
// and from a string the way a Xojo program loads a user's measurement file,
// then read everywhere: every table, property and sub-property, data cell
// (by row and column and by patch and sample name) and header view; saved to
// a string and a MemoryBlock and loaded again.
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz_host.h"
#include "host_arrays.h"

namespace {

using th::Value;

// Enough cells to reach every reader; a sheet may declare far more, and
// reading each would only make the input slow.
constexpr int64_t kMaxRows = 40;
constexpr int64_t kMaxColumns = 16;
constexpr int64_t kMaxTables = 8;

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
  for (const Value& prop : Strings(host, host.Call(sheet, "EnumProperties as string()"))) {
    host.Call(sheet, "GetProperty(Prop as string) as string", {prop});
    host.Call(sheet, "GetPropertyAsDouble(Prop as string) as Double", {prop});
    host.Call(sheet, "HeaderIsDictionary(HeaderName as string) as boolean", {prop});
    host.Call(sheet, "HeaderValue(HeaderName as string) as string", {prop});
    host.Call(sheet, "HeaderSubDictionary(HeaderName as string) as dictionary", {prop});
    for (const Value& sub : Strings(host, host.Call(sheet, "EnumPropertyMulti(Prop as string) as string()", {prop})))
      host.Call(sheet, "GetPropertyMulti(Key as string, SubKey as string) as string", {prop, sub});
  }
}

void ReadData(th::Host& host, const Value& sheet) {
  std::vector<Value> samples = Strings(host, host.Call(sheet, "EnumDataFormat as string()"));
  if (samples.size() > static_cast<size_t>(kMaxColumns)) samples.resize(kMaxColumns);
  for (const Value& sample : samples) host.Call(sheet, "FindDataFormat(Sample as string) as Integer", {sample});
  const int64_t columns = static_cast<int64_t>(samples.size());
  std::vector<Value> patches;
  for (int64_t row = -1; row <= kMaxRows; row++) {
    Value name = host.Call(sheet, "GetPatchName(nPatch as Integer) as string", {th::Int(row)});
    if (name.kind() == Value::Kind::String && row >= 0) patches.push_back(name);
    for (int64_t col = -1; col <= columns; col++) {
      host.Call(sheet, "GetDataRowCol(Row as Integer, Col as Integer) as string", {th::Int(row), th::Int(col)});
      host.Call(sheet, "GetDataRowColAsDouble(Row as Integer, Col as Integer) as Double", {th::Int(row), th::Int(col)});
    }
    if (name.isNil() && row > 0) break;
  }
  for (const Value& patch : patches) {
    host.Call(sheet, "GetPatchByName(Patch as string) as integer", {patch});
    for (const Value& sample : samples) {
      host.Call(sheet, "GetData(Patch as string, Sample as string) as string", {patch, sample});
      host.Call(sheet, "GetDataAsDouble(Patch as string, Sample as string) as Double", {patch, sample});
    }
  }
}

void Walk(th::Host& host, const Value& sheet) {
  if (sheet.isNil()) return;
  fuzzhost::ReadEveryProperty(sheet, "LCMS2IT8ZVK");
  const int64_t tables = host.Call(sheet, "TableCount as UInt32").asInt();
  for (int64_t t = 0; t <= std::min(tables, kMaxTables); t++) {
    host.Call(sheet, "SetTable(nTable as UInt32) as UInt32", {th::Int(t)});
    host.Call(sheet, "GetSheetType as string");
    ReadProperties(host, sheet);
    ReadData(host, sheet);
  }
  host.Call(sheet, "HeadersAsDictionary as dictionary");
  host.Call(sheet, "HeaderList as string()");
  host.Call(sheet, "ValidKeywords as string()");
  host.Call(sheet, "ValidSampleIDs as string()");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  th::Host& host = fuzzhost::Host();
  fuzzhost::Ledger ledger;
  Value fromMemory =
      host.CallShared("LCMS2IT8ZVK", "LoadFromMemory(context as LCMS2ContextZVK, data as Memoryblock) as LCMS2IT8ZVK",
                      {th::Nil(), fuzzhost::Block(data, size)});
  Walk(host, fromMemory);
  Value fromString =
      host.CallShared("LCMS2IT8ZVK", "LoadFromString(context as LCMS2ContextZVK, data as string) as LCMS2IT8ZVK",
                      {th::Nil(), th::Str(std::string_view(reinterpret_cast<const char*>(data), size))});
  if (fromString.isNil()) return 0;
  // Saved and loaded again, as an app that edits and keeps the file would.
  host.Call(fromString, "SaveToMemory as Memoryblock");
  Value saved = host.Call(fromString, "SaveToString as string");
  if (saved.kind() != Value::Kind::String) return 0;
  Walk(host, host.CallShared("LCMS2IT8ZVK", "LoadFromString(context as LCMS2ContextZVK, data as string) as LCMS2IT8ZVK",
                             {th::Nil(), saved}));
  return 0;
}
