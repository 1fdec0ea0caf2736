// Bitmaps and pictures: reading a picture (or a rectangle of it) into a
// bitmap, copying a bitmap back into a picture and making a new picture
// from one, for every pixel layout the host's pictures have and every
// sample width; the checks of rectangles, destinations and bitmap geometry;
// and a picture colour-managed from end to end against lcms2 itself.
//
// Which pixel layouts exist depends on the application kind, a setting of
// the whole process: desktop pictures are bitmap contexts (codes 1 to 6,
// either byte order), console and web pictures libgd images (code 8).  The
// suite runs once per kind.
#include <CoreGraphics/CoreGraphics.h>
#include <gd.h>
#include <gtest/gtest.h>
#include <lcms2.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "host_pictures.h"
#include "testhost.h"
#include "zvk_declarations.h"

namespace {

constexpr int64_t kRGB = 0x52474220;
constexpr int64_t kCMYK = 0x434D594B;

// A picture pixel layout: where R, G, B and the fourth byte sit, and what
// an opaque written pixel has in the fourth byte.
struct Layout {
  // The channel members are byte offsets within the 4-byte pixel as it lies in memory, not shifts
  // within a 32-bit value. bitmapInfo joins the alpha code and the byte order flag.
  const char* name;
  int64_t bitmapInfo;  // -1: a libgd picture
  int r, g, b, fourth;
  uint8_t opaque;
};
// Little-endian order reverses the four bytes of a pixel, so an offset n becomes 3 - n. R, G, B, A
// at 0, 1, 2, 3 turns into 3, 2, 1, 0, and A, R, G, B with offsets 1, 2, 3, 0 turns into 2, 1, 0,
// 3.
constexpr int64_t kLittle = kCGBitmapByteOrder32Little;
const Layout kDesktopLayouts[] = {
    {"1 premultiplied last", kCGImageAlphaPremultipliedLast, 0, 1, 2, 3, 255},
    {"2 premultiplied first", kCGImageAlphaPremultipliedFirst, 1, 2, 3, 0, 255},
    {"3 last", kCGImageAlphaLast, 0, 1, 2, 3, 255},
    {"4 first", kCGImageAlphaFirst, 1, 2, 3, 0, 255},
    {"5 skip last", kCGImageAlphaNoneSkipLast, 0, 1, 2, 3, 255},
    {"6 skip first", kCGImageAlphaNoneSkipFirst, 1, 2, 3, 0, 255},
    {"1 little-endian", kCGImageAlphaPremultipliedLast | kLittle, 3, 2, 1, 0, 255},
    {"2 little-endian", kCGImageAlphaPremultipliedFirst | kLittle, 2, 1, 0, 3, 255},
    {"5 little-endian", kCGImageAlphaNoneSkipLast | kLittle, 3, 2, 1, 0, 255},
    {"6 little-endian", kCGImageAlphaNoneSkipFirst | kLittle, 2, 1, 0, 3, 255},
};
// A libgd truecolor pixel is an int with alpha on top, then red, green and blue, so on a
// little-endian machine blue comes first in memory. Its alpha counts transparency, which is why an
// opaque pixel has 0 in the fourth byte and not 255.
const Layout kGDLayouts[] = {{"8 libgd", -1, 2, 1, 0, 3, 0}};

// Channel c of pixel (x, y) in the test pictures: every value differs from
// its neighbours, and the extremes occur.
uint8_t Channel(int64_t x, int64_t y, int c) {
  // The corner pixel carries the extremes, 255 and 0, so that widening and narrowing are tried at
  // both ends of the range.
  if (x == 0 && y == 0) return c == 0 ? 255 : c == 1 ? 0 : 128;
  // The sum wraps modulo 256. Pixel (1, 0) gives 52, 149 and 246, and (0, 1) starts at 84, so
  // swapped channels, columns or rows give a mismatch.
  return static_cast<uint8_t>(x * 41 + y * 73 + c * 97 + 11);
}

// A file that cannot be opened gives an empty vector and no error, so the caller has to check for
// that.
std::vector<uint8_t> ReadFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), {});
}

// Reads a sample in the machine's byte order. It goes through memcpy because a sample may start at
// an address that is not a multiple of its size.
uint64_t LoadSample(const uint8_t* p, int bytes) {
  uint8_t b8;
  uint16_t b16;
  uint32_t b32;
  switch (bytes) {
    case 1:
      std::memcpy(&b8, p, 1);
      return b8;
    case 2:
      std::memcpy(&b16, p, 2);
      return b16;
    // Any width other than 1 or 2 reads four bytes, so callers must pass 1, 2 or 4.
    default:
      std::memcpy(&b32, p, 4);
      return b32;
  }
}

// The counterpart of LoadSample: it keeps the low 1, 2 or 4 bytes of v and also works at unaligned
// addresses, which the padded rows of the picture test need.
void StoreSample(uint8_t* p, int bytes, uint64_t v) {
  auto b8 = static_cast<uint8_t>(v);
  auto b16 = static_cast<uint16_t>(v);
  auto b32 = static_cast<uint32_t>(v);
  switch (bytes) {
    case 1:
      std::memcpy(p, &b8, 1);
      break;
    case 2:
      std::memcpy(p, &b16, 2);
      break;
    default:
      std::memcpy(p, &b32, 4);
      break;
  }
}

// Widening repeats the byte, so that 0 stays 0 and 255 becomes the largest sample: 0xAB turns into
// 0xABAB at 16 bits and 0xABABABAB at 32. The unsigned factors keep the product out of signed
// overflow.
uint64_t Widened(uint8_t v, int bits) { return bits == 8 ? v : bits == 16 ? v * 257u : v * 0x01010101u; }

