// Drawing one picture into another, and reading pictures that cannot be
// locked through a 32-bit copy drawn by the host.
#include <gd.h>

#include "pictures_fixture.h"

namespace {

using pictures_test::PicturesTest;

class Draw : public PicturesTest {};

uint32_t Pattern(int64_t x, int64_t y) { return 0xFF000000u | uint32_t(x * 40) << 16 | uint32_t(y * 50) << 8 | 7; }

th::PictureSpec GD(int64_t w, int64_t h) {
  th::PictureSpec s;
  s.backing = th::PictureBacking::GD;
  s.width = w;
  s.height = h;
  return s;
}

bool SamePixels(const th::Value& a, const th::Value& b, int64_t w, int64_t h) {
  for (int64_t y = 0; y < h; ++y)
    for (int64_t x = 0; x < w; ++x)
      if (th::PicturePixel(a.obj(), x, y) != th::PicturePixel(b.obj(), x, y)) return false;
  return true;
}

// Each host version is asked for its own DrawPicture only: a host from
// 2018.02 on that lacks the Double one has its pictures row-copied, never
// drawn through the Integer one.
TEST_F(Draw, UsesTheDeclarationOfTheHostVersion) {
  struct Case {
    double version;
    th::GraphicsKind graphics;
    int64_t doubles, integers;
  } cases[] = {
      {2018.02, th::GraphicsKind::Normal, 1, 0},
      {2021.0, th::GraphicsKind::Normal, 1, 0},
      {2018.01, th::GraphicsKind::Normal, 0, 1},
      {2012.0, th::GraphicsKind::Normal, 0, 1},
      {2018.02, th::GraphicsKind::NoDoubleDrawPicture, 0, 0},
      {2021.0, th::GraphicsKind::NoDoubleDrawPicture, 0, 0},
      {2018.01, th::GraphicsKind::NoDoubleDrawPicture, 0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.version << (c.doubles + c.integers ? "" : ", Integer DrawPicture only"));
    AtVersion(c.version);
    th::ResetDrawPictureCallCounts();
    host.ResetCounters();
    th::Value src = Picture(GD(4, 3));
    th::FillPicture(src.obj(), Pattern);
    th::PictureSpec d = GD(4, 3);
    d.graphics = c.graphics;
    th::Value dst = Picture(d);
    EXPECT_TRUE(GraphicsDrawPicture(dst.obj(), src.obj(), 0, 0, 4, 3, 0, 0, 4, 3));
    EXPECT_EQ(th::DrawPictureCallCounts().doubles, c.doubles);
    EXPECT_EQ(th::DrawPictureCallCounts().integers, c.integers);
    EXPECT_EQ(host.MethodLookups(kDeclDrawPictureDouble), c.version >= 2018.02 ? 1 : 0);
    EXPECT_EQ(host.MethodLookups(kDeclDrawPictureInteger), c.version >= 2018.02 ? 0 : 1);
    EXPECT_TRUE(SamePixels(src, dst, 4, 3));  // drawn, or row-copied
  }
}

TEST_F(Draw, NothingToDrawWith) {
  th::Value src = Picture(th::PictureSpec());
  th::Value dst = Picture(th::PictureSpec());
  EXPECT_FALSE(GraphicsDrawPicture(dst.obj(), nullptr, 0, 0, 4, 3, 0, 0, 4, 3));
  EXPECT_FALSE(GraphicsDrawPicture(nullptr, src.obj(), 0, 0, 4, 3, 0, 0, 4, 3));
  th::PictureSpec noGraphics;
  noGraphics.graphics = th::GraphicsKind::None;
  th::Value blind = Picture(noGraphics);
  EXPECT_FALSE(GraphicsDrawPicture(blind.obj(), src.obj(), 0, 0, 4, 3, 0, 0, 4, 3));
  EXPECT_EQ(th::DrawPictureCallCounts().doubles + th::DrawPictureCallCounts().integers, 0);
  // The ledger checks that every Graphics object was released.
}

// Without DrawPicture the rows of equal libgd pictures are copied directly.
TEST_F(Draw, RowCopyFallback) {
  struct Case {
    const char* name;
    th::PictureSpec src, dst;
    int64_t w, h, sw, sh;
    bool copies;
  };
  auto noDraw = [](th::PictureSpec s) {
    s.graphics = th::GraphicsKind::NoDrawPicture;
    return s;
  };
  th::PictureSpec bitmap;
  bitmap.backing = th::PictureBacking::Bitmap;
  th::PictureSpec refused = GD(4, 3);
  refused.lock = th::DescriptionLock::Refuse;
  th::PictureSpec palette = GD(4, 3);
  palette.backing = th::PictureBacking::GDPalette;
  Case cases[] = {
      {"equal libgd pictures", GD(4, 3), noDraw(GD(4, 3)), 4, 3, 4, 3, true},
      {"different image sizes", GD(4, 3), noDraw(GD(5, 3)), 4, 3, 4, 3, false},
      {"different rectangles", GD(4, 3), noDraw(GD(4, 3)), 4, 3, 2, 3, false},
      {"a part of the picture", GD(4, 3), noDraw(GD(4, 3)), 2, 3, 2, 3, false},
      {"bitmap pictures", bitmap, noDraw(bitmap), 4, 3, 4, 3, false},
      {"palette source", palette, noDraw(GD(4, 3)), 4, 3, 4, 3, false},
      {"source does not lock", refused, noDraw(GD(4, 3)), 4, 3, 4, 3, false},
      {"destination does not lock", GD(4, 3), noDraw(refused), 4, 3, 4, 3, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    th::Value src = Picture(c.src);
    th::FillPicture(src.obj(), Pattern);
    th::Value dst = Picture(c.dst);
    EXPECT_EQ(GraphicsDrawPicture(dst.obj(), src.obj(), 0, 0, c.w, c.h, 0, 0, c.sw, c.sh), c.copies);
    EXPECT_EQ(SamePixels(src, dst, 4, 3), c.copies);
    ExpectBalanced(src);
    ExpectBalanced(dst);
  }
}

// Reading a picture without lockable pixels on a desktop host goes through
// a copy; console and web hosts never make one.
class Copy : public PicturesTest {
 protected:
  th::Value Vector(th::PictureSpec s = th::PictureSpec()) {
    s.kind = 1;
    s.backing = th::PictureBacking::None;
    s.horizontalResolution = 150;
    s.verticalResolution = 120;
    th::Value v = Picture(s);
    th::FillPicture(v.obj(), Pattern);
    return v;
  }
  // A mask that hides the right half.
  th::Value HalfMask() {
    th::Value m = Picture(th::PictureSpec());
    th::FillPicture(m.obj(), [](int64_t x, int64_t) { return x >= 2 ? 0xFFFFFFFFu : 0xFF000000u; });
    return m;
  }
  static uint32_t ReadBack(PictureEditor& e, int64_t x, int64_t y) {
    PixelLayout l;
    if (!GetPixelLayout(e.formatCode, &l)) return 0;
    auto* p = static_cast<uint8_t*>(e.GetRow(y)) + 4 * x;
    return 0xFF000000u | uint32_t(p[l.r]) << 16 | uint32_t(p[l.g]) << 8 | p[l.b];
  }
};

TEST_F(Copy, ReadsThroughADrawnCopy) {
  th::Value pic = Vector();
  PictureReader r;
  ASSERT_EQ(r.GetPictureReader(pic.obj()), desktop());
  if (!desktop()) {
    EXPECT_EQ(th::DrawPictureCallCounts().doubles, 0);
    return;
  }
  EXPECT_NE(r.picture, pic.obj());
  EXPECT_EQ(r.width, 4);
  EXPECT_EQ(r.horizontalResolution, 150);
  EXPECT_EQ(r.verticalResolution, 120);
  for (int64_t y = 0; y < 3; ++y)
    for (int64_t x = 0; x < 4; ++x) EXPECT_EQ(ReadBack(r, x, y), Pattern(x, y)) << x << "," << y;
  // Only for reading: a copy is never written.
  PictureEditor w;
  EXPECT_FALSE(w.GetPictureEditor(pic.obj(), true, true));
}

TEST_F(Copy, TakesTheMaskOffForTheDrawingAndPutsItBack) {
  if (!desktop()) GTEST_SKIP() << "copies are made on desktop hosts only";
  // The mask service up to 2020.0, the Mask method (which older hosts lack) after it.
  for (double version : {2019.0, 2020.0, 2020.01, 2021.0}) {
    SCOPED_TRACE(version);
    AtVersion(version);
    host.ResetCounters();
    th::Value pic = Vector();
    th::Value mask = HalfMask();
    th::SetPictureMask(pic.obj(), mask.obj());
    PictureReader r;
    ASSERT_TRUE(r.GetPictureReader(pic.obj()));
    // The masked half was drawn too.
    EXPECT_EQ(ReadBack(r, 3, 2), Pattern(3, 2));
    EXPECT_EQ(th::PictureMask(pic.obj()), mask.obj());
    EXPECT_EQ(host.RefCount(mask.obj()), 2);  // the test's and the picture's
    EXPECT_EQ(host.Calls("REALGetPictureMask") > 0, version <= 2020.0);
    EXPECT_EQ(host.Calls("Picture.Mask") > 0, version > 2020.0);
    EXPECT_EQ(host.MethodLookups(kDeclMaskGetter) > 0, version > 2020.0);
  }
}

TEST_F(Copy, NoMaskSetterMeansNoCopy) {
  if (!desktop()) GTEST_SKIP() << "copies are made on desktop hosts only";
  for (auto methods : {th::PictureMethods::NoMaskSetter, th::PictureMethods::NoMaskMethods}) {
    th::PictureSpec s;
    s.methods = methods;
    th::Value pic = Vector(s);
    th::Value mask = HalfMask();
    th::SetPictureMask(pic.obj(), mask.obj());
    AtVersion(2021.0);
    th::ResetDrawPictureCallCounts();
    PictureReader r;
    EXPECT_FALSE(r.GetPictureReader(pic.obj()));
    EXPECT_EQ(th::PictureMask(pic.obj()), mask.obj()) << "the picture lost its mask";
    EXPECT_EQ(th::DrawPictureCallCounts().doubles, 0);
  }
}

TEST_F(Copy, PicturesWithAlphaAreCopiedIntoAPictureWithAlpha) {
  if (!desktop()) GTEST_SKIP() << "copies are made on desktop hosts only";
  th::PictureSpec s;
  s.hasAlpha = true;
  th::Value pic = Vector(s);
  PictureReader r;
  ASSERT_TRUE(r.GetPictureReader(pic.obj()));
  EXPECT_EQ(host.Get(th::Obj(r.picture), "HasAlphaChannel").asBool(), true);
  PixelLayout l;
  ASSERT_TRUE(GetPixelLayout(r.formatCode, &l));
  EXPECT_GE(l.a, 0);
  EXPECT_EQ(ReadBack(r, 1, 1), Pattern(1, 1));
  r.clear();

  // Hosts before 2011.04 cannot make one (and have no such constructor).
  host.ResetCounters();
  AtVersion(2011.03);
  EXPECT_FALSE(r.GetPictureReader(pic.obj()));
  EXPECT_EQ(host.MethodLookups(kDeclPictureConstructor), 0);
}

TEST_F(Copy, AnUndrawnCopyIsNotOpened) {
  if (!desktop()) GTEST_SKIP() << "copies are made on desktop hosts only";
  // The copy's Graphics has no DrawPicture and the picture has no libgd
  // rows to copy: nothing is drawn, so nothing may be read.
  for (auto graphics : {th::GraphicsKind::NoDrawPicture, th::GraphicsKind::None}) {
    th::Value pic = Vector();
    size_t before = host.LiveObjects("Picture");
    th::SetGraphicsOfNewPictures(graphics);
    PictureReader r;
    bool opened = r.GetPictureReader(pic.obj());
    th::SetGraphicsOfNewPictures(th::GraphicsKind::Normal);
    EXPECT_FALSE(opened);
    EXPECT_EQ(host.LiveObjects("Picture"), before) << "the copy was kept";
  }
}

}  // namespace
