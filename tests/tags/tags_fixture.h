// Shared helpers of the tag tests: profiles, the values tags are written
// from, and what lcms2 called directly holds for a tag.
#pragma once

#include <gtest/gtest.h>
#include <lcms2.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "host_arrays.h"
#include "testhost.h"
#include "zvk_declarations.h"

namespace tags {

// A signature from its four characters, as lcms2 spells them.
constexpr uint32_t Sig(const char* s) {
  // Each character passes through uint8_t first, so a byte above 0x7F is not sign-extended over
  // its neighbours. "desc" gives 0x64657363. Four characters are read whatever the string holds,
  // so a shorter name is padded, as in "bfd ".
  return (uint32_t(uint8_t(s[0])) << 24) | (uint32_t(uint8_t(s[1])) << 16) | (uint32_t(uint8_t(s[2])) << 8) |
         uint32_t(uint8_t(s[3]));
}

inline std::string TestbedPath(const std::string& name) { return std::string(ZVK_LCMS_SRC) + "/testbed/" + name; }

// Binary mode keeps the bytes as they are on disk. A file that cannot be opened yields an empty
// string and no error, so a caller that depends on the file has to check for that.
inline std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

class TagsTest : public th::HostTest {
 protected:
  static constexpr const char* kProfile = "LCMS2ProfileZVK";

  th::Value SRGB() { return host.CallShared(kProfile, "CreateSRGBProfile", {th::Nil()}); }
  th::Value Placeholder() { return host.CallShared(kProfile, "CreateProfilePlaceholder", {th::Nil()}); }

  th::Value Block(const std::string& bytes) {
    th::Value mb = host.NewMemoryBlock(static_cast<int64_t>(bytes.size()));
    // An empty string skips the copy, so the data pointer of a zero-size block is not needed.
    if (!bytes.empty()) std::memcpy(host.MemoryBlockData(mb), bytes.data(), bytes.size());
    return mb;
  }
  std::string BlockBytes(const th::Value& mb) {
    // The text "<nil>" keeps a nil block apart from an empty one when a comparison fails.
    if (mb.isNil()) return "<nil>";
    return std::string(static_cast<const char*>(host.MemoryBlockData(mb)),
                       static_cast<size_t>(host.MemoryBlockSize(mb)));
  }
  th::Value OpenBytes(const std::string& bytes) {
    return host.CallShared(kProfile, decl::LCMS2ProfileZVK::OpenProfileFromMemory, {Block(bytes)});
  }
  th::Value OpenTestbed(const std::string& name) { return OpenBytes(ReadFile(TestbedPath(name))); }
  // The profile saved to a memory block and opened again.
  th::Value Reopen(const th::Value& profile) {
    th::Value saved = host.Call(profile, "SaveProfileToMemory");
    // ASSERT cannot be used in a function that returns a value, so a failed save is only recorded;
    // OpenBytes then gets the five characters of "<nil>".
    EXPECT_FALSE(saved.isNil());
    return OpenBytes(BlockBytes(saved));
  }

  // The Handle property arrives as an integer and is turned back into the lcms2 pointer. T is not
  // checked, so it must name what the handle really points to. Keep the object alive while the
  // pointer is in use.
  template <typename T = void>
  T* HandleOf(const th::Value& object) {
    return reinterpret_cast<T*>(static_cast<intptr_t>(host.Get(object, "Handle").asInt()));
  }
  // What lcms2 holds for the tag of a profile object, read directly.
  template <typename T>
  const T* Oracle(const th::Value& profile, uint32_t sig) {
    // The memory returned belongs to the profile, so it must not be freed; null means that lcms2
    // could not read the tag.
    return static_cast<const T*>(cmsReadTag(HandleOf(profile), cmsTagSignature(sig)));
  }

  th::Value XYZ(double x, double y, double z) {
    return host.New("LCMS2CIEXYZZVK", {th::Dbl(x), th::Dbl(y), th::Dbl(z)});
  }
  cmsCIEXYZ XYZOf(const th::Value& v) {
    return {host.Get(v, "x").asDouble(), host.Get(v, "y").asDouble(), host.Get(v, "z").asDouble()};
  }
  // The nil assertion leaves only this helper, and the calling test carries on. The tolerance is
  // absolute and applies to each coordinate.
  void ExpectXYZ(const cmsCIEXYZ& expected, const th::Value& v, const std::string& what, double tolerance = 1e-9) {
    ASSERT_FALSE(v.isNil()) << what;
    const cmsCIEXYZ got = XYZOf(v);
    EXPECT_NEAR(got.X, expected.X, tolerance) << what;
    EXPECT_NEAR(got.Y, expected.Y, tolerance) << what;
    EXPECT_NEAR(got.Z, expected.Z, tolerance) << what;
  }

  th::Value Gamma(double gamma) {
    return host.CallShared("LCMS2ToneCurveZVK", "BuildGamma", {th::Nil(), th::Dbl(gamma)});
  }
  double Eval(const th::Value& curve, double x) {
    return host.Call(curve, "EvalToneCurveFloat", {th::Dbl(x)}).asDouble();
  }
  th::Value MLU(const std::string& text) {
    th::Value mlu = host.New("LCMS2MLUZVK", {th::Nil(), th::Int(1)});
    host.Call(mlu, "setASCII", {th::Str("en"), th::Str("US"), th::Str(text)});
    return mlu;
  }
  // Reads back the same en/US entry that MLU sets. A null string pointer counts as empty text.
  std::string MLUText(const th::Value& mlu) {
    if (mlu.isNil()) return "<nil>";
    th::Value s = host.Call(mlu, "getASCII", {th::Str("en"), th::Str("US")});
    return s.str() == nullptr ? "" : host.StringUTF8(s.str());
  }

  // An object array of the given elements (nil elements allowed).
  static th::Value ObjectArray(const std::vector<const th::Value*>& elements) {
    th::Value array = th::NewArray(th::ArrayType::Object, elements.size());
    for (size_t i = 0; i < elements.size(); i++) {
      // A null pointer in the list leaves its slot as NewArray made it, which is how a nil element
      // is passed.
      if (elements[i] != nullptr) th::ArrayPutObject(th::ArrayOf(array), i, elements[i]->obj());
    }
    return array;
  }

  void ExpectRaised(const th::Value& r, const std::string& className, const std::string& message) {
    ASSERT_TRUE(r.raised()) << "nothing raised";
    EXPECT_EQ(r.exception()->className, className);
    EXPECT_EQ(r.exception()->message, message);
  }
};

}  // namespace tags