// The helpers paint and inspect pictures through their raw memory, so the expected bytes do not
// depend on the bitmap code that is being tested.
class BitmapPicture : public th::HostTest {
 protected:
  void TearDown() override {
    // The lock count is read before the base class tears down, so a lock that the test body left
    // behind is reported with its own message.
    EXPECT_EQ(th::OutstandingDescriptionLocks(), 0) << "a picture was left locked";
    th::HostTest::TearDown();
  }

  bool desktop() const { return host.settings().app == th::AppKind::Desktop; }
  // Tests that need just one layout take the front of this list: code 1 on the desktop, the libgd
  // layout elsewhere. The list must therefore never be empty.
  std::vector<Layout> Layouts() const {
    if (desktop()) return {std::begin(kDesktopLayouts), std::end(kDesktopLayouts)};
    return {std::begin(kGDLayouts), std::end(kGDLayouts)};
  }

  static th::Value NewPicture(int64_t w, int64_t h, const Layout& layout) {
    th::PictureSpec spec;
    spec.width = w;
    spec.height = h;
    if (layout.bitmapInfo >= 0) {
      spec.backing = th::PictureBacking::Bitmap;
      spec.bitmapInfo = layout.bitmapInfo;
      // The extra bytes make the distance between rows larger than 4 * w, so code that treats the
      // rows as one continuous run reads or writes the wrong pixels.
      spec.rowPadding = 12;
    } else {
      spec.backing = th::PictureBacking::GD;
    }
    return th::NewPicture(spec);
  }

  // The four bytes of pixel (x, y) as they lie in the picture's memory.
  static uint8_t* Raw(const th::Value& pic, int64_t x, int64_t y) {
    // A null context means that the picture is backed by libgd. The order matters, since the libgd
    // image is fetched only after that test.
    if (void* context = th::PictureBitmapContext(pic.obj())) {
      auto* ctx = static_cast<CGContextRef>(context);
      // Rows are found by the stride that the context reports, not by width, because of the
      // padding at their ends.
      return static_cast<uint8_t*>(CGBitmapContextGetData(ctx)) + y * CGBitmapContextGetBytesPerRow(ctx) + 4 * x;
    }
    // tpixels is an array of row pointers, so x counts whole pixels here and not bytes. It is
    // valid for truecolor images only.
    auto image = static_cast<gdImagePtr>(th::PictureGDImage(pic.obj()));
    return reinterpret_cast<uint8_t*>(&image->tpixels[y][x]);
  }
  // Every byte of a bitmap context, padding included, or of a libgd image.
  static void FillAll(const th::Value& pic, int64_t w, int64_t h, uint8_t value) {
    if (void* context = th::PictureBitmapContext(pic.obj())) {
      auto* ctx = static_cast<CGContextRef>(context);
      // Stride times height takes in the padding, which lets a test notice later writes beyond the
      // last pixel of a row.
      std::memset(CGBitmapContextGetData(ctx), value, CGBitmapContextGetBytesPerRow(ctx) * h);
      return;
    }
    // A libgd image has a pointer for each row, and nothing says that the rows follow one another,
    // so each is filled on its own.
    for (int64_t y = 0; y < h; y++) std::memset(Raw(pic, 0, y), value, 4 * w);
  }
  // Bytes between the last pixel of a row and the next row. The stride comes from the context
  // itself, and a libgd picture gives 0, which makes callers skip their padding check.
  static size_t Padding(const th::Value& pic, int64_t w) {
    void* context = th::PictureBitmapContext(pic.obj());
    return context ? CGBitmapContextGetBytesPerRow(static_cast<CGContextRef>(context)) - 4 * w : 0;
  }
  // The test pattern, with a fourth byte that readers must ignore.
  static void Paint(const th::Value& pic, int64_t w, int64_t h, const Layout& layout) {
    for (int64_t y = 0; y < h; y++) {
      for (int64_t x = 0; x < w; x++) {
        uint8_t* p = Raw(pic, x, y);
        p[layout.r] = Channel(x, y, 0);
        p[layout.g] = Channel(x, y, 1);
        p[layout.b] = Channel(x, y, 2);
        // Neither value means opaque. 0x45 is 69 and stays within libgd's alpha range of 0 to 127,
        // while 0x9C is a partial alpha in a bitmap context. A reader that blended or divided by
        // alpha would change the colours.
        p[layout.fourth] = layout.bitmapInfo < 0 ? 0x45 : 0x9C;
      }
    }
  }

  int64_t Field(const th::Value& b, const char* name) { return host.Get(b, name).asInt(); }
  // The pointer leads into the block that the bitmap holds, while the local reference ends on
  // return. The bitmap must therefore stay alive, with the same Data, for as long as the samples
  // are read.
  const uint8_t* Samples(const th::Value& b) {
    th::Value data = host.Get(b, "Data");
    return data.isNil() ? nullptr : static_cast<const uint8_t*>(host.MemoryBlockData(data));
  }

  // A bitmap over a block of its own with the given geometry.
  th::Value BitmapOver(int64_t w, int64_t h, int64_t colorspace, int64_t rowBytes, int64_t blockSize, int64_t bits) {
    th::Value block = host.NewMemoryBlock(blockSize);
    th::Value b = host.NewWith("LCMS2BitmapZVK", decl::LCMS2BitmapZVK::Constructor_Data,
                               {th::Int(w), th::Int(h), th::Int(colorspace), th::Int(rowBytes), block});
    // This constructor takes no sample width, so Bits is set afterwards. That also lets a test
    // give a bitmap a width that the readers do not support, or a block too small for it.
    host.Set(b, "Bits", th::Int(bits));
    return b;
  }

