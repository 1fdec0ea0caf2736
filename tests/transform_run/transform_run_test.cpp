// Running transforms: every form gives the pixels lcms2 gives when called
// directly on the same input (inline and split over threads, packed and
// padded rows, planar formats), bitmaps whose fields do not fit their block
// are refused, background runs keep what they use alive and yield to the
// host, and the argument errors come in the order Xojo code relies on.
#include <gtest/gtest.h>
#include <lcms2.h>
#include <pthread.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "host_yield.h"
#include "testhost.h"
#include "zvk_declarations.h"

namespace {

constexpr int64_t kRGB = 0x52474220;

std::string PrinterPath() { return std::string(ZVK_LCMS_SRC) + "/testbed/test1.icc"; }

std::vector<uint8_t> ReadFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), {});
}

// Deterministic noise, so that a failure can be reproduced.
void Noise(uint8_t* p, size_t n, uint32_t seed) {
  for (size_t i = 0; i < n; i++) {
    seed = seed * 1664525u + 1013904223u;
    p[i] = static_cast<uint8_t>(seed >> 24);
  }
}

// The transforms the pixel tests run, each from sRGB to the CMYK printer
// profile of lcms2's test bed.
struct Formats {
  const char* name;
  uint32_t in, out;
  uint32_t inPixel, outPixel;    // bytes per pixel
  uint32_t inSample, outSample;  // bytes per sample
  bool planar;
};
const Formats kChunky{"RGBA_8 to CMYK_8", TYPE_RGBA_8, TYPE_CMYK_8, 4, 4, 1, 1, false};
const Formats kPlanar{"RGBA_16_PLANAR to CMYK_16_PLANAR", TYPE_RGBA_16_PLANAR, TYPE_CMYK_16_PLANAR, 8, 8, 2, 2, true};
const Formats kWidening{"RGB_8 to CMYK_8", TYPE_RGB_8, TYPE_CMYK_8, 3, 4, 1, 1, false};
const Formats kPlanarWidening{
    "RGB_16_PLANAR to CMYK_16_PLANAR", TYPE_RGB_16_PLANAR, TYPE_CMYK_16_PLANAR, 6, 8, 2, 2, true};

class TransformRun : public th::HostTest {
 protected:
  void TearDown() override {
    for (cmsHTRANSFORM t : direct_) cmsDeleteTransform(t);
    th::HostTest::TearDown();
  }

  th::Value SRGB() { return host.CallShared("LCMS2ProfileZVK", "CreateSRGBProfile"); }
  th::Value Printer() {
    std::vector<uint8_t> bytes = ReadFile(PrinterPath());
    th::Value mb = host.NewMemoryBlock(static_cast<int64_t>(bytes.size()));
    std::memcpy(host.MemoryBlockData(mb), bytes.data(), bytes.size());
    return host.CallShared("LCMS2ProfileZVK", decl::LCMS2ProfileZVK::OpenProfileFromMemory, {mb});
  }

  // A profile made by lcms2 directly, opened by the plug-in from its bytes.
  th::Value Opened(cmsHPROFILE profile) {
    cmsUInt32Number size = 0;
    cmsSaveProfileToMem(profile, nullptr, &size);
    th::Value bytes = host.NewMemoryBlock(size);
    cmsSaveProfileToMem(profile, host.MemoryBlockData(bytes), &size);
    return host.CallShared("LCMS2ProfileZVK", decl::LCMS2ProfileZVK::OpenProfileFromMemory, {bytes});
  }

  // The plug-in's transform, sRGB to the printer profile.
  th::Value Transform(const Formats& f, uint32_t flags = 0) {
    th::Value t = host.CallShared("LCMS2TransformZVK", decl::LCMS2TransformZVK::CreateTransform,
                                  {SRGB(), th::Int(f.in), Printer(), th::Int(f.out), th::Int(0), th::Int(flags)});
    EXPECT_FALSE(t.isNil());
    return t;
  }
  // The same transform built by lcms2 directly; deleted after the test.
  cmsHTRANSFORM Direct(const Formats& f, uint32_t flags = 0) {
    cmsHPROFILE srgb = cmsCreate_sRGBProfile();
    cmsHPROFILE printer = cmsOpenProfileFromFile(PrinterPath().c_str(), "r");
    cmsHTRANSFORM t = cmsCreateTransform(srgb, f.in, printer, f.out, 0, flags);
    cmsCloseProfile(srgb);
    cmsCloseProfile(printer);
    EXPECT_NE(t, nullptr);
    direct_.push_back(t);
    return t;
  }

  th::Value Block(size_t size, uint32_t seed) {
    th::Value mb = host.NewMemoryBlock(static_cast<int64_t>(size));
    Noise(static_cast<uint8_t*>(host.MemoryBlockData(mb)), size, seed);
    return mb;
  }
  std::vector<uint8_t> Bytes(const th::Value& mb) {
    auto* p = static_cast<uint8_t*>(host.MemoryBlockData(mb));
    return std::vector<uint8_t>(p, p + host.MemoryBlockSize(mb));
  }
  th::Value Bitmap(int64_t w, int64_t h, int64_t rowBytes, const th::Value& mb) {
    return host.New("LCMS2BitmapZVK", {th::Int(w), th::Int(h), th::Int(kRGB), th::Int(rowBytes), mb});
  }
  void* Ptr(const th::Value& mb) { return host.MemoryBlockData(mb); }

  std::vector<cmsHTRANSFORM> direct_;
};

void ExpectRaised(const th::Value& r, const char* className, const std::string& message) {
  ASSERT_TRUE(r.raised()) << "expected " << className << " " << message;
  EXPECT_EQ(r.exception()->className, className);
  EXPECT_EQ(r.exception()->message, message);
}

// ---------------------------------------------------------------- argument errors

