#include "png_io.h"

#include <gd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>

#include "host_pictures.h"

namespace zvktool {

namespace {

// libgd reports decoding problems on stderr by default; the tool reports
// them itself, in one line.
void QuietGd(int, const char*, va_list) {}

struct GdImageFree {
  void operator()(gdImagePtr image) const { gdImageDestroy(image); }
};
using GdImage = std::unique_ptr<gdImage, GdImageFree>;

const uint8_t kPngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

}  // namespace

bool ReadFileBytes(const std::string& path, std::vector<uint8_t>* bytes, std::string* error) {
  FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) {
    *error = "cannot open " + path + ": " + std::strerror(errno);
    return false;
  }
  bytes->clear();
  uint8_t buffer[65536];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) bytes->insert(bytes->end(), buffer, buffer + n);
  bool failed = std::ferror(f) != 0;
  int readErrno = errno;
  std::fclose(f);
  if (failed) {
    *error = "cannot read " + path + ": " + std::strerror(readErrno);
    return false;
  }
  return true;
}

bool ReadPng(const std::string& path, Image* image, std::string* error) {
  std::vector<uint8_t> bytes;
  if (!ReadFileBytes(path, &bytes, error)) return false;
  if (bytes.size() < sizeof kPngSignature || std::memcmp(bytes.data(), kPngSignature, sizeof kPngSignature) != 0) {
    *error = path + " is not a PNG image";
    return false;
  }
  if (bytes.size() > static_cast<size_t>(INT32_MAX)) {
    *error = path + " is too large";
    return false;
  }
  gdSetErrorMethod(QuietGd);
  GdImage gd(gdImageCreateFromPngPtr(static_cast<int>(bytes.size()), bytes.data()));
  if (!gd) {
    *error = path + " is not a readable PNG image";
    return false;
  }
  const int w = gdImageSX(gd.get()), h = gdImageSY(gd.get());
  th::PictureSpec spec;
  spec.width = w;
  spec.height = h;
  spec.backing = th::PictureBacking::GD;
  image->picture = th::NewPicture(spec);
  if (image->picture.isNil()) {
    *error = "the host could not make a " + std::to_string(w) + " x " + std::to_string(h) + " picture";
    return false;
  }
  image->width = w;
  image->height = h;
  image->alpha.assign(static_cast<size_t>(w) * static_cast<size_t>(h), 0);
  // The picture is a libgd image of the host's own: its rows are filled in
  // place, opaque.
  auto target = static_cast<gdImagePtr>(th::PictureGDImage(image->picture.obj()));
  bool transparent = false;
  for (int y = 0; y < h; y++) {
    for (int x = 0; x < w; x++) {
      int c = gdImageGetTrueColorPixel(gd.get(), x, y);
      auto a = static_cast<uint8_t>(gdTrueColorGetAlpha(c));
      image->alpha[static_cast<size_t>(y) * w + x] = a;
      transparent |= a != 0;
      uint32_t rgb = static_cast<uint32_t>(c) & 0xFFFFFF;
      if (target != nullptr) {
        target->tpixels[y][x] = static_cast<int>(rgb);
      } else {
        th::SetPicturePixel(image->picture.obj(), x, y, 0xFF000000u | rgb);
      }
    }
  }
  if (!transparent) image->alpha.clear();
  return true;
}

bool WritePng(const std::string& path, REALobject picture, const std::vector<uint8_t>& alpha, std::string* error) {
  th::Host& host = th::Host::Get();
  th::Value pic = th::Obj(picture);
  const int64_t w = host.Get(pic, "Width").asInt(), h = host.Get(pic, "Height").asInt();
  if (w < 1 || h < 1 || w > INT32_MAX || h > INT32_MAX) {
    *error = "the picture to write has no pixels";
    return false;
  }
  GdImage gd(gdImageCreateTrueColor(static_cast<int>(w), static_cast<int>(h)));
  if (!gd) {
    *error = "out of memory for a " + std::to_string(w) + " x " + std::to_string(h) + " image";
    return false;
  }
  gdImageAlphaBlending(gd.get(), 0);
  gdImageSaveAlpha(gd.get(), alpha.empty() ? 0 : 1);
  const bool withAlpha = alpha.size() == static_cast<size_t>(w * h);
  auto source = static_cast<gdImagePtr>(th::PictureGDImage(picture));
  if (source != nullptr && (gdImageSX(source) != w || gdImageSY(source) != h)) source = nullptr;
  for (int64_t y = 0; y < h; y++) {
    for (int64_t x = 0; x < w; x++) {
      uint32_t pixel = source != nullptr ? static_cast<uint32_t>(source->tpixels[y][x]) : th::PicturePixel(picture, x, y);
      uint32_t rgb = pixel & 0xFFFFFF;
      int a = withAlpha ? alpha[static_cast<size_t>(y * w + x)] : 0;
      gd->tpixels[y][x] = static_cast<int>(static_cast<uint32_t>(a) << 24 | rgb);
    }
  }
  int size = 0;
  void* png = gdImagePngPtr(gd.get(), &size);
  if (png == nullptr || size <= 0) {
    if (png) gdFree(png);
    *error = "could not encode the PNG image";
    return false;
  }
  const std::string temp = path + ".tmp-" + std::to_string(getpid());
  FILE* f = std::fopen(temp.c_str(), "wb");
  if (f == nullptr) {
    *error = "cannot write " + path + ": " + std::strerror(errno);
    gdFree(png);
    return false;
  }
  bool ok = std::fwrite(png, 1, static_cast<size_t>(size), f) == static_cast<size_t>(size);
  ok = (std::fclose(f) == 0) && ok;
  gdFree(png);
  if (!ok || std::rename(temp.c_str(), path.c_str()) != 0) {
    *error = "cannot write " + path + ": " + std::strerror(errno);
    std::remove(temp.c_str());
    return false;
  }
  return true;
}

}  // namespace zvktool
