// LCMS2IT8ZVK: a CGATS/IT8 measurement sheet, loaded from a file, a string
// or a memory block, edited through lcms2's IT8 calls and saved again.
//
// lcms2 2.14 trusts its callers with several things a Xojo developer cannot
// see, so the members check them first: indexes are non-negative 32-bit
// numbers, at most 255 tables exist, a number format holds at most one
// floating-point conversion of a bounded width and precision, a sheet's
// NUMBER_OF_FIELDS and NUMBER_OF_SETS stay as they were once its data
// format or data is sized, and the 32-bit sizes lcms2 computes from them do
// not wrap.  A sheet to load is looked at first (it8_scan.h).  A refused
// call reports the reason through the sheet's context and returns the
// member's failure value.

#include "it8.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "context_arg.h"
#include "it8_layout.h"
#include "it8_scan.h"
#include "rb_allocation.h"
#include "rb_paths.h"
#include "rb_strings.h"
#include "rb_text.h"

namespace {

// ---------------------------------------------------------------- helpers

// The lcms2 context of the sheet's Context, or NULL.
cmsContext ContextOf(REALobject self) {
  IT8Data* record = IT8Record(self);
  return record != nullptr ? HandleOf<ContextData>(record->Context) : nullptr;
}

// Reports a refusal through the context, as lcms2 reports its own failures,
// and gives the member's failure value.
void Report(cmsContext context, const char* why) { cmsSignalError(context, cmsERROR_RANGE, "%s", why); }

template <typename T>
T Refused(cmsContext context, const char* why, T failure = T{}) {
  Report(context, why);
  return failure;
}

bool IsIndex(RBInteger value) { return value >= 0 && value <= INT32_MAX; }

const char kIndexRange[] = "IT8: row, column or index outside 0 to 2147483647";

// A string argument as lcms2 takes it: its UTF-8 text, empty for nil.
class Text {
 public:
  explicit Text(REALstring s) : text_(s) {}
  operator const char*() { return text_.UTF8(); }

 private:
  rbText text_;
};

// lcms2's satoi of a property of the current table.
int PropertyNumber(cmsHANDLE sheet, const char* keyword) {
  const char* value = cmsIT8GetProperty(sheet, keyword);
  return value == nullptr ? 0 : std::atoi(value);
}

bool IsSizeKeyword(const char* keyword) {
  return cmsstrcasecmp(keyword, "NUMBER_OF_FIELDS") == 0 || cmsstrcasecmp(keyword, "NUMBER_OF_SETS") == 0;
}

// lcms2 sizes a table's data format and data from NUMBER_OF_FIELDS and
// NUMBER_OF_SETS once, and reads the two again when it writes the sheet and
// when it sizes the other array; a change after sizing makes it read and
// write past both arrays.  Without the layout there is no telling whether
// they are sized, so the two keywords are then not changed at all.
const char* SizeKeywordRefusal(cmsHANDLE sheet, const char* keyword) {
  if (!IsSizeKeyword(keyword)) return nullptr;
  const it8layout::Sheet* layout = it8layout::Of(sheet);
  if (layout != nullptr) {
    const it8layout::Table* table = it8layout::CurrentTable(layout);
    if (table->DataFormat == nullptr && table->Data == nullptr) return nullptr;
  }
  return "IT8: NUMBER_OF_FIELDS and NUMBER_OF_SETS cannot change once the table has a data format or data";
}

// The sizes lcms2 computes when a data member sizes the data format
// (`format`) and the data of the current table; a size that does not fit
// in 32 bits would be cut and the array made too small.
const char* SizeRefusal(cmsHANDLE sheet, bool format, bool data) {
  const int fields = PropertyNumber(sheet, "NUMBER_OF_FIELDS");
  const int sets = PropertyNumber(sheet, "NUMBER_OF_SETS");
  if (format && fields > 0 && !it8scan::DataFormatFits(fields)) return "IT8: NUMBER_OF_FIELDS too large";
  if (data && fields >= 0 && fields <= it8scan::kMaxDataSetCount && sets >= 0 && sets <= it8scan::kMaxDataSetCount &&
      !it8scan::DataSetFits(fields, sets)) {
    return "IT8: NUMBER_OF_FIELDS x NUMBER_OF_SETS too large";
  }
  return nullptr;
}

// Keeps the current table across a call that moves to other tables (lcms2
// saves select every table in turn).  lcms2 has no call that names the
// current table; the sheet type it returns lives in the current table, so
// its address tells which one it is.
class CurrentTable {
 public:
  explicit CurrentTable(cmsHANDLE sheet) : sheet_(sheet), sheetType_(cmsIT8GetSheetType(sheet)) {}
  // Selects the table again, after a call that may have moved to another.
  ~CurrentTable() {
    const cmsUInt32Number count = cmsIT8TableCount(sheet_);
    if (cmsIT8GetSheetType(sheet_) == sheetType_) return;
    for (cmsUInt32Number i = 0; i < count; i++) {
      cmsIT8SetTable(sheet_, i);
      if (cmsIT8GetSheetType(sheet_) == sheetType_) return;
    }
  }
  CurrentTable(const CurrentTable&) = delete;
  CurrentTable& operator=(const CurrentTable&) = delete;

