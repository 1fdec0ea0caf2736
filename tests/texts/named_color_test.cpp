// Named-colour lists: building, finding, reading back against lcms2, the
// texts of a list and its size limit.
#include <string>
#include <vector>

#include "host_arrays.h"
#include "texts_fixture.h"
#include "zvk_declarations.h"

namespace {

class NamedColors : public texts::TextsTest {
 protected:
  th::Value NewList(int colorants, const std::string& prefix = "", const std::string& suffix = "") {
    return host.New("LCMS2NamedColorListZVK",
                    {th::Nil(), th::Int(4), th::Int(colorants), th::Str(prefix), th::Str(suffix)});
  }
  th::Value IntArray(const std::vector<int64_t>& values) {
    th::Value array = th::NewArray(th::ArrayType::Integer, values.size());
    for (size_t i = 0; i < values.size(); i++) th::ArrayPut<RBInteger>(th::ArrayOf(array), i, values[i]);
    return array;
  }
  std::vector<int64_t> Ints(const th::Value& array) {
    std::vector<int64_t> out;
    if (array.obj() == nullptr) return out;
    for (size_t i = 0; i < th::ArrayCount(th::ArrayOf(array)); i++)
      out.push_back(th::ArrayAt<RBInteger>(th::ArrayOf(array), i));
    return out;
  }
};

// Values are stored by their low 16 bits, surplus elements are ignored and
// colorants past the list's count read as 0, exactly as lcms2 keeps them.
TEST_F(NamedColors, ValuesReadBackAsLcms2StoresThem) {
  const struct {
    const char* name;
    std::vector<int64_t> pcs, colorant;
  } colors[] = {
      {"Red", {1, 2, 3, 4}, {10, 20, 30, 40, 50, 60, 70, 80, 90, 100, 110, 120, 130, 140, 150, 160}},
      {"Wrapped", {65537, -1}, {65536 + 7, -2}},
      {"Empty", {}, {}},
  };
  th::Value list = NewList(4, "pre", "suf");
  cmsNAMEDCOLORLIST* oracle = cmsAllocNamedColorList(nullptr, 4, 4, "pre", "suf");
  for (const auto& c : colors) {
    ASSERT_TRUE(host.Call(list, decl::LCMS2NamedColorListZVK::Append_Colorant,
                          {th::Str(c.name), IntArray(c.pcs), IntArray(c.colorant)})
                    .asBool());
    cmsUInt16Number pcs[3] = {0}, colorant[cmsMAXCHANNELS] = {0};
    for (size_t i = 0; i < c.pcs.size() && i < 3; i++) pcs[i] = static_cast<cmsUInt16Number>(c.pcs[i]);
    for (size_t i = 0; i < c.colorant.size() && i < cmsMAXCHANNELS; i++)
      colorant[i] = static_cast<cmsUInt16Number>(c.colorant[i]);
    ASSERT_TRUE(cmsAppendNamedColor(oracle, c.name, pcs, colorant));
  }
  ASSERT_TRUE(
      host.Call(list, decl::LCMS2NamedColorListZVK::Append_PCS, {th::Str("PCS only"), IntArray({5, 6, 7})}).asBool());
  ASSERT_TRUE(host.Call(list, decl::LCMS2NamedColorListZVK::Append_Name, {th::Str("Name only")}).asBool());
  cmsUInt16Number pcsOnly[3] = {5, 6, 7};
  cmsAppendNamedColor(oracle, "PCS only", pcsOnly, nullptr);
  cmsAppendNamedColor(oracle, "Name only", nullptr, nullptr);

  ASSERT_EQ(host.Get(list, "Count").asInt(), 5);
  for (uint32_t i = 0; i < 5; i++) {
    char name[256], prefix[33], suffix[33];
    cmsUInt16Number pcs[3], colorant[cmsMAXCHANNELS] = {0};
    ASSERT_TRUE(cmsNamedColorInfo(oracle, i, name, prefix, suffix, pcs, colorant));
    SCOPED_TRACE(name);
    EXPECT_EQ(Text(host.Call(list, "Name", {th::Int(i)})), name);
    EXPECT_EQ(Text(host.Call(list, "Prefix", {th::Int(i)})), prefix);
    EXPECT_EQ(Text(host.Call(list, "Suffix", {th::Int(i)})), suffix);
    EXPECT_EQ(Ints(host.Call(list, "PCS", {th::Int(i)})), std::vector<int64_t>(pcs, pcs + 3));
    EXPECT_EQ(Ints(host.Call(list, "Colorant", {th::Int(i)})), std::vector<int64_t>(colorant, colorant + 16));
  }
  EXPECT_EQ(Ints(host.Call(list, "PCS", {th::Int(1)})), (std::vector<int64_t>{1, 65535, 0}));
  cmsFreeNamedColorList(oracle);
}

TEST_F(NamedColors, ColorIndexIgnoresCase) {
  th::Value list = NewList(3);
  for (const char* name : {"Red", "Green", "red"})
    host.Call(list, decl::LCMS2NamedColorListZVK::Append_Name, {th::Str(name)});
  EXPECT_EQ(host.Call(list, "ColorIndex", {th::Str("RED")}).asInt(), 0);
  EXPECT_EQ(host.Call(list, "ColorIndex", {th::Str("green")}).asInt(), 1);
  EXPECT_EQ(host.Call(list, "ColorIndex", {th::Str("Blue")}).asInt(), -1);
}

// Names and the list's texts come back as UTF-8 when they are UTF-8; a cut
// that splits a character leaves bytes that are handed back as they are.
TEST_F(NamedColors, TextsComeBackAsUTF8WhenTheyAreUTF8) {
  const std::string name = "R\xC3\xB6tlich \xF0\x9F\x98\x80";
  th::Value list = NewList(0, "\xC3\xA9t\xC3\xA9 ", " \xE2\x84\xA2");
  host.Call(list, decl::LCMS2NamedColorListZVK::Append_Name, {th::Str(name)});
  th::Value got = host.Call(list, "Name", {th::Int(0)});
  EXPECT_EQ(host.StringBytes(got), name);
  EXPECT_EQ(host.StringEncoding(got), th::kUTF8);
  EXPECT_EQ(Text(host.Call(list, "Prefix", {th::Int(0)})), "\xC3\xA9t\xC3\xA9 ");
  EXPECT_EQ(Text(host.Call(list, "Suffix", {th::Int(0)})), " \xE2\x84\xA2");

  // lcms2 keeps 255 bytes of a name: 254 letters and the first byte of "é".
  const std::string longName = std::string(254, 'a') + "\xC3\xA9" + "tail";
  host.Call(list, decl::LCMS2NamedColorListZVK::Append_Name, {th::Str(longName)});
  th::Value cut = host.Call(list, "Name", {th::Int(1)});
  EXPECT_EQ(host.StringBytes(cut), longName.substr(0, 255));
  EXPECT_EQ(host.StringEncoding(cut), th::kASCII);
}

TEST_F(NamedColors, IndexAndHandleErrors) {
  th::Value list = NewList(3);
  ExpectRaised(host.Call(list, "Prefix", {th::Int(0)}), "OutOfBoundsException",
               "The parameter nColor to method Prefix is too big. Range is 0 to -1, but value is 0.");
  host.Call(list, decl::LCMS2NamedColorListZVK::Append_Name, {th::Str("one")});
  for (const char* method : {"Name", "Prefix", "Suffix", "PCS", "Colorant"}) {
    th::Value r = host.Call(list, method, {th::Int(1)});
    ExpectRaised(
        r, "OutOfBoundsException",
        std::string("The parameter nColor to method ") + method + " is too big. Range is 0 to 0, but value is 1.");
    EXPECT_TRUE(r.isNil());
  }

  // lcms2 refuses more colorants than it has channels; the list stays empty.
  EXPECT_EQ(cmsAllocNamedColorList(nullptr, 1, cmsMAXCHANNELS + 1, "", ""), nullptr);
  th::Value refused = NewList(cmsMAXCHANNELS + 1);
  EXPECT_EQ(HandleOf(refused), nullptr);
  ExpectHandleIsNil(host.Get(refused, "Count"));
  ExpectHandleIsNil(host.Call(refused, decl::LCMS2NamedColorListZVK::Append_Name, {th::Str("x")}));
}

// lcms2 2.14 frees a list's colours when asked for the 65,537th and keeps
// its count, so every later read would follow a null pointer.  The class
// refuses that append and the list stays whole.
TEST_F(NamedColors, AppendStopsAtTheLimit) {
  th::Value list = NewList(1);
  cmsNAMEDCOLORLIST* handle = HandleOf<cmsNAMEDCOLORLIST>(list);
  cmsUInt16Number pcs[3] = {1, 2, 3};
  // Filled directly: the same list, without 65,536 host calls.
  for (int i = 0; i < 65535; i++) ASSERT_TRUE(cmsAppendNamedColor(handle, "c", pcs, nullptr));
  EXPECT_TRUE(host.Call(list, decl::LCMS2NamedColorListZVK::Append_Name, {th::Str("last")}).asBool());
  EXPECT_FALSE(host.Call(list, decl::LCMS2NamedColorListZVK::Append_Name, {th::Str("one too many")}).asBool());
  EXPECT_EQ(host.Get(list, "Count").asInt(), 65536);
  EXPECT_EQ(Text(host.Call(list, "Name", {th::Int(65535)})), "last");
  EXPECT_EQ(Ints(host.Call(list, "PCS", {th::Int(0)})), (std::vector<int64_t>{1, 2, 3}));
}

}  // namespace
