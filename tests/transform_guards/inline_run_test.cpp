// A bitmap run whose lines cannot be split (in place into a wider format
// over packed rows, or over shared pixels) is kept in one piece, and on the
// thread the caller asked for: ThreadCount 0 or below never leaves the
// calling thread, so it never yields to the host and lets no Xojo event run
// inside the call.
#include <gtest/gtest.h>
#include <lcms2.h>

#include <string>
#include <vector>

#include "fixtures.h"
#include "zvk_declarations.h"

namespace {

constexpr int64_t kRGB = 0x52474220;
constexpr int64_t kSide = 64;
constexpr size_t kBytes = kSide * kSide * 8;  // room for the wider output

class InlineRuns : public fixtures::ProfileTest {
 protected:
  // 8-bit RGB in, 16-bit RGBA out: every packed line is written wider than
  // it was read, into the next line's input.
  th::Value Widening() {
    th::Value rgb = SRGB();
    return host.CallShared("LCMS2TransformZVK", decl::LCMS2TransformZVK::CreateTransform,
                           {rgb, th::Int(TYPE_RGB_8), rgb, th::Int(TYPE_RGBA_16), th::Int(0), th::Int(0)});
  }
  th::Value PackedBitmap(std::vector<uint8_t>* pixels) {
    th::Value mb = host.NewMemoryBlock(static_cast<int64_t>(kBytes));
    auto* p = static_cast<uint8_t*>(host.MemoryBlockData(mb));
    for (size_t i = 0; i < kBytes; i++) p[i] = static_cast<uint8_t>(i * 37 + i / 7);
    th::Value b = host.New("LCMS2BitmapZVK", {th::Int(kSide), th::Int(kSide), th::Int(kRGB), th::Int(0), mb});
    pixels_.push_back(p);
    if (pixels != nullptr) pixels->assign(p, p + kBytes);
    return b;
  }
  std::vector<uint8_t> Pixels(size_t i) const { return std::vector<uint8_t>(pixels_[i], pixels_[i] + kBytes); }

  std::vector<uint8_t*> pixels_;
};

TEST_F(InlineRuns, ANonSplittableRunStaysOnTheCallersThread) {
  th::Value t = Widening();
  ASSERT_FALSE(t.isNil());
  // One pass from the top, as the one-bitmap inline form gives it.
  th::Value reference = PackedBitmap(nullptr);
  ASSERT_TRUE(host.Call(t, decl::LCMS2TransformZVK::Transform_Bitmap, {reference}).asBool());
  const std::vector<uint8_t> expected = Pixels(0);

  struct Case {
    const char* declaration;
    bool twice;  // the same bitmap as input and output
    int threads;
    bool yields;
  } cases[] = {
      {decl::LCMS2TransformZVK::TransformMT_Bitmap, false, 0, false},
      {decl::LCMS2TransformZVK::TransformMT_Bitmap, false, -3, false},
      {decl::LCMS2TransformZVK::TransformMT_Bitmap, false, 1, true},
      {decl::LCMS2TransformZVK::TransformMT_Bitmap, false, 4, true},
      {decl::LCMS2TransformZVK::TransformMT_Bitmaps, true, 0, false},
      {decl::LCMS2TransformZVK::TransformMT_Bitmaps, true, -1, false},
      {decl::LCMS2TransformZVK::TransformMT_Bitmaps, true, 4, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.declaration) + ", ThreadCount " + std::to_string(c.threads));
    th::Value b = PackedBitmap(nullptr);
    th::Args args = c.twice ? th::Args{b, b, th::Int(c.threads)} : th::Args{b, th::Int(c.threads)};
    host.ResetCounters();
    EXPECT_TRUE(host.Call(t, c.declaration, args).asBool());
    if (c.yields) {
      EXPECT_GE(host.Calls("REALYieldToRB"), 1);
    } else {
      EXPECT_EQ(host.Calls("REALYieldToRB"), 0);
    }
    EXPECT_EQ(Pixels(pixels_.size() - 1), expected) << "one pass from the top";
  }
}

}  // namespace
