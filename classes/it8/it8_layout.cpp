// The check of lcms2's private sheet layout.
#include "it8_layout.h"

#include <cstring>

namespace it8layout {

namespace {

enum class Verdict { kUnchecked, kMatches, kDiffers };
Verdict gVerdict = Verdict::kUnchecked;

bool ListMatches(const KeyValue* list, unsigned count, const char* first) {
  if (list == nullptr || list->Keyword == nullptr || std::strcmp(list->Keyword, first) != 0) return false;
  unsigned n = 0;
  for (const KeyValue* p = list; p != nullptr && n <= count; p = p->Next) n++;
  return n == count;
}

// Everything the layout is read for, compared with what the public calls
// give for the same sheet: the table count and the current table (through
// the address of its sheet type), a header entry and its value, the two
// name lists and the number format.
bool Check(const Expectation& expected) {
  if (LCMS_VERSION != expected.version || cmsGetEncodedCMMversion() != expected.version) return false;
  cmsHANDLE handle = cmsIT8Alloc(nullptr);
  if (handle == nullptr) return false;
  const Sheet* sheet = reinterpret_cast<const Sheet*>(handle);
  bool ok = cmsIT8SetTable(handle, 1) == 1 && cmsIT8SetPropertyStr(handle, "ORIGINATOR", "check") &&
            cmsIT8SetPropertyMulti(handle, "WEIGHTING_FUNCTION", "name", "D50");
  ok = ok && sheet->TablesCount == cmsIT8TableCount(handle) && sheet->TablesCount == 2 && sheet->nTable == 1 &&
       cmsIT8GetSheetType(handle) == sheet->Tab[1].SheetType;
  const KeyValue* header = ok ? sheet->Tab[1].HeaderList : nullptr;
  ok = ok && header != nullptr && header->Value == cmsIT8GetProperty(handle, "ORIGINATOR") &&
       header->Subkey == nullptr && header->Next != nullptr && header->Next->Next == nullptr &&
       header->Next->Subkey != nullptr && std::strcmp(header->Next->Subkey, "name") == 0 &&
       header->Next->Value == cmsIT8GetPropertyMulti(handle, "WEIGHTING_FUNCTION", "name") &&
       sheet->Tab[0].HeaderList == nullptr;
  ok = ok && ListMatches(sheet->ValidKeywords, expected.keywordCount, expected.firstKeyword) &&
       ListMatches(sheet->ValidSampleID, expected.sampleIdCount, expected.firstSampleId) &&
       std::strncmp(sheet->DoubleFormatter, expected.doubleFormat, sizeof(sheet->DoubleFormatter)) == 0 &&
       sheet->ContextID == nullptr;
  cmsIT8Free(handle);
  return ok;
}

}  // namespace

bool RunCheck(const Expectation& expected) {
  gVerdict = Check(expected) ? Verdict::kMatches : Verdict::kDiffers;
  return gVerdict == Verdict::kMatches;
}

const Sheet* Of(cmsHANDLE handle) {
  if (gVerdict == Verdict::kUnchecked) RunCheck(Expectation());
  if (handle == nullptr || gVerdict != Verdict::kMatches) return nullptr;
  return reinterpret_cast<const Sheet*>(handle);
}

const KeyValue* FindEntry(const KeyValue* list, const char* name, bool withSubkey) {
  for (const KeyValue* p = list; p != nullptr; p = p->Next) {
    if (p->Keyword == nullptr || cmsstrcasecmp(p->Keyword, name) != 0) continue;
    if (!withSubkey || p->Subkey != nullptr) return p;
  }
  return nullptr;
}

}  // namespace it8layout