  static void ExpectRaised(const th::Value& v, const char* className, const char* message) {
    // The ASSERT guards the exception pointer used below. It leaves this helper only, so the
    // calling test goes on after a failure.
    ASSERT_TRUE(v.raised()) << "expected " << className << " \"" << message << "\"";
    EXPECT_EQ(v.exception()->className, className);
    EXPECT_EQ(v.exception()->message, message);
  }
};

// Every layout times every sample width: the samples read, then the bitmap
// copied into another picture at an offset, touching nothing around it.
TEST_F(BitmapPicture, EveryLayoutAndSampleWidthReadsAndCopiesBack) {
  // The bitmap covers columns 2 to 6 and rows 1 to 3 of the 8 x 5 destination, which leaves
  // untouched pixels on all four sides to compare.
  const int64_t w = 5, h = 3, dw = 8, dh = 5, dx = 2, dy = 1;
  for (const Layout& layout : Layouts()) {
    for (int bits : {8, 16, 32}) {
      SCOPED_TRACE(std::string(layout.name) + ", " + std::to_string(bits) + " bits");
      const int bytes = bits / 8;
      th::Value src = NewPicture(w, h, layout);
      Paint(src, w, h, layout);

      // The declaration string picks the constructor, as several of them could take a list of two
      // arguments.
      th::Value b = host.NewWith("LCMS2BitmapZVK", decl::LCMS2BitmapZVK::Constructor_Picture, {src, th::Int(bits)});
      ASSERT_FALSE(b.raised()) << b.exception()->message;
      EXPECT_EQ(Field(b, "Width"), w);
      EXPECT_EQ(Field(b, "Height"), h);
      // Rows read from a picture are packed, with three samples for each pixel and no padding: 5
      // pixels at 16 bits take 3 * 2 * 5 = 30 bytes.
      EXPECT_EQ(Field(b, "RowBytes"), 3 * bytes * w);
      EXPECT_EQ(Field(b, "ColorSpaceType"), kRGB);
      EXPECT_EQ(Field(b, "Bits"), bits);
      const uint8_t* s = Samples(b);
      ASSERT_NE(s, nullptr);
      // Samples are numbered across the whole block. Green of pixel (2, 1) at 16 bits is sample (1
      // * 5 + 2) * 3 + 1 = 22 and starts at byte 44.
      for (int64_t y = 0; y < h; y++)
        for (int64_t x = 0; x < w; x++)
          for (int c = 0; c < 3; c++)
            ASSERT_EQ(LoadSample(s + ((y * w + x) * 3 + c) * bytes, bytes), Widened(Channel(x, y, c), bits))
                << "pixel " << x << "," << y << " channel " << c;

      th::Value dst = NewPicture(dw, dh, layout);
      FillAll(dst, dw, dh, 0xEE);
      // The counters are taken after the fill, so that a rise in cacheClears can only come from
      // the copy. A picture whose pixels change must drop its cached images.
      th::PictureCounts before = th::PictureCountsOf(dst.obj());
      th::Value copied = host.Call(b, decl::LCMS2BitmapZVK::CopyToPicture, {dst, th::Int(dx), th::Int(dy)});
      ASSERT_FALSE(copied.raised()) << copied.exception()->message;
      EXPECT_TRUE(copied.asBool());
      EXPECT_GT(th::PictureCountsOf(dst.obj()).cacheClears, before.cacheClears);
      for (int64_t y = 0; y < dh; y++) {
        for (int64_t x = 0; x < dw; x++) {
          const uint8_t* p = Raw(dst, x, y);
          bool inside = x >= dx && x < dx + w && y >= dy && y < dy + h;
          uint8_t expected[4] = {0xEE, 0xEE, 0xEE, 0xEE};
          if (inside) {
            expected[layout.r] = Channel(x - dx, y - dy, 0);
            expected[layout.g] = Channel(x - dx, y - dy, 1);
            expected[layout.b] = Channel(x - dx, y - dy, 2);
            // The bitmap has no alpha sample, so the copy writes the opaque value of the layout
            // and the fourth byte painted into the source does not come back.
            expected[layout.fourth] = layout.opaque;
          }
          ASSERT_EQ(std::memcmp(p, expected, 4), 0) << "pixel " << x << "," << y << (inside ? " inside" : " outside");
        }
        // The first padding byte lies 4 bytes after the start of the last pixel in the row. Libgd
        // pictures report no padding and skip this.
        if (size_t pad = Padding(dst, dw)) {
          const uint8_t* p = Raw(dst, dw - 1, y) + 4;
          for (size_t i = 0; i < pad; i++) ASSERT_EQ(p[i], 0xEE) << "row padding of row " << y;
        }
      }
    }
  }
}