TEST_F(TransformRun, EveryMethodRefusesATransformWithoutHandle) {
  th::Value t = host.NewInstance("LCMS2TransformZVK");
  th::Value mb = Block(64, 1);
  th::Value b = Bitmap(4, 4, 4, mb);
  th::Value p = th::Ptr(Ptr(mb));
  struct Case {
    const char* declaration;
    th::Args args;
  } cases[] = {
      {decl::LCMS2TransformZVK::TransformRGB, {th::Color(0x102030)}},
      {decl::LCMS2TransformZVK::Transform_Bitmap, {b}},
      {decl::LCMS2TransformZVK::Transform_Bitmaps, {b, b}},
      {decl::LCMS2TransformZVK::Transform_Ptr, {p, p, th::Int(4)}},
      {decl::LCMS2TransformZVK::TransformStride, {p, p, th::Int(4), th::Int(16)}},
      {decl::LCMS2TransformZVK::TransformLineStride,
       {p, p, th::Int(4), th::Int(1), th::Int(16), th::Int(16), th::Int(0), th::Int(0)}},
      {decl::LCMS2TransformZVK::TransformMT_Bitmap, {b, th::Int(2)}},
      {decl::LCMS2TransformZVK::TransformMT_Bitmaps, {b, b, th::Int(2)}},
      {decl::LCMS2TransformZVK::TransformMT_Ptr, {p, p, th::Int(4)}},
      {decl::LCMS2TransformZVK::TransformStrideMT, {p, p, th::Int(4), th::Int(16)}},
      {decl::LCMS2TransformZVK::TransformLineStrideMT,
       {p, p, th::Int(4), th::Int(1), th::Int(16), th::Int(16), th::Int(0), th::Int(0), th::Int(2)}},
      {decl::LCMS2TransformZVK::ToDeviceLink, {th::Dbl(4.3), th::Int(0)}},
      {decl::LCMS2TransformZVK::ChangeBuffersFormat, {th::Int(TYPE_RGB_8), th::Int(TYPE_RGB_8)}},
  };
  const std::vector<uint8_t> before = Bytes(mb);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.declaration);
    th::Value r = host.Call(t, c.declaration, c.args);
    ExpectRaised(r, "NilObjectException", "Handle is nil");
    if (r.kind() == th::Value::Kind::Object || r.isNil()) {
      EXPECT_TRUE(r.isNil());
    } else {
      EXPECT_EQ(r.asInt(), 0);
    }
    // The handle is checked before the arguments: nil ones give the same.
    th::Args nils;
    for (const th::Value& a : c.args) nils.push_back(a.kind() == th::Value::Kind::Object ? th::Nil() : a);
    ExpectRaised(host.Call(t, c.declaration, nils), "NilObjectException", "Handle is nil");
  }
  EXPECT_EQ(Bytes(mb), before);
}

TEST_F(TransformRun, ArgumentErrorsInOrder) {
  th::Value t = Transform(kChunky);
  th::Value mb = Block(64, 2);
  th::Value p = th::Ptr(Ptr(mb));
  th::Value null = th::Ptr(nullptr);
  th::Value b = Bitmap(4, 4, 16, mb);
  th::Value noData = host.New("LCMS2BitmapZVK");
  host.Set(noData, "Width", th::Int(4));
  host.Set(noData, "Height", th::Int(4));
  // A block the host gives no pointer for.
  host.SetMemoryBlockMode(th::MemoryBlockMode::Fail);
  th::Value deadBlock = host.NewMemoryBlock(64);
  host.SetMemoryBlockMode(th::MemoryBlockMode::Normal);
  th::Value noPtr = Bitmap(4, 4, 16, deadBlock);

  const char* kNilBitmap = "Bitmap is nil";
  const char* kNilBlock = "Memoryblock is nil";
  struct Case {
    const char* declaration;
    th::Args args;
    const char* message;
  } cases[] = {
      {decl::LCMS2TransformZVK::Transform_Ptr, {null, p, th::Int(4)}, "Input Ptr is nil"},
      {decl::LCMS2TransformZVK::Transform_Ptr, {p, null, th::Int(4)}, "Output Ptr is nil"},
      {decl::LCMS2TransformZVK::Transform_Ptr, {null, null, th::Int(0)}, "Input Ptr is nil"},
      {decl::LCMS2TransformZVK::TransformMT_Ptr, {null, null, th::Int(4)}, "Input Ptr is nil"},
      {decl::LCMS2TransformZVK::TransformMT_Ptr, {p, null, th::Int(20000)}, "Output Ptr is nil"},
      {decl::LCMS2TransformZVK::TransformStride, {null, p, th::Int(4), th::Int(16)}, kNilBlock},
      {decl::LCMS2TransformZVK::TransformStride, {p, null, th::Int(0), th::Int(16)}, kNilBlock},
      {decl::LCMS2TransformZVK::TransformStrideMT, {p, null, th::Int(4), th::Int(16)}, kNilBlock},
      {decl::LCMS2TransformZVK::TransformLineStride,
       {null, p, th::Int(4), th::Int(1), th::Int(16), th::Int(16), th::Int(0), th::Int(0)},
       kNilBlock},
      {decl::LCMS2TransformZVK::TransformLineStrideMT,
       {p, null, th::Int(4), th::Int(1), th::Int(16), th::Int(16), th::Int(0), th::Int(0), th::Int(2)},
       kNilBlock},
      {decl::LCMS2TransformZVK::Transform_Bitmap, {th::Nil()}, kNilBitmap},
      {decl::LCMS2TransformZVK::Transform_Bitmap, {noData}, kNilBlock},
      {decl::LCMS2TransformZVK::Transform_Bitmap, {noPtr}, kNilBlock},
      {decl::LCMS2TransformZVK::TransformMT_Bitmap, {th::Nil(), th::Int(4)}, kNilBitmap},
      {decl::LCMS2TransformZVK::TransformMT_Bitmap, {noData, th::Int(4)}, kNilBlock},
      {decl::LCMS2TransformZVK::TransformMT_Bitmap, {noPtr, th::Int(0)}, kNilBlock},
      {decl::LCMS2TransformZVK::Transform_Bitmaps, {th::Nil(), noData}, kNilBitmap},
      {decl::LCMS2TransformZVK::Transform_Bitmaps, {b, th::Nil()}, kNilBitmap},
      {decl::LCMS2TransformZVK::Transform_Bitmaps, {noData, b}, kNilBlock},
      {decl::LCMS2TransformZVK::Transform_Bitmaps, {b, noData}, kNilBlock},
      {decl::LCMS2TransformZVK::Transform_Bitmaps, {noPtr, b}, kNilBlock},
      {decl::LCMS2TransformZVK::Transform_Bitmaps, {b, noPtr}, kNilBlock},
      {decl::LCMS2TransformZVK::TransformMT_Bitmaps, {th::Nil(), th::Nil(), th::Int(2)}, kNilBitmap},
      {decl::LCMS2TransformZVK::TransformMT_Bitmaps, {b, th::Nil(), th::Int(2)}, kNilBitmap},
      {decl::LCMS2TransformZVK::TransformMT_Bitmaps, {noData, noData, th::Int(2)}, kNilBlock},
      {decl::LCMS2TransformZVK::TransformMT_Bitmaps, {b, noPtr, th::Int(2)}, kNilBlock},
  };
  const std::vector<uint8_t> before = Bytes(mb);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.declaration) + " -> " + c.message);
    th::Value r = host.Call(t, c.declaration, c.args);
    ExpectRaised(r, "NilObjectException", c.message);
    EXPECT_FALSE(r.asBool());
  }
  EXPECT_EQ(Bytes(mb), before);
}

