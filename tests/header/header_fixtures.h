// Profiles for the header, name and date tests: real ones from lcms2's
// testbed, and small ones built with lcms2 directly and opened through the
// host, as a Xojo app would open a file it was given.
#pragma once

#include <gtest/gtest.h>
#include <lcms2.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fixtures.h"
#include "testhost.h"
#include "zvk_declarations.h"

namespace header {

// The bytes of an lcms2 profile; the profile is closed.
inline std::string SaveAndClose(cmsHPROFILE h) {
  cmsUInt32Number size = 0;
  std::string bytes;
  if (cmsSaveProfileToMem(h, nullptr, &size) && size > 0) {
    bytes.resize(size);
    cmsSaveProfileToMem(h, &bytes[0], &size);
  }
  cmsCloseProfile(h);
  return bytes;
}

// Writes an MLU text tag with one or more (language, country, text) entries.
struct Entry {
  const char* language;
  const char* country;
  const wchar_t* text;
};
inline void WriteText(cmsHPROFILE h, cmsTagSignature tag, const std::vector<Entry>& entries) {
  cmsMLU* mlu = cmsMLUalloc(nullptr, static_cast<cmsUInt32Number>(entries.size()));
  for (const Entry& e : entries) cmsMLUsetWide(mlu, e.language, e.country, e.text);
  cmsWriteTag(h, tag, mlu);
  cmsMLUfree(mlu);
}

// A v4 display profile with only the text tags asked for (nullptr = none).
inline cmsHPROFILE NewV4Profile() {
  cmsHPROFILE h = cmsCreateProfilePlaceholder(nullptr);
  cmsSetProfileVersion(h, 4.3);  // text tags keep every language and character
  return h;
}

inline std::string TextProfile(const wchar_t* description, const wchar_t* manufacturer, const wchar_t* model) {
  cmsHPROFILE h = NewV4Profile();
  cmsSetDeviceClass(h, cmsSigDisplayClass);
  cmsSetColorSpace(h, cmsSigRgbData);
  cmsSetPCS(h, cmsSigXYZData);
  if (description) WriteText(h, cmsSigProfileDescriptionTag, {{"en", "US", description}});
  if (manufacturer) WriteText(h, cmsSigDeviceMfgDescTag, {{"en", "US", manufacturer}});
  if (model) WriteText(h, cmsSigDeviceModelDescTag, {{"en", "US", model}});
  return SaveAndClose(h);
}

// Puts a creation date into the header of profile bytes (big-endian u16s at 24).
inline std::string WithHeaderDate(std::string bytes, const std::vector<uint16_t>& ymdhms) {
  for (size_t i = 0; i < 6; i++) {
    bytes[24 + 2 * i] = static_cast<char>(ymdhms[i] >> 8);
    bytes[25 + 2 * i] = static_cast<char>(ymdhms[i] & 0xFF);
  }
  return bytes;
}

inline std::string SRGBBytes() { return SaveAndClose(cmsCreate_sRGBProfile()); }

class HeaderTest : public th::HostTest {
 protected:
  th::Value Open(const std::string& bytes) {
    return host.CallShared("LCMS2ProfileZVK", decl::LCMS2ProfileZVK::OpenProfileFromString,
                           {th::Str(bytes, th::kNoEncoding)});
  }
  th::Value OpenFile(const std::string& path) { return Open(fixtures::ReadFile(path)); }
  std::string Saved(const th::Value& profile) {
    th::Value s = host.Call(profile, "SaveProfileToString");
    return s.isNil() ? std::string() : host.StringBytes(s);
  }
  // The text of a string result as UTF-8 ("<nil>" for nil).
  std::string Text(const th::Value& v) { return v.isNil() ? "<nil>" : host.StringUTF8(v.str()); }
};

}  // namespace header