TEST_F(BitmapPicture, RectangleIsCheckedThenRead) {
  const Layout layout = Layouts().front();
  const int64_t pw = 6, ph = 4;
  th::Value pic = NewPicture(pw, ph, layout);
  Paint(pic, pw, ph, layout);

  // The accepted rows touch the right and bottom edges exactly: left 2 plus width 4 is 6, the full
  // width. One column more gives 7 and is refused. A bound computed as left + width would wrap for
  // INT64_MAX and look valid.
  struct Case {
    int64_t left, top, width, height, bits;
    const char* className;  // nullptr: accepted
    const char* message;
  } cases[] = {
      {2, 0, pw - 2, ph, 8, nullptr, nullptr},
      {1, 1, 3, 2, 16, nullptr, nullptr},
      {pw - 1, ph - 1, 1, 1, 32, nullptr, nullptr},
      {2, 0, pw - 1, ph, 8, "OutOfBoundsException", "Invalid rectangle"},
      {0, 1, pw, ph, 8, "OutOfBoundsException", "Invalid rectangle"},
      {-1, 0, 2, 2, 8, "OutOfBoundsException", "Invalid rectangle"},
      {0, -1, 2, 2, 8, "OutOfBoundsException", "Invalid rectangle"},
      {0, 0, 0, 2, 8, "OutOfBoundsException", "Invalid rectangle"},
      {0, 0, 2, 0, 8, "OutOfBoundsException", "Invalid rectangle"},
      {INT64_MAX, 0, 2, 2, 8, "OutOfBoundsException", "Invalid rectangle"},  // left + width overflows
      {0, INT64_MAX - 1, 2, 2, 8, "OutOfBoundsException", "Invalid rectangle"},
      {2, 0, pw - 1, ph, 24, "UnsupportedOperationException", "bits value not supported"},  // bits first
      {0, 0, 1, 1, 0, "UnsupportedOperationException", "bits value not supported"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.left) + "," + std::to_string(c.top) + " " + std::to_string(c.width) + "x" +
                 std::to_string(c.height) + " bits " + std::to_string(c.bits));
    th::Value b =
        host.NewWith("LCMS2BitmapZVK", decl::LCMS2BitmapZVK::Constructor_PictureRect,
                     {pic, th::Int(c.left), th::Int(c.top), th::Int(c.width), th::Int(c.height), th::Int(c.bits)});
    if (c.className != nullptr) {
      ExpectRaised(b, c.className, c.message);
      continue;
    }
    ASSERT_FALSE(b.raised()) << b.exception()->message;
    EXPECT_EQ(Field(b, "Width"), c.width);
    EXPECT_EQ(Field(b, "Height"), c.height);
    const int bytes = static_cast<int>(c.bits / 8);
    const uint8_t* s = Samples(b);
    // Samples are indexed in the rectangle's own packed grid, while the expected colour comes from
    // the picture at left + x and top + y. Pixel (0, 0) of the second case must show picture pixel
    // (1, 1).
    for (int64_t y = 0; y < c.height; y++)
      for (int64_t x = 0; x < c.width; x++)
        for (int ch = 0; ch < 3; ch++)
          ASSERT_EQ(LoadSample(s + ((y * c.width + x) * 3 + ch) * bytes, bytes),
                    Widened(Channel(c.left + x, c.top + y, ch), static_cast<int>(c.bits)));
  }

  th::Value nilRect = host.NewWith("LCMS2BitmapZVK", decl::LCMS2BitmapZVK::Constructor_PictureRect,
                                   {th::Nil(), th::Int(0), th::Int(0), th::Int(1), th::Int(1), th::Int(8)});
  ExpectRaised(nilRect, "NilObjectException", "picture is nil");
  ExpectRaised(host.NewWith("LCMS2BitmapZVK", decl::LCMS2BitmapZVK::Constructor_Picture, {th::Nil(), th::Int(8)}),
               "NilObjectException", "picture is nil");
  // The module function reports a bad argument in two ways at once: the exception is raised and
  // the result is nil.
  th::Value created = host.CallModule(decl::LCMS2ZVK::CreateBitmapFromPicture, {th::Nil(), th::Int(8)});
  ExpectRaised(created, "NilObjectException", "picture is nil");
  EXPECT_TRUE(created.isNil());
  th::Value badBits = host.CallModule(decl::LCMS2ZVK::CreateBitmapFromPicture, {pic, th::Int(12)});
  ExpectRaised(badBits, "UnsupportedOperationException", "bits value not supported");
  EXPECT_TRUE(badBits.isNil());

  th::Value whole = host.CallModule(decl::LCMS2ZVK::CreateBitmapFromPicture, {pic, th::Int(16)});
  ASSERT_FALSE(whole.isNil());
  EXPECT_EQ(Field(whole, "Width"), pw);
  EXPECT_EQ(Field(whole, "Bits"), 16);
  EXPECT_EQ(host.RefCount(whole.obj()), 1) << "the new bitmap carries only the caller's reference";
}

TEST_F(BitmapPicture, PicturesThatCannotBeReadRaise) {
  if (desktop()) GTEST_SKIP() << "desktop hosts read such pictures through a drawn copy";
  th::PictureSpec spec;
  // The host refuses to lock the pixels of this picture, so the code can get no description to
  // read from. The constructor and the module function must both turn that into the same
  // exception.
  spec.lock = th::DescriptionLock::Refuse;
  th::Value pic = th::NewPicture(spec);
  th::Value b = host.NewWith("LCMS2BitmapZVK", decl::LCMS2BitmapZVK::Constructor_Picture, {pic, th::Int(8)});
  ExpectRaised(b, "UnsupportedOperationException", "Failed to read picture. Out of memory?");
  th::Value created = host.CallModule(decl::LCMS2ZVK::CreateBitmapFromPicture, {pic, th::Int(8)});
  ExpectRaised(created, "UnsupportedOperationException", "Failed to read picture. Out of memory?");
  EXPECT_TRUE(created.isNil());
}