TEST_F(TransformRun, BitmapsOfDifferentShapesGiveFalseSilently) {
  th::Value t = Transform(kChunky);
  th::Value a = Block(48, 3), c = Block(64, 4), d = Block(48, 5);
  const std::vector<uint8_t> before = Bytes(d);
  th::Value wide = Bitmap(4, 3, 0, a);
  th::Value square = Bitmap(4, 4, 0, c);
  th::Value tall = Bitmap(3, 4, 0, d);  // same pixel count as wide
  for (const char* decl : {decl::LCMS2TransformZVK::Transform_Bitmaps, decl::LCMS2TransformZVK::TransformMT_Bitmaps}) {
    for (const th::Value* out : {&square, &tall}) {
      SCOPED_TRACE(decl);
      th::Value r = host.Call(t, decl, {wide, *out});
      EXPECT_FALSE(r.raised());
      EXPECT_FALSE(r.asBool());
    }
  }
  EXPECT_EQ(Bytes(d), before);
}

// ---------------------------------------------------------------- pixels

// Bitmap forms against lcms2: Transform and TransformMT with 0, 1, 2, 4 and
// 100 threads, in place and from one bitmap into another, over packed and
// padded rows of chunky and planar formats.  An image of 37 x 23 splits
// unevenly, and 100 threads (32 parts) leave every part but the last empty.
TEST_F(TransformRun, BitmapFormsGiveTheDirectPixels) {
  const int64_t W = 37, H = 23;
  const int kInline = -1;
  for (const Formats* f : {&kChunky, &kPlanar}) {
    th::Value t = Transform(*f);
    cmsHTRANSFORM ref = Direct(*f);
    for (int64_t pad : {int64_t(0), int64_t(13)}) {
      // Rows keep their samples aligned, as lcms2 reads them in place.
      const int64_t rowBytes = pad ? W * f->inPixel + pad * f->inSample : 0;
      const int64_t line = rowBytes ? rowBytes : W * f->inPixel;
      for (int threads : {kInline, 0, 1, 2, 4, 100}) {
        // Padded planar rows in the line forms: each plane is RowBytes x
        // Height bytes.
        const int64_t planes = f->planar && rowBytes && threads != kInline ? 4 : 1;
        const size_t size = static_cast<size_t>(line * H * planes);
        SCOPED_TRACE(std::string(f->name) + ", RowBytes " + std::to_string(rowBytes) + ", threads " +
                     std::to_string(threads));
        // In place.
        th::Value mb = Block(size, static_cast<uint32_t>(threads + 7));
        std::vector<uint8_t> expect = Bytes(mb);
        uint8_t* e = expect.data();
        if (rowBytes == 0) {
          // Packed rows, also in the MT forms: the image is one run of
          // W x H pixels (for planar formats, planes one image apart).
          cmsDoTransform(ref, e, e, static_cast<uint32_t>(W * H));
        } else if (threads == kInline) {
          for (int64_t r = 0; r < H; r++) cmsDoTransform(ref, e + r * rowBytes, e + r * rowBytes, W);
        } else {
          cmsDoTransformLineStride(ref, e, e, W, H, rowBytes, rowBytes, rowBytes * H, rowBytes * H);
        }
        th::Value b = Bitmap(W, H, rowBytes, mb);
        th::Value r = threads == kInline
                          ? host.Call(t, decl::LCMS2TransformZVK::Transform_Bitmap, {b})
                          : host.Call(t, decl::LCMS2TransformZVK::TransformMT_Bitmap, {b, th::Int(threads)});
        ASSERT_FALSE(r.raised()) << r.exception()->message;
        EXPECT_TRUE(r.asBool());
        EXPECT_EQ(Bytes(mb), expect);

        // From one bitmap into another.
        th::Value in = Block(size, 99), out = Block(size, 98);
        std::vector<uint8_t> expectOut = Bytes(out);
        std::vector<uint8_t> input = Bytes(in);
        if (rowBytes == 0) {
          cmsDoTransform(ref, input.data(), expectOut.data(), static_cast<uint32_t>(W * H));
        } else if (threads == kInline) {
          for (int64_t r = 0; r < H; r++)
            cmsDoTransform(ref, input.data() + r * rowBytes, expectOut.data() + r * rowBytes, W);
        } else {
          cmsDoTransformLineStride(ref, input.data(), expectOut.data(), W, H, rowBytes, rowBytes, rowBytes * H,
                                   rowBytes * H);
        }
        th::Value bi = Bitmap(W, H, rowBytes, in), bo = Bitmap(W, H, rowBytes, out);
        r = threads == kInline ? host.Call(t, decl::LCMS2TransformZVK::Transform_Bitmaps, {bi, bo})
                               : host.Call(t, decl::LCMS2TransformZVK::TransformMT_Bitmaps, {bi, bo, th::Int(threads)});
        ASSERT_FALSE(r.raised()) << r.exception()->message;
        EXPECT_TRUE(r.asBool());
        EXPECT_EQ(Bytes(out), expectOut);
        EXPECT_EQ(Bytes(in), input);
      }
    }
  }
}

// Two bitmaps whose pixels differ in size: a side with RowBytes 0 has
// packed rows of its own format, whatever the other side has.
TEST_F(TransformRun, EachSideOfTwoBitmapsKeepsItsOwnRows) {
  const int64_t W = 19, H = 11;
  for (const Formats* f : {&kWidening, &kPlanarWidening}) {
    th::Value t = Transform(*f);
    cmsHTRANSFORM ref = Direct(*f);
    struct Rows {
      int64_t in, out;
    } rows[] = {{0, 0},
                {0, W * f->outPixel + 3 * f->outSample},
                {W * f->inPixel + 5 * f->inSample, 0},
                {W * f->inPixel + f->inSample, W * f->outPixel + 9 * f->outSample}};
    for (const Rows& rb : rows) {
      for (int threads : {-1, 1, 4}) {
        SCOPED_TRACE(std::string(f->name) + ", RowBytes " + std::to_string(rb.in) + "/" + std::to_string(rb.out) +
                     ", threads " + std::to_string(threads));
        const bool mt = threads > 0;
        // The packed line of each side: whole pixels, or one plane's samples
        // for the line forms over planar formats.
        const int64_t packedIn = W * (mt && f->planar ? f->inSample : f->inPixel);
        const int64_t packedOut = W * (mt && f->planar ? f->outSample : f->outPixel);
        const int64_t lineIn = rb.in ? rb.in : packedIn, lineOut = rb.out ? rb.out : packedOut;
        const int64_t planes = mt && f->planar ? 4 : 1;
        th::Value in = Block(static_cast<size_t>(lineIn * H * planes), 11);
        th::Value out = Block(static_cast<size_t>(lineOut * H * planes), 12);
        std::vector<uint8_t> input = Bytes(in), expect = Bytes(out);
        if (!mt && rb.in == 0 && rb.out == 0) {
          cmsDoTransform(ref, input.data(), expect.data(), W * H);
        } else if (!mt) {
          for (int64_t r = 0; r < H; r++) cmsDoTransform(ref, &input[r * lineIn], &expect[r * lineOut], W);
        } else {
          cmsDoTransformLineStride(ref, input.data(), expect.data(), W, H, lineIn, lineOut, lineIn * H, lineOut * H);
        }
        th::Value bi = Bitmap(W, H, rb.in, in), bo = Bitmap(W, H, rb.out, out);
        th::Value r = mt ? host.Call(t, decl::LCMS2TransformZVK::TransformMT_Bitmaps, {bi, bo, th::Int(threads)})
                         : host.Call(t, decl::LCMS2TransformZVK::Transform_Bitmaps, {bi, bo});
        ASSERT_FALSE(r.raised()) << r.exception()->message;
        EXPECT_TRUE(r.asBool());
        EXPECT_EQ(Bytes(out), expect);
      }
    }
  }
}

