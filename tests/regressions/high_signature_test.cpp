// Signatures are 32-bit numbers, but lcms2 declares them as enumerations
// whose named values all fit 31 bits.  A caller's signature with the top bit
// set is therefore not a value of that enumeration, and code that held one
// in such a variable and compared it failed under UndefinedBehaviorSanitizer
// (LinkTag's cycle walk did).  Each member that takes a signature from Xojo
// code keeps the whole 32 bits and gives what lcms2 gives for them.
#include <string>
#include <vector>

#include "tags_fixture.h"

namespace {

using tags::Sig;

const uint32_t kHigh[] = {0x80000000u, 0xDF00FFFFu, 0xFFFFFFFFu};

class HighSignatures : public tags::TagsTest {
 protected:
  th::Value Call(const th::Value& p, const char* member, th::Args args = {}) {
    th::Value r = host.Call(p, member, std::move(args));
    EXPECT_FALSE(r.raised()) << member;
    return r;
  }
  uint32_t U32(const th::Value& v) { return static_cast<uint32_t>(v.asInt()); }
};

TEST_F(HighSignatures, TagsOfEveryReaderAndWriterKeepThirtyTwoBits) {
  for (uint32_t sig : kHigh) {
    th::Value p = SRGB();
    EXPECT_FALSE(Call(p, "IsTag", {th::Int(sig)}).asBool());
    EXPECT_EQ(U32(Call(p, "TagLinkedTo", {th::Int(sig)})), 0u);
    EXPECT_TRUE(Call(p, "ReadRawTag", {th::Int(sig)}).isNil());
    EXPECT_TRUE(Call(p, "ReadTag", {th::Int(sig)}).isNil());
    EXPECT_EQ(U32(Call(p, "ReadSignature", {th::Int(sig)})), 0u);
    EXPECT_TRUE(Call(p, "ReadPipeline", {th::Int(sig)}).isNil());
    EXPECT_FALSE(Call(p, "WriteSignature", {th::Int(sig), th::Int(Sig("CRT "))}).asBool());

    // Written raw, the tag is there under all 32 bits.
    ASSERT_TRUE(Call(p, "WriteRawTag", {th::Int(sig), Block("abcd")}).asBool()) << std::hex << sig;
    EXPECT_TRUE(Call(p, "IsTag", {th::Int(sig)}).asBool());
    EXPECT_EQ(BlockBytes(Call(p, "ReadRawTag", {th::Int(sig)})), "abcd");
    const int64_t count = host.Get(p, "TagCount").asInt();
    EXPECT_EQ(U32(Call(p, "TagSignature", {th::Int(count - 1)})), sig);
    ASSERT_TRUE(Call(p, "WriteRawTag", {th::Int(sig), Block("efgh")}).asBool());
    EXPECT_EQ(BlockBytes(Call(p, "ReadRawTag", {th::Int(sig)})), "efgh");

    // Links to and from it, and the cycle they would close.
    const uint32_t bTRC = Sig("bTRC");
    EXPECT_TRUE(Call(p, "LinkTag", {th::Int(bTRC), th::Int(sig)}).asBool());
    EXPECT_EQ(U32(Call(p, "TagLinkedTo", {th::Int(bTRC)})), sig);
    EXPECT_FALSE(Call(p, "LinkTag", {th::Int(sig), th::Int(bTRC)}).asBool()) << "closes a cycle";
    EXPECT_EQ(BlockBytes(Call(p, "ReadRawTag", {th::Int(bTRC)})), "efgh");

    // Saved and opened again, the directory keeps the signature.
    th::Value again = Reopen(p);
    ASSERT_FALSE(again.isNil());
    EXPECT_TRUE(Call(again, "IsTag", {th::Int(sig)}).asBool());
    EXPECT_EQ(BlockBytes(Call(again, "ReadRawTag", {th::Int(sig)})), "efgh");
  }
}

TEST_F(HighSignatures, HeaderFieldsAndModuleFunctionsGiveWhatLcmsGives) {
  for (uint32_t sig : kHigh) {
    th::Value p = SRGB();
    for (const char* field : {"ColorSpaceType", "PCS", "DeviceClass"}) {
      host.Set(p, field, th::Int(sig));
      EXPECT_EQ(U32(host.Get(p, field)), sig) << field;
    }
    EXPECT_EQ(U32(host.Get(p, "ChannelCount")), cmsChannelsOf(cmsColorSpaceSignature(sig)));
    // lcms2 opens no profile of a class it does not know; of the others it
    // keeps the header's signatures as they are.
    th::Value saved = host.Call(p, "SaveProfileToMemory");
    ASSERT_FALSE(saved.isNil());
    EXPECT_TRUE(OpenBytes(BlockBytes(saved)).isNil());
    host.Set(p, "DeviceClass", th::Int(cmsSigDisplayClass));
    th::Value again = Reopen(p);
    ASSERT_FALSE(again.isNil());
    EXPECT_EQ(U32(host.Get(again, "ColorSpaceType")), sig);
    EXPECT_EQ(U32(host.Get(again, "PCS")), sig);

    EXPECT_EQ(U32(host.CallModule("ChannelsOf", {th::Int(sig)})), cmsChannelsOf(cmsColorSpaceSignature(sig)));
    EXPECT_EQ(host.CallModule("ColorSpaceICCtoLCMS", {th::Int(sig)}).asInt(),
              _cmsLCMScolorSpace(cmsColorSpaceSignature(sig)));
    th::Value link = host.CallShared(kProfile, "CreateInkLimitingDeviceLink", {th::Nil(), th::Int(sig), th::Dbl(300)});
    EXPECT_FALSE(link.raised());
    EXPECT_TRUE(link.isNil());
  }
}

}  // namespace