// A picture read through a representation of another resolution: the
// rectangle covers the same part of the image in the grid that was opened,
// never a corner of a larger grid or rows past the end of a smaller one.
TEST_F(BitmapPicture, RepresentationsOfAnotherSizeAreReadInTheirOwnGrid) {
  // Edges are scaled by representation size over picture size, then left and top go down and right
  // and bottom go up. In the odd case the columns 1 to 2 scale by 6 / 4 to 1.5 and 3, giving 1 to
  // 3, and the rows 1 to 2 scale by 5 / 3 to 1.67 and 3.33, giving 1 to 4: a grid of 2 x 3.
  struct Case {
    const char* name;
    int64_t repWidth, repHeight;
    int64_t left, top, width, height;                  // in the picture's 4 x 3
    int64_t gridLeft, gridTop, gridWidth, gridHeight;  // where that lies in the representation
  } cases[] = {
      {"whole, larger", 16, 12, 0, 0, 4, 3, 0, 0, 16, 12},    {"rectangle, larger", 16, 12, 1, 1, 2, 1, 4, 4, 8, 4},
      {"whole, smaller", 2, 1, 0, 0, 4, 3, 0, 0, 2, 1},       {"rectangle, smaller", 2, 1, 2, 1, 2, 2, 1, 0, 1, 1},
      {"rectangle, odd scale", 6, 5, 1, 1, 1, 1, 1, 1, 2, 3},  // edges rounded outwards
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    th::PictureSpec spec;
    // The outer picture has no pixels of its own, so what is read must come from the
    // representation. Width and height keep their defaults, which the table counts as 4 x 3.
    spec.backing = th::PictureBacking::None;
    spec.kind = 0;  // HiDPI: read through its best representation
    th::Value pic = th::NewPicture(spec);
    th::PictureSpec repSpec;
    repSpec.width = c.repWidth;
    repSpec.height = c.repHeight;
    th::Value rep = th::NewPicture(repSpec);
    // The pattern is laid out in the representation's grid, so the colour of a sample tells which
    // of its pixels was read.
    th::FillPicture(rep.obj(), [](int64_t x, int64_t y) {
      return 0xFF000000u | uint32_t(Channel(x, y, 0)) << 16 | uint32_t(Channel(x, y, 1)) << 8 | Channel(x, y, 2);
    });
    th::AddPictureRepresentation(pic.obj(), rep.obj());

    // The rows that cover the whole picture go through the constructor without a rectangle, so
    // both ways in are held to the same mapping.
    th::Value b =
        c.width == 4 && c.height == 3
            ? host.NewWith("LCMS2BitmapZVK", decl::LCMS2BitmapZVK::Constructor_Picture, {pic, th::Int(8)})
            : host.NewWith("LCMS2BitmapZVK", decl::LCMS2BitmapZVK::Constructor_PictureRect,
                           {pic, th::Int(c.left), th::Int(c.top), th::Int(c.width), th::Int(c.height), th::Int(8)});
    ASSERT_FALSE(b.raised()) << b.exception()->message;
    // These must stop the test, because the loop below uses the expected grid to index the samples
    // and would run past a smaller block.
    ASSERT_EQ(Field(b, "Width"), c.gridWidth);
    ASSERT_EQ(Field(b, "Height"), c.gridHeight);
    const uint8_t* s = Samples(b);
    for (int64_t y = 0; y < c.gridHeight; y++)
      for (int64_t x = 0; x < c.gridWidth; x++)
        for (int ch = 0; ch < 3; ch++)
          ASSERT_EQ(s[(y * c.gridWidth + x) * 3 + ch], Channel(c.gridLeft + x, c.gridTop + y, ch));
  }
}

TEST_F(BitmapPicture, DestinationIsChecked) {
  const Layout layout = Layouts().front();
  const int64_t pw = 6, ph = 4;
  th::Value pic = NewPicture(pw, ph, layout);
  FillAll(pic, pw, ph, 0x11);

  // With a 3 x 2 bitmap on a 6 x 4 picture the last valid point is (3, 2). A negative coordinate
  // is reported as a bad point, while a positive one that leaves no room is reported as a bad
  // rectangle, including INT64_MAX, where adding the width would overflow.
  struct Case {
    int64_t x, y;
    const char* className;  // nullptr: copied
    const char* message;
  } cases[] = {
      {pw - 3, ph - 2, nullptr, nullptr},
      {0, 0, nullptr, nullptr},
      {pw - 3 + 1, 0, "OutOfBoundsException", "Invalid destination rectangle"},
      {0, ph - 2 + 1, "OutOfBoundsException", "Invalid destination rectangle"},
      {INT64_MAX, 0, "OutOfBoundsException", "Invalid destination rectangle"},
      {-1, 0, "OutOfBoundsException", "Invalid destination point"},
      {0, -1, "OutOfBoundsException", "Invalid destination point"},
  };
  // A RowBytes of 0 means packed rows: 3 pixels of 3 bytes, twice, fill the 18 bytes exactly.
  th::Value b = BitmapOver(3, 2, kRGB, 0, 18, 8);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.x) + "," + std::to_string(c.y));
    th::Value r = host.Call(b, decl::LCMS2BitmapZVK::CopyToPicture, {pic, th::Int(c.x), th::Int(c.y)});
    if (c.className == nullptr) {
      ASSERT_FALSE(r.raised()) << r.exception()->message;
      EXPECT_TRUE(r.asBool());
      continue;
    }
    ExpectRaised(r, c.className, c.message);
    EXPECT_FALSE(r.asBool());
  }

  ExpectRaised(host.Call(b, decl::LCMS2BitmapZVK::CopyToPicture, {th::Nil(), th::Int(0), th::Int(0)}),
               "NilObjectException", "picture is nil");
  // A bitmap made without arguments has no Data, which is an exception here and not one of the
  // silent outcomes below.
  th::Value empty = host.New("LCMS2BitmapZVK");
  ExpectRaised(host.Call(empty, decl::LCMS2BitmapZVK::CopyToPicture, {pic, th::Int(0), th::Int(0)}),
               "NilObjectException", "Data memoryblock is nil");

  // Silent outcomes: an unsupported sample width copies nothing; a bitmap
  // without pixels copies nothing and succeeds; a CMYK bitmap is copied as
  // three-sample pixels.
  FillAll(pic, pw, ph, 0x11);
  th::Value noBits = BitmapOver(3, 2, kRGB, 0, 18, 0);
  th::Value r = host.Call(noBits, decl::LCMS2BitmapZVK::CopyToPicture, {pic, th::Int(0), th::Int(0)});
  EXPECT_FALSE(r.raised());
  EXPECT_FALSE(r.asBool());
  EXPECT_EQ(Raw(pic, 0, 0)[layout.r], 0x11);
  // An empty bitmap may even be placed at x = 6, just past the last column, since 6 + 0 does not
  // exceed the width.
  th::Value zeroWide = BitmapOver(0, 2, kRGB, 0, 0, 8);
  EXPECT_TRUE(host.Call(zeroWide, decl::LCMS2BitmapZVK::CopyToPicture, {pic, th::Int(pw), th::Int(0)}).asBool());
  th::Value cmyk = BitmapOver(2, 1, kCMYK, 0, 8, 8);
  auto* bytes = static_cast<uint8_t*>(host.MemoryBlockData(host.Get(cmyk, "Data")));
  // The bytes are 10, 20, up to 80. Read three at a time, the second pixel starts at byte 3 and
  // gets 40, 50 and 60, where steps of four would start it at 50.
  for (int i = 0; i < 8; i++) bytes[i] = static_cast<uint8_t>(10 * (i + 1));
  EXPECT_TRUE(host.Call(cmyk, decl::LCMS2BitmapZVK::CopyToPicture, {pic, th::Int(0), th::Int(0)}).asBool());
  EXPECT_EQ(Raw(pic, 1, 0)[layout.r], 40);
  EXPECT_EQ(Raw(pic, 1, 0)[layout.b], 60);
  EXPECT_TRUE(host.Call(cmyk, decl::LCMS2BitmapZVK::Picture, {th::Bool(false)}).isNil())
      << "only RGB bitmaps make pictures";

  // Vector and HiDPI pictures cannot be written.
  th::PictureSpec vector;
  // No backing and kind 1 give a picture without pixel memory. The copy answers false without
  // raising, unlike a bad destination point.
  vector.backing = th::PictureBacking::None;
  vector.kind = 1;
  th::Value v = th::NewPicture(vector);
  th::Value toVector = host.Call(b, decl::LCMS2BitmapZVK::CopyToPicture, {v, th::Int(0), th::Int(0)});
  EXPECT_FALSE(toVector.raised());
  EXPECT_FALSE(toVector.asBool());
}

