#include "convert.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "host_pictures.h"
#include "png_io.h"

namespace zvktool {

namespace {

// lcms2 pixel formats and flags the tool passes to the plug-in.
constexpr int64_t kTypeRGB8 = (4 << 16) | (3 << 3) | 1;  // PT_RGB, 3 channels, 1 byte
constexpr int64_t kIntentRelativeColorimetric = 1;
constexpr int64_t kFlagsSoftProofing = 0x4000;

const char kOpenMemory[] = "OpenProfileFromMemory(data as Memoryblock) as LCMS2ProfileZVK";
const char kCreateSRGB[] = "CreateSRGBProfile(context as LCMS2ContextZVK = nil) as LCMS2ProfileZVK";
const char kCreateTransform[] =
    "CreateTransform(InputProfile as LCMS2ProfileZVK, InputFormat as UInt32, OutputProfile as LCMS2ProfileZVK, "
    "OutputFormat as UInt32, Intent as UInt32, Flags as UInt32 = 0) as LCMS2TransformZVK";
const char kCreateProofing[] =
    "CreateProofingTransform(InputProfile as LCMS2ProfileZVK, InputFormat as UInt32, OutputProfile as "
    "LCMS2ProfileZVK, OutputFormat as UInt32, Proofing as LCMS2ProfileZVK, Intent as UInt32, ProofingIntent as "
    "UInt32, Flags as UInt32 = 0) as LCMS2TransformZVK";
const char kFromPicture[] = "CreateBitmapFromPicture(p as picture, bits as integer = 8) as LCMS2BitmapZVK";
const char kTransform[] = "Transform(bitmap as LCMS2BitmapZVK) as boolean";
const char kTransformMT[] = "TransformMT(bitmap as LCMS2BitmapZVK, ThreadCount as Integer = 1) as boolean";
const char kPicture[] = "Picture(HasAlpha as Boolean = false) as picture";
const char kCopyTo[] = "CopyToPicture(pic as picture, x as integer = 0, y as integer = 0) as boolean";

// Pictures the plug-in makes itself are at most this wide and high; larger
// images are copied into a picture the host makes.
constexpr int64_t kMaxNewPicture = 32767;

// What went wrong in a call, for the one-line message.
std::string Why(const th::Value& v) {
  if (v.failed()) return v.error();
  if (const th::Exception* e = v.exception())
    return e->className + (e->message.empty() ? std::string() : ": " + e->message);
  return "";
}

bool Failed(const th::Value& v, const std::string& what, std::string* error) {
  std::string why = Why(v);
  *error = what + (why.empty() ? std::string() : " (" + why + ")");
  return false;
}

// A profile from a file, opened by the plug-in from the file's bytes.
bool OpenProfile(th::Host& host, const std::string& path, th::Value* profile, std::string* error) {
  std::vector<uint8_t> bytes;
  if (!ReadFileBytes(path, kMaxProfileBytes, &bytes, error)) return false;
  if (bytes.empty()) {
    *error = path + " is not an ICC profile (it is empty)";
    return false;
  }
  th::Value block = host.NewMemoryBlock(static_cast<int64_t>(bytes.size()));
  if (block.isNil()) return Failed(block, "out of memory for " + path, error);
  std::memcpy(host.MemoryBlockData(block), bytes.data(), bytes.size());
  std::vector<uint8_t>().swap(bytes);
  *profile = host.CallShared("LCMS2ProfileZVK", kOpenMemory, {block});
  if (profile->isNil() || profile->raised()) return Failed(*profile, path + " is not an ICC profile", error);
  return true;
}

th::Value SRGB(th::Host& host) { return host.CallShared("LCMS2ProfileZVK", kCreateSRGB, {th::Nil()}); }

th::Value RGBTransform(th::Host& host, const th::Value& in, const th::Value& out, int64_t intent) {
  return host.CallShared("LCMS2TransformZVK", kCreateTransform,
                         {in, th::Int(kTypeRGB8), out, th::Int(kTypeRGB8), th::Int(intent), th::Int(0)});
}

// Why no transform could be made: each profile is tried on its own against
// sRGB, so that the message names the one that does not fit.
std::string Diagnose(th::Host& host, const ConvertOptions& o, const th::Value& from, const th::Value& to,
                     const th::Value& proof) {
  th::Value srgb = SRGB(host);
  if (!o.from.empty() && RGBTransform(host, from, srgb, 0).isNil())
    return "--from " + o.from + " does not describe RGB pixels, and a PNG image holds RGB";
  if (!o.to.empty() && RGBTransform(host, srgb, to, 0).isNil())
    return "--to " + o.to +
           " does not describe RGB pixels, and a PNG image holds RGB (use --proof to preview "
           "a printer profile)";
  if (!o.proof.empty()) {
    th::Value t = host.CallShared("LCMS2TransformZVK", kCreateProofing,
                                  {srgb, th::Int(kTypeRGB8), srgb, th::Int(kTypeRGB8), proof, th::Int(0),
                                   th::Int(kIntentRelativeColorimetric), th::Int(kFlagsSoftProofing)});
    if (t.isNil()) return "cannot soft-proof through --proof " + o.proof;
  }
  return "these profiles give no transform with intent " + std::to_string(o.intent);
}

}  // namespace

bool Convert(th::Host& host, const ConvertOptions& o, std::string* error) {
  // Before any transform is made: lcms2 picks a transform's kernels when
  // it makes the transform.
  if (o.fastFloat) {
    th::Value r = host.CallModule("EnableFastFloatExtensions");
    if (r.failed() || r.raised()) return Failed(r, "cannot switch fast-float on", error);
  }
  th::Value from, to, proof;
  if (!o.from.empty() && !OpenProfile(host, o.from, &from, error)) return false;
  if (!o.to.empty() && !OpenProfile(host, o.to, &to, error)) return false;
  if (!o.proof.empty() && !OpenProfile(host, o.proof, &proof, error)) return false;
  if (o.from.empty()) from = SRGB(host);
  if (o.to.empty()) to = SRGB(host);
  if (from.isNil() || to.isNil()) return Failed(from.isNil() ? from : to, "the plug-in made no sRGB profile", error);

  th::Value transform =
      o.proof.empty() ? RGBTransform(host, from, to, o.intent)
                      : host.CallShared("LCMS2TransformZVK", kCreateProofing,
                                        {from, th::Int(kTypeRGB8), to, th::Int(kTypeRGB8), proof, th::Int(o.intent),
                                         th::Int(kIntentRelativeColorimetric), th::Int(kFlagsSoftProofing)});
  if (transform.failed() || transform.raised()) return Failed(transform, "no transform", error);
  if (transform.isNil()) {
    *error = Diagnose(host, o, from, to, proof);
    return false;
  }

  // The image only once the profiles are known to work.  Copies alive at
  // each step: the picture and its alpha; the bitmap and the alpha; the
  // bitmap, the alpha and the picture made from it; that picture and the
  // alpha while the file is written row by row.
  Image image;
  if (!ReadPng(o.input, o.maxPixels, &image, error)) return false;
  th::Value bitmap = host.CallModule(kFromPicture, {image.picture, th::Int(8)});
  if (bitmap.isNil() || bitmap.raised()) return Failed(bitmap, "cannot read the pixels of " + o.input, error);
  image.picture = th::Value();

  th::Value done = o.threads > 0 ? host.Call(transform, kTransformMT, {bitmap, th::Int(o.threads)})
                                 : host.Call(transform, kTransform, {bitmap});
  if (done.raised() || done.failed() || !done.asBool()) return Failed(done, "the transform did not run", error);

  th::Value result;
  if (image.width <= kMaxNewPicture && image.height <= kMaxNewPicture) {
    result = host.Call(bitmap, kPicture, {th::Bool(false)});
    if (result.isNil() || result.raised()) return Failed(result, "the plug-in made no picture", error);
  } else {
    th::PictureSpec spec;
    spec.width = image.width;
    spec.height = image.height;
    spec.backing = th::PictureBacking::GD;
    result = th::NewPicture(spec);
    th::Value copied = host.Call(bitmap, kCopyTo, {result, th::Int(0), th::Int(0)});
    if (copied.raised() || copied.failed() || !copied.asBool())
      return Failed(copied, "cannot copy the pixels back into a picture", error);
  }
  bitmap = th::Value();
  return WritePng(o.output, result.obj(), image.alpha, error);
}

bool WriteTestChart(const std::string& path, std::string* error) {
  const int w = 384, h = 256;
  th::PictureSpec spec;
  spec.width = w;
  spec.height = h;
  spec.backing = th::PictureBacking::GD;
  th::Value chart = th::NewPicture(spec);
  if (chart.isNil()) {
    *error = "the host could not make the test chart";
    return false;
  }
  auto rgb = [](double r, double g, double b) {
    auto c = [](double v) { return static_cast<uint32_t>(std::lround(std::clamp(v, 0.0, 1.0) * 255.0)); };
    return 0xFF000000u | c(r) << 16 | c(g) << 8 | c(b);
  };
  // Hue across, from full saturation at the top to white and then black;
  // below it a grey ramp and a row of named patches.
  static const uint32_t kPatches[] = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFF00FFFF, 0xFFFF00FF, 0xFFFFFF00,
                                      0xFFC68C73, 0xFF8D5524, 0xFF5A7A3A, 0xFF3D5A99, 0xFFFFFFFF, 0xFF000000};
  th::FillPicture(chart.obj(), [&](int64_t x, int64_t y) -> uint32_t {
    if (y < 160) {
      double hue = 6.0 * x / w, f = hue - std::floor(hue);
      double r, g, b;
      switch (static_cast<int>(hue) % 6) {
        case 0:
          r = 1, g = f, b = 0;
          break;
        case 1:
          r = 1 - f, g = 1, b = 0;
          break;
        case 2:
          r = 0, g = 1, b = f;
          break;
        case 3:
          r = 0, g = 1 - f, b = 1;
          break;
        case 4:
          r = f, g = 0, b = 1;
          break;
        default:
          r = 1, g = 0, b = 1 - f;
          break;
      }
      if (y < 80) {  // towards white
        double t = y / 80.0;
        return rgb(r + (1 - r) * t * 0.9, g + (1 - g) * t * 0.9, b + (1 - b) * t * 0.9);
      }
      double t = 1.0 - (y - 80) / 80.0;  // towards black
      return rgb(r * t, g * t, b * t);
    }
    if (y < 208) {
      double v = std::floor(x / (w / 24.0)) / 23.0;
      return rgb(v, v, v);
    }
    return kPatches[static_cast<size_t>(x * 12 / w)];
  });
  return WritePng(path, chart.obj(), {}, error);
}

}  // namespace zvktool
