// LCMS2NamedColorListZVK: a list of named colours, each with PCS and device
// values, and a prefix and suffix shared by the list.
#include "named_color_list.h"

#include <cstdint>
#include <cstring>
#include <vector>

#include "context_arg.h"
#include "member_kit.h"
#include "rb_strings.h"
#include "rb_text.h"

REALobject NewLCMS2NamedColorListZVK(const cmsNAMEDCOLORLIST* list) {
  ZVK_TRACE("%s%s %p", "NewLCMS2NamedColorListZVK", static_cast<const void*>(list));
  if (list == nullptr) return nullptr;
  return NewWrapped<NamedColorListData>(LCMS2NamedColorListClass, cmsDupNamedColorList(list), cmsFreeNamedColorList);
}

namespace {

// lcms2 2.14 gives up a list's colour storage (and keeps its count) when
// asked to grow it past 65,536 colours, so the list could not be read or
// freed safely afterwards: Append refuses before that.
constexpr cmsUInt32Number kMaxColors = 65536;

// Which text of a colour cmsNamedColorInfo is asked for.
enum class Text { kName, kPrefix, kSuffix };

// The index check of the readers; raises and gives false for an index at or
// past the count.
bool ValidColor(cmsNAMEDCOLORLIST* list, uint32_t nColor, const char* method) {
  const cmsUInt32Number count = cmsNamedColorCount(list);
  if (nColor < count) return true;
  RaiseOutOfBoundsException(nColor, 0, count, "nColor", method);
  return false;
}

// Names come from Xojo code as UTF-8 and from profiles as whatever their
// maker wrote: valid UTF-8 is handed back as UTF-8, anything else as the
// bytes it is.
REALstring TextString(const char* text) { return NewTextString(text, TextForm::kUTF8OrASCII); }

REALstring ReadText(REALobject self, uint32_t nColor, Text which, const char* method) {
  cmsNAMEDCOLORLIST* h = HandleOrRaise<NamedColorListData>(self);
  if (h == nullptr) return {};
  if (!ValidColor(h, nColor, method)) return nullptr;
  char name[260] = {0}, fix[40] = {0};
  const cmsBool ok =
      cmsNamedColorInfo(h, nColor, which == Text::kName ? name : nullptr, which == Text::kPrefix ? fix : nullptr,
                        which == Text::kSuffix ? fix : nullptr, nullptr, nullptr);
  if (!ok) return nullptr;
  return TextString(which == Text::kName ? name : fix);
}

// The PCS (3) or colorant (16) values of a colour as a new Integer array.
REALarray ReadValues(REALobject self, uint32_t nColor, bool pcs, const char* method) {
  cmsNAMEDCOLORLIST* h = HandleOrRaise<NamedColorListData>(self);
  if (h == nullptr) return {};
  if (!ValidColor(h, nColor, method)) return nullptr;
  cmsUInt16Number values[cmsMAXCHANNELS] = {0};
  const cmsBool ok =
      cmsNamedColorInfo(h, nColor, nullptr, nullptr, nullptr, pcs ? values : nullptr, pcs ? nullptr : values);
  std::vector<RBInteger> list;
  if (ok) list.assign(values, values + (pcs ? 3 : cmsMAXCHANNELS));
  return NewIntegerArray(list);
}

// The first `count` elements of an Integer array by their low 16 bits, the
// rest zero.
void ReadValuesInto(REALarray array, cmsUInt16Number* out, size_t count) {
  const std::vector<RBInteger> values = ReadArray<RBInteger>(array, count);
  for (size_t i = 0; i < values.size(); i++) out[i] = static_cast<cmsUInt16Number>(values[i]);
}

RBBoolean AppendColor(REALobject self, REALstring name, REALarray pcs, REALarray colorant) {
  cmsNAMEDCOLORLIST* h = HandleOrRaise<NamedColorListData>(self);
  if (h == nullptr) return {};
  if (cmsNamedColorCount(h) >= kMaxColors) return 0;
  rbText text(name);
  cmsUInt16Number pcsValues[3] = {0, 0, 0};
  cmsUInt16Number colorantValues[cmsMAXCHANNELS] = {0};
  ReadValuesInto(pcs, pcsValues, 3);
  ReadValuesInto(colorant, colorantValues, cmsMAXCHANNELS);
  return cmsAppendNamedColor(h, text.UTF8(), pcsValues, colorantValues) ? 1 : 0;
}

// ---------------------------------------------------------------- members

RBInteger GetCount(REALobject self, RBInteger) {
  cmsNAMEDCOLORLIST* h = HandleOrRaise<NamedColorListData>(self);
  if (h == nullptr) return {};
  return static_cast<RBInteger>(cmsNamedColorCount(h));
}

RBInteger ColorIndex(REALobject self, REALstring name) {
  cmsNAMEDCOLORLIST* h = HandleOrRaise<NamedColorListData>(self);
  if (h == nullptr) return {};
  rbText text(name);
  return static_cast<RBInteger>(cmsNamedColorIndex(h, text.UTF8()));
}

void Constructor(REALobject self, REALobject context, uint32_t n, uint32_t colorantCount, REALstring prefix,
                 REALstring suffix) {
  NamedColorListData* data = NamedColorListRecord(self);
  ContextArg ctx(context);
  rbText prefixText(prefix), suffixText(suffix);
  ReplaceHandle(data->Handle,
                cmsAllocNamedColorList(ctx.handle(), n, colorantCount, prefixText.UTF8(), suffixText.UTF8()),
                cmsFreeNamedColorList);
}

RBBoolean Append_Colorant(REALobject self, REALstring name, REALarray pcs, REALarray colorant) {
  return AppendColor(self, name, pcs, colorant);
}

RBBoolean Append_PCS(REALobject self, REALstring name, REALarray pcs) { return AppendColor(self, name, pcs, nullptr); }

RBBoolean Append_Name(REALobject self, REALstring name) { return AppendColor(self, name, nullptr, nullptr); }

REALstring Name(REALobject self, uint32_t nColor) { return ReadText(self, nColor, Text::kName, "Name"); }
REALstring Prefix(REALobject self, uint32_t nColor) { return ReadText(self, nColor, Text::kPrefix, "Prefix"); }
REALstring Suffix(REALobject self, uint32_t nColor) { return ReadText(self, nColor, Text::kSuffix, "Suffix"); }
REALarray PCS(REALobject self, uint32_t nColor) { return ReadValues(self, nColor, true, "PCS"); }
REALarray Colorant(REALobject self, uint32_t nColor) { return ReadValues(self, nColor, false, "Colorant"); }

void NamedColorListDestructor(REALobject instance) {
  NamedColorListData* data = NamedColorListRecord(instance);
  FreeField(data->Handle, cmsFreeNamedColorList);
}

REALproperty NamedColorListProperties[] = {
    ZVK_FIELD(NamedColorListData, Handle, "Integer"),
    ZVK_PROPERTY_READONLY(Count, "Integer"),
};

REALmethodDefinition NamedColorListMethods[] = {
    ZVK_METHOD(ColorIndex, , "ColorIndex(name as string) as integer"),
    ZVK_METHOD(Constructor, ,
               "Constructor(context as LCMS2ContextZVK, n as UInt32, ColorantCount as UInt32, Prefix as string = "
               "\"\", Suffix as string = \"\")"),
    ZVK_METHOD(Append, _Colorant, "Append(name as string, PCS() as integer, Colorant() as integer) as Boolean"),
    ZVK_METHOD(Append, _PCS, "Append(name as string, PCS() as integer) as Boolean"),
    ZVK_METHOD(Append, _Name, "Append(name as string) as Boolean"),
    ZVK_METHOD(Name, , "Name(nColor as UInt32) as string"),
    ZVK_METHOD(Prefix, , "Prefix(nColor as UInt32) as string"),
    ZVK_METHOD(Suffix, , "Suffix(nColor as UInt32) as string"),
    ZVK_METHOD(PCS, , "PCS(nColor as UInt32) as integer()"),
    ZVK_METHOD(Colorant, , "Colorant(nColor as UInt32) as integer()"),
};

}  // namespace

REALclassDefinition LCMS2NamedColorListClass =
    ClassBuilder::For<NamedColorListData>(NamedColorListDestructor)
        .Properties(NamedColorListProperties)
        .Methods(NamedColorListMethods);