// Builds bitmaps by hand, with and without a leading alpha sample, and expects the same opaque
// picture from both.
TEST_F(BitmapPicture, PictureWithAndWithoutAlphaIsOpaque) {
  const int64_t w = 3, h = 2;
  for (bool alpha : {false, true}) {
    for (int bits : {8, 16, 32}) {
      SCOPED_TRACE(std::string(alpha ? "A, R, G, B" : "R, G, B") + ", " + std::to_string(bits) + " bits");
      const int bytes = bits / 8, samples = alpha ? 4 : 3;
      // Rows 5 bytes longer than the pixels, so that wider samples are not
      // aligned on every row.
      const int64_t rowBytes = samples * bytes * w + 5;
      th::Value b = BitmapOver(w, h, kRGB, rowBytes, rowBytes * h, bits);
      auto* p = static_cast<uint8_t*>(host.MemoryBlockData(host.Get(b, "Data")));
      for (int64_t y = 0; y < h; y++) {
        for (int64_t x = 0; x < w; x++) {
          // Pixels are found through rowBytes and not through the width. With alpha at 16 bits a
          // row is 4 * 2 * 3 + 5 = 29 bytes, so the second row starts at an odd address.
          uint8_t* px = p + y * rowBytes + x * samples * bytes;
          if (alpha) {
            // Alpha 0 would hide the pixel if it were used. The comparison further down wants 0xFF
            // on top, so the sample has to be skipped and not applied.
            StoreSample(px, bytes, 0);  // a transparent alpha sample
            px += bytes;
          }
          for (int c = 0; c < 3; c++) {
            // The bits below the top byte are set: a sample is narrowed by
            // its top byte, not rounded.
            uint64_t low = bits == 8 ? 0 : (uint64_t(1) << (bits - 8)) - 1;
            // At 16 bits 0x80 is stored as 0x80FF and must come back as 0x80. Adding half a step
            // before the shift would give 0x81.
            StoreSample(px + c * bytes, bytes, uint64_t(Channel(x, y, c)) << (bits - 8) | low);
          }
        }
      }
      th::Value pic = host.Call(b, decl::LCMS2BitmapZVK::Picture, {th::Bool(alpha)});
      ASSERT_FALSE(pic.raised()) << pic.exception()->message;
      ASSERT_FALSE(pic.isNil());
      EXPECT_EQ(host.Get(pic, "Width").asInt(), w);
      EXPECT_EQ(host.Get(pic, "Height").asInt(), h);
      EXPECT_EQ(host.RefCount(pic.obj()), 1) << "the new picture carries only the caller's reference";
      for (int64_t y = 0; y < h; y++)
        for (int64_t x = 0; x < w; x++)
          ASSERT_EQ(th::PicturePixel(pic.obj(), x, y),
                    0xFF000000u | uint32_t(Channel(x, y, 0)) << 16 | uint32_t(Channel(x, y, 1)) << 8 | Channel(x, y, 2))
              << "pixel " << x << "," << y;
    }
  }

  // Each of these gives nil without an exception. With 24 bits the 2 x 2 pixels would take 36
  // bytes and the block has 12, yet nothing is raised, so the sample width is turned down before
  // the size is compared.
  struct Nil {
    const char* name;
    int64_t w, h, colorspace, bits;
  } nils[] = {
      {"CMYK", 2, 2, kCMYK, 8},          {"bits 0", 2, 2, kRGB, 0},  {"bits 24", 2, 2, kRGB, 24},
      {"40000 wide", 40000, 1, kRGB, 8}, {"no rows", 2, 0, kRGB, 8},
  };
  for (const Nil& n : nils) {
    SCOPED_TRACE(n.name);
    th::Value b = BitmapOver(n.w, n.h, n.colorspace, 0, 3 * n.w * n.h, n.bits);
    th::Value pic = host.Call(b, decl::LCMS2BitmapZVK::Picture, {th::Bool(false)});
    EXPECT_FALSE(pic.raised());
    EXPECT_TRUE(pic.isNil());
  }
  // A bitmap without Data is an error for the caller and raises, in contrast to the quiet nil
  // results above.
  ExpectRaised(host.Call(host.New("LCMS2BitmapZVK"), decl::LCMS2BitmapZVK::Picture, {th::Bool(false)}),
               "NilObjectException", "Data memoryblock is nil");
}

