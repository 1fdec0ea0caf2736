// PNG files in and out of host pictures: the host's side of the command-line
// tool, done with libgd as a console host does it.  The plug-in itself only
// ever sees the pictures.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "testhost.h"

namespace zvktool {

// An image read from a file: a host picture of its pixels (opaque) and, as
// the picture members carry no transparency, the alpha of every pixel kept
// by the host to put back when the result is written.
struct Image {
  th::Value picture;
  int64_t width = 0;
  int64_t height = 0;
  std::vector<uint8_t> alpha;  // libgd alpha per pixel: 0 opaque .. 127 clear
};

// Reads the whole of a file; false with a message when it cannot be read.
bool ReadFileBytes(const std::string& path, std::vector<uint8_t>* bytes, std::string* error);

// Reads a PNG file into a new host picture.
bool ReadPng(const std::string& path, Image* image, std::string* error);

// Writes a picture as a PNG file with the given alpha (empty: opaque).  The
// file is written under a temporary name next to `path` and renamed into
// place only when complete, so a failure never leaves a partial file.
bool WritePng(const std::string& path, REALobject picture, const std::vector<uint8_t>& alpha, std::string* error);

}  // namespace zvktool
