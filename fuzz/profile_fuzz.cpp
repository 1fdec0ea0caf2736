// Fuzz target: an ICC profile from anywhere, handled through the plug-in's
// registered members the way a Xojo program would handle a user's file.
#include <lcms2.h>

#include <cstdint>
#include <cstring>

#include "fuzz_host.h"

namespace {

using th::Value;

struct Layout {
  uint32_t format;
  uint32_t colorSpace;
  int bytesPerPixel;
};

// One layout per colour space a transform from or to the profile is tried
// with; lcms2 refuses the ones that do not match the profile.  Kept short:
// building a transform is most of the time an input takes.
const Layout kLayouts[] = {
    {TYPE_RGB_8, cmsSigRgbData, 3},
    {TYPE_CMYK_16, cmsSigCmykData, 8},
    {TYPE_GRAY_8, cmsSigGrayData, 1},
    {TYPE_Lab_DBL, cmsSigLabData, 24},
};

Value NewBitmap(th::Host& host, const Layout& l, int w, int h) {
  Value bitmap = host.CallModule("NewBitmap(width as integer,height as integer, colorspace as integer, RowBytes as "
                                 "integer) as LCMS2BitmapZVK",
                                 {th::Int(w), th::Int(h), th::Int(l.colorSpace), th::Int(w * l.bytesPerPixel)});
  Value data = host.Get(bitmap, "Data");
  if (uint8_t* p = static_cast<uint8_t*>(host.MemoryBlockData(data))) {
    for (int i = 0; i < w * h * l.bytesPerPixel; i++) p[i] = static_cast<uint8_t>(i * 29);
  }
  return bitmap;
}

void RunTransform(th::Host& host, const Value& t, const Layout& in, const Layout& out) {
  if (t.isNil()) return;
  fuzzhost::ReadEveryProperty(t, "LCMS2TransformZVK");
  const int w = 7, h = 5;
  Value a = NewBitmap(host, in, w, h), b = NewBitmap(host, out, w, h);
  host.Call(t, "Transform(inBitmap as LCMS2BitmapZVK, outBitmap as LCMS2BitmapZVK) as boolean", {a, b});
  host.Call(t, "TransformMT(inBitmap as LCMS2BitmapZVK, outBitmap as LCMS2BitmapZVK, ThreadCount as Integer = 1) as "
               "boolean",
            {a, b, th::Int(2)});
  host.Call(t, "TransformRGB(c as color) as color", {th::Color(0x336699)});
  host.Call(t, "ToDeviceLink(Version as double, Flags as UInt32) as LCMS2ProfileZVK", {th::Dbl(4.3), th::Int(0)});
}

void Exercise(th::Host& host, const Value& profile) {
  fuzzhost::ReadEveryProperty(profile, "LCMS2ProfileZVK");
  Value srgb = host.CallShared("LCMS2ProfileZVK", "CreateSRGBProfile", {th::Nil()});
  const Layout rgb = kLayouts[0];
  for (const Layout& l : kLayouts) {
    Value forward = host.CallShared("LCMS2TransformZVK", "CreateTransform",
                                    {profile, th::Int(l.format), srgb, th::Int(rgb.format),
                                     th::Int(INTENT_PERCEPTUAL), th::Int(0)});
    RunTransform(host, forward, l, rgb);
    Value backward = host.CallShared("LCMS2TransformZVK", "CreateTransform",
                                     {srgb, th::Int(rgb.format), profile, th::Int(l.format),
                                      th::Int(INTENT_RELATIVE_COLORIMETRIC),
                                      th::Int(cmsFLAGS_LOWRESPRECALC)});
    RunTransform(host, backward, rgb, l);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  th::Host& host = fuzzhost::Host();
  fuzzhost::Ledger ledger;
  Value profile = host.CallShared("LCMS2ProfileZVK", "OpenProfileFromMemory(data as Memoryblock) as LCMS2ProfileZVK",
                                  {fuzzhost::Block(data, size)});
  if (profile.isNil()) return 0;
  Exercise(host, profile);
  // Saved and opened again, as an app that embeds the profile would.
  Value saved = host.Call(profile, "SaveProfileToString as string");
  if (!saved.isNil()) {
    Value again = host.CallShared("LCMS2ProfileZVK", "OpenProfileFromString(data as string) as LCMS2ProfileZVK",
                                  {saved});
    if (!again.isNil()) fuzzhost::ReadEveryProperty(again, "LCMS2ProfileZVK");
  }
  return 0;
}