TEST_F(TransformRun, PointerFormsGiveTheDirectPixels) {
  const Formats& f = kWidening;
  th::Value t = Transform(f);
  cmsHTRANSFORM ref = Direct(f);
  // 9999 pixels run inline, 10000 as a background job: same pixels.
  for (uint32_t n : {1u, 9999u, 10000u, 12345u}) {
    SCOPED_TRACE(n);
    th::Value in = Block(n * f.inPixel, n);
    std::vector<uint8_t> input = Bytes(in), expect(n * f.outPixel, 0xAB);
    cmsDoTransform(ref, input.data(), expect.data(), n);
    for (const char* decl : {decl::LCMS2TransformZVK::Transform_Ptr, decl::LCMS2TransformZVK::TransformMT_Ptr}) {
      std::vector<uint8_t> out(expect.size(), 0xAB);
      th::Value r = host.Call(t, decl, {th::Ptr(Ptr(in)), th::Ptr(out.data()), th::Int(n)});
      EXPECT_TRUE(r.asBool()) << decl;
      EXPECT_EQ(out, expect) << decl;
    }
    // The strided forms, over planar formats.
    th::Value tp = Transform(kPlanarWidening);
    cmsHTRANSFORM refp = Direct(kPlanarWidening);
    const uint32_t strideIn = n * 2 + 6;  // bytes from one plane to the next
    th::Value pin = Block(strideIn * 3, n + 1);
    std::vector<uint8_t> pinput = Bytes(pin), pexpect(n * 2 * 4, 0xCD);
    // lcms2 takes one stride for both sides; the output planes are that far
    // apart as well.
    pexpect.resize(strideIn * 4, 0xCD);
    cmsDoTransformStride(refp, pinput.data(), pexpect.data(), n, strideIn);
    for (const char* decl : {decl::LCMS2TransformZVK::TransformStride, decl::LCMS2TransformZVK::TransformStrideMT}) {
      std::vector<uint8_t> out(pexpect.size(), 0xCD);
      th::Value r = host.Call(tp, decl, {th::Ptr(Ptr(pin)), th::Ptr(out.data()), th::Int(n), th::Int(strideIn)});
      EXPECT_TRUE(r.asBool()) << decl;
      EXPECT_EQ(out, pexpect) << decl;
    }
  }

  // Size 0 touches nothing and is true.
  std::vector<uint8_t> untouched(16, 0x5A);
  for (const char* decl : {decl::LCMS2TransformZVK::Transform_Ptr, decl::LCMS2TransformZVK::TransformMT_Ptr})
    EXPECT_TRUE(host.Call(t, decl, {th::Ptr(untouched.data()), th::Ptr(untouched.data()), th::Int(0)}).asBool());
  for (const char* decl : {decl::LCMS2TransformZVK::TransformStride, decl::LCMS2TransformZVK::TransformStrideMT})
    EXPECT_TRUE(
        host.Call(t, decl, {th::Ptr(untouched.data()), th::Ptr(untouched.data()), th::Int(0), th::Int(4)}).asBool());
  EXPECT_EQ(untouched, std::vector<uint8_t>(16, 0x5A));
}

// The line-stride forms over a planar format, with their own arguments,
// split over 1, 2, 4 and 100 threads and inline.
TEST_F(TransformRun, LineStrideFormsGiveTheDirectPixels) {
  const Formats& f = kPlanarWidening;
  th::Value t = Transform(f);
  cmsHTRANSFORM ref = Direct(f);
  const uint32_t W = 29, H = 41, lineIn = W * 2 + 4, lineOut = W * 2 + 10;
  const uint32_t planeIn = lineIn * H + 8, planeOut = lineOut * H + 2;
  th::Value in = Block(planeIn * 3, 21);
  std::vector<uint8_t> input = Bytes(in), expect(planeOut * 4, 0x11);
  cmsDoTransformLineStride(ref, input.data(), expect.data(), W, H, lineIn, lineOut, planeIn, planeOut);
  th::Args common = {th::Ptr(Ptr(in)), th::Nil(),        th::Int(W),       th::Int(H),
                     th::Int(lineIn),  th::Int(lineOut), th::Int(planeIn), th::Int(planeOut)};
  for (int threads : {-1, 0, 1, 2, 4, 100}) {
    SCOPED_TRACE(threads);
    std::vector<uint8_t> out(expect.size(), 0x11);
    th::Args args = common;
    args[1] = th::Ptr(out.data());
    if (threads >= 0) args.push_back(th::Int(threads));
    th::Value r = host.Call(
        t, threads < 0 ? decl::LCMS2TransformZVK::TransformLineStride : decl::LCMS2TransformZVK::TransformLineStrideMT,
        args);
    EXPECT_TRUE(r.asBool());
    EXPECT_EQ(out, expect);
  }
}

// ---------------------------------------------------------------- geometry checks

