// LCMS2MLUZVK: a multilingual text, one translation per language and
// country code.
#include "mlu.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

#include "context_arg.h"
#include "member_kit.h"
#include "rb_strings.h"
#include "rb_text.h"

REALobject NewLCMS2MLUZVK(const cmsMLU* text) {
  if (text == nullptr) return nullptr;
  return NewWrapped<MLUData>(LCMS2MLUClass, cmsMLUdup(text), cmsMLUfree);
}

LanguageCode::LanguageCode(REALstring str) {
  if (str == nullptr) return;
  rbText text(str);
  const char* ascii = text.ASCII();
  const int64_t length = text.ASCIILength();
  for (int64_t i = 0; i < length && i < 3; i++) bytes[i] = ascii[i];
}

namespace {

// A code lcms2 handed back, as an ASCII host string (nil when empty).
REALstring CodeString(const char code[4]) { return NewTextString(code, strnlen(code, 3), TextForm::kASCII); }

// Byref outputs are cleared before anything can raise.
void ClearOutput(REALstring* out) {
  if (out == nullptr) return;
  HostString::Adopt(std::exchange(*out, nullptr)).Reset();
}

// Xojo may pass one variable for both codes: each store releases what the
// variable holds by then.
void SetOutputCodes(REALstring* language, REALstring* country, const char lang[4], const char cntry[4]) {
  ClearOutput(language);
  if (language != nullptr) *language = CodeString(lang);
  ClearOutput(country);
  if (country != nullptr) *country = CodeString(cntry);
}

// ---------------------------------------------------------------- members

void Constructor(REALobject self, REALobject context, uint32_t items) {
  MLUData* data = MLURecord(self);
  ContextArg ctx(context);
  ReplaceHandle(data->Handle, cmsMLUalloc(ctx.handle(), items), cmsMLUfree);
}

RBBoolean setASCII(REALobject self, REALstring languageCode, REALstring countryCode, REALstring text) {
  cmsMLU* h = HandleOrRaise<MLUData>(self);
  if (h == nullptr) return {};
  rbText ascii(text);
  const LanguageCode language(languageCode), country(countryCode);
  return cmsMLUsetASCII(h, language.bytes, country.bytes, ascii.ASCII()) ? 1 : 0;
}

RBBoolean setUnicode(REALobject self, REALstring languageCode, REALstring countryCode, REALstring text) {
  cmsMLU* h = HandleOrRaise<MLUData>(self);
  if (h == nullptr) return {};
  rbText wide(text);
  const LanguageCode language(languageCode), country(countryCode);
  return cmsMLUsetWide(h, language.bytes, country.bytes, wide.GetWChar()) ? 1 : 0;
}

// The best-matching translation as lcms2's `get` copies it out: its size
// first, then the text into a zero-filled buffer of that many units and one
// more (for the wide form, units of its byte count, and a zero unit past
// it).  False when there is none; `got` is what the second call gave.
template <typename Char>
bool ReadTranslation(const cmsMLU* mlu, REALstring languageCode, REALstring countryCode,
                     cmsUInt32Number (*get)(const cmsMLU*, const char*, const char*, Char*, cmsUInt32Number),
                     std::vector<Char>* buffer, cmsUInt32Number* got) {
  const LanguageCode language(languageCode), country(countryCode);
  const cmsUInt32Number size = get(mlu, language.bytes, country.bytes, nullptr, 0);
  if (size == 0 || size == 0xFFFFFFFF) return false;
  buffer->assign(static_cast<size_t>(size) + 1, 0);
  *got = get(mlu, language.bytes, country.bytes, buffer->data(), size);
  return *got != 0;
}

REALstring getASCII(REALobject self, REALstring languageCode, REALstring countryCode) {
  cmsMLU* h = HandleOrRaise<MLUData>(self);
  if (h == nullptr) return {};
  std::vector<char> buffer;
  cmsUInt32Number got = 0;
  if (!ReadTranslation(h, languageCode, countryCode, cmsMLUgetASCII, &buffer, &got)) return nullptr;
  // lcms2 keeps the low byte of each wide unit, so a zero byte is a zero
  // unit or a character such as U+0100 or U+4E00, and the text goes on
  // after it.  Zero units at the end are a terminator stored with the text
  // (translations read from profiles often have one, and an empty
  // translation is a single zero); only those are dropped, as the wide text
  // shows them.
  size_t length = got - 1;
  if (length > 0 && buffer[length - 1] == 0) {
    std::vector<wchar_t> wide;
    cmsUInt32Number wideGot = 0;
    if (ReadTranslation(h, languageCode, countryCode, cmsMLUgetWide, &wide, &wideGot)) {
      const size_t units = wideGot / sizeof(wchar_t) - 1;  // as many as lcms2 gave bytes
      while (length > 0 && length <= units && wide[length - 1] == 0) length--;
    }
  }
  return NewTextString(buffer.data(), length, TextForm::kASCIIUntraced);
}

REALstring getUnicode(REALobject self, REALstring languageCode, REALstring countryCode) {
  cmsMLU* h = HandleOrRaise<MLUData>(self);
  if (h == nullptr) return {};
  std::vector<wchar_t> buffer;
  cmsUInt32Number got = 0;
  if (!ReadTranslation(h, languageCode, countryCode, cmsMLUgetWide, &buffer, &got)) return nullptr;
  return NewWideTextString(buffer.data(), buffer.size());
}

RBBoolean getTranslation(REALobject self, REALstring languageCode, REALstring countryCode, REALstring* obtainedLanguage,
                         REALstring* obtainedCountry) {
  ClearOutput(obtainedLanguage);
  ClearOutput(obtainedCountry);
  cmsMLU* h = HandleOrRaise<MLUData>(self);
  if (h == nullptr) return {};
  const LanguageCode language(languageCode), country(countryCode);
  char lang[4] = {0, 0, 0, 0}, cntry[4] = {0, 0, 0, 0};
  const cmsBool found = cmsMLUgetTranslation(h, language.bytes, country.bytes, lang, cntry);
  SetOutputCodes(obtainedLanguage, obtainedCountry, lang, cntry);
  return found ? 1 : 0;
}

RBBoolean translationsCodes(REALobject self, RBInteger index, REALstring* languageCode, REALstring* countryCode) {
  ClearOutput(languageCode);
  ClearOutput(countryCode);
  cmsMLU* h = HandleOrRaise<MLUData>(self);
  if (h == nullptr) return {};
  const cmsUInt32Number n = cmsMLUtranslationsCount(h);
  if (index < 0 || index >= static_cast<RBInteger>(n)) {
    RaiseOutOfBoundsException(index, 0, n, "index", "translationsCodes");
    return 0;
  }
  char lang[4] = {0, 0, 0, 0}, cntry[4] = {0, 0, 0, 0};
  const cmsBool found = cmsMLUtranslationsCodes(h, static_cast<cmsUInt32Number>(index), lang, cntry);
  SetOutputCodes(languageCode, countryCode, lang, cntry);
  return found ? 1 : 0;
}

RBInteger GetTranslationsCount(REALobject self, RBInteger) {
  cmsMLU* h = HandleOrRaise<MLUData>(self);
  if (h == nullptr) return {};
  return static_cast<RBInteger>(cmsMLUtranslationsCount(h));
}

void MLUDestructor(REALobject instance) {
  MLUData* data = MLURecord(instance);
  ZVK_TRACE("%s%s %p", "LCMS2MLUZVK Destructor", static_cast<void*>(data->Handle));
  FreeField(data->Handle, cmsMLUfree);
}

REALproperty MLUProperties[] = {
    ZVK_PROPERTY_READONLY(TranslationsCount, "Integer"),
    ZVK_FIELD(MLUData, Handle, "Integer"),
};

REALmethodDefinition MLUMethods[] = {
    ZVK_METHOD(Constructor, , "Constructor(context as LCMS2ContextZVK, items as UInt32)"),
    ZVK_METHOD(setASCII, , "setASCII(LanguageCode as string, CountryCode as string, ASCIIString as string) as Boolean"),
    ZVK_METHOD(setUnicode, ,
               "setUnicode(LanguageCode as string, CountryCode as string, UnicodeString as string) as Boolean"),
    ZVK_METHOD(getASCII, , "getASCII(LanguageCode as string, CountryCode as string) as string"),
    ZVK_METHOD(getUnicode, , "getUnicode(LanguageCode as string, CountryCode as string) as string"),
    ZVK_METHOD(getTranslation, ,
               "getTranslation(LanguageCode as string, CountryCode as string, byref ObtainedLanguageCode as string, "
               "byref ObtainedCountryCode as string) as boolean"),
    ZVK_METHOD(translationsCodes, ,
               "translationsCodes(index as integer, byref LanguageCode as string, byref CountryCode as string) as "
               "boolean"),
};

REALconstant MLUConstants[] = {
    ZVK_CONSTANT_ROW("kNoLanguage = \"\""),
    ZVK_CONSTANT_ROW("kNoCountry = \"\""),
};

}  // namespace

REALclassDefinition LCMS2MLUClass =
    ClassBuilder::For<MLUData>(MLUDestructor).Properties(MLUProperties).Methods(MLUMethods).Constants(MLUConstants);
