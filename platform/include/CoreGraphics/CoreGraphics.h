// A small stand-in for the CoreGraphics bitmap contexts this project reads:
// a context over a block of 32-bit pixels, and its accessors.  Names and
// signatures are those of the system framework, so code written against them
// builds on either.
#pragma once

#include <CoreFoundation/CoreFoundation.h>
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct CGContext* CGContextRef;
typedef struct CGColorSpace* CGColorSpaceRef;

typedef uint32_t CGImageAlphaInfo;
enum {
  kCGImageAlphaNone = 0,
  kCGImageAlphaPremultipliedLast = 1,
  kCGImageAlphaPremultipliedFirst = 2,
  kCGImageAlphaLast = 3,
  kCGImageAlphaFirst = 4,
  kCGImageAlphaNoneSkipLast = 5,
  kCGImageAlphaNoneSkipFirst = 6,
  kCGImageAlphaOnly = 7
};

typedef uint32_t CGBitmapInfo;
enum {
  kCGBitmapAlphaInfoMask = 0x1F,
  kCGBitmapFloatComponents = (1 << 8),
  kCGBitmapByteOrderMask = 0x7000,
  kCGBitmapByteOrderDefault = (0 << 12),
  kCGBitmapByteOrder16Little = (1 << 12),
  kCGBitmapByteOrder32Little = (2 << 12),
  kCGBitmapByteOrder16Big = (3 << 12),
  kCGBitmapByteOrder32Big = (4 << 12)
};

CF_EXPORT CGColorSpaceRef CGColorSpaceCreateDeviceRGB(void);
CF_EXPORT void CGColorSpaceRelease(CGColorSpaceRef space);

// A bitmap context over data (rows of bytesPerRow bytes), or over memory of
// its own when data is NULL (bytesPerRow 0 then picks a padded row length).
// The stand-in knows 8-bit RGB with alpha or filler, 32 bits per pixel; it
// gives NULL for anything else, or when bytesPerRow is too short for a row.
CF_EXPORT CGContextRef CGBitmapContextCreate(void* data, size_t width, size_t height, size_t bitsPerComponent,
                                             size_t bytesPerRow, CGColorSpaceRef space, uint32_t bitmapInfo);
CF_EXPORT CGContextRef CGContextRetain(CGContextRef c);
CF_EXPORT void CGContextRelease(CGContextRef c);

CF_EXPORT void* CGBitmapContextGetData(CGContextRef context);
CF_EXPORT size_t CGBitmapContextGetWidth(CGContextRef context);
CF_EXPORT size_t CGBitmapContextGetHeight(CGContextRef context);
CF_EXPORT size_t CGBitmapContextGetBitsPerComponent(CGContextRef context);
CF_EXPORT size_t CGBitmapContextGetBitsPerPixel(CGContextRef context);
CF_EXPORT size_t CGBitmapContextGetBytesPerRow(CGContextRef context);
CF_EXPORT CGImageAlphaInfo CGBitmapContextGetAlphaInfo(CGContextRef context);
CF_EXPORT CGBitmapInfo CGBitmapContextGetBitmapInfo(CGContextRef context);

// Test support, not part of CoreGraphics: a context whose accessors report
// exactly the given values (for contexts the real framework would refuse to
// make, such as 24 bits per pixel or no pixel memory).  data is not owned.
CF_EXPORT CGContextRef PlatformCGBitmapContextCreateRaw(void* data, size_t width, size_t height,
                                                        size_t bitsPerComponent, size_t bitsPerPixel,
                                                        size_t bytesPerRow, uint32_t bitmapInfo);

#ifdef __cplusplus
}
#endif
