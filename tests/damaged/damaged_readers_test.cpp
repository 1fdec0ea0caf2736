// Tag readers on damaged profiles: each input once made lcms2 2.14 write or
// read out of bounds, cost far more than its size, leak, or change the
// profile it read.  Readers give nil for what lcms2 cannot read, and every
// object they give back can be walked.
#include "damaged.h"
#include "zvk_declarations.h"

namespace damaged {
namespace {

constexpr int64_t kMeta = Sig("meta");
constexpr int64_t kPsid = Sig("psid");

class DamagedReaders : public DamagedTest {};

// Texts whose sizes cannot be what the tag holds: a dictionary's first name
// states 0x8000000A bytes (the buffer size wrapped 32 bits), its display
// name 0xFFFFFFF0 (the text pool was cut to a few bytes while its
// translation started 2 GB into it), and so does a sequence identifier's
// description.  lcms2 cannot read these tags.
TEST_F(DamagedReaders, SizesBeyondTheTagAreRefused) {
  struct Case {
    const char* file;
    int64_t tag;
  } cases[] = {
      {"psid_description_size_wraps.icc", kPsid},
      {"meta_name_size_wraps.icc", kMeta},
      {"meta_display_name_size_wraps.icc", kMeta},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    th::Value p = OpenRegression(c.file);
    ASSERT_FALSE(p.isNil());
    if (c.tag == kMeta) {
      EXPECT_EQ(WalkDict(host.Call(p, "ReadDict", {th::Int(c.tag)})), "<nil>");
    } else {
      EXPECT_EQ(WalkSequence(host.Call(p, "ReadSequence", {th::Int(c.tag)})), "<nil>");
    }
    EXPECT_TRUE(host.Call(p, "ReadTag", {th::Int(c.tag)}).isNil());
    // The tag stays in the profile, and its bytes stay as they were.
    EXPECT_TRUE(host.Call(p, "IsTag", {th::Int(c.tag)}).asBool());
  }
}

}  // namespace
}  // namespace damaged

namespace damaged {
namespace {

// A tag linked to a tag of another kind reads as nil; the tag it links to
// keeps its value, for the members and for lcms2 alike.
TEST_F(DamagedReaders, AReadLeavesTheLinkedTagAsItWas) {
  const int64_t bkpt = Sig("bkpt"), rTRC = Sig("rTRC");
  th::Value p = SRGB();
  th::Value before = host.Call(p, "ReadToneCurve", {th::Int(rTRC)});
  ASSERT_FALSE(before.isNil());
  ASSERT_TRUE(host.Call(p, "LinkTag", {th::Int(bkpt), th::Int(rTRC)}).asBool());
  for (int i = 0; i < 2; i++) EXPECT_TRUE(host.Call(p, "ReadCIEXYZ", {th::Int(bkpt)}).isNil());

  EXPECT_NE(cmsReadTag(HandleOf(p), cmsSigRedTRCTag), nullptr);
  th::Value after = host.Call(p, "ReadToneCurve", {th::Int(rTRC)});
  ASSERT_FALSE(after.isNil());
  for (int v : {0, 1000, 32768, 65535}) {
    EXPECT_EQ(host.Call(after, "EvalToneCurve16", {th::Int(v)}).asInt(),
              host.Call(before, "EvalToneCurve16", {th::Int(v)}).asInt());
  }
  // A transform from the profile still finds its curves.
  th::Value t = host.CallShared("LCMS2TransformZVK", "CreateTransform",
                                {p, th::Int(TYPE_RGB_8), SRGB(), th::Int(TYPE_RGB_8), th::Int(0), th::Int(0)});
  EXPECT_FALSE(t.isNil());
}

}  // namespace
}  // namespace damaged

namespace damaged {
namespace {

// Readers that fail on a damaged tag keep nothing of what they read: a
// signature that lies past the end of the profile, a dictionary entry whose
// display name cannot be read after its name and value were.
TEST_F(DamagedReaders, FailedReadsKeepNothing) {
  struct Case {
    const char* file;
    int64_t tag;
    const char* reader;
  } cases[] = {
      {"tech_signature_cut_short.icc", Sig("tech"), "ReadTag"},
      {"meta_display_name_size_wraps.icc", kMeta, "ReadDict"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    th::Value p = OpenRegression(c.file);
    ASSERT_FALSE(p.isNil());
    EXPECT_TRUE(host.Call(p, c.reader, {th::Int(c.tag)}).isNil());
    const int64_t before = HeapInUse();
    for (int i = 0; i < 4000; i++) host.Call(p, c.reader, {th::Int(c.tag)});
    EXPECT_LT(HeapInUse() - before, 16 * 1024) << "bytes kept by 4000 failed reads";
  }
}

}  // namespace
}  // namespace damaged

namespace damaged {
namespace {

// The most memory the process has held so far.
int64_t PeakResidentKiB() {
  struct rusage usage {};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

// A 582-byte profile whose description states 16 million records: lcms2
// allocated and zeroed 256 MB for them before it looked at the tag's size,
// on every read.  The texts read as nil, and the reads hold no more than a
// small profile should (in a process of its own, so that nothing before has
// raised the peak).
TEST(DamagedCost, TextsStatingMoreRecordsThanTheirTagAreCheap) {
  th::Host& host = th::Host::Get();
  std::string error;
  ASSERT_TRUE(host.LoadPlugin(ZVK_PLUGIN_PATH, &error)) << error;
  host.BeginLedger();
  {
    const std::string bytes = ReadFile(RegressionPath("mluc_states_16m_records.icc"));
    th::Value mb = host.NewMemoryBlock(static_cast<int64_t>(bytes.size()));
    std::memcpy(host.MemoryBlockData(mb), bytes.data(), bytes.size());
    th::Value p = host.CallShared("LCMS2ProfileZVK", decl::LCMS2ProfileZVK::OpenProfileFromMemory, {mb});
    ASSERT_FALSE(p.isNil());
    const int64_t before = PeakResidentKiB();
    EXPECT_TRUE(host.Call(p, "ReadMLU", {th::Int(Sig("desc"))}).isNil());
    host.Call(p, "GetProfileInfo", {th::Int(cmsInfoDescription), th::Str("en"), th::Str("US")});
    host.Get(p, "Name");
    EXPECT_LT(PeakResidentKiB() - before, 32 * 1024) << "KiB more at the peak";
  }
  for (const std::string& finding : host.CheckLedger()) ADD_FAILURE() << finding;
}

}  // namespace
}  // namespace damaged
