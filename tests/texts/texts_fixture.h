// Shared helpers of the text, named-colour, sequence and dictionary tests.
#pragma once

#include <gtest/gtest.h>
#include <lcms2.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "testhost.h"

namespace texts {

// A code as lcms2 reads it (two bytes, so an empty literal is too short).
struct Code {
  explicit Code(const char* text) { std::strncpy(bytes, text, 3); }
  char bytes[4] = {0, 0, 0, 0};
};

// lcms2 called directly owns these; each frees what it holds.
struct OracleMLU {
  OracleMLU() : mlu(cmsMLUalloc(nullptr, 2)) {}
  ~OracleMLU() { cmsMLUfree(mlu); }
  OracleMLU(const OracleMLU&) = delete;
  OracleMLU& operator=(const OracleMLU&) = delete;
  // What cmsMLUgetASCII gives, cut at its first zero.
  std::string ASCII(const char* language, const char* country) const {
    char buffer[512] = {0};
    if (cmsMLUgetASCII(mlu, Code(language).bytes, Code(country).bytes, buffer, sizeof buffer) == 0) return "";
    return buffer;
  }
  cmsMLU* mlu;
};

class TextsTest : public th::HostTest {
 protected:
  th::Value NewMLU(int items = 2) { return host.New("LCMS2MLUZVK", {th::Nil(), th::Int(items)}); }

  // The pointer an object's Integer "Handle" property holds.
  template <typename T = void>
  T* HandleOf(const th::Value& object) {
    return reinterpret_cast<T*>(static_cast<intptr_t>(host.Get(object, "Handle").asInt()));
  }

  // A string result as UTF-8, "<nil>" for nil.
  std::string Text(const th::Value& s) { return s.str() == nullptr ? "<nil>" : host.StringUTF8(s.str()); }

  th::Value SetASCII(const th::Value& mlu, const char* language, const char* country, const std::string& text) {
    return host.Call(mlu, "setASCII", {th::Str(language), th::Str(country), th::Str(text)});
  }
  th::Value SetUnicode(const th::Value& mlu, const char* language, const char* country, const std::string& text) {
    return host.Call(mlu, "setUnicode", {th::Str(language), th::Str(country), th::Str(text)});
  }
  th::Value GetASCII(const th::Value& mlu, const char* language, const char* country) {
    return host.Call(mlu, "getASCII", {th::Str(language), th::Str(country)});
  }
  th::Value GetUnicode(const th::Value& mlu, const char* language, const char* country) {
    return host.Call(mlu, "getUnicode", {th::Str(language), th::Str(country)});
  }

  void ExpectRaised(const th::Value& result, const std::string& className, const std::string& message) {
    ASSERT_NE(result.exception(), nullptr) << "nothing raised";
    EXPECT_EQ(result.exception()->className, className);
    EXPECT_EQ(result.exception()->message, message);
  }
  void ExpectHandleIsNil(const th::Value& result) { ExpectRaised(result, "NilObjectException", "Handle is nil"); }
};

}  // namespace texts
