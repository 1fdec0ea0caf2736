// Every constant the plug-in registers, compared with the value lcms2's and
// the fast-float plug-in's headers give it.  The list of names is generated
// at build time from the plug-in's own table (constant_names.cmake), so the
// compiler evaluates each name against the headers: a name the headers do
// not know fails the build, a value that differs fails here.
#include <gtest/gtest.h>
#include <lcms2.h>
#include <lcms2_fast_float.h>

#include <cstdlib>
#include <map>
#include <regex>
#include <string>

#include "testhost.h"

namespace {

struct HeaderValue {
  const char* name;
  long long value;
};

#define ZVK_HEADER_VALUE(name) {"k" #name, static_cast<long long>(name)},
const HeaderValue kHeaderValues[] = {
#include "constant_names.inc"
};
#undef ZVK_HEADER_VALUE

// A declared value as Xojo reads it: decimal, or &h and eight hex digits.
bool ParseDeclaredValue(const std::string& text, long long* value) {
  char* end = nullptr;
  if (text.rfind("&h", 0) == 0) {
    *value = static_cast<long long>(std::strtoull(text.c_str() + 2, &end, 16));
  } else {
    *value = std::strtoll(text.c_str(), &end, 10);
  }
  return end != text.c_str() && *end == '\0';
}

class ConstantValues : public th::HostTest {};

TEST_F(ConstantValues, EveryConstantHasItsHeaderValue) {
  std::map<std::string, long long> header;
  for (const HeaderValue& h : kHeaderValues) header[h.name] = h.value;

  const th::ModuleView m = host.Modules()[0];
  ASSERT_EQ(m.constants.size(), 571u);
  ASSERT_EQ(sizeof kHeaderValues / sizeof kHeaderValues[0], m.constants.size());
  const std::regex form("^(k[A-Za-z0-9_]+) = (.+)$");
  for (const th::MemberView& c : m.constants) {
    std::smatch match;
    ASSERT_TRUE(std::regex_match(c.declaration, match, form)) << c.declaration;
    long long declared = 0;
    ASSERT_TRUE(ParseDeclaredValue(match[2], &declared)) << c.declaration;
    auto it = header.find(match[1]);
    ASSERT_NE(it, header.end()) << c.declaration;
    EXPECT_EQ(declared, it->second) << c.declaration << ": the headers give " << it->second;
  }
}

}  // namespace
