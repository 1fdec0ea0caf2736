// LCMS2BitmapZVK: its constructors and NewBitmap functions, the memory block
// it keeps, and Invert, including bitmaps whose fields no longer fit their
// block.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "testhost.h"
#include "zvk_declarations.h"

namespace {

// Both signatures pack four characters into 32 bits, first character in the top byte, so the upper
// half of the 64-bit argument is zero.
constexpr int64_t kRGB = 0x52474220;   // 'RGB '
constexpr int64_t kCMYK = 0x434D594B;  // 'CMYK'

class Bitmap : public th::HostTest {
 protected:
  int64_t Field(const th::Value& b, const char* name) { return host.Get(b, name).asInt(); }

  // Fills the block with a ramp, first + i * 7 modulo 256. As 7 is odd, no value comes back within
  // 256 bytes, so a byte that is skipped, moved or changed twice shows up in a comparison.
  th::Value Block(int64_t size, uint8_t first = 0) {
    th::Value mb = host.NewMemoryBlock(size);
    auto* p = static_cast<uint8_t*>(host.MemoryBlockData(mb));
    for (int64_t i = 0; i < size; i++) p[i] = static_cast<uint8_t>(first + i * 7);
    return mb;
  }

  // Returns a copy, so a snapshot taken before Invert keeps the old bytes while the block itself
  // is changed in place.
  std::vector<uint8_t> Bytes(const th::Value& mb) {
    auto* p = static_cast<uint8_t*>(host.MemoryBlockData(mb));
    return std::vector<uint8_t>(p, p + host.MemoryBlockSize(mb));
  }
};

// Without a RowBytes argument the row is Width times the channel count, and the block is that
// times Height: 4 x 3 CMYK gives 4 * 4 = 16 and 16 * 3 = 48. A given RowBytes is used even when it
// is shorter than the pixels, as with 10 RGB pixels in 7 bytes.
TEST_F(Bitmap, ConstructorsSetGeometryAndAllocate) {
  struct Case {
    th::Args args;
    int64_t rowBytes, blockSize, colorSpace;
  } cases[] = {
      {{th::Int(4), th::Int(3), th::Int(kRGB)}, 12, 36, kRGB},
      {{th::Int(4), th::Int(3), th::Int(kCMYK)}, 16, 48, kCMYK},
      {{th::Int(2), th::Int(2), th::Int(0)}, 6, 12, 0},  // unknown signatures count as 3 channels
      {{th::Int(0), th::Int(5), th::Int(kRGB)}, 0, 0, kRGB},
      {{th::Int(10), th::Int(10), th::Int(kRGB), th::Int(7)}, 7, 70, kRGB},  // RowBytes taken as given
      {{th::Int(1), th::Int(1), th::Int(0x100000000 | kRGB)}, 3, 3, kRGB},   // low 32 bits only
      {{th::Int(4), th::Int(2), th::Int(kRGB), th::Int(20), th::Nil()}, 20, 40, kRGB},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.args.size()) + " arguments, rowBytes " + std::to_string(c.rowBytes));
    th::Value b = host.New("LCMS2BitmapZVK", c.args);
    ASSERT_FALSE(b.raised()) << b.exception()->message;
    EXPECT_EQ(Field(b, "Width"), c.args[0].asInt());
    EXPECT_EQ(Field(b, "Height"), c.args[1].asInt());
    EXPECT_EQ(Field(b, "RowBytes"), c.rowBytes);
    EXPECT_EQ(Field(b, "ColorSpaceType"), c.colorSpace);
    EXPECT_EQ(Field(b, "Bits"), 8);
    th::Value data = host.Get(b, "Data");
    ASSERT_FALSE(data.isNil());
    EXPECT_EQ(host.MemoryBlockSize(data), c.blockSize);
  }

  // With no arguments nothing is allocated, and Bits stays 0 instead of the 8 that the other
  // constructors set.
  th::Value empty = host.New("LCMS2BitmapZVK");
  EXPECT_TRUE(host.Get(empty, "Data").isNil());
  EXPECT_EQ(Field(empty, "Bits"), 0);
}

