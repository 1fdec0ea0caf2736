/*
 * Converts a PNG picture between colour profiles by calling plug-in members through a host object,
 * and can also draw a test chart. Convert settles the profiles first, then reads the picture's
 * header to choose the pixel format, makes the transform and only then opens the output. One
 * memory block carries the pixels: the reader fills it, the transform works on it where it lies
 * and the writer empties it, band after band from the top. Helpers report trouble by returning
 * false with a message in *error, and Diagnose makes trial transforms when the real one comes back
 * nil.
 */
#include "convert.h"

#include <sched.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <thread>
#include <vector>

#include "png_io.h"
#include "zvk_declarations.h"

namespace zvktool {

namespace {

// lcms2 pixel formats and flags the tool passes to the plug-in.
constexpr int64_t kTypeRGB8 = (4 << 16) | (3 << 3) | 1;  // PT_RGB, 3 channels, 1 byte
// Source and destination are the same memory in Convert, so an extra channel that lcms2 skips
// keeps the alpha the reader put there.
constexpr int64_t kTypeRGBA8 = kTypeRGB8 | (1 << 7);     // and one extra channel, left as it is
constexpr int64_t kIntentRelativeColorimetric = 1;
constexpr int64_t kFlagsSoftProofing = 0x4000;

constexpr auto& kOpenMemory = decl::LCMS2ProfileZVK::OpenProfileFromMemory;
constexpr auto& kCreateSRGB = decl::LCMS2ProfileZVK::CreateSRGBProfile;
constexpr auto& kCreateTransform = decl::LCMS2TransformZVK::CreateTransform;
constexpr auto& kCreateProofing = decl::LCMS2TransformZVK::CreateProofingTransform;
constexpr auto& kLineStride = decl::LCMS2TransformZVK::TransformLineStride;
constexpr auto& kLineStrideMT = decl::LCMS2TransformZVK::TransformLineStrideMT;

// The rows of a band: about this many pixels, and at least one row.  Big
// enough that splitting a band over the threads costs little next to its
// work, small enough to stay in the caches' reach.
constexpr uint64_t kBandPixels = 1 << 20;

// What went wrong in a call, for the one-line message.
std::string Why(const th::Value& v) {
  if (v.failed()) return v.error();
  if (const th::Exception* e = v.exception())
    return e->className + (e->message.empty() ? std::string() : ": " + e->message);
  // A plain nil or false result carries no text; Failed then leaves out the parentheses.
  return "";
}

// Returns false in every case, so a caller can set the message and leave in one return statement.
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
  // Swapping with an empty vector gives the memory back, which clear() would not, so the copy is
  // gone before the plug-in opens the profile.
  std::vector<uint8_t>().swap(bytes);
  *profile = host.CallShared("LCMS2ProfileZVK", kOpenMemory, {block});
  if (profile->isNil() || profile->raised()) return Failed(*profile, path + " is not an ICC profile", error);
  return true;
}

th::Value SRGB(th::Host& host) { return host.CallShared("LCMS2ProfileZVK", kCreateSRGB, {th::Nil()}); }

// One format serves both sides, which keeps pixel sizes equal for work in place. The result is
// handed back unchecked: Convert treats a failed or raised call differently from a nil one.
th::Value RGBTransform(th::Host& host, const th::Value& in, const th::Value& out, int64_t intent,
                       int64_t format = kTypeRGB8) {
  return host.CallShared("LCMS2TransformZVK", kCreateTransform,
                         {in, th::Int(format), out, th::Int(format), th::Int(intent), th::Int(0)});
}

// Why no transform could be made: each profile is tried on its own against
// sRGB, so that the message names the one that does not fit.
std::string Diagnose(th::Host& host, const ConvertOptions& o, const th::Value& from, const th::Value& to,
                     const th::Value& proof) {
  // With sRGB as the partner and fixed intents, a nil result points at the profile under trial and
  // not at the user's intent or the other profiles.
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
  // Each given profile worked alone, so what remains is their combination or the intent.
  return "these profiles give no transform with intent " + std::to_string(o.intent);
}

}  // namespace