// Fields that reach past the memory block are refused before a byte is
// read, and the picture is left as it was.
TEST_F(BitmapPicture, GeometryIsCheckedAgainstTheBlock) {
  const Layout layout = Layouts().front();
  // The need is (h - 1) * RowBytes plus the pixels of one row: 2 * 20 + 12 = 52 for the padded
  // case. Packed, 16 bits need 4 * 3 * 2 * 3 = 72, and a fourth 8-bit sample raises 36 to 48. With
  // INT64_MAX between rows the product itself overflows and has to be refused as well.
  struct Case {
    const char* name;
    int64_t w, h, rowBytes, blockSize, bits;
    bool alpha;
    bool fits;
  } cases[] = {
      {"packed, exact", 4, 3, 0, 36, 8, false, true},
      {"packed, one short", 4, 3, 0, 35, 8, false, false},
      {"rows, last row needs only its pixels", 4, 3, 20, 52, 8, false, true},
      {"rows, one short", 4, 3, 20, 51, 8, false, false},
      {"16 bits, one short", 4, 3, 0, 71, 16, false, false},
      {"alpha needs a fourth sample", 4, 3, 0, 36, 8, true, false},
      {"negative RowBytes is packed", 4, 3, -8, 36, 8, false, true},
      {"rows too far apart to address", 2, 3, INT64_MAX, 64, 8, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    th::Value b = BitmapOver(c.w, c.h, kRGB, c.rowBytes, c.blockSize, c.bits);
    th::Value pic = NewPicture(c.w, c.h, layout);
    // A filler that the copy would overwrite, so that a refused copy can be told from one that
    // stopped halfway.
    FillAll(pic, c.w, c.h, 0x5A);
    // CopyToPicture has no alpha argument and reads three samples a pixel. The 36 bytes of the
    // alpha case would be enough for it, so that case goes to Picture alone.
    if (!c.alpha) {
      th::Value r = host.Call(b, decl::LCMS2BitmapZVK::CopyToPicture, {pic, th::Int(0), th::Int(0)});
      EXPECT_EQ(r.raised(), !c.fits);
      EXPECT_EQ(r.asBool(), c.fits);
      if (r.raised()) EXPECT_EQ(r.exception()->className, "OutOfBoundsException");
      if (!c.fits) EXPECT_EQ(Raw(pic, 0, 0)[layout.r], 0x5A) << "nothing is written";
    }
    // Picture must agree with the copy about what fits. Here a refusal raises and gives nil, while
    // the unsupported bitmaps of the previous test give nil only.
    th::Value made = host.Call(b, decl::LCMS2BitmapZVK::Picture, {th::Bool(c.alpha)});
    EXPECT_EQ(made.raised(), !c.fits);
    EXPECT_EQ(made.isNil(), !c.fits);
    if (made.raised()) EXPECT_EQ(made.exception()->className, "OutOfBoundsException");
  }
}

TEST_F(BitmapPicture, FailedAllocationRaises) {
  th::Value pic = NewPicture(3, 2, Layouts().front());
  // In Short mode the host does hand out a block, but a smaller one than the 3 * 2 * 3 * 2 = 36
  // bytes asked for. This has to count as a failed allocation, or the pixels would be written past
  // its end.
  for (th::MemoryBlockMode mode : {th::MemoryBlockMode::Fail, th::MemoryBlockMode::Short}) {
    host.SetMemoryBlockMode(mode);
    th::Value failed = host.NewWith("LCMS2BitmapZVK", decl::LCMS2BitmapZVK::Constructor_Picture, {pic, th::Int(16)});
    th::Value none = host.CallModule(decl::LCMS2ZVK::CreateBitmapFromPicture, {pic, th::Int(16)});
    host.SetMemoryBlockMode(th::MemoryBlockMode::Normal);
    ExpectRaised(failed, "OutOfMemoryException", "Failed to allocate buffer.");
    ExpectRaised(none, "OutOfMemoryException", "Failed to allocate buffer.");
    EXPECT_TRUE(none.isNil());
  }
}

// Run in a process of its own whose host never hands out a memory block's
// pointer (TESTHOST_HIDE=memoryBlockGetPtr).  A block made for a bitmap is
// then no use and is given back: the bitmap stays without Data and
// CreateBitmapFromPicture gives nil.  The ledger after the test finds any
// block left behind.
TEST_F(BitmapPicture, UnusableBlocksAreGivenBack) {
  if (host.settings().hidden.count("memoryBlockGetPtr") == 0) GTEST_SKIP() << "needs a host without memoryBlockGetPtr";
  th::Value pic = NewPicture(3, 2, Layouts().front());
  // The constructor does not raise in this case, so its caller has to look at Data to learn that
  // the pixels were not read.
  th::Value b = host.NewWith("LCMS2BitmapZVK", decl::LCMS2BitmapZVK::Constructor_Picture, {pic, th::Int(8)});
  EXPECT_FALSE(b.raised());
  EXPECT_TRUE(host.Get(b, "Data").isNil());
  th::Value created = host.CallModule(decl::LCMS2ZVK::CreateBitmapFromPicture, {pic, th::Int(8)});
  EXPECT_FALSE(created.raised());
  EXPECT_TRUE(created.isNil());

  // This bitmap does have a block, so Data is not nil, but its bytes cannot be reached. That is
  // why the copy raises a different message from the one for a missing Data, and why Picture gives
  // a quiet nil.
  th::Value wrapped = BitmapOver(3, 2, kRGB, 0, 18, 8);
  ExpectRaised(host.Call(wrapped, decl::LCMS2BitmapZVK::CopyToPicture, {pic, th::Int(0), th::Int(0)}),
               "NilObjectException", "Memoryblock is nil");
  th::Value made = host.Call(wrapped, decl::LCMS2BitmapZVK::Picture, {th::Bool(false)});
  EXPECT_FALSE(made.raised());
  EXPECT_TRUE(made.isNil());
}

// A picture through bitmap, transform and back gives the pixels lcms2 gives
// for the same samples.
TEST_F(BitmapPicture, PictureThroughTransformMatchesLcms2) {
  const int64_t w = 17, h = 9;
  const std::string monitor = std::string(ZVK_LCMS_SRC) + "/testbed/ibm-t61.icc";
  std::vector<uint8_t> icc = ReadFile(monitor);
  // An empty vector means that the profile was not found. The test stops here, since nothing after
  // this makes sense without it.
  ASSERT_FALSE(icc.empty());

  th::PictureSpec spec;
  spec.width = w;
  spec.height = h;
  th::Value pic = th::NewPicture(spec);
  th::FillPicture(pic.obj(), [](int64_t x, int64_t y) {
    return 0xFF000000u | uint32_t(Channel(x, y, 0)) << 16 | uint32_t(Channel(x, y, 1)) << 8 | Channel(x, y, 2);
  });

  // The two profiles for the direct lcms2 calls serve both passes of the loop and are closed after
  // it.
  cmsHPROFILE srgb = cmsCreate_sRGBProfile();
  cmsHPROFILE t61 = cmsOpenProfileFromMem(icc.data(), static_cast<cmsUInt32Number>(icc.size()));
  for (int bits : {8, 16}) {
    SCOPED_TRACE(std::to_string(bits) + " bits");
    const uint32_t format = bits == 8 ? TYPE_RGB_8 : TYPE_RGB_16;
    // Each pass gives the host a fresh copy of the profile bytes, so the host's profile and the
    // direct one do not share memory.
    th::Value block = host.NewMemoryBlock(static_cast<int64_t>(icc.size()));
    std::memcpy(host.MemoryBlockData(block), icc.data(), icc.size());
    th::Value out = host.CallShared("LCMS2ProfileZVK", decl::LCMS2ProfileZVK::OpenProfileFromMemory, {block});
    th::Value in = host.CallShared("LCMS2ProfileZVK", "CreateSRGBProfile");
    // Same profiles, pixel format, intent and flags as the direct transform below. A difference in
    // any of them would change the colours for reasons that have nothing to do with bitmaps.
    th::Value t = host.CallShared("LCMS2TransformZVK", "CreateTransform",
                                  {in, th::Int(format), out, th::Int(format), th::Int(INTENT_PERCEPTUAL), th::Int(0)});
    ASSERT_FALSE(t.isNil());

    th::Value b = host.CallModule(decl::LCMS2ZVK::CreateBitmapFromPicture, {pic, th::Int(bits)});
    ASSERT_FALSE(b.isNil());
    // The transform changes the bitmap in place, so the picture and the copy made after it must
    // both show the converted colours.
    ASSERT_TRUE(host.Call(t, decl::LCMS2TransformZVK::Transform_Bitmap, {b}).asBool());
    th::Value made = host.Call(b, decl::LCMS2BitmapZVK::Picture, {th::Bool(false)});
    ASSERT_FALSE(made.isNil());
    th::Value copy = th::NewPicture(spec);
    ASSERT_TRUE(host.Call(b, decl::LCMS2BitmapZVK::CopyToPicture, {copy, th::Int(0), th::Int(0)}).asBool());

    cmsHTRANSFORM direct = cmsCreateTransform(srgb, format, t61, format, INTENT_PERCEPTUAL, 0);
    ASSERT_NE(direct, nullptr);
    const int bytes = bits / 8;
    std::vector<uint8_t> samples(static_cast<size_t>(w * h * 3 * bytes));
    // Builds the samples that the bitmap should have held before the transform. i % w is the
    // column and i / w the row, so i = 18 is pixel (1, 1).
    for (int64_t i = 0; i < w * h; i++)
      for (int c = 0; c < 3; c++)
        StoreSample(&samples[(i * 3 + c) * bytes], bytes, Widened(Channel(i % w, i / w, c), bits));
    // Input and output are the same buffer, which works because both formats have the same pixel
    // size. The pixels are packed, so the whole picture goes through as one line of 17 * 9 = 153
    // pixels.
    cmsDoTransform(direct, samples.data(), samples.data(), static_cast<cmsUInt32Number>(w * h));
    cmsDeleteTransform(direct);
    for (int64_t i = 0; i < w * h; i++) {
      uint32_t expected = 0xFF000000u;
      for (int c = 0; c < 3; c++)
        expected |= uint32_t(LoadSample(&samples[(i * 3 + c) * bytes], bytes) >> (bits - 8)) << (16 - 8 * c);
      // Both ways back to a picture are compared with the same value: the picture newly made from
      // the bitmap, and the existing one it was copied into.
      ASSERT_EQ(th::PicturePixel(made.obj(), i % w, i / w), expected) << "pixel " << i;
      ASSERT_EQ(th::PicturePixel(copy.obj(), i % w, i / w), expected) << "pixel " << i;
    }
  }
  cmsCloseProfile(t61);
  cmsCloseProfile(srgb);
}

}  // namespace