 private:
  cmsHANDLE sheet_;
  const char* sheetType_;
};

// A number format: empty (lcms2 then writes empty values), or one
// floating-point conversion (e, f, g or a, either case, with or without
// the l that C allows there) with optional flags, width and precision, and
// no other conversion: the format goes to printf with one double.  lcms2
// keeps 127 bytes of it.  A width beyond the longest text lcms2 writes
// (4,095 bytes) and a precision beyond the digits a double has after the
// point (1,074, for the smallest one) add nothing but padding and zeros,
// which printf works out in full whatever lcms2 keeps of them.
constexpr int kMaxFormatWidth = 4095;
constexpr int kMaxFormatPrecision = 1074;

// The decimal number at format[*i], stepping past it; false when it is
// larger than `max`.
bool FormatNumber(const char* format, size_t* i, int max) {
  int value = 0;
  for (; format[*i] >= '0' && format[*i] <= '9'; ++*i) {
    value = value * 10 + (format[*i] - '0');
    if (value > max) return false;
  }
  return true;
}

bool IsNumberFormat(const char* format) {
  const size_t length = std::strlen(format);
  if (length == 0) return true;
  if (length >= static_cast<size_t>(it8layout::kMaxId)) return false;
  int conversions = 0;
  for (size_t i = 0; i < length; i++) {
    if (format[i] != '%') continue;
    i++;
    if (format[i] == '%') continue;
    while (format[i] != '\0' && std::strchr("-+ #0", format[i]) != nullptr) i++;
    if (!FormatNumber(format, &i, kMaxFormatWidth)) return false;
    if (format[i] == '.') {
      i++;
      if (!FormatNumber(format, &i, kMaxFormatPrecision)) return false;
    }
    if (format[i] == 'l') i++;
    if (format[i] == '\0' || std::strchr("eEfFgGaA", format[i]) == nullptr) return false;
    conversions++;
  }
  return conversions == 1;
}

REALarray NewNameArray(const char* const* names, size_t count) {
  std::vector<HostString> strings;
  strings.reserve(count);
  for (size_t i = 0; i < count; i++) {
    strings.push_back(HostString::Adopt(names != nullptr ? NewTextString(names[i]) : nullptr));
  }
  return NewStringArray(std::move(strings));
}

// ---------------------------------------------------------------- constructor and loaders

void Constructor(REALobject self, REALobject context) {
  ContextArg ctx(context);
  IT8Data* record = IT8Record(self);
  if (record == nullptr) return;
  cmsHANDLE handle = cmsIT8Alloc(ctx.handle());
  if (handle == nullptr) return Refuse("OutOfMemoryException", "Failed to allocate IT8.");
  ReplaceHandle(record->Handle, handle, cmsIT8Free);
  KeepInField(record->Context, ctx.object());
}

REALobject WrapLoaded(cmsHANDLE handle, const ContextArg& ctx) {
  IT8Data* record = nullptr;
  REALobject sheet = NewWrapped<IT8Data>(LCMS2IT8Class, handle, cmsIT8Free, &record);
  if (sheet != nullptr) KeepInField(record->Context, ctx.object());
  return sheet;
}

REALobject LoadFromFile(REALobject context, REALfolderItem file) {
  if (file == nullptr) {
    ZVK_TRACE("%s%s %s", "f", "is nil");
    return Refuse<REALobject>("NilObjectException", "folderitem is nil");
  }
  ContextArg ctx(context);
  rbPath path(file);
  const char* p = path.GetUnixPath();
  if (p == nullptr) return nullptr;
  // Includes stay allowed in a file and are followed relative to it; the
  // scan reads them too.
  if (const char* why = it8scan::FileRefusal(p)) return Refused<REALobject>(ctx.handle(), why);
  return WrapLoaded(cmsIT8LoadFromFile(ctx.handle(), p), ctx);
}

REALobject LoadFromBytes(const ContextArg& ctx, const rbData& view) {
  if (view.data == nullptr || view.size == 0) return nullptr;
  // lcms2 copies the text into a buffer of length + 1 bytes, counted in 32 bits.
  if (view.size >= UINT32_MAX) return Refused<REALobject>(ctx.handle(), "IT8: text too long");
  // A sheet received as data must not read local files.
  if (const char* why = it8scan::Refusal(view.data, view.size, nullptr)) {
    return Refused<REALobject>(ctx.handle(), why);
  }
  return WrapLoaded(cmsIT8LoadFromMem(ctx.handle(), view.data, static_cast<cmsUInt32Number>(view.size)), ctx);
}

REALobject LoadFromString(REALobject context, REALstring data) {
  ContextArg ctx(context);
  if (data == nullptr) return nullptr;
  return LoadFromBytes(ctx, rbData(data));
}

REALobject LoadFromMemory(REALobject context, REALmemoryBlock data) {
  ContextArg ctx(context);
  if (data == nullptr) return nullptr;
  return LoadFromBytes(ctx, rbData(data));
}

// ---------------------------------------------------------------- savers

RBBoolean SaveToFile(REALobject self, REALfolderItem file) {
  if (file == nullptr) return Refuse<RBBoolean>("NilObjectException", "folderitem is nil");
  cmsHANDLE sheet = HandleOrRaise<IT8Data>(self);
  if (sheet == nullptr) return false;
  rbPath path(file);
  const char* p = path.GetUnixPath();
  if (p == nullptr) return false;
  CurrentTable keep(sheet);
  return cmsIT8SaveToFile(sheet, p);
}

// The whole sheet and the zero byte lcms2 writes after it.  The buffer has
// one spare byte: lcms2 2.14 writes its terminating zero past the size it
// was given when the text fills it.
template <typename Result, typename Build>
Result SaveWith(REALobject self, Build build) {
  cmsHANDLE sheet = HandleOrRaise<IT8Data>(self);
  if (sheet == nullptr) return nullptr;
  CurrentTable keep(sheet);
  cmsUInt32Number size = 0;
  if (!cmsIT8SaveToMem(sheet, nullptr, &size) || size == 0) return nullptr;
  BufferVector<uint8_t> buffer(static_cast<size_t>(size) + 1, 0);
  cmsUInt32Number written = size;
  if (!cmsIT8SaveToMem(sheet, buffer.data(), &written) || written != size) return nullptr;
  return build(buffer.data(), size);
}

REALstring SaveToString(REALobject self) { return SaveWith<REALstring>(self, NewBytesString); }

REALmemoryBlock SaveToMemory(REALobject self) { return SaveWith<REALmemoryBlock>(self, NewBytesMemoryBlock); }

// ---------------------------------------------------------------- tables and number format

void DefineDblFormat(REALobject self, REALstring Formatter) {
  cmsHANDLE sheet = HandleOrRaise<IT8Data>(self);
  if (sheet == nullptr) return;
  Text format(Formatter);
  if (!IsNumberFormat(format)) {
    return Report(ContextOf(self),
                  "IT8: a number format takes one e, f, g or a conversion, a width up to 4095 and a precision up to "
                  "1074");
  }
  cmsIT8DefineDblFormat(sheet, format);
}

RBInteger SetTableByLabel(REALobject self, REALstring Set, REALstring Field, REALstring ExpectedType) {
  cmsHANDLE sheet = HandleOrRaise<IT8Data>(self);
  if (sheet == nullptr) return 0;
  Text set(Set), field(Field), expected(ExpectedType);
  // lcms2 reads the table number from the label cell and makes that table
  // when it is the next one, without a bound on the count.
  const char* labelField = field;
  const char* label = cmsIT8GetData(sheet, set, *labelField != '\0' ? labelField : "LABEL");
  char name[256], type[256];
  cmsUInt32Number table = 0;
  if (label != nullptr && std::sscanf(label, "%255s %u %255s", name, &table, type) == 3 &&
      table >= it8layout::kMaxTables) {
    return Refused<RBInteger>(ContextOf(self), "IT8: a sheet holds at most 255 tables", -1);
  }
  return cmsIT8SetTableByLabel(sheet, set, field, expected);
}

uint32_t TableCount(REALobject self) {
  cmsHANDLE sheet = HandleOrRaise<IT8Data>(self);
  return sheet != nullptr ? cmsIT8TableCount(sheet) : 0;
}

uint32_t SetTable(REALobject self, uint32_t nTable) {
  cmsHANDLE sheet = HandleOrRaise<IT8Data>(self);
  if (sheet == nullptr) return 0;
  if (nTable >= it8layout::kMaxTables) {
    return Refused<uint32_t>(ContextOf(self), "IT8: a sheet holds at most 255 tables", UINT32_MAX);
  }
  return static_cast<uint32_t>(cmsIT8SetTable(sheet, nTable));
}

REALstring GetSheetType(REALobject self) {
  cmsHANDLE sheet = HandleOrRaise<IT8Data>(self);
  return sheet != nullptr ? NewTextString(cmsIT8GetSheetType(sheet)) : nullptr;
}

RBBoolean SetSheetType(REALobject self, REALstring type) {
  cmsHANDLE sheet = HandleOrRaise<IT8Data>(self);
  return sheet != nullptr && cmsIT8SetSheetType(sheet, Text(type));
}

RBBoolean SetComment(REALobject self, REALstring comment) {
  cmsHANDLE sheet = HandleOrRaise<IT8Data>(self);
  return sheet != nullptr && cmsIT8SetComment(sheet, Text(comment));
}

// ---------------------------------------------------------------- properties

// Runs one property setter after the check of the keyword.
template <typename Set>
RBBoolean SetPropertyWith(REALobject self, REALstring Prop, Set set) {
  cmsHANDLE sheet = HandleOrRaise<IT8Data>(self);
  if (sheet == nullptr) return false;
  Text prop(Prop);
  if (const char* why = SizeKeywordRefusal(sheet, prop)) return Refused<RBBoolean>(ContextOf(self), why);
  return set(sheet, static_cast<const char*>(prop));
}

RBBoolean SetPropertyString(REALobject self, REALstring Prop, REALstring Value) {
  return SetPropertyWith(
      self, Prop, [&](cmsHANDLE sheet, const char* prop) { return cmsIT8SetPropertyStr(sheet, prop, Text(Value)); });
}

RBBoolean SetPropertyHex(REALobject self, REALstring Prop, uint32_t Value) {
  return SetPropertyWith(self, Prop,
                         [&](cmsHANDLE sheet, const char* prop) { return cmsIT8SetPropertyHex(sheet, prop, Value); });
}

RBBoolean SetPropertyDouble(REALobject self, REALstring Prop, double Value) {
  return SetPropertyWith(self, Prop,
                         [&](cmsHANDLE sheet, const char* prop) { return cmsIT8SetPropertyDbl(sheet, prop, Value); });
}

// lcms2 looks a sub-key up along the keyword's sub-key chain, which can run
// on into the entries of a keyword added after it; a match there would
// overwrite the other keyword's value instead of adding this one.
const char* SubkeyRefusal(cmsHANDLE sheet, const char* key, const char* subkey) {
  const it8layout::Sheet* layout = it8layout::Of(sheet);
  if (layout == nullptr || *key == '#') return nullptr;
  const it8layout::KeyValue* first = it8layout::FindEntry(it8layout::CurrentTable(layout)->HeaderList, key, false);
  for (const it8layout::KeyValue* p = first; p != nullptr; p = p->NextSubkey) {
    if (p->Subkey == nullptr || cmsstrcasecmp(subkey, p->Subkey) != 0) continue;
    if (cmsstrcasecmp(p->Keyword, first->Keyword) == 0) return nullptr;
    return "IT8: lcms2 would store this sub-key under another keyword";
  }
  return nullptr;
}

RBBoolean SetPropertyMulti(REALobject self, REALstring Key, REALstring SubKey, REALstring Value) {
  return SetPropertyWith(self, Key, [&](cmsHANDLE sheet, const char* key) {
    Text subkey(SubKey);
    if (const char* why = SubkeyRefusal(sheet, key, subkey)) return Refused<cmsBool>(ContextOf(self), why);
    return cmsIT8SetPropertyMulti(sheet, key, subkey, Text(Value));
  });
}

RBBoolean SetPropertyUncooked(REALobject self, REALstring Prop, REALmemoryBlock Value) {
  cmsHANDLE sheet = HandleOrRaise<IT8Data>(self);
  if (sheet == nullptr) return false;
  if (Value == nullptr) {
    ZVK_TRACE("%s%s %s", "v", "is nil");
    return Refuse<RBBoolean>("NilObjectException", "Memoryblock is nil");
  }
  // The block's bytes up to its first zero byte or its end.
  const char* bytes = static_cast<const char*>(REALMemoryBlockGetPtr(Value));
  const RBInteger size = REALMemoryBlockGetSize(Value);
  std::string text;
  if (bytes != nullptr && size > 0) text.assign(bytes, strnlen(bytes, static_cast<size_t>(size)));
  return SetPropertyWith(
      self, Prop, [&](cmsHANDLE s, const char* prop) { return cmsIT8SetPropertyUncooked(s, prop, text.c_str()); });
}

REALstring GetProperty(REALobject self, REALstring Prop) {
  cmsHANDLE sheet = HandleOrRaise<IT8Data>(self);
  return sheet != nullptr ? NewTextString(cmsIT8GetProperty(sheet, Text(Prop))) : nullptr;
}

double GetPropertyAsDouble(REALobject self, REALstring Prop) {
  cmsHANDLE sheet = HandleOrRaise<IT8Data>(self);
  return sheet != nullptr ? cmsIT8GetPropertyDbl(sheet, Text(Prop)) : 0.0;
}

REALstring GetPropertyMulti(REALobject self, REALstring Key, REALstring SubKey) {
  cmsHANDLE sheet = HandleOrRaise<IT8Data>(self);
  return sheet != nullptr ? NewTextString(cmsIT8GetPropertyMulti(sheet, Text(Key), Text(SubKey))) : nullptr;
}

// ---------------------------------------------------------------- data

RBInteger GetPatchByName(REALobject self, REALstring Patch) {
  cmsHANDLE sheet = HandleOrRaise<IT8Data>(self);
  return sheet != nullptr ? cmsIT8GetPatchByName(sheet, Text(Patch)) : 0;
}

RBBoolean SetIndexColumn(REALobject self, REALstring Sample) {
  cmsHANDLE sheet = HandleOrRaise<IT8Data>(self);
  return sheet != nullptr && cmsIT8SetIndexColumn(sheet, Text(Sample));
}

RBInteger FindDataFormat(REALobject self, REALstring Sample) {
  cmsHANDLE sheet = HandleOrRaise<IT8Data>(self);
  return sheet != nullptr ? cmsIT8FindDataFormat(sheet, Text(Sample)) : 0;
}

RBBoolean SetDataFormat(REALobject self, RBInteger n, REALstring Sample) {
  cmsHANDLE sheet = HandleOrRaise<IT8Data>(self);
  if (sheet == nullptr) return false;
  if (!IsIndex(n)) return Refused<RBBoolean>(ContextOf(self), kIndexRange);
  if (const char* why = SizeRefusal(sheet, true, false)) return Refused<RBBoolean>(ContextOf(self), why);
  return cmsIT8SetDataFormat(sheet, static_cast<int>(n), Text(Sample));
}

REALstring GetPatchName(REALobject self, RBInteger nPatch) {
  cmsHANDLE sheet = HandleOrRaise<IT8Data>(self);
  if (sheet == nullptr) return nullptr;
  if (!IsIndex(nPatch)) return Refused<REALstring>(ContextOf(self), kIndexRange);
  return NewTextString(cmsIT8GetPatchName(sheet, static_cast<int>(nPatch), nullptr));
}

// A row and column member: the sheet, or nullptr after raising or refusing.
cmsHANDLE CellSheet(REALobject self, RBInteger Row, RBInteger Col) {
  cmsHANDLE sheet = HandleOrRaise<IT8Data>(self);
  if (sheet == nullptr) return nullptr;
  if (!IsIndex(Row) || !IsIndex(Col)) return Refused<cmsHANDLE>(ContextOf(self), kIndexRange);
  return sheet;
}

REALstring GetDataRowCol(REALobject self, RBInteger Row, RBInteger Col) {
  cmsHANDLE sheet = CellSheet(self, Row, Col);
  return sheet != nullptr ? NewTextString(cmsIT8GetDataRowCol(sheet, static_cast<int>(Row), static_cast<int>(Col)))
                          : nullptr;
}

double GetDataRowColAsDouble(REALobject self, RBInteger Row, RBInteger Col) {
  cmsHANDLE sheet = CellSheet(self, Row, Col);
  return sheet != nullptr ? cmsIT8GetDataRowColDbl(sheet, static_cast<int>(Row), static_cast<int>(Col)) : 0.0;
}

// Runs one data setter after the size check of the table's data (and, for
// the setters by name, of its data format, which lcms2 sizes first there).
template <typename Set>
RBBoolean SetDataWith(REALobject self, cmsHANDLE sheet, bool byName, Set set) {
  if (sheet == nullptr) return false;
  if (const char* why = SizeRefusal(sheet, byName, true)) return Refused<RBBoolean>(ContextOf(self), why);
  return set(sheet);
}

RBBoolean SetDataRowCol(REALobject self, RBInteger Row, RBInteger Col, REALstring Val) {
  return SetDataWith(self, CellSheet(self, Row, Col), false, [&](cmsHANDLE sheet) {
    return cmsIT8SetDataRowCol(sheet, static_cast<int>(Row), static_cast<int>(Col), Text(Val));
  });
}

RBBoolean SetDataRowColAsDouble(REALobject self, RBInteger Row, RBInteger Col, double Val) {
  return SetDataWith(self, CellSheet(self, Row, Col), false, [&](cmsHANDLE sheet) {
    return cmsIT8SetDataRowColDbl(sheet, static_cast<int>(Row), static_cast<int>(Col), Val);
  });
}

REALstring GetData(REALobject self, REALstring Patch, REALstring Sample) {
  cmsHANDLE sheet = HandleOrRaise<IT8Data>(self);
  return sheet != nullptr ? NewTextString(cmsIT8GetData(sheet, Text(Patch), Text(Sample))) : nullptr;
}

double GetDataAsDouble(REALobject self, REALstring Patch, REALstring Sample) {
  cmsHANDLE sheet = HandleOrRaise<IT8Data>(self);
  return sheet != nullptr ? cmsIT8GetDataDbl(sheet, Text(Patch), Text(Sample)) : 0.0;
}

RBBoolean SetData(REALobject self, REALstring Patch, REALstring Sample, REALstring Val) {
  return SetDataWith(self, HandleOrRaise<IT8Data>(self), true,
                     [&](cmsHANDLE sheet) { return cmsIT8SetData(sheet, Text(Patch), Text(Sample), Text(Val)); });
}

RBBoolean SetDataAsDouble(REALobject self, REALstring Patch, REALstring Sample, double Val) {
  return SetDataWith(self, HandleOrRaise<IT8Data>(self), true,
                     [&](cmsHANDLE sheet) { return cmsIT8SetDataDbl(sheet, Text(Patch), Text(Sample), Val); });
}

// ---------------------------------------------------------------- enumerators

REALarray EnumProperties(REALobject self) {
  cmsHANDLE sheet = HandleOrRaise<IT8Data>(self);
  if (sheet == nullptr) return nullptr;
  char** names = nullptr;
  const cmsUInt32Number n = cmsIT8EnumProperties(sheet, &names);
  return NewNameArray(names, names != nullptr ? n : 0);
}

REALarray EnumPropertyMulti(REALobject self, REALstring Prop) {
  cmsHANDLE sheet = HandleOrRaise<IT8Data>(self);
  if (sheet == nullptr) return nullptr;
  Text prop(Prop);
  std::vector<const char*> names;
  if (SubkeyNames(sheet, prop, &names)) return NewNameArray(names.data(), names.size());
  const char** listed = nullptr;
  const cmsUInt32Number n = cmsIT8EnumPropertyMulti(sheet, prop, &listed);
  return NewNameArray(listed, listed != nullptr ? n : 0);
}

REALarray EnumDataFormat(REALobject self) {
  cmsHANDLE sheet = HandleOrRaise<IT8Data>(self);
  if (sheet == nullptr) return nullptr;
  char** names = nullptr;
  const int n = cmsIT8EnumDataFormat(sheet, &names);
  return NewNameArray(names, names != nullptr && n > 0 ? static_cast<size_t>(n) : 0);
}

void IT8Destructor(REALobject instance) {
  IT8Data* data = IT8Record(instance);
  // The sheet is freed before its context is released: it must not
  // outlive the lcms2 context it lives in.
  FreeField(data->Handle, cmsIT8Free);
  ReleaseField(data->Context);
}

REALproperty IT8Properties[] = {
    ZVK_FIELD(IT8Data, Handle, "Integer"),
    ZVK_FIELD(IT8Data, Context, "LCMS2ContextZVK"),
};

REALmethodDefinition SheetMethods[] = {
    ZVK_METHOD(Constructor, , "Constructor(context as LCMS2ContextZVK = nil)"),
    ZVK_METHOD(SaveToFile, , "SaveToFile(file as folderitem) as boolean"),
    ZVK_METHOD(SaveToString, , "SaveToString as string"),
    ZVK_METHOD(SaveToMemory, , "SaveToMemory as Memoryblock"),
    ZVK_METHOD(DefineDblFormat, , "DefineDblFormat(Formatter as string)"),
    ZVK_METHOD(SetTableByLabel, , "SetTableByLabel(Set as string, Field as string, ExpectedType as string) as Integer"),
    ZVK_METHOD(SetPropertyString, , "SetPropertyString(Prop as string, Value as String) as boolean"),
    ZVK_METHOD(SetPropertyHex, , "SetPropertyHex(Prop as string, Value as UInt32) as boolean"),
    ZVK_METHOD(SetPropertyDouble, , "SetPropertyDouble(Prop as string, Value as double) as boolean"),
    ZVK_METHOD(SetPropertyMulti, , "SetPropertyMulti(Key as string, SubKey as string, Value as string) as boolean"),
    ZVK_METHOD(GetPropertyMulti, , "GetPropertyMulti(Key as string, SubKey as string) as string"),
    ZVK_METHOD(GetPatchByName, , "GetPatchByName(Patch as string) as integer"),
    ZVK_METHOD(SetIndexColumn, , "SetIndexColumn(Sample as string) as boolean"),
    ZVK_METHOD(TableCount, , "TableCount as UInt32"),
    ZVK_METHOD(SetTable, , "SetTable(nTable as UInt32) as UInt32"),
    ZVK_METHOD(GetSheetType, , "GetSheetType as string"),
    ZVK_METHOD(SetSheetType, , "SetSheetType(type as string) as boolean"),
    ZVK_METHOD(SetComment, , "SetComment(comment as string) as boolean"),
    ZVK_METHOD(FindDataFormat, , "FindDataFormat(Sample as string) as Integer"),
    ZVK_METHOD(GetPatchName, , "GetPatchName(nPatch as Integer) as string"),
    ZVK_METHOD(GetDataRowCol, , "GetDataRowCol(Row as Integer, Col as Integer) as string"),
    ZVK_METHOD(GetDataRowColAsDouble, , "GetDataRowColAsDouble(Row as Integer, Col as Integer) as Double"),
    ZVK_METHOD(SetDataRowCol, , "SetDataRowCol(Row as Integer, Col as Integer, Val as string) as boolean"),
    ZVK_METHOD(SetDataRowColAsDouble, ,
               "SetDataRowColAsDouble(Row as Integer, Col as Integer, Val as Double) as boolean"),
    ZVK_METHOD(GetProperty, , "GetProperty(Prop as string) as string"),
    ZVK_METHOD(GetPropertyAsDouble, , "GetPropertyAsDouble(Prop as string) as Double"),
    ZVK_METHOD(GetData, , "GetData(Patch as string, Sample as string) as string"),
    ZVK_METHOD(GetDataAsDouble, , "GetDataAsDouble(Patch as string, Sample as string) as Double"),
    ZVK_METHOD(SetData, , "SetData(Patch as string, Sample as string, Val as string) as boolean"),
    ZVK_METHOD(SetDataAsDouble, , "SetDataAsDouble(Patch as string, Sample as string, Val as double) as boolean"),
    ZVK_METHOD(SetDataFormat, , "SetDataFormat(n as integer, Sample as String) as boolean"),
    ZVK_METHOD(SetPropertyUncooked, , "SetPropertyUncooked(Prop as string, Value as Memoryblock) as boolean"),
    ZVK_METHOD(EnumProperties, , "EnumProperties as string()"),
    ZVK_METHOD(EnumPropertyMulti, , "EnumPropertyMulti(Prop as string) as string()"),
    ZVK_METHOD(EnumDataFormat, , "EnumDataFormat as string()"),
};

// The sheet's own methods, then the header views (it8_header.cpp).
JoinedRows<REALmethodDefinition> IT8Methods{SheetMethods, kIT8HeaderMethods};

REALmethodDefinition IT8SharedMethods[] = {
    ZVK_SHARED(LoadFromFile, , "LoadFromFile(context as LCMS2ContextZVK, file as folderitem) as LCMS2IT8ZVK"),
    ZVK_SHARED(LoadFromString, , "LoadFromString(context as LCMS2ContextZVK, data as string) as LCMS2IT8ZVK"),
    ZVK_SHARED(LoadFromMemory, , "LoadFromMemory(context as LCMS2ContextZVK, data as Memoryblock) as LCMS2IT8ZVK"),
};

}  // namespace

bool SubkeyNames(cmsHANDLE handle, const char* keyword, std::vector<const char*>* names) {
  const it8layout::Sheet* sheet = it8layout::Of(handle);
  if (sheet == nullptr) return false;
  names->clear();
  // lcms2 chains a keyword's sub-keys from its first entry; entries of
  // other keywords can join that chain, and are not the keyword's.
  const it8layout::KeyValue* first = it8layout::FindEntry(it8layout::CurrentTable(sheet)->HeaderList, keyword, false);
  for (const it8layout::KeyValue* p = first; p != nullptr; p = p->NextSubkey) {
    if (p->Subkey != nullptr && cmsstrcasecmp(p->Keyword, first->Keyword) == 0) names->push_back(p->Subkey);
  }
  return true;
}

REALclassDefinition LCMS2IT8Class = ClassBuilder::For<IT8Data>(IT8Destructor)
                                        .Properties(IT8Properties)
                                        .Methods(IT8Methods)
                                        .SharedMethods(IT8SharedMethods);
