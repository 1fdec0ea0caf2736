// Shared by the measurement-sheet tests: sheets in the standard CGATS form,
// calls through the test host, and lcms2 itself as the oracle.
#pragma once

#include <lcms2.h>

#include <cstring>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "fixtures.h"
#include "host_arrays.h"
#include "host_folderitem.h"
#include "zvk_declarations.h"

namespace it8test {

// Three patches of Lab measurements, with a multi-valued property.
inline const char kSheet[] =
    "CGATS.17\n"
    "ORIGINATOR\t\"ZVK test\"\n"
    "DESCRIPTOR\t\"Three patches\"\n"
    "CREATED\t\"2026-12-27\"\n"
    "WEIGHTING_FUNCTION\t\"name,D50;observer,2\"\n"
    "NUMBER_OF_FIELDS\t4\n"
    "BEGIN_DATA_FORMAT\n"
    "SAMPLE_ID\tLAB_L\tLAB_A\tLAB_B\n"
    "END_DATA_FORMAT\n"
    "NUMBER_OF_SETS\t3\n"
    "BEGIN_DATA\n"
    "A1\t95.5\t-0.5\t2.25\n"
    "A2\t50\t10\t-20\n"
    "A3\t5.125\t0\t0\n"
    "END_DATA\n";

// Two tables, each with a property of its own.
inline const char kTwoTables[] =
    "CGATS.17\n"
    "TABLE_NAME\t\"first\"\n"
    "NUMBER_OF_FIELDS\t2\n"
    "BEGIN_DATA_FORMAT\n"
    "SAMPLE_ID\tRGB_R\n"
    "END_DATA_FORMAT\n"
    "NUMBER_OF_SETS\t1\n"
    "BEGIN_DATA\n"
    "P1\t255\n"
    "END_DATA\n"
    "CGATS.17\n"
    "TABLE_NAME\t\"second\"\n"
    "NUMBER_OF_FIELDS\t2\n"
    "BEGIN_DATA_FORMAT\n"
    "SAMPLE_ID\tRGB_G\n"
    "END_DATA_FORMAT\n"
    "NUMBER_OF_SETS\t1\n"
    "BEGIN_DATA\n"
    "P2\t128\n"
    "END_DATA\n";

// What a sheet holds, table by table, as lcms2's getters give it.
struct TableDump {
  // Pairs stay in the order the properties were enumerated, so two dumps with the same pairs in
  // another order are not equal.
  std::vector<std::pair<std::string, std::string>> properties;  // keyword, value
  std::vector<std::string> format;
  // Indexed by row, then by column in the order of format: for kSheet, rows[1][3] is "-20", the
  // LAB_B of patch A2.
  std::vector<std::vector<std::string>> rows;
  bool operator==(const TableDump& o) const {
    return properties == o.properties && format == o.format && rows == o.rows;
  }
};
using SheetDump = std::vector<TableDump>;

// GoogleTest finds this by argument-dependent lookup and calls it when a comparison fails. The
// table comes out on one line with a bar before each row, so the first table of kTwoTables ends in
// "format: SAMPLE_ID RGB_R | P1 255".
inline void PrintTo(const TableDump& t, std::ostream* os) {
  for (const auto& p : t.properties) *os << p.first << "=" << p.second << "; ";
  *os << "format:";
  for (const auto& f : t.format) *os << " " << f;
  for (const auto& r : t.rows) {
    *os << " |";
    for (const auto& c : r) *os << " " << c;
  }
}

// An lcms2 text as the plug-in hands it over: no text and an empty one are nil.
inline std::string Or(const char* s) { return s != nullptr && *s != '\0' ? s : "<nil>"; }

// lcms2 itself, on a text.
class Oracle {
 public:
  // lcms2 gives a null handle for a text it cannot parse. The destructor allows for that, but Dump
  // needs a handle that is not null; get() lets a test check first.
  explicit Oracle(const std::string& text) : handle_(cmsIT8LoadFromMem(nullptr, text.data(), text.size())) {}
  Oracle() : handle_(cmsIT8Alloc(nullptr)) {}
  ~Oracle() {
    if (handle_ != nullptr) cmsIT8Free(handle_);
  }
  // The destructor frees the handle, so a copy would free it a second time.
  Oracle(const Oracle&) = delete;
  Oracle& operator=(const Oracle&) = delete;
  cmsHANDLE get() const { return handle_; }

  // Const for the C++ object only: the walk changes which table is current inside the handle and
  // leaves the first one selected.
  SheetDump Dump() const {
    SheetDump dump;
    for (cmsUInt32Number t = 0; t < cmsIT8TableCount(handle_); t++) {
      // The getters below read the current table, so it has to be selected before any of them is
      // called.
      cmsIT8SetTable(handle_, t);
      TableDump table;
      // The names belong to the handle and go with it in cmsIT8Free, so they are copied into
      // strings here and not freed.
      char** names = nullptr;
      cmsUInt32Number n = cmsIT8EnumProperties(handle_, &names);
      for (cmsUInt32Number i = 0; i < n; i++) {
        table.properties.emplace_back(names[i], Or(cmsIT8GetProperty(handle_, names[i])));
      }
      char** samples = nullptr;
      int fields = cmsIT8EnumDataFormat(handle_, &samples);
      // samples stays null for a table that has no data format; format is then left empty.
      for (int i = 0; samples != nullptr && i < fields; i++) table.format.push_back(Or(samples[i]));
      // The row count is itself a property, read as text: "3" gives three rows for kSheet. A
      // missing one reads "<nil>", which atoi turns into 0, so the table gets no rows.
      const int rows = std::atoi(Or(cmsIT8GetProperty(handle_, "NUMBER_OF_SETS")).c_str());
      for (int r = 0; r < rows; r++) {
        std::vector<std::string> row;
        for (int c = 0; c < fields; c++) row.push_back(Or(cmsIT8GetDataRowCol(handle_, r, c)));
        table.rows.push_back(row);
      }
      dump.push_back(table);
    }
    cmsIT8SetTable(handle_, 0);
    return dump;
  }

