// Opening host pictures for direct pixel access: format codes of bitmap
// contexts, row addressing, the kinds of picture for reading and writing,
// the writer's size limits, and that every description lock is given back.
#include <CoreGraphics/CoreGraphics.h>
#include <gd.h>

#include <climits>
#include <cstring>

#include "pictures_fixture.h"

namespace {

using bridge_test::LogCapture;
using pictures_test::PicturesTest;

// The tests open host pictures through PictureEditor, PictureReader or PictureWriter and hold what
// these report against the host's own view of the same pixels. Bytes are found by adding a
// GetPixelLayout offset to a GetRow address, and th::PicturePixel then tells what the host makes
// of them. Lock counts are compared once the picture is closed, by clear(), by a refused opening
// or by handing it over, because no lock may be left then.
class Editor : public PicturesTest {};

// The picture is 3 x 2, so x = 2 is the last column and y = 2 is the first row past the end; the
// tests below rely on both.
th::PictureSpec BitmapSpec(int64_t info, size_t bpp = 32) {
  th::PictureSpec s;
  s.backing = th::PictureBacking::Bitmap;
  s.width = 3;
  s.height = 2;
  s.bitmapInfo = info;
  s.bitsPerPixel = bpp;
  return s;
}

TEST_F(Editor, BitmapContextFormatCodes) {
  struct Order {
    uint32_t bits;
    bool accepted;
    uint32_t flag;
  } orders[] = {{kCGBitmapByteOrderDefault, true, 0},
                {kCGBitmapByteOrder32Big, true, 0},
                {kCGBitmapByteOrder32Little, true, kPixelFormatReversed},
                {kCGBitmapByteOrder16Little, false, 0}};
  // The loops make 4 x 8 x 2 = 64 contexts, of which 3 x 6 = 18 may open: alpha 0 has no fourth
  // byte to skip and alpha 7 has no colours, so only 1 to 6 at 32 bits count.
  for (const Order& order : orders) {
    for (uint32_t alpha = 0; alpha <= 7; ++alpha) {
      for (size_t bpp : {32, 24}) {
        SCOPED_TRACE(testing::Message() << "alpha " << alpha << ", order 0x" << std::hex << order.bits << std::dec
                                        << ", bpp " << bpp);
        bool accepted = order.accepted && alpha >= 1 && alpha <= 6 && bpp == 32;
        TryBothPaths();
        th::Value pic = Picture(BitmapSpec(alpha | order.bits, bpp));
        // Opened for writing, so that a refusal is not rescued by a copy.
        PictureEditor e;
        ASSERT_EQ(e.GetPictureEditor(pic.obj(), true, true), accepted);
        if (accepted) {
          // The code keeps the alpha number and adds only the reversed flag. Default and 32Big
          // order therefore give the same code, while 32Little with alpha 2 gives 2 |
          // kPixelFormatReversed.
          EXPECT_EQ(e.formatCode, alpha | order.flag);
          EXPECT_EQ(e.bytesPerPixel, 4);
          PixelLayout l;
          ASSERT_TRUE(GetPixelLayout(e.formatCode, &l));
          // The host's pixel is where the layout says...
          th::SetPicturePixel(pic.obj(), 1, 1, 0x80112233);
          // Pixel (1, 1) starts one pixel, or 4 bytes, into row 1. Its alpha is 0x80 but the
          // colour bytes are expected as 0x11, 0x22 and 0x33 in premultiplied layouts too: they
          // are compared as stored, without scaling.
          auto* p = static_cast<uint8_t*>(e.GetRow(1)) + 4;
          EXPECT_EQ(p[l.r], 0x11);
          EXPECT_EQ(p[l.g], 0x22);
          EXPECT_EQ(p[l.b], 0x33);
          // Alpha 5 and 6 skip their fourth byte. The layout marks that with a negative offset,
          // which must be tested before it is used as an index.
          EXPECT_EQ(l.a < 0, alpha >= 5);
          if (l.a >= 0) EXPECT_EQ(p[l.a], 0x80);
          EXPECT_EQ(l.premultiplied, alpha <= 2);
          // ...and what the library writes by it is what the host reads.
          uint8_t* q = static_cast<uint8_t*>(e.GetRow(0)) + 8;
          q[l.r] = 0x44;
          q[l.g] = 0x55;
          q[l.b] = 0x66;
          // Full alpha makes premultiplied and straight colours the same, so one expected value
          // serves all layouts. Where the fourth byte is skipped, the host is expected to report
          // the pixel as opaque.
          if (l.a >= 0) q[l.a] = 0xFF;
          EXPECT_EQ(th::PicturePixel(pic.obj(), 2, 0), 0xFF445566u);
        }
        e.clear();
        ExpectBalanced(pic);
        // An opening for writing clears the picture's cache once when it is closed; a refused one
        // must not touch it.
        EXPECT_EQ(th::PictureCountsOf(pic.obj()).cacheClears, accepted ? 1 : 0);
      }
    }
  }
}

// The reversed flag turns each offset n into 3 - n: code 2 has r, g, b, a at 1, 2, 3, 0 and its
// reversed form at 2, 1, 0, 3. A missing alpha stays -1. Code 8 has those same reversed offsets
// and differs by gdAlpha, so offsets alone do not tell how to read the alpha byte.
TEST_F(Editor, PixelLayoutsOfAllCodes) {
  struct Case {
    uint32_t code;
    int r, g, b, a;
    bool gd;
  } cases[] = {
      {1, 0, 1, 2, 3, false},          {2, 1, 2, 3, 0, false},          {3, 0, 1, 2, 3, false},
      {4, 1, 2, 3, 0, false},          {5, 0, 1, 2, -1, false},         {6, 1, 2, 3, -1, false},
      {8, 2, 1, 0, 3, true},           {2 | 0x2000, 2, 1, 0, 3, false}, {6 | 0x2000, 2, 1, 0, -1, false},
      {1 | 0x2000, 3, 2, 1, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    PixelLayout l;
    ASSERT_TRUE(GetPixelLayout(c.code, &l));
    EXPECT_EQ(l.r, c.r);
    EXPECT_EQ(l.g, c.g);
    EXPECT_EQ(l.b, c.b);
    EXPECT_EQ(l.a, c.a);
    EXPECT_EQ(l.gdAlpha, c.gd);
  }
  PixelLayout l;
  // The flag is no format by itself (0x2000), and it cannot be combined with the libgd code
  // (0x2008).
  for (uint32_t bad : {0u, 7u, 9u, 0x2000u, 0x2008u}) EXPECT_FALSE(GetPixelLayout(bad, &l)) << bad;
}

TEST_F(Editor, RowsOfAPaddedBitmapContext) {
  TryBothPaths();
  th::PictureSpec s = BitmapSpec(-1);
  s.width = 5;
  s.height = 4;
  s.rowPadding = 12;
  s.horizontalResolution = 144;
  s.verticalResolution = 96;
  th::Value pic = Picture(s);
  PictureReader r;
  ASSERT_TRUE(r.GetPictureReader(pic.obj()));
  auto ctx = static_cast<CGContextRef>(th::PictureBitmapContext(pic.obj()));
  auto* data = static_cast<uint8_t*>(CGBitmapContextGetData(ctx));
  // The stride includes the padding: 5 * 4 + 12 = 32 bytes, so row 3 starts at byte 96. Code that
  // steps by width * 4 would drift 12 bytes with each row.
  EXPECT_EQ(r.rowBytes, 5 * 4 + 12);
  EXPECT_EQ(r.width, 5);
  EXPECT_EQ(r.height, 4);
  EXPECT_EQ(r.pixelBase, data);
  EXPECT_EQ(r.row, data);
  EXPECT_EQ(r.horizontalResolution, 144);
  EXPECT_EQ(r.verticalResolution, 96);
  for (int64_t y = 0; y < 4; ++y) {
    EXPECT_EQ(r.GetRow(y), data + y * 32) << y;
    EXPECT_EQ(r.cursorY, y);
  }
  // A row out of range gives row 0 and not null while the picture is open, so a caller cannot
  // detect the mistake from the pointer. Each such call adds one to messageCount, here two in all.
  EXPECT_EQ(r.GetRow(4), data);   // one past the end: row 0
  EXPECT_EQ(r.GetRow(-1), data);  // negative: row 0 as well
  EXPECT_EQ(r.messageCount, 2);
  r.clear();
  EXPECT_EQ(r.GetRow(0), nullptr);  // nothing survives the closing
  ExpectBalanced(pic);
  EXPECT_EQ(th::PictureCountsOf(pic.obj()).cacheClears, 0);  // read only
}

TEST_F(Editor, RowsOfALibgdImage) {
  TryBothPaths();
  th::PictureSpec s;
  s.backing = th::PictureBacking::GD;
  s.width = 6;
  s.height = 5;
  th::Value pic = Picture(s);
  auto* im = static_cast<gdImagePtr>(th::PictureGDImage(pic.obj()));
  PictureEditor e;
  ASSERT_TRUE(e.GetPictureEditor(pic.obj(), true, true));
  EXPECT_EQ(e.formatCode, kPixelFormatGD);
  // For libgd this is the length of one row, 6 * 4 bytes, and not the distance to the next one.
  EXPECT_EQ(e.rowBytes, 24);
  EXPECT_EQ(e.width, 6);
  EXPECT_EQ(e.height, 5);
  for (int y = 0; y < 5; ++y) {
    EXPECT_EQ(e.GetRow(y), im->tpixels[y]) << y;
    // Rows are separate allocations: never reached from row 0.
    auto* row = static_cast<uint8_t*>(e.GetRow(y));
    // libgd keeps a pixel as an int with blue in the lowest byte, so in little-endian memory the
    // order is B, G, R, alpha. Its alpha runs the other way from the host's: 0 is opaque.
    row[4 * 3 + 0] = 0x33;  // B
    row[4 * 3 + 1] = 0x22;  // G
    row[4 * 3 + 2] = 0x11;  // R
    row[4 * 3 + 3] = 0;     // libgd alpha: opaque
    EXPECT_EQ(th::PicturePixel(pic.obj(), 3, y), 0xFF112233u);
  }
  // A row pointer that is null inside the valid range is passed on as null, without falling back
  // to row 0. It counts as a complaint, which together with row 5 makes the two expected below.
  // The pointer is put back so that the image still has its row when it is destroyed.
  int* saved = im->tpixels[2];
  im->tpixels[2] = nullptr;
  EXPECT_EQ(e.GetRow(2), nullptr);
  im->tpixels[2] = saved;
  EXPECT_EQ(e.GetRow(5), im->tpixels[0]);
  EXPECT_EQ(e.messageCount, 2);
  e.clear();
  ExpectBalanced(pic);
  EXPECT_EQ(th::PictureCountsOf(pic.obj()).cacheClears, 1);
}

TEST_F(Editor, OnlyNineRowComplaintsAreLogged) {
  TryBothPaths();
  th::Value pic = Picture(BitmapSpec(-1));
  PictureReader r;
  ASSERT_TRUE(r.GetPictureReader(pic.obj()));
  DebuggingEnabled = 1;
  LogCapture log;
  // Row 2 of a picture 2 high is the first bad one. Twelve calls give nine lines, but the counter
  // goes on past the limit and reaches 13 with the next call.
  for (int i = 0; i < 12; ++i) r.GetRow(2);
  r.GetRow(int64_t(1) << 40);  // the line's numbers are ints
  DebuggingEnabled = 0;
  int tooBig = 0;
  for (const std::string& line : log.lines()) tooBig += line == "y too big: 2 of 2 in GetRow";
  EXPECT_EQ(tooBig, 9);
  EXPECT_FALSE(log.Contains("y too big: 2147483647 of 2 in GetRow"));  // the 13th complaint
  EXPECT_EQ(r.messageCount, 13);

  // A new opening starts counting again.
  ASSERT_TRUE(r.GetPictureReader(pic.obj()));
  // The limit applies to one opening, so the huge row is asked for again while lines are still
  // written. The expected number is the largest int: 1 << 40 is clamped, whereas cutting it to 32
  // bits would give 0.
  EXPECT_EQ(r.messageCount, 0);
  DebuggingEnabled = 1;
  LogCapture log2;
  r.GetRow(int64_t(1) << 40);
  DebuggingEnabled = 0;
  EXPECT_TRUE(log2.Contains("y too big: 2147483647 of 2 in GetRow"));
}

// Refusals after a successful lock must give the lock back.
TEST_F(Editor, RefusedDescriptionsAreUnlocked) {
  struct Case {
    const char* name;
    th::PictureSpec spec;
  };
  th::PictureSpec wrongTypeBitmap = BitmapSpec(-1);
  wrongTypeBitmap.lock = th::DescriptionLock::WrongType;
  th::PictureSpec nilContext = BitmapSpec(-1);
  nilContext.lock = th::DescriptionLock::NilHandle;
  th::PictureSpec nilData = BitmapSpec(-1);
  nilData.nilBitmapData = true;
  th::PictureSpec palette;
  palette.backing = th::PictureBacking::GDPalette;
  th::PictureSpec wrongTypeGD;
  wrongTypeGD.backing = th::PictureBacking::GD;
  wrongTypeGD.lock = th::DescriptionLock::WrongType;
  th::PictureSpec nilImage;
  nilImage.backing = th::PictureBacking::GD;
  nilImage.lock = th::DescriptionLock::NilHandle;
  th::PictureSpec refused;
  refused.lock = th::DescriptionLock::Refuse;
  Case cases[] = {{"wrong type (bitmap)", wrongTypeBitmap},
                  {"nil context", nilContext},
                  {"context without pixels", nilData},
                  {"palette image", palette},
                  {"wrong type (libgd)", wrongTypeGD},
                  {"nil image", nilImage},
                  {"lock refused", refused}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TryBothPaths();
    th::Value pic = Picture(c.spec);
    PictureEditor e;
    EXPECT_FALSE(e.GetPictureEditor(pic.obj(), false, true));
    EXPECT_EQ(e.picture, nullptr);
    // At least one lock must have been tried. Without this check a picture turned down before
    // locking would pass ExpectBalanced with 0 locks and 0 unlocks.
    EXPECT_GE(th::PictureCountsOf(pic.obj()).locks + th::PictureCountsOf(pic.obj()).failedLocks, 1);
    ExpectBalanced(pic);
  }
}

TEST_F(Editor, KindsForReadingAndWriting) {
  // A HiDPI or vector picture has no pixels of its own; HiDPI ones carry
  // representations.  Kinds 2 and 4 are ordinary pictures.
  struct Case {
    int32_t kind;
    bool lockable;
    bool writing;
    double version;
    bool opens;           // where no copy is needed or possible
    bool opensOnDesktop;  // desktop hosts can read through a copy
    // The width tells which picture was opened: 4 is the picture itself or a copy of it, 8 the
    // small representation and 16 the large one.
    int64_t width;        // of what was opened
  } cases[] = {
      {0, false, false, 2019.0, true, true, 16},  // best representation at scale 4
      {3, false, false, 2019.0, true, true, 16},
      {0, false, false, 2016.0, true, true, 16},
      {0, false, false, 2015.0, false, true, 4},  // older host: the picture itself
      {0, false, true, 2019.0, false, false, 0},  // HiDPI: not for writing
      {3, false, true, 2019.0, false, false, 0},
      {1, false, false, 2019.0, false, true, 4},  // vector: read through a copy
      {1, true, false, 2019.0, true, true, 4},
      {1, true, true, 2019.0, false, false, 0},
      {2, true, false, 2019.0, true, true, 4},
      {2, true, true, 2019.0, true, true, 4},
      {4, true, true, 2019.0, true, true, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "kind " << c.kind << (c.writing ? " writing" : " reading") << " on "
                                    << c.version);
    // The kind of application is forgotten for each case, so that the library finds it again.
    // TryBothPaths would not do here, since the result depends on whether the host is a desktop
    // one.
    CheckedApplication = IsDesktop = IsConsole = 0;
    AtVersion(c.version);
    host.ResetCounters();
    th::PictureSpec s;
    s.kind = c.kind;
    if (!c.lockable) s.backing = th::PictureBacking::None;
    th::Value pic = Picture(s);
    th::FillPicture(pic.obj(), [](int64_t x, int64_t y) { return 0xFF000000u | uint32_t(x << 8 | y); });
    th::Value small, large;
    if (c.kind == 0 || c.kind == 3) {
      th::PictureSpec rs;
      rs.width = 8;
      rs.height = 6;
      small = Picture(rs);
      rs.width = 16;
      rs.height = 12;
      large = Picture(rs);
      th::AddPictureRepresentation(pic.obj(), small.obj());
      th::AddPictureRepresentation(pic.obj(), large.obj());
    }
    PictureEditor e;
    // The two expectations differ in just two cases, the HiDPI picture on 2015.0 and the vector
    // picture without pixels. Both are readings; no writing case is rescued by a copy.
    bool expect = desktop() ? c.opensOnDesktop : c.opens;
    ASSERT_EQ(e.GetPictureEditor(pic.obj(), !c.writing, c.writing), expect);
    if (expect) {
      EXPECT_EQ(e.width, c.width);
      EXPECT_NE(e.GetRow(0), nullptr);
    }
    e.clear();
    ExpectBalanced(pic);
    // Hosts before 2016.0 have no representations to ask for.
    EXPECT_EQ(host.MethodLookups(kDeclBestRepresentation) > 0,
              (c.kind == 0 || c.kind == 3) && !c.writing && c.version >= 2016.0);
  }
}

TEST_F(Editor, ANilPictureClosesTheEditor) {
  th::Value pic = Picture(th::PictureSpec());
  PictureEditor e;
  ASSERT_TRUE(e.GetPictureEditor(pic.obj(), true, false));
  // One reference is the test's and one the editor's. The nil opening below must fail and still
  // drop the editor's reference and lock, so the old picture does not stay open.
  EXPECT_EQ(host.RefCount(pic.obj()), 2);
  EXPECT_FALSE(e.GetPictureEditor(nullptr, true, false));
  EXPECT_EQ(e.picture, nullptr);
  EXPECT_EQ(e.GetRow(0), nullptr);
  EXPECT_EQ(host.RefCount(pic.obj()), 1);
  ExpectBalanced(pic);
}

TEST_F(Editor, WriterSizeLimits) {
  struct Case {
    int64_t w, h;
    bool ok;
  } cases[] = {{0, 1, false},     {1, 0, false},    {-5, 3, false},   {32768, 1, false},
               {1, 32768, false}, {32767, 1, true}, {1, 32767, true}, {7, 3, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.w << " x " << c.h);
    // Counted before the writer exists, so that a size outside 1 to 32767 is seen to be refused
    // before any picture is made.
    size_t before = host.LiveObjects("Picture");
    PictureWriter w;
    ASSERT_EQ(w.NewPictureWriter(c.w, c.h), c.ok);
    if (!c.ok) {
      EXPECT_EQ(host.LiveObjects("Picture"), before) << "a picture was made";
      EXPECT_EQ(w.RenderPictureWriter(), nullptr);
      continue;
    }
    EXPECT_EQ(w.width, c.w);
    EXPECT_EQ(w.height, c.h);
    EXPECT_TRUE(w.writing);
    // Write a pixel and take the picture over.
    PixelLayout l;
    ASSERT_TRUE(GetPixelLayout(w.formatCode, &l));
    auto* row = static_cast<uint8_t*>(w.GetRow(c.h - 1));
    row[l.r] = 0x12;
    row[l.g] = 0x34;
    row[l.b] = 0x56;
    // Opaque is 0 for libgd and 0xFF elsewhere, and a layout without alpha has no byte to set.
    if (l.a >= 0) row[l.a] = l.gdAlpha ? 0 : 0xFF;
    // The resolutions are set on the writer before rendering, which carries them over to the
    // finished picture.
    w.horizontalResolution = 300;
    w.verticalResolution = 200;
    // Rendering gives the writer's picture away: the caller adopts the one reference left, and the
    // writer's own pointer becomes null.
    th::Value out = th::Value::AdoptObject(w.RenderPictureWriter());
    ASSERT_FALSE(out.isNil());
    EXPECT_EQ(host.RefCount(out.obj()), 1);  // the caller's lock only
    EXPECT_EQ(th::PicturePixel(out.obj(), 0, c.h - 1), 0xFF123456u);
    EXPECT_EQ(host.Get(out, "HorizontalResolution").asInt(), 300);
    EXPECT_EQ(host.Get(out, "VerticalResolution").asInt(), 200);
    EXPECT_GE(th::PictureCountsOf(out.obj()).cacheClears, 1);
    ExpectBalanced(out);
    EXPECT_EQ(w.picture, nullptr);
  }
}

}  // namespace
