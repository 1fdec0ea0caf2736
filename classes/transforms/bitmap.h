// LCMS2BitmapZVK as other classes read it, and the checks every member that
// touches a bitmap's pixels makes first.
//
// A bitmap's fields are plain properties that Xojo code may set to anything,
// and a bitmap can wrap a memory block of any size, so before pixels are
// read or written the bytes the operation will reach are computed (in
// 64 bits, refusing overflow) and compared with the block's real size.
#pragma once

#include <cstdint>

#include "member_kit.h"

// How a pixel format lays out one pixel.
struct SampleLayout {
  uint64_t sampleBytes;  // bytes per sample (8 for doubles)
  uint64_t samples;      // colour channels plus extra channels
  uint64_t pixelBytes;   // samples x sampleBytes
  bool planar;
};
SampleLayout LayoutOf(uint32_t format);

// Sizes that cannot be represented are reported as "does not fit".
bool MulU64(uint64_t a, uint64_t b, uint64_t* result);
bool AddU64(uint64_t a, uint64_t b, uint64_t* result);

// Bytes from the first byte of a buffer to one past the last byte that
// cmsDoTransformLineStride reaches for the given geometry; false on overflow.
bool LineStrideExtent(const SampleLayout& layout, uint64_t pixelsPerLine, uint64_t lineCount, uint64_t bytesPerLine,
                      uint64_t bytesPerPlane, uint64_t* extent);

// Raises "OutOfBoundsException" and returns false when the memory block
// holds fewer than `needed` bytes.  `member` names the caller and `which`
// the bitmap ("bitmap", "inBitmap", ...) in the message.
bool BlockHolds(REALmemoryBlock block, uint64_t needed, const char* member, const char* which);

// Raises "OutOfBoundsException" with a message about a geometry that cannot
// be run (a negative field, or one too large to address); returns false.
bool RaiseBadGeometry(const char* member, const char* which, const char* problem);
