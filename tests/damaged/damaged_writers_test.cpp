// lcms2 2.14's writers and tag store on profiles it cannot serve: the
// PostScript resources it refuses keep nothing, and bytes written raw stay
// the tag's bytes whatever reads the tag as a typed value.
#include <cstdio>
#include <fstream>

#include "damaged.h"
#include "host_folderitem.h"

namespace damaged {
namespace {

class DamagedWriters : public DamagedTest {};

// A CSA lcms2 refuses: a table profile of five channels (lcms2 writes CSAs
// of 1, 3 and 4), a named-colour profile with an intent lcms2 refuses for
// it.  Each call used to keep its transform or its Lab profile.
TEST_F(DamagedWriters, RefusedPostScriptKeepsNothing) {
  struct Case {
    const char* file;
    int64_t intent;
  } cases[] = {{"five_channel_table.icc", 0}, {"named_colours.icc", 5}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    th::Value p = OpenRegression(c.file);
    ASSERT_FALSE(p.isNil());
    th::Value csa = host.Call(p, "PostScriptCSA", {th::Nil(), th::Int(c.intent), th::Int(0)});
    EXPECT_EQ(Text(csa), csa.str() == nullptr ? "<nil>" : "");
    const int64_t before = HeapInUse();
    for (int i = 0; i < 200; i++) host.Call(p, "PostScriptCSA", {th::Nil(), th::Int(c.intent), th::Int(0)});
    EXPECT_LT(HeapInUse() - before, 32 * 1024) << "bytes kept by 200 refused CSAs";
  }
  // The same profile with an intent lcms2 takes still gives its CSA.
  th::Value named = OpenRegression("named_colours.icc");
  EXPECT_NE(Text(host.Call(named, "PostScriptCSA", {th::Nil(), th::Int(0), th::Int(0)})).find("(one)"),
            std::string::npos);
}

// Saving copies each tag that nobody read or wrote straight from the file
// the profile was opened from.  A link to signature 0 is such a tag, of no
// bytes, which cannot be read from a file: the save fails, and each failed
// save used to keep the copy's buffer.
TEST_F(DamagedWriters, FailedCopyOfAnUnreadTagKeepsNothing) {
  const std::string path = ::testing::TempDir() + "srgb_to_link.icc";
  std::ofstream(path, std::ios::binary) << BlockBytes(host.Call(SRGB(), "SaveProfileToMemory"));
  th::Value p =
      host.CallShared(kProfile, decl::LCMS2ProfileZVK::OpenProfileFromFile, {th::NewFolderItem(path), th::Bool(false)});
  ASSERT_FALSE(p.isNil());
  ASSERT_TRUE(host.Call(p, "LinkTag", {th::Int(Sig("zzzz")), th::Int(0)}).asBool());
  const int64_t before = HeapInUse();
  for (int i = 0; i < 2000; i++) {
    EXPECT_TRUE(host.Call(p, "SaveProfileToString").isNil());
    EXPECT_TRUE(host.Call(p, "SaveProfileToMemory").isNil());
  }
  EXPECT_LT(HeapInUse() - before, 16 * 1024) << "bytes kept by 4000 failed saves";
  std::remove(path.c_str());
}

// A tag written raw keeps its bytes when it is read as a typed value (nil:
// lcms2 reads raw bytes only as raw) and when lcms2 reads it while it builds
// a transform; saved and opened again, it reads as the value it holds.
TEST_F(DamagedWriters, RawTagsStayRaw) {
  const int64_t rTRC = Sig("rTRC");
  th::Value source = OpenTestbed("ibm-t61.icc");
  const std::string bytes = BlockBytes(host.Call(source, "ReadRawTag", {th::Int(rTRC)}));
  ASSERT_GT(bytes.size(), 12u);

  th::Value p = OpenTestbed("ibm-t61.icc");
  ASSERT_TRUE(host.Call(p, "WriteRawTag", {th::Int(rTRC), Block(bytes)}).asBool());
  EXPECT_TRUE(host.Call(p, "ReadToneCurve", {th::Int(rTRC)}).isNil());
  EXPECT_EQ(BlockBytes(host.Call(p, "ReadRawTag", {th::Int(rTRC)})), bytes);

  host.CallShared("LCMS2TransformZVK", "CreateTransform",
                  {p, th::Int(TYPE_RGB_8), SRGB(), th::Int(TYPE_RGB_8), th::Int(0), th::Int(0)});
  EXPECT_EQ(BlockBytes(host.Call(p, "ReadRawTag", {th::Int(rTRC)})), bytes);

  th::Value saved = host.Call(p, "SaveProfileToMemory");
  ASSERT_FALSE(saved.isNil());
  th::Value again = OpenBytes(BlockBytes(saved));
  ASSERT_FALSE(again.isNil());
  th::Value curve = host.Call(again, "ReadToneCurve", {th::Int(rTRC)});
  th::Value original = host.Call(source, "ReadToneCurve", {th::Int(rTRC)});
  ASSERT_FALSE(curve.isNil());
  for (int v : {0, 1000, 32768, 65535}) {
    EXPECT_EQ(host.Call(curve, "EvalToneCurve16", {th::Int(v)}).asInt(),
              host.Call(original, "EvalToneCurve16", {th::Int(v)}).asInt());
  }
}

}  // namespace
}  // namespace damaged