int DefaultThreads() {
  cpu_set_t set;
  // The affinity mask counts the CPUs this process may run on: pinned to 4 of 64 cores, it gets 4
  // threads.
  int cores = sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set) : 0;
  if (cores <= 0) cores = static_cast<int>(std::thread::hardware_concurrency());
  // hardware_concurrency() may return 0 when it cannot tell, which becomes 1 here; 64 cores become
  // 32.
  return std::clamp(cores, 1, 32);
}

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

  // The header tells whether the rows carry alpha, which the transform then
  // steps over and leaves in place.
  PngReader reader;
  if (!reader.Open(o.input, o.maxPixels, error)) return false;
  const uint32_t width = reader.width(), height = reader.height();
  const uint64_t rowBytes = reader.rowBytes();
  // An RGBA row of 1,073,741,824 pixels takes 4,294,967,296 bytes, one too many; an RGB row of
  // that width still fits.
  if (rowBytes > UINT32_MAX) {
    *error = o.input + " has rows of " + std::to_string(rowBytes) +
             " bytes, more than a transform takes (4 GiB less one byte)";
    return false;
  }
  const int64_t format = reader.channels() == 4 ? kTypeRGBA8 : kTypeRGB8;
  th::Value transform = o.proof.empty()
                            ? RGBTransform(host, from, to, o.intent, format)
                            : host.CallShared("LCMS2TransformZVK", kCreateProofing,
                                              {from, th::Int(format), to, th::Int(format), proof, th::Int(o.intent),
                                               th::Int(kIntentRelativeColorimetric), th::Int(kFlagsSoftProofing)});
  if (transform.failed() || transform.raised()) return Failed(transform, "no transform", error);
  if (transform.isNil()) {
    *error = Diagnose(host, o, from, to, proof);
    return false;
  }

  PngWriter writer;
  // Opened after the transform exists, so a profile that does not fit creates no temporary file.
  // On a later early return the writer's destructor removes that file, and an existing output
  // stays as it was.
  if (!writer.Open(o.output, width, height, reader.channels(), o.compression, error)) return false;
  // A width of 4000 gives 1048576 / 4000 = 262 rows. A width above 1048576 divides to 0 and is
  // raised to 1, and a low picture is one band of its full height.
  const uint32_t bandRows = static_cast<uint32_t>(std::clamp<uint64_t>(kBandPixels / width, 1, height));
  th::Value band = host.NewMemoryBlock(static_cast<int64_t>(bandRows * rowBytes));
  uint8_t* rows = static_cast<uint8_t*>(host.MemoryBlockData(band));
  if (band.isNil() || rows == nullptr)
    return Failed(band, "out of memory for " + std::to_string(bandRows) + " rows", error);
  for (uint32_t y = 0; y < height; y += bandRows) {
    // The last band may be short: 1000 rows in bands of 262 end with one of 214.
    const uint32_t n = std::min(bandRows, height - y);
    if (!reader.ReadRows(rows, n, rowBytes, error)) return false;
    // Built anew for each band because the call below moves it away. Both strides are the reader's
    // row size, and the closing zeros are plane strides, which interleaved pixels do not use.
    th::Args args = {th::Ptr(rows),     th::Ptr(rows),     th::Int(width), th::Int(n),
                     th::Int(rowBytes), th::Int(rowBytes), th::Int(0),     th::Int(0)};
    // The thread count is an extra last argument of the threaded member, so this test must agree
    // with the choice of member in the call.
    if (o.threads > 1) args.push_back(th::Int(o.threads));
    th::Value done = host.Call(transform, o.threads > 1 ? kLineStrideMT : kLineStride, std::move(args));
    if (done.raised() || done.failed() || !done.asBool()) return Failed(done, "the transform did not run", error);
    if (!writer.WriteRows(rows, n, rowBytes, error)) return false;
  }
  // Finish ends the PNG stream and renames the temporary file to the output; without it the
  // destructor would discard the work.
  return writer.Finish(error);
}

bool WriteTestChart(const std::string& path, std::string* error) {
  const int w = 384, h = 256;
  auto rgb = [](double r, double g, double b) {
    // Clamps, then rounds to the nearest byte: 0.5 gives 127.5, stored as 128.
    auto c = [](double v) { return static_cast<uint32_t>(std::lround(std::clamp(v, 0.0, 1.0) * 255.0)); };
    return c(r) << 16 | c(g) << 8 | c(b);
  };
  // Hue across, from full saturation at the top to white and then black;
  // below it a grey ramp and a row of named patches.
  static const uint32_t kPatches[] = {0xFF0000, 0x00FF00, 0x0000FF, 0x00FFFF, 0xFF00FF, 0xFFFF00,
                                      0xC68C73, 0x8D5524, 0x5A7A3A, 0x3D5A99, 0xFFFFFF, 0x000000};
  auto pixel = [&](int x, int y) -> uint32_t {
    if (y < 160) {
      // Each sixth of the hue circle spans 64 columns. At x = 96 hue is 1.5, so case 1 with f =
      // 0.5 gives (0.5, 1, 0), or 0x80FF00.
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
        // The 0.9 stops short of white: at y = 79 the zero channels of pure red reach 227.
        double t = y / 80.0;
        return rgb(r + (1 - r) * t * 0.9, g + (1 - g) * t * 0.9, b + (1 - b) * t * 0.9);
      }
      // Row 80 starts again at full saturation, and row 159 still has t = 0.0125, just above
      // black.
      double t = 1.0 - (y - 80) / 80.0;  // towards black
      return rgb(r * t, g * t, b * t);
    }
    if (y < 208) {
      // 24 steps of 16 columns; dividing by 23 makes the first exactly black and the last exactly
      // white.
      double v = std::floor(x / (w / 24.0)) / 23.0;
      return rgb(v, v, v);
    }
    // Twelve patches of 32 columns: x = 383 gives 4596 / 384 = 11, the last entry. The 12 must
    // match the length of kPatches.
    return kPatches[static_cast<size_t>(x * 12 / w)];
  };
  PngWriter writer;
  if (!writer.Open(path, w, h, 3, kPhotoCompression, error)) return false;
  std::vector<uint8_t> row(w * 3);
  for (int y = 0; y < h; y++) {
    for (int x = 0; x < w; x++) {
      const uint32_t p = pixel(x, y);
      // PNG stores red first, so the packed value is taken apart from its high byte down; the
      // casts drop the higher bits.
      row[x * 3] = static_cast<uint8_t>(p >> 16);
      row[x * 3 + 1] = static_cast<uint8_t>(p >> 8);
      row[x * 3 + 2] = static_cast<uint8_t>(p);
    }
    if (!writer.WriteRows(row.data(), 1, row.size(), error)) return false;
  }
  return writer.Finish(error);
}

}  // namespace zvktool
