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

// A table profile whose saved grid is patched to 255 points in every
// dimension.  lcms2 allocated and zeroed the table the grid states (100 to
// 200 MB here) before it read a byte of it, on every read of the tag.
struct StatedTable {
  const char* what;
  uint32_t tag;
  double version;
  bool eightBits;
};

std::string WithLargeGrid(const StatedTable& t) {
  cmsHPROFILE h = cmsCreateProfilePlaceholder(nullptr);
  cmsSetProfileVersion(h, t.version);
  cmsSetDeviceClass(h, cmsSigAbstractClass);
  cmsSetColorSpace(h, cmsSigLabData);
  cmsSetPCS(h, cmsSigLabData);
  // Curves, table, curves for the lut kinds (lutAtoB needs them); the table
  // alone in a multiProcessElement tag, which holds only segmented curves.
  const bool curves = t.tag != cmsSigDToB0Tag;
  cmsPipeline* lut = cmsPipelineAlloc(nullptr, 3, 3);
  if (curves) cmsPipelineInsertStage(lut, cmsAT_END, cmsStageAllocToneCurves(nullptr, 3, nullptr));
  const cmsUInt32Number grid[3] = {2, 2, 2};
  cmsPipelineInsertStage(lut, cmsAT_END,
                         curves ? cmsStageAllocCLut16bitGranular(nullptr, grid, 3, 3, nullptr)
                                : cmsStageAllocCLutFloatGranular(nullptr, grid, 3, 3, nullptr));
  if (curves) cmsPipelineInsertStage(lut, cmsAT_END, cmsStageAllocToneCurves(nullptr, 3, nullptr));
  if (t.eightBits) cmsPipelineSetSaveAs8bitsFlag(lut, TRUE);
  cmsWriteTag(h, cmsTagSignature(t.tag), lut);
  cmsPipelineFree(lut);
  cmsUInt32Number size = 0;
  cmsSaveProfileToMem(h, nullptr, &size);
  std::string bytes(size, '\0');
  cmsSaveProfileToMem(h, bytes.data(), &size);
  cmsCloseProfile(h);
  auto be32 = [&](size_t at) {
    return uint32_t(uint8_t(bytes[at])) << 24 | uint32_t(uint8_t(bytes[at + 1])) << 16 |
           uint32_t(uint8_t(bytes[at + 2])) << 8 | uint8_t(bytes[at + 3]);
  };
  size_t at = 0;
  for (uint32_t i = 0; bytes.size() > 132 && i < be32(128); i++)
    if (be32(132 + 12 * i) == t.tag) at = be32(136 + 12 * i);
  const std::string type = bytes.substr(at, 4);
  size_t gridAt = 0;
  if (type == "mft1" || type == "mft2") {
    bytes[at + 10] = char(255);  // one count for every dimension
  } else if (type == "mAB ") {
    gridAt = at + be32(at + 24);
  } else if (type == "mpet") {
    for (uint32_t e = 0; e < be32(at + 12) && gridAt == 0; e++) {
      const size_t element = at + be32(at + 16 + 8 * e);
      if (bytes.substr(element, 4) == "clut") gridAt = element + 12;
    }
  }
  for (size_t i = 0; gridAt != 0 && i < 3; i++) bytes[gridAt + i] = char(255);
  EXPECT_TRUE(type == "mft1" || type == "mft2" || gridAt != 0) << t.what << " saved as '" << type << "'";
  return bytes;
}

// Each kind of table, in a process of its own so that nothing before has
// raised the peak: the tag reads as nil and costs what a small profile
// should.
class DamagedTableCost : public ::testing::TestWithParam<StatedTable> {};

TEST_P(DamagedTableCost, TablesStatingMoreEntriesThanTheProfileHoldsAreCheap) {
  const StatedTable& t = GetParam();
  th::Host& host = th::Host::Get();
  std::string error;
  ASSERT_TRUE(host.LoadPlugin(ZVK_PLUGIN_PATH, &error)) << error;
  host.BeginLedger();
  {
    const std::string bytes = WithLargeGrid(t);
    th::Value mb = host.NewMemoryBlock(static_cast<int64_t>(bytes.size()));
    std::memcpy(host.MemoryBlockData(mb), bytes.data(), bytes.size());
    th::Value p = host.CallShared("LCMS2ProfileZVK", decl::LCMS2ProfileZVK::OpenProfileFromMemory, {mb});
    ASSERT_FALSE(p.isNil());
    const int64_t before = PeakResidentKiB();
    EXPECT_TRUE(host.Call(p, "ReadPipeline", {th::Int(t.tag)}).isNil());
    EXPECT_TRUE(host.Call(p, "ReadTag", {th::Int(t.tag)}).isNil());
    EXPECT_LT(PeakResidentKiB() - before, 32 * 1024) << "KiB more at the peak";
  }
  for (const std::string& finding : host.CheckLedger()) ADD_FAILURE() << finding;
}

INSTANTIATE_TEST_SUITE_P(DamagedCost, DamagedTableCost,
                         ::testing::Values(StatedTable{"lut8", cmsSigAToB0Tag, 2.1, true},
                                           StatedTable{"lut16", cmsSigAToB0Tag, 2.1, false},
                                           StatedTable{"lutAtoB", cmsSigAToB0Tag, 4.3, false},
                                           StatedTable{"multiProcessElement", cmsSigDToB0Tag, 4.3, false}),
                         [](const ::testing::TestParamInfo<StatedTable>& info) {
                           return std::string(info.param.what);
                         });

}  // namespace
}  // namespace damaged
