// Converting an image through the plug-in, the way a Xojo program does it:
// profiles opened or created by LCMS2ProfileZVK, a transform made by
// LCMS2TransformZVK, and the pixels transformed in place in a memory block,
// a band of rows at a time between reading the file and writing the next.
// Nothing but registered members is used.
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
  int threads = 1;                         // 1: on the calling thread; else TransformLineStrideMT with that many
  int compression = kPhotoCompression;     // of the output file: kPhotoCompression or a zlib level
  bool fastFloat = false;                  // switch lcms2's fast-float kernels on first, through the module
  uint64_t maxPixels = kDefaultMaxPixels;  // larger pictures are refused before decoding
};

// The threads a conversion uses unless told otherwise: one a core, up to
// the 32 the plug-in's threaded members use at most.
int DefaultThreads();

// Runs one conversion; false with a one-line message when it cannot be done.
// At most one band of rows (about a million pixels) is held at a time, and
// the output's bytes do not depend on the bands or the threads.
bool Convert(th::Host& host, const ConvertOptions& options, std::string* error);

// Writes the built-in test chart (sRGB) as a PNG file.
bool WriteTestChart(const std::string& path, std::string* error);

}  // namespace zvktool
