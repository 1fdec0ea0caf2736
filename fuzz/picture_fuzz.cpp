// Fuzz target: a PNG file from anywhere, read by the command-line host the
// way it reads its input, then handed to the plug-in's picture members:
// bitmaps made from the whole picture and from rectangles of it at every
// sample size, pictures made back from them and copies into pictures of
// both backings at several offsets.  libgd and libpng are the host's; the
// findings looked for are the picture bridge's.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "fuzz_host.h"
#include "host_pictures.h"
#include "png_io.h"
#include "zvk_declarations.h"

namespace {

using th::Value;

// Large enough for a picture of 512 x 512 pixels or a row of 262,144, past
// every size at which a bitmap's row arithmetic changes width; small enough
// that an input stays within the time it may take.  Larger declared sizes
// are refused by the reader.
constexpr uint64_t kMaxPixels = 512 * 512;

const char* const kFromPicture = decl::LCMS2ZVK::CreateBitmapFromPicture;
const char* const kPictureRect = decl::LCMS2BitmapZVK::Constructor_PictureRect;
const char* const kToPicture = decl::LCMS2BitmapZVK::Picture;
const char* const kCopyTo = decl::LCMS2BitmapZVK::CopyToPicture;

// The input goes through a file, as the reader reads files; one per process.
const std::string& InputPath() {
  static const std::string path = [] {
    const char* dir = std::getenv("TMPDIR");
    std::string pattern = std::string(dir != nullptr && *dir != '\0' ? dir : "/tmp") + "/zvk-picture-fuzz-XXXXXX";
    int fd = mkstemp(pattern.data());
    if (fd < 0) {
      std::perror("fuzz: mkstemp");
      std::abort();
    }
    close(fd);
    std::atexit([] { std::remove(InputPath().c_str()); });
    return pattern;
  }();
  return path;
}

bool WriteInput(const uint8_t* data, size_t size) {
  FILE* f = std::fopen(InputPath().c_str(), "wb");
  if (f == nullptr) return false;
  bool ok = size == 0 || std::fwrite(data, 1, size, f) == size;
  return std::fclose(f) == 0 && ok;
}

// The same pixels in a picture of another backing (a bitmap context with
// padded rows, with or without alpha), so that both reading paths run.
Value Repaint(const Value& from, int64_t w, int64_t h, th::PictureBacking backing, bool alpha) {
  th::PictureSpec spec;
  spec.width = w;
  spec.height = h;
  spec.backing = backing;
  spec.hasAlpha = alpha;
  Value to = th::NewPicture(spec);
  if (!to.isNil()) th::FillPicture(to.obj(), [&](int64_t x, int64_t y) { return th::PicturePixel(from.obj(), x, y); });
  return to;
}

void UseBitmap(th::Host& host, const Value& bitmap, const Value& target, int64_t w, int64_t h) {
  if (bitmap.isNil()) return;
  fuzzhost::ReadEveryProperty(bitmap, "LCMS2BitmapZVK");
  host.Call(bitmap, kToPicture, {th::Bool(false)});
  host.Call(bitmap, kToPicture, {th::Bool(true)});
  const int64_t offsets[][2] = {{0, 0}, {w / 2, h / 3}, {-1, -2}, {w, h}, {1 - w, 1 - h}};
  for (const auto& o : offsets) host.Call(bitmap, kCopyTo, {target, th::Int(o[0]), th::Int(o[1])});
}

void Exercise(th::Host& host, const zvktool::Image& image) {
  const int64_t w = image.width, h = image.height;
  const Value pictures[] = {image.picture, Repaint(image.picture, w, h, th::PictureBacking::Bitmap, false),
                            Repaint(image.picture, w, h, th::PictureBacking::Bitmap, true)};
  // A target of another size and backing than the source, for the copies.
  Value target = Repaint(image.picture, w / 2 + 1, h + 1, th::PictureBacking::Bitmap, false);
  for (const Value& picture : pictures) {
    if (picture.isNil()) continue;
    for (int64_t bits : {8, 16, 32, 0}) {
      UseBitmap(host, host.CallModule(kFromPicture, {picture, th::Int(bits)}), target, w, h);
    }
    const int64_t rects[][4] = {{1, 1, w - 1, h - 1}, {w / 2, h / 2, w, h}, {-1, 0, 2, 2}, {0, 0, 0, 0}};
    for (const auto& r : rects) {
      UseBitmap(host,
                host.NewWith("LCMS2BitmapZVK", kPictureRect,
                             {picture, th::Int(r[0]), th::Int(r[1]), th::Int(r[2]), th::Int(r[3]), th::Int(16)}),
                picture, w, h);
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  th::Host& host = fuzzhost::Host();
  fuzzhost::Ledger ledger;
  if (!WriteInput(data, size)) return 0;
  zvktool::Image image;
  std::string error;
  if (!zvktool::ReadPng(InputPath(), kMaxPixels, &image, &error)) return 0;
  Exercise(host, image);
  return 0;
}
