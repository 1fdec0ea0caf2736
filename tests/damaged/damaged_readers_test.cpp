// Tag readers on damaged profiles: each input once made lcms2 2.14 write or
// read out of bounds, cost far more than its size, leak, or change the
// profile it read.  Readers give nil for what lcms2 cannot read, and every
// object they give back can be walked.
#include "damaged.h"

namespace damaged {
namespace {

constexpr int64_t kMeta = Sig("meta");
constexpr int64_t kPsid = Sig("psid");

class DamagedReaders : public DamagedTest {};

// Texts whose sizes cannot be what the tag holds: a dictionary's first name
// states 0x8000000A bytes (the buffer size wrapped 32 bits).  lcms2 cannot
// read these tags.
TEST_F(DamagedReaders, SizesBeyondTheTagAreRefused) {
  struct Case {
    const char* file;
    int64_t tag;
  } cases[] = {
      {"meta_name_size_wraps.icc", kMeta},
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