// The message carries the computed size, sign included: Width -1 gives rows of -3 bytes, times 5
// is -15. In the last case 2^40 * 2^40 is 2^80, which is reported as the largest 64-bit value.
TEST_F(Bitmap, FailedAllocationRaisesAndLeavesTheRecordEmpty) {
  struct Case {
    th::MemoryBlockMode mode;
    th::Args args;
    const char* message;
  } cases[] = {
      {th::MemoryBlockMode::Normal,
       {th::Int(-1), th::Int(5), th::Int(kRGB)},
       "Failed to allocate -15 bytes of memory for bitmap."},
      {th::MemoryBlockMode::Normal,
       {th::Int(4), th::Int(-3), th::Int(kRGB), th::Int(12)},
       "Failed to allocate -36 bytes of memory for bitmap."},
      {th::MemoryBlockMode::Fail,
       {th::Int(4), th::Int(3), th::Int(kRGB)},
       "Failed to allocate 36 bytes of memory for bitmap."},
      {th::MemoryBlockMode::Short,
       {th::Int(4), th::Int(3), th::Int(kRGB), th::Int(16), th::Nil()},
       "Failed to allocate 48 bytes of memory for bitmap."},
      // A size beyond 64 bits is refused, not wrapped into a small block.
      {th::MemoryBlockMode::Normal,
       {th::Int(int64_t(1) << 40), th::Int(int64_t(1) << 40), th::Int(kRGB), th::Int(int64_t(1) << 40)},
       "Failed to allocate 9223372036854775807 bytes of memory for bitmap."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    host.SetMemoryBlockMode(c.mode);
    th::Value b = host.New("LCMS2BitmapZVK", c.args);
    // The mode goes back to normal before the assertions, because a failing ASSERT leaves the test
    // at once and would skip a later reset.
    host.SetMemoryBlockMode(th::MemoryBlockMode::Normal);
    ASSERT_TRUE(b.raised());
    EXPECT_EQ(b.exception()->className, "OutOfMemoryException");
    EXPECT_EQ(b.exception()->message, c.message);
    // The constructor ran on a new object; whether the host keeps it or
    // not, nothing of the failed geometry was written.
    if (!b.isNil()) {
      EXPECT_TRUE(host.Get(b, "Data").isNil());
      EXPECT_EQ(Field(b, "Width"), 0);
    }
  }
}

// The geometry asks for 100 * 300 = 30000 bytes while the block has 10. The constructor accepts
// this, so code that touches the pixels has to compare the fields with the block size itself.
TEST_F(Bitmap, WrapsTheCallersBlockWithoutCopying) {
  th::Value mb = Block(10);
  th::Value b = host.New("LCMS2BitmapZVK", {th::Int(100), th::Int(100), th::Int(kRGB), th::Int(300), mb});
  ASSERT_FALSE(b.raised());
  th::Value data = host.Get(b, "Data");
  EXPECT_EQ(data.obj(), mb.obj());
  EXPECT_EQ(Field(b, "RowBytes"), 300);
  // The record keeps its own reference: the block outlives the caller's.
  void* handle = mb.obj();
  // Both local references must go before the liveness check means anything, since data holds the
  // block as well as mb. The raw handle owns nothing.
  mb = th::Nil();
  data = th::Nil();
  EXPECT_TRUE(host.IsLive(handle));
  b = th::Nil();
  EXPECT_FALSE(host.IsLive(handle));
}

// Two rows use the same declaration and differ in the last argument: with mb the block keeps its 8
// bytes, with nil a new one of 12 * 3 = 36 bytes is allocated.
TEST_F(Bitmap, NewBitmapFunctions) {
  th::Value mb = Block(8);
  struct Case {
    const char* declaration;
    th::Args args;
    int64_t rowBytes, blockSize;
  } cases[] = {
      {decl::LCMS2ZVK::NewBitmap_Size, {th::Int(4), th::Int(3), th::Int(kCMYK)}, 16, 48},
      {decl::LCMS2ZVK::NewBitmap_RowBytes, {th::Int(4), th::Int(3), th::Int(kRGB), th::Int(13)}, 13, 39},
      {decl::LCMS2ZVK::NewBitmap_Data, {th::Int(4), th::Int(3), th::Int(kRGB), th::Int(12), mb}, 12, 8},
      {decl::LCMS2ZVK::NewBitmap_Data, {th::Int(4), th::Int(3), th::Int(kRGB), th::Int(12), th::Nil()}, 12, 36},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.declaration);
    th::Value b = host.CallModule(c.declaration, c.args);
    ASSERT_FALSE(b.isNil());
    EXPECT_EQ(Field(b, "RowBytes"), c.rowBytes);
    EXPECT_EQ(Field(b, "Bits"), 8);
    EXPECT_EQ(Field(b, "Width"), 4);
    EXPECT_EQ(host.MemoryBlockSize(host.Get(b, "Data")), c.blockSize);
  }
  // cases[2] is the row that passes mb. Comparing object pointers proves that the block is shared,
  // which an equal size would not.
  EXPECT_EQ(host.Get(host.CallModule(decl::LCMS2ZVK::NewBitmap_Data, cases[2].args), "Data").obj(), mb.obj());

  // Every failure is nil without an exception, and the half-made bitmap
  // is released (the ledger would report it otherwise).
  th::Value negative =
      host.CallModule(decl::LCMS2ZVK::NewBitmap_RowBytes, {th::Int(4), th::Int(3), th::Int(kRGB), th::Int(-1)});
  // A RowBytes of -1 makes the size negative, which raises in the constructor but must come back
  // from the module function as a plain nil.
  EXPECT_TRUE(negative.isNil());
  EXPECT_FALSE(negative.raised());
  host.SetMemoryBlockMode(th::MemoryBlockMode::Fail);
  th::Value failed = host.CallModule(decl::LCMS2ZVK::NewBitmap_Size, {th::Int(4), th::Int(3), th::Int(kRGB)});
  host.SetMemoryBlockMode(th::MemoryBlockMode::Normal);
  EXPECT_TRUE(failed.isNil());
  EXPECT_FALSE(failed.raised());
  // The bitmaps made in the loop have gone out of scope by now, so a count above zero means that a
  // failed call kept its object.
  EXPECT_EQ(host.LiveObjects("LCMS2BitmapZVK"), 0u);
}