TEST_F(TransformRun, BitmapGeometryMustFitItsBlock) {
  th::Value chunky = Transform(kChunky);      // 4 bytes a pixel on both sides
  th::Value planar = Transform(kPlanar);      // 4 planes of 2-byte samples
  th::Value widening = Transform(kWidening);  // 3 bytes in, 4 out
  struct Case {
    const char* name;
    const th::Value* t;
    const char* declaration;
    int64_t w, h, rowBytes;
    int64_t need;  // bytes of the block the call reaches
  } cases[] = {
      {"packed", &chunky, decl::LCMS2TransformZVK::Transform_Bitmap, 4, 3, 0, 48},
      {"padded, the last row unpadded", &chunky, decl::LCMS2TransformZVK::Transform_Bitmap, 4, 3, 20, 56},
      {"packed, MT", &chunky, decl::LCMS2TransformZVK::TransformMT_Bitmap, 4, 3, 0, 48},
      {"padded, MT", &chunky, decl::LCMS2TransformZVK::TransformMT_Bitmap, 4, 3, 20, 56},
      {"planar rows", &planar, decl::LCMS2TransformZVK::Transform_Bitmap, 4, 3, 40, 112},
      {"planar packed, MT", &planar, decl::LCMS2TransformZVK::TransformMT_Bitmap, 4, 3, 0, 96},
      {"planar padded, MT: planes RowBytes x Height apart", &planar, decl::LCMS2TransformZVK::TransformMT_Bitmap, 4, 3,
       10, 118},
      {"in place, the wider output reaches further", &widening, decl::LCMS2TransformZVK::Transform_Bitmap, 4, 3, 0, 48},
      {"in place MT, the wider output", &widening, decl::LCMS2TransformZVK::TransformMT_Bitmap, 4, 3, 12, 40},
  };
  for (const Case& c : cases) {
    for (int64_t size : {c.need - 1, c.need}) {
      SCOPED_TRACE(std::string(c.name) + ", block of " + std::to_string(size));
      th::Value mb = Block(static_cast<size_t>(size), 5);
      const std::vector<uint8_t> before = Bytes(mb);
      th::Value b = Bitmap(c.w, c.h, c.rowBytes, mb);
      th::Args args = {b};
      if (c.declaration == decl::LCMS2TransformZVK::TransformMT_Bitmap) args.push_back(th::Int(2));
      th::Value r = host.Call(*c.t, c.declaration, args);
      if (size < c.need) {
        ExpectRaised(
            r, "OutOfBoundsException",
            std::string(c.declaration == decl::LCMS2TransformZVK::Transform_Bitmap ? "Transform" : "TransformMT") +
                ": the memory block of bitmap holds " + std::to_string(size) +
                " bytes, but its Width, Height and RowBytes need " + std::to_string(c.need) + ".");
        EXPECT_FALSE(r.asBool());
        EXPECT_EQ(Bytes(mb), before);
      } else {
        EXPECT_FALSE(r.raised()) << r.exception()->message;
        EXPECT_TRUE(r.asBool());
      }
    }
  }
}

TEST_F(TransformRun, TwoBitmapFormsCheckBothBlocks) {
  th::Value t = Transform(kWidening);
  // 4 x 3 pixels: 36 bytes in, 48 out when packed.
  struct Case {
    const char* declaration;
    int64_t inRow, outRow, inSize, outSize;
    const char* which;  // the bitmap refused, or nullptr
  } cases[] = {
      {decl::LCMS2TransformZVK::Transform_Bitmaps, 0, 0, 35, 48, "inBitmap"},
      {decl::LCMS2TransformZVK::Transform_Bitmaps, 0, 0, 36, 47, "outBitmap"},
      {decl::LCMS2TransformZVK::Transform_Bitmaps, 0, 0, 36, 48, nullptr},
      {decl::LCMS2TransformZVK::Transform_Bitmaps, 14, 0, 40, 47, "outBitmap"},
      {decl::LCMS2TransformZVK::Transform_Bitmaps, 14, 0, 39, 48, "inBitmap"},
      {decl::LCMS2TransformZVK::TransformMT_Bitmaps, 0, 0, 36, 47, "outBitmap"},
      {decl::LCMS2TransformZVK::TransformMT_Bitmaps, 0, 18, 36, 51, "outBitmap"},
      {decl::LCMS2TransformZVK::TransformMT_Bitmaps, 0, 18, 36, 52, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.declaration) + " " + std::to_string(c.inSize) + "/" + std::to_string(c.outSize));
    th::Value in = Block(static_cast<size_t>(c.inSize), 1), out = Block(static_cast<size_t>(c.outSize), 2);
    const std::vector<uint8_t> before = Bytes(out);
    th::Value bi = Bitmap(4, 3, c.inRow, in), bo = Bitmap(4, 3, c.outRow, out);
    th::Args args = {bi, bo};
    if (c.declaration == decl::LCMS2TransformZVK::TransformMT_Bitmaps) args.push_back(th::Int(2));
    th::Value r = host.Call(t, c.declaration, args);
    if (c.which) {
      ASSERT_TRUE(r.raised());
      EXPECT_EQ(r.exception()->className, "OutOfBoundsException");
      EXPECT_NE(r.exception()->message.find(std::string("memory block of ") + c.which), std::string::npos)
          << r.exception()->message;
      EXPECT_EQ(Bytes(out), before);
    } else {
      EXPECT_TRUE(r.asBool());
    }
  }
}

// Fields no bitmap can have: they would reach before the block or wrap
// into small numbers that pass a naive size test.
TEST_F(TransformRun, ImpossibleGeometryIsRefused) {
  th::Value t = Transform(kChunky);
  th::Value mb = Block(64, 3);
  const std::vector<uint8_t> before = Bytes(mb);
  const int64_t kHuge = int64_t(1) << 40;
  struct Case {
    int64_t w, h, rowBytes;
    const char* problem;
  } cases[] = {
      {-1, 4, 0, "has a negative Width"},
      {-4, 4, 16, "has a negative Width"},
      {4, 4, -16, "has a negative RowBytes"},
      {kHuge, kHuge, 0, "is too large for one transform call"},
      {int64_t(1) << 33, 1, 0, "is too large for one transform call"},  // over 32 bits of pixels
      {4, kHuge, int64_t(1) << 30, "is too large for one transform call"},
  };
  for (const Case& c : cases) {
    for (const char* decl :
         {decl::LCMS2TransformZVK::Transform_Bitmap, decl::LCMS2TransformZVK::TransformMT_Bitmap,
          decl::LCMS2TransformZVK::Transform_Bitmaps, decl::LCMS2TransformZVK::TransformMT_Bitmaps}) {
      SCOPED_TRACE(std::string(decl) + ": " + std::to_string(c.w) + " x " + std::to_string(c.h) + ", " +
                   std::to_string(c.rowBytes));
      th::Value b = Bitmap(c.w, c.h, c.rowBytes, mb);
      th::Args args = {b};
      if (decl == decl::LCMS2TransformZVK::Transform_Bitmaps || decl == decl::LCMS2TransformZVK::TransformMT_Bitmaps)
        args.push_back(b);
      if (decl == decl::LCMS2TransformZVK::TransformMT_Bitmap || decl == decl::LCMS2TransformZVK::TransformMT_Bitmaps)
        args.push_back(th::Int(4));
      th::Value r = host.Call(t, decl, args);
      ASSERT_TRUE(r.raised());
      EXPECT_EQ(r.exception()->className, "OutOfBoundsException");
      EXPECT_NE(r.exception()->message.find(c.problem), std::string::npos) << r.exception()->message;
    }
  }
  // No rows is nothing to do.
  for (int64_t h : {int64_t(0), int64_t(-3)}) {
    th::Value b = Bitmap(4, h, 16, mb);
    EXPECT_TRUE(host.Call(t, decl::LCMS2TransformZVK::Transform_Bitmap, {b}).asBool());
    EXPECT_TRUE(host.Call(t, decl::LCMS2TransformZVK::TransformMT_Bitmap, {b, th::Int(4)}).asBool());
  }
  EXPECT_EQ(Bytes(mb), before);
}

