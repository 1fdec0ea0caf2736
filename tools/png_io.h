// PNG files in and out of host pictures: the host's side of the command-line
// tool, done with libpng straight between the file and the host picture's
// rows, so that neither a decoded copy nor an encoded copy of the image is
// ever held.  The plug-in itself only ever sees the pictures.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "testhost.h"

namespace zvktool {

// The largest profile file read, and the default pixel limit of a picture.
constexpr uint64_t kMaxProfileBytes = 256ull << 20;
constexpr uint64_t kDefaultMaxPixels = 400000000;

// An image read from a file: a host picture of its pixels (opaque) and, as
// the picture members carry no transparency, the alpha of every pixel kept
// by the host to put back when the result is written.
struct Image {
  th::Value picture;
  int64_t width = 0;
  int64_t height = 0;
  std::vector<uint8_t> alpha;  // PNG alpha per pixel, 0 clear .. 255 opaque; empty: opaque
};

// Reads the whole of a regular file of at most maxBytes; false with a
// message for anything else (a device, a pipe, a directory, a larger file).
bool ReadFileBytes(const std::string& path, uint64_t maxBytes, std::vector<uint8_t>* bytes, std::string* error);

// Reads a PNG file into a new host picture.  Its declared size is checked
// against maxPixels before any pixel is decoded.
bool ReadPng(const std::string& path, uint64_t maxPixels, Image* image, std::string* error);

// Writes a picture as a PNG file with the given alpha (empty: opaque).  The
// file is written under a temporary name and renamed into place only when
// complete, so a failure never leaves a partial file.  A path that is a
// symbolic link writes the file the link points to; an existing file keeps
// its permissions; anything but a regular file is not replaced.
bool WritePng(const std::string& path, REALobject picture, const std::vector<uint8_t>& alpha, std::string* error);

}  // namespace zvktool