 private:
  cmsHANDLE handle_;
};

class IT8Test : public fixtures::ProfileTest {
 protected:
  th::Value Load(const std::string& text, th::Value context = th::Nil()) {
    return host.CallShared("LCMS2IT8ZVK", "LoadFromString", {context, th::Str(text, th::kNoEncoding)});
  }
  th::Value LoadMemory(const std::string& bytes) {
    th::Value block = host.NewMemoryBlock(static_cast<int64_t>(bytes.size()));
    // An empty input has nothing to copy, and memcpy may not be given a null pointer even for zero
    // bytes.
    if (!bytes.empty()) std::memcpy(host.MemoryBlockData(block), bytes.data(), bytes.size());
    return host.CallShared("LCMS2IT8ZVK", "LoadFromMemory", {th::Nil(), block});
  }
  th::Value LoadFile(const std::string& path) {
    return host.CallShared("LCMS2IT8ZVK", "LoadFromFile", {th::Nil(), th::NewFolderItem(path)});
  }
  th::Value NewSheet() { return host.New("LCMS2IT8ZVK", {th::Nil()}); }
  th::Value Call(const th::Value& sheet, const std::string& member, th::Args args = {}) {
    return host.Call(sheet, member, std::move(args));
  }
  // A string result: its bytes, or "<nil>".
  std::string Text(const th::Value& v) { return v.isNil() ? "<nil>" : host.StringBytes(v); }
  std::string Saved(const th::Value& sheet) { return Text(Call(sheet, "SaveToString")); }
  // A string array: its elements ("<nil>" for nil ones); nullopt for nil.
  std::optional<std::vector<std::string>> Strings(const th::Value& v) {
    // Keeps a nil result apart from an array without elements, which comes back as an empty
    // vector.
    if (v.isNil()) return std::nullopt;
    // The value may carry the array directly or as an object, the way the generic call returns it;
    // both forms are accepted.
    REALarray a = v.array() != nullptr ? v.array() : th::ArrayOf(v);
    std::vector<std::string> out;
    for (size_t i = 0; i < th::ArrayCount(a); i++) {
      REALstring s = th::ArrayStringAt(a, i);
      out.push_back(s != nullptr ? host.StringBytes(s) : "<nil>");
    }
    return out;
  }
  void SetHandler() {
    handler_ = NewHandler();
    host.CallModule(decl::LCMS2ZVK::SetLogErrorHandler, {handler_});
  }
  void TearDown() override {
    // A member of this class would otherwise outlive the base class's TearDown, so the reference
    // is dropped before it runs.
    handler_ = th::Value();
    fixtures::ProfileTest::TearDown();
  }

  // The sheet as the plug-in reports it, through the same getters.
  SheetDump Dump(const th::Value& sheet) {
    // Follows the same steps as Oracle::Dump, so that the two results can be compared with ==.
    SheetDump dump;
    const int64_t tables = Call(sheet, "TableCount").asInt();
    for (int64_t t = 0; t < tables; t++) {
      Call(sheet, "SetTable", {th::Int(t)});
      TableDump table;
      // The result is dereferenced unchecked: EnumProperties must answer with an array, if only an
      // empty one, and so must EnumDataFormat below.
      const std::vector<std::string> keywords = *Strings(Call(sheet, "EnumProperties"));
      for (const std::string& k : keywords) {
        // Text turns only nil into "<nil>", whereas Or does so for empty text too. A sheet that
        // returned an empty string here would therefore differ from the oracle's dump.
        table.properties.emplace_back(k, Text(Call(sheet, "GetProperty", {th::Str(k)})));
      }
      table.format = *Strings(Call(sheet, "EnumDataFormat"));
      const int rows = std::atoi(Text(Call(sheet, "GetProperty", {th::Str("NUMBER_OF_SETS")})).c_str());
      for (int r = 0; r < rows; r++) {
        std::vector<std::string> row;
        // The width comes from the format just read: kSheet has four fields and three sets, hence
        // twelve calls.
        for (size_t c = 0; c < table.format.size(); c++) {
          row.push_back(Text(Call(sheet, "GetDataRowCol", {th::Int(r), th::Int(static_cast<int64_t>(c))})));
        }
        table.rows.push_back(row);
      }
      dump.push_back(table);
    }
    Call(sheet, "SetTable", {th::Int(0)});
    return dump;
  }

  th::Value handler_;
};

}  // namespace it8test