// ---------------------------------------------------------------- background runs

TEST_F(TransformRun, BackgroundRunsYieldAndInlineRunsDoNot) {
  th::Value t = Transform(kChunky);
  th::Value mb = Block(10000 * 4, 8);  // room for the pointer forms' 10000 pixels
  th::Value b = Bitmap(64, 64, 0, mb);
  th::Value p = th::Ptr(Ptr(mb));
  struct Case {
    const char* declaration;
    th::Args args;
    int least, most;  // yields
  } cases[] = {
      {decl::LCMS2TransformZVK::Transform_Bitmap, {b}, 0, 0},
      {decl::LCMS2TransformZVK::TransformMT_Bitmap, {b, th::Int(0)}, 0, 0},
      {decl::LCMS2TransformZVK::TransformMT_Bitmap, {b, th::Int(-5)}, 0, 0},
      {decl::LCMS2TransformZVK::TransformMT_Bitmap, {b}, 2, 1 << 30},  // ThreadCount defaults to 1: one background job
      {decl::LCMS2TransformZVK::TransformMT_Bitmap, {b, th::Int(4)}, 1, 1 << 30},
      {decl::LCMS2TransformZVK::TransformMT_Bitmaps, {b, b, th::Int(3)}, 1, 1 << 30},
      {decl::LCMS2TransformZVK::TransformMT_Ptr, {p, p, th::Int(9999)}, 0, 0},
      {decl::LCMS2TransformZVK::TransformMT_Ptr, {p, p, th::Int(10000)}, 2, 1 << 30},
      {decl::LCMS2TransformZVK::TransformStrideMT, {p, p, th::Int(9999), th::Int(0)}, 0, 0},
      {decl::LCMS2TransformZVK::TransformStrideMT, {p, p, th::Int(10000), th::Int(0)}, 2, 1 << 30},
      {decl::LCMS2TransformZVK::TransformLineStrideMT,
       {p, p, th::Int(64), th::Int(64), th::Int(256), th::Int(256), th::Int(0), th::Int(0), th::Int(0)},
       0,
       0},
      {decl::LCMS2TransformZVK::TransformLineStrideMT,
       {p, p, th::Int(64), th::Int(64), th::Int(256), th::Int(256), th::Int(0), th::Int(0)},
       2,
       1 << 30},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.declaration) + " with " + std::to_string(c.args.size()) + " arguments");
    host.ResetCounters();
    EXPECT_TRUE(host.Call(t, c.declaration, c.args).asBool());
    EXPECT_GE(host.Calls("REALYieldToRB"), c.least);
    EXPECT_LE(host.Calls("REALYieldToRB"), c.most);
  }
}

TEST_F(TransformRun, InlineLineRunNamesTheCallingThread) {
  char saved[64] = {};
  pthread_getname_np(pthread_self(), saved, sizeof saved);
  th::Value t = Transform(kChunky);
  th::Value mb = Block(16, 1);
  EXPECT_TRUE(host.Call(t, decl::LCMS2TransformZVK::TransformMT_Bitmap, {Bitmap(2, 2, 0, mb), th::Int(0)}).asBool());
  char name[64] = {};
  pthread_getname_np(pthread_self(), name, sizeof name);
  EXPECT_STREQ(name, "LCMS transform");
  pthread_setname_np(pthread_self(), saved);
}

// Xojo code runs at every yield of a background run.  Here it replaces the
// written bitmap's block and drops its own reference to the old one, which
// the workers are still writing: the run must keep it alive until they
// finish.  In the one-bitmap form that block is also the one being read.
TEST_F(TransformRun, BackgroundRunKeepsTheBlocksItWrites) {
  th::Value t = Transform(kChunky);
  const int64_t W = 256, H = 256;
  for (bool twoBitmaps : {false, true}) {
    for (int threads : {1, 4}) {
      SCOPED_TRACE(testing::Message() << (twoBitmaps ? decl::LCMS2TransformZVK::TransformMT_Bitmaps
                                                     : decl::LCMS2TransformZVK::TransformMT_Bitmap)
                                      << " at " << threads);
      th::Value in = Block(W * H * 4, 1), out = Block(W * H * 4, 2);
      th::Value bi = Bitmap(W, H, 0, in), bo = Bitmap(W, H, 0, out);
      void* oldBlock = out.obj();
      bool replaced = false, aliveDuringRun = false;
      {
        th::ScopedYieldHook hook([&] {
          if (replaced) return;
          replaced = true;
          host.Set(bo, "Data", host.NewMemoryBlock(16));
          out = th::Nil();
          aliveDuringRun = host.IsLive(oldBlock);
        });
        th::Value r = twoBitmaps
                          ? host.Call(t, decl::LCMS2TransformZVK::TransformMT_Bitmaps, {bi, bo, th::Int(threads)})
                          : host.Call(t, decl::LCMS2TransformZVK::TransformMT_Bitmap, {bo, th::Int(threads)});
        EXPECT_TRUE(r.asBool());
      }
      EXPECT_TRUE(replaced);
      EXPECT_TRUE(aliveDuringRun);
      EXPECT_FALSE(host.IsLive(oldBlock));  // released once the run was over
    }
  }
}