// The 3 rows of 5 bytes cover 15 of the 23 bytes. Width is 1, so a pixel takes 3 bytes of its row,
// yet the other 2 are inverted too: Width plays no part in the range.
TEST_F(Bitmap, InvertComplementsHeightTimesRowBytes) {
  th::Value mb = Block(23, 1);
  const std::vector<uint8_t> before = Bytes(mb);
  th::Value b = host.New("LCMS2BitmapZVK", {th::Int(1), th::Int(3), th::Int(kRGB), th::Int(5), mb});
  host.Call(b, "Invert");
  std::vector<uint8_t> after = Bytes(mb);
  for (size_t i = 0; i < before.size(); i++) {
    SCOPED_TRACE(i);
    EXPECT_EQ(after[i], i < 15 ? static_cast<uint8_t>(255 - before[i]) : before[i]);
  }
  // Inverting twice gives 255 - (255 - v) = v, which also restores the bytes that the next step
  // compares with.
  host.Call(b, "Invert");
  EXPECT_EQ(Bytes(mb), before);

  // 8-byte words plus a tail: 2 rows of 11 bytes.
  host.Set(b, "Height", th::Int(2));
  host.Set(b, "RowBytes", th::Int(11));
  host.Call(b, "Invert");
  after = Bytes(mb);
  // 22 bytes are two 8-byte words and a tail of 6. Byte 22 is the one left over and must keep its
  // value.
  for (size_t i = 0; i < before.size(); i++) EXPECT_EQ(after[i], i < 22 ? 255 - before[i] : before[i]) << i;
}

TEST_F(Bitmap, InvertIgnoresEmptyGeometry) {
  th::Value mb = Block(16);
  const std::vector<uint8_t> before = Bytes(mb);
  th::Value b = host.New("LCMS2BitmapZVK", {th::Int(4), th::Int(4), th::Int(kRGB), th::Int(4), mb});
  // Each pair has a zero or negative factor. The block holds exactly the 4 x 4 bytes of the
  // initial geometry, so a stray write would land in compared bytes.
  for (auto [height, rowBytes] : {std::pair<int64_t, int64_t>{4, 0}, {0, 4}, {-2, 4}, {4, -1}}) {
    host.Set(b, "Height", th::Int(height));
    host.Set(b, "RowBytes", th::Int(rowBytes));
    th::Value r = host.Call(b, "Invert");
    EXPECT_FALSE(r.raised());
    EXPECT_EQ(Bytes(mb), before) << height << " x " << rowBytes;
  }
  // Here the geometry is positive but there is no block at all, which Invert also passes over
  // without raising.
  th::Value empty = host.New("LCMS2BitmapZVK");
  host.Set(empty, "Height", th::Int(3));
  host.Set(empty, "RowBytes", th::Int(3));
  EXPECT_FALSE(host.Call(empty, "Invert").raised());
}

// 3 rows of 5 bytes need 15, one more than the block holds. The range is checked as a whole before
// the first byte changes, so the block must be identical afterwards.
TEST_F(Bitmap, InvertRefusesGeometryBeyondTheBlock) {
  th::Value mb = Block(14);
  const std::vector<uint8_t> before = Bytes(mb);
  th::Value b = host.New("LCMS2BitmapZVK", {th::Int(1), th::Int(3), th::Int(kRGB), th::Int(5), mb});
  th::Value r = host.Call(b, "Invert");
  ASSERT_TRUE(r.raised());
  EXPECT_EQ(r.exception()->className, "OutOfBoundsException");
  EXPECT_EQ(r.exception()->message,
            "Invert: the memory block of bitmap holds 14 bytes, but its Width, Height and RowBytes need 15.");
  EXPECT_EQ(Bytes(mb), before);

  // 2^62 * 8 is 2^65, which wraps to 0 in 64 bits. A wrapped product would look like empty
  // geometry and be ignored, so the exception shows that the overflow is noticed.
  host.Set(b, "Height", th::Int(int64_t(1) << 62));
  host.Set(b, "RowBytes", th::Int(8));
  r = host.Call(b, "Invert");
  ASSERT_TRUE(r.raised());
  EXPECT_EQ(r.exception()->className, "OutOfBoundsException");
  EXPECT_EQ(Bytes(mb), before);
}

}  // namespace
