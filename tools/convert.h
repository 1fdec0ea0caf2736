// Converting an image through the plug-in, the way a Xojo program does it:
// profiles opened or created by LCMS2ProfileZVK, a transform made by
// LCMS2TransformZVK, the picture read into a bitmap, transformed in place,
// and turned back into a picture.  Nothing but registered members is used.
#pragma once

#include <cstdint>
#include <string>

#include "png_io.h"
#include "testhost.h"

namespace zvktool {

struct ConvertOptions {
  std::string input;                       // PNG file
  std::string output;                      // PNG file, written only when everything worked
  std::string to;                          // output profile; empty: sRGB
  std::string from;                        // input profile; empty: sRGB
  std::string proof;                       // profile to soft-proof through; empty: none
  int intent = 0;                          // INTENT_PERCEPTUAL
  int threads = 0;                         // 0: Transform on the calling thread; else TransformMT with that many
  bool fastFloat = false;                  // switch lcms2's fast-float kernels on first, through the module
  uint64_t maxPixels = kDefaultMaxPixels;  // larger pictures are refused before decoding
};

// Runs one conversion; false with a one-line message when it cannot be done.
// Each stage's image is released once the next stage has what it needs, so
// that at most three image-sized copies live at once.
bool Convert(th::Host& host, const ConvertOptions& options, std::string* error);

// Writes the built-in test chart (sRGB) as a PNG file.
bool WriteTestChart(const std::string& path, std::string* error);

}  // namespace zvktool