// Two bitmaps over blocks made from Ptrs into one buffer, the output rows
// partly over the input rows.  Wherever they lie, a threaded run must give
// what one pass from the top gives (here lcms2's own line run over a copy).
TEST_F(TransformRun, OverlappingBlocksAreRunAsOnePassFromTheTop) {
  th::Value t = Transform(kChunky);
  cmsHTRANSFORM direct = Direct(kChunky);
  const int64_t w = 16, h = 64, rowBytes = 4 * w, span = h * rowBytes;
  struct Case {
    const char* name;
    int64_t inAt, outAt;  // byte offsets into the buffer
  } cases[] = {
      {"output one row below the input", 0, rowBytes},
      {"output one row above the input", rowBytes, 0},
      {"output half a row below", 0, rowBytes / 2},
      {"output overlaps the input's second half", 0, span / 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const size_t size = static_cast<size_t>(std::max(c.inAt, c.outAt) + span);
    const std::vector<uint8_t> fresh = Bytes(Block(size, 11));
    std::vector<uint8_t> expected = fresh;
    cmsDoTransformLineStride(direct, expected.data() + c.inAt, expected.data() + c.outAt, w, h, rowBytes, rowBytes, 0,
                             0);
    th::Value buffer = Block(size, 11);
    th::Value bi = Bitmap(w, h, rowBytes, host.NewMemoryBlockOver(buffer, c.inAt, span));
    th::Value bo = Bitmap(w, h, rowBytes, host.NewMemoryBlockOver(buffer, c.outAt, span));
    for (int round = 0; round < 5; round++) {
      std::memcpy(Ptr(buffer), fresh.data(), size);
      ASSERT_TRUE(host.Call(t, decl::LCMS2TransformZVK::TransformMT_Bitmaps, {bi, bo, th::Int(8)}).asBool());
      ASSERT_EQ(Bytes(buffer), expected) << "round " << round;
    }
  }
}

// lcms2 errors raised on the workers reach the Xojo handler on the host
// thread once the run is over.  A named-colour transform reports every
// index beyond its list while it runs.
struct Report {
  uint32_t code;
  std::string text;
  std::thread::id thread;
};
std::vector<Report> gReports;

void RecordError(REALobject self, REALobject context, uint32_t code, REALstring text) {
  gReports.push_back({code, th::Host::Get().StringUTF8(text), std::this_thread::get_id()});
}

TEST_F(TransformRun, WorkerErrorsAreDeliveredOnTheHostThread) {
  cmsHPROFILE named = cmsCreateProfilePlaceholder(nullptr);
  cmsSetProfileVersion(named, 4.3);
  cmsSetDeviceClass(named, cmsSigNamedColorClass);
  cmsSetColorSpace(named, cmsSigRgbData);
  cmsSetPCS(named, cmsSigLabData);
  cmsNAMEDCOLORLIST* list = cmsAllocNamedColorList(nullptr, 2, 3, "", "");
  cmsUInt16Number pcs[3] = {0x8000, 0x8000, 0x8000}, colorant[cmsMAXCHANNELS] = {};
  cmsAppendNamedColor(list, "one", pcs, colorant);
  cmsAppendNamedColor(list, "two", pcs, colorant);
  cmsWriteTag(named, cmsSigNamedColor2Tag, list);
  cmsFreeNamedColorList(list);
  th::Value profile = Opened(named);
  cmsCloseProfile(named);

  if (!host.FindClass("TransformRunHandler"))
    host.DefineClass({"TransformRunHandler",
                      {"LCMS2ErrorHandlerZVK"},
                      {{decl::LCMS2ErrorHandlerZVK::Error, reinterpret_cast<void*>(&RecordError)}}});
  th::Value handler = host.New("TransformRunHandler");
  host.CallModule(decl::LCMS2ZVK::SetLogErrorHandler, {handler});

  th::Value t =
      host.CallShared("LCMS2TransformZVK", decl::LCMS2TransformZVK::CreateTransform,
                      {profile, th::Int(TYPE_NAMED_COLOR_INDEX), SRGB(), th::Int(TYPE_RGB_16), th::Int(0), th::Int(0)});
  ASSERT_FALSE(t.isNil());
  gReports.clear();
  std::vector<uint16_t> in(8, 7);  // index 7 of a list of 2
  std::vector<uint16_t> out(8 * 3);
  th::Value r = host.Call(t, decl::LCMS2TransformZVK::TransformLineStrideMT,
                          {th::Ptr(in.data()), th::Ptr(out.data()), th::Int(2), th::Int(4), th::Int(4), th::Int(12),
                           th::Int(0), th::Int(0), th::Int(2)});
  EXPECT_TRUE(r.asBool());
  const std::vector<Report> seen = gReports;
  host.CallModule(decl::LCMS2ZVK::SetLogErrorHandler, {th::Nil()});

  ASSERT_FALSE(seen.empty());
  for (const Report& report : seen) {
    EXPECT_EQ(report.code, static_cast<uint32_t>(cmsERROR_RANGE));
    EXPECT_EQ(report.text, "Color 7 out of range");
    EXPECT_EQ(report.thread, std::this_thread::get_id());
  }
}

// ---------------------------------------------------------------- single colours

TEST_F(TransformRun, TransformRGBPacksAndReadsEachSampleKind) {
  const uint32_t kNull = cmsFLAGS_NULLTRANSFORM;
  struct Case {
    uint32_t in, out, flags;
    uint32_t colour, expect;
  } cases[] = {
      {TYPE_RGB_8, TYPE_RGB_8, kNull, 0x7F102030, 0x00102030},  // the top byte is not a channel
      {TYPE_RGB_16, TYPE_RGB_8, kNull, 0x00FF8001, 0x00FF8001},
      {TYPE_RGB_8, TYPE_RGB_16, kNull, 0x00FF8001, 0x00FF8001},
      {TYPE_RGB_8, TYPE_BGR_8, kNull, 0x00102030, 0x00302010},
      {TYPE_RGB_FLT, TYPE_RGB_FLT, kNull, 0x00FF8000, 0x00FF8000},
      {TYPE_RGB_DBL, TYPE_RGB_DBL, kNull, 0x00FF8000, 0x00FF8000},
      {TYPE_RGB_8, TYPE_RGB_HALF_FLT, kNull, 0x00FF8000, 0},  // not a kind a colour is read from
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.in) + " -> " + std::to_string(c.out));
    th::Value t = host.CallShared("LCMS2TransformZVK", decl::LCMS2TransformZVK::CreateTransform,
                                  {SRGB(), th::Int(c.in), SRGB(), th::Int(c.out), th::Int(0), th::Int(c.flags)});
    ASSERT_FALSE(t.isNil());
    EXPECT_EQ(host.Call(t, decl::LCMS2TransformZVK::TransformRGB, {th::Color(c.colour)}).asColor(), c.expect);
  }
}

// Float samples outside 0..1 are clamped into their own channel: Lab values
// of red are all above 1 and blue's b is negative.
TEST_F(TransformRun, TransformRGBClampsFloatSamples) {
  for (uint32_t format : {TYPE_Lab_FLT, TYPE_Lab_DBL}) {
    cmsHPROFILE direct = cmsCreateLab4Profile(nullptr);
    th::Value lab = Opened(direct);
    cmsCloseProfile(direct);
    th::Value t = host.CallShared("LCMS2TransformZVK", decl::LCMS2TransformZVK::CreateTransform,
                                  {SRGB(), th::Int(TYPE_RGB_8), lab, th::Int(format), th::Int(1), th::Int(0)});
    ASSERT_FALSE(t.isNil());
    EXPECT_EQ(host.Call(t, decl::LCMS2TransformZVK::TransformRGB, {th::Color(0xFF0000)}).asColor(), 0xFFFFFFu);
    EXPECT_EQ(host.Call(t, decl::LCMS2TransformZVK::TransformRGB, {th::Color(0x0000FF)}).asColor(), 0xFFFF00u);
  }
}

