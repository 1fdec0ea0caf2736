// lcms2 2.14's writers on profiles it cannot serve: the PostScript
// resources it refuses keep nothing.
#include "damaged.h"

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

}  // namespace
}  // namespace damaged
