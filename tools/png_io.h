// PNG files read and written a band of rows at a time, with libpng, so that
// a conversion holds a band of the image and never the whole of it.  The
// plug-in itself only ever sees the rows, in memory blocks of the host's.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "testhost.h"

namespace zvktool {

// The largest profile file read, and the default pixel limit of an image.
constexpr uint64_t kMaxProfileBytes = 256ull << 20;
constexpr uint64_t kDefaultMaxPixels = 400000000;

// How PNG files are compressed: kPhotoCompression (the default) is zlib's
// run-length strategy over rows that all take the Average filter, which on
// photos gives files about the size of zlib level 6 in a small part of its
// time; 0 to 9 are zlib's levels, with libpng's own choice of filter for
// every row (0 stores the rows uncompressed).
constexpr int kPhotoCompression = -1;

// Reads the whole of a regular file of at most maxBytes; false with a
// message for anything else (a device, a pipe, a directory, a larger file).
bool ReadFileBytes(const std::string& path, uint64_t maxBytes, std::vector<uint8_t>* bytes, std::string* error);

// A PNG file read as 8-bit RGB rows, or RGBA rows when it has transparency
// (an alpha channel or a tRNS chunk).  Every kind of PNG file is read so:
// grey and palette images as RGB, 16-bit samples by their high byte.
class PngReader {
 public:
  PngReader();
  ~PngReader();
  PngReader(const PngReader&) = delete;
  PngReader& operator=(const PngReader&) = delete;

  // Opens a regular file and reads its header.  The declared size is checked
  // against maxPixels and against what the file's bytes can hold before
  // anything that size calls for is allocated.
  bool Open(const std::string& path, uint64_t maxPixels, std::string* error);
  uint32_t width() const;
  uint32_t height() const;
  int channels() const;  // 3 or 4
  size_t rowBytes() const;

  // The next count rows, each at rows + i * stride.  Interlaced files are
  // read whole at the first call, as their passes spread every row over
  // the file.
  bool ReadRows(uint8_t* rows, uint32_t count, size_t stride, std::string* error);

 private:
  struct State;
  std::unique_ptr<State> s_;
};

// A PNG file written row by row under a temporary name, renamed into place
// by Finish only, so that a failure never leaves a partial file.  A path
// that is a symbolic link writes the file the link points to; an existing
// file keeps its permissions; anything but a regular file is not replaced.
class PngWriter {
 public:
  PngWriter();
  ~PngWriter();  // removes the temporary file unless Finish succeeded
  PngWriter(const PngWriter&) = delete;
  PngWriter& operator=(const PngWriter&) = delete;

  // Makes the file and writes its header: 8-bit RGB (channels 3) or RGBA
  // (4).  Any size the header cannot hold is refused here, before a row is
  // read.  compression: kPhotoCompression or a zlib level 0 to 9.
  bool Open(const std::string& path, uint32_t width, uint32_t height, int channels, int compression,
            std::string* error);
  bool WriteRows(const uint8_t* rows, uint32_t count, size_t stride, std::string* error);
  bool Finish(std::string* error);

 private:
  struct State;
  std::unique_ptr<State> s_;
};

// An image read whole into a new host picture (opaque) and, as the picture
// members carry no transparency, the alpha of every pixel (empty when the
// file has none), for callers that want a picture of a file: the picture
// fuzz target reads its inputs so.
struct Image {
  th::Value picture;
  int64_t width = 0;
  int64_t height = 0;
  std::vector<uint8_t> alpha;  // 0 clear .. 255 opaque
};
bool ReadPng(const std::string& path, uint64_t maxPixels, Image* image, std::string* error);

}  // namespace zvktool