// Samples the colour does not set start at zero: a CMYK input gets K = 0.
TEST_F(TransformRun, TransformRGBLeavesFurtherSamplesZero) {
  th::Value t = host.CallShared("LCMS2TransformZVK", decl::LCMS2TransformZVK::CreateTransform,
                                {Printer(), th::Int(TYPE_CMYK_8), SRGB(), th::Int(TYPE_RGB_8), th::Int(0), th::Int(0)});
  ASSERT_FALSE(t.isNil());
  cmsHPROFILE srgb = cmsCreate_sRGBProfile();
  cmsHPROFILE printer = cmsOpenProfileFromFile(PrinterPath().c_str(), "r");
  cmsHTRANSFORM ref = cmsCreateTransform(printer, TYPE_CMYK_8, srgb, TYPE_RGB_8, 0, 0);
  cmsCloseProfile(srgb);
  cmsCloseProfile(printer);
  direct_.push_back(ref);
  for (uint32_t colour : {0x000000u, 0x204060u, 0xFFFFFFu}) {
    uint8_t in[4] = {uint8_t(colour >> 16), uint8_t(colour >> 8), uint8_t(colour), 0}, out[3];
    cmsDoTransform(ref, in, out, 1);
    EXPECT_EQ(host.Call(t, decl::LCMS2TransformZVK::TransformRGB, {th::Color(colour)}).asColor(),
              (uint32_t(out[0]) << 16) | (uint32_t(out[1]) << 8) | out[2]);
  }
}

// ---------------------------------------------------------------- device links and formats

TEST_F(TransformRun, DeviceLinkKeepsTheTransformsContext) {
  th::Value context = host.New("LCMS2ContextZVK");
  th::Value t =
      host.CallShared("LCMS2TransformZVK", decl::LCMS2TransformZVK::CreateTransformTHR,
                      {context, SRGB(), th::Int(TYPE_RGB_8), SRGB(), th::Int(TYPE_RGB_8), th::Int(0), th::Int(0)});
  ASSERT_FALSE(t.isNil());
  th::Value link = host.Call(t, decl::LCMS2TransformZVK::ToDeviceLink, {th::Dbl(4.3), th::Int(0)});
  ASSERT_FALSE(link.isNil());
  EXPECT_EQ(host.Get(link, "Context").obj(), context.obj());
  EXPECT_TRUE(host.Get(link, "File").isNil());

  // The link outlives the transform and the caller's context reference.
  // (Running it is lcms2's business; its interpolation of this link
  // overflows a signed product, which the sanitizer build stops at.)
  void* contextHandle = context.obj();
  t = th::Nil();
  context = th::Nil();
  EXPECT_TRUE(host.IsLive(contextHandle));
  EXPECT_NE(host.Get(link, "Handle").asInt(), 0);
  link = th::Nil();
  EXPECT_FALSE(host.IsLive(contextHandle));

  // Without a context the link has none.
  th::Value plain = Transform(kChunky);
  th::Value plainLink = host.Call(plain, decl::LCMS2TransformZVK::ToDeviceLink, {th::Dbl(4.3), th::Int(0)});
  ASSERT_FALSE(plainLink.isNil());
  EXPECT_TRUE(host.Get(plainLink, "Context").isNil());
}

TEST_F(TransformRun, ChangeBuffersFormat) {
  // Formats can be set only on a transform made without them.
  th::Value fixed = Transform(kChunky);
  EXPECT_FALSE(
      host.Call(fixed, decl::LCMS2TransformZVK::ChangeBuffersFormat, {th::Int(TYPE_RGB_8), th::Int(TYPE_CMYK_8)})
          .asBool());

  th::Value t = host.CallShared("LCMS2TransformZVK", decl::LCMS2TransformZVK::CreateTransform,
                                {SRGB(), th::Int(0), Printer(), th::Int(0), th::Int(0), th::Int(0)});
  ASSERT_FALSE(t.isNil());
  EXPECT_TRUE(
      host.Call(t, decl::LCMS2TransformZVK::ChangeBuffersFormat, {th::Int(TYPE_RGB_8), th::Int(TYPE_CMYK_8)}).asBool());
  // lcms2 optimises a transform for the formats it is made with, so the
  // reference is made the same way.
  Formats none{"none", 0, 0, 0, 0, 0, 0, false};
  cmsHTRANSFORM ref = Direct(none);
  ASSERT_TRUE(cmsChangeBuffersFormat(ref, TYPE_RGB_8, TYPE_CMYK_8));
  uint8_t in[30], out[40] = {}, expect[40] = {};
  Noise(in, sizeof in, 3);
  cmsDoTransform(ref, in, expect, 10);
  EXPECT_TRUE(host.Call(t, decl::LCMS2TransformZVK::Transform_Ptr, {th::Ptr(in), th::Ptr(out), th::Int(10)}).asBool());
  EXPECT_EQ(std::memcmp(out, expect, sizeof out), 0);
}

}  // namespace

namespace {

// In place with a wider output, each line's output reaches into the next
// lines' input.  Splitting such a bitmap over workers would let parts read
// input another part has already overwritten (and race with it); the
// threaded form must give exactly what one pass from the top gives.
TEST_F(TransformRun, InPlaceWideningIsNotSplit) {
  th::Value widening = Transform(kWidening);
  const int64_t w = 8, h = 64, rowBytes = 3 * w;  // rows laid out for the input
  const size_t size = static_cast<size_t>((h - 1) * rowBytes + 4 * w);
  th::Value single = Block(size, 9);
  th::Value threaded = Block(size, 9);
  ASSERT_EQ(Bytes(single), Bytes(threaded));
  th::Value a = Bitmap(w, h, rowBytes, single);
  th::Value b = Bitmap(w, h, rowBytes, threaded);
  ASSERT_TRUE(host.Call(widening, decl::LCMS2TransformZVK::Transform_Bitmap, {a}).asBool());
  const std::vector<uint8_t> fresh = Bytes(Block(size, 9));
  for (int round = 0; round < 5; round++) {
    std::memcpy(Ptr(threaded), fresh.data(), size);
    ASSERT_TRUE(host.Call(widening, decl::LCMS2TransformZVK::TransformMT_Bitmap, {b, th::Int(8)}).asBool());
    ASSERT_EQ(Bytes(threaded), Bytes(single)) << "round " << round;
    // The same bitmap given as both input and output is the same case.
    std::memcpy(Ptr(threaded), fresh.data(), size);
    ASSERT_TRUE(host.Call(widening, decl::LCMS2TransformZVK::TransformMT_Bitmaps, {b, b, th::Int(8)}).asBool());
    ASSERT_EQ(Bytes(threaded), Bytes(single)) << "round " << round << ", two-bitmap form";
  }
}

}  // namespace
