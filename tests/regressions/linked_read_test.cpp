// A tag read through a link is read from the bytes of the tag linked to, and
// lcms2 keeps what it read as that tag's value, which a save writes as that
// tag's type.  A link from a text tag to a 'view' tag holding text bytes (a
// damaged profile, or LinkTag) therefore put a text where viewing
// conditions belong, and the next save read past it.  Now such a read
// gives nil and the profile keeps the tag's bytes; links between tags of
// one kind read as before.
#include <string>

#include "tags_fixture.h"
#include "zvk_declarations.h"

namespace {

using tags::Sig;

class LinkedRead : public tags::TagsTest {
 protected:
  // A textType tag of the given text.
  static std::string TextTag(const std::string& text) { return std::string("text\0\0\0\0", 8) + text + '\0'; }
};

TEST_F(LinkedRead, AValueTheLinkedTagCannotHoldIsNotRead) {
  const std::string bytes = TextTag("not viewing conditions");
  th::Value made = SRGB();
  ASSERT_TRUE(host.Call(made, "WriteRawTag", {th::Int(Sig("view")), Block(bytes)}).asBool());
  th::Value p = Reopen(made);
  ASSERT_FALSE(p.isNil());
  ASSERT_TRUE(host.Call(p, "LinkTag", {th::Int(Sig("desc")), th::Int(Sig("view"))}).asBool());

  EXPECT_TRUE(host.Call(p, "ReadMLU", {th::Int(Sig("desc"))}).isNil());
  EXPECT_TRUE(host.Call(p, "ReadTag", {th::Int(Sig("desc"))}).isNil());
  EXPECT_TRUE(host.Call(p, "ReadICCViewingConditions").isNil());
  th::Value again = Reopen(p);
  ASSERT_FALSE(again.isNil());
  EXPECT_EQ(BlockBytes(host.Call(again, "ReadRawTag", {th::Int(Sig("view"))})), bytes);
}

TEST_F(LinkedRead, LinksBetweenTagsOfOneKindReadTheirTarget) {
  th::Value made = SRGB();
  ASSERT_TRUE(host.Call(made, "WriteRawTag", {th::Int(Sig("cprt")), Block(TextTag("shared"))}).asBool());
  th::Value p = Reopen(made);
  ASSERT_TRUE(host.Call(p, "LinkTag", {th::Int(Sig("desc")), th::Int(Sig("cprt"))}).asBool());
  EXPECT_EQ(MLUText(host.Call(p, "ReadMLU", {th::Int(Sig("desc"))})), "shared");
  th::Value again = Reopen(p);
  ASSERT_FALSE(again.isNil());
  EXPECT_EQ(MLUText(host.Call(again, "ReadMLU", {th::Int(Sig("cprt"))})), "shared");
}

}  // namespace
