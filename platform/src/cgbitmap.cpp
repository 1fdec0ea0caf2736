// CoreGraphics bitmap-context stand-in.  A context is a plain record with a
// reference count; it owns its pixel memory only when it made it itself.
#include <CoreGraphics/CoreGraphics.h>

#include <atomic>
#include <cstdlib>

struct CGColorSpace {
  std::atomic<long> refs{1};
};

struct CGContext {
  std::atomic<long> refs{1};
  void* data = nullptr;
  // Decides whether the last CGContextRelease frees data; memory supplied by a caller is left
  // alone.
  bool ownsData = false;
  size_t width = 0;
  size_t height = 0;
  size_t bitsPerComponent = 0;
  size_t bitsPerPixel = 0;
  size_t bytesPerRow = 0;
  uint32_t bitmapInfo = 0;
};

extern "C" {

CGColorSpaceRef CGColorSpaceCreateDeviceRGB(void) { return new CGColorSpace; }

void CGColorSpaceRelease(CGColorSpaceRef space) {
  // fetch_sub returns the count before the decrement, so 1 identifies the last reference.
  if (space && space->refs.fetch_sub(1) == 1) delete space;
}

CGContextRef CGBitmapContextCreate(void* data, size_t width, size_t height, size_t bitsPerComponent, size_t bytesPerRow,
                                   CGColorSpaceRef space, uint32_t bitmapInfo) {
  uint32_t alpha = bitmapInfo & kCGBitmapAlphaInfoMask;
  // The colour space is only checked for presence, not kept, so the caller may release it
  // afterwards. Excluding a zero height also protects the divisions below.
  if (space == nullptr || bitsPerComponent != 8 || width == 0 || height == 0) return nullptr;
  // Accepts the contiguous run of alpha layouts that use four components per pixel, leaving out
  // no-alpha and alpha-only.
  if (alpha < kCGImageAlphaPremultipliedLast || alpha > kCGImageAlphaNoneSkipFirst) return nullptr;
  if ((bitmapInfo & kCGBitmapFloatComponents) != 0) return nullptr;
  // Dividing instead of multiplying avoids overflow in the test itself, and guarantees that width
  // * 4 cannot wrap.
  if (width > (SIZE_MAX / 4) / height) return nullptr;
  size_t minRow = width * 4;
  // Zero asks for an automatic stride, rounded up to a multiple of 64: width 10 needs 40 bytes and
  // gets 64, width 17 needs 68 and gets 128.
  if (bytesPerRow == 0) bytesPerRow = (minRow + 63) & ~static_cast<size_t>(63);
  if (bytesPerRow < minRow) return nullptr;
  // Padding or a large caller stride can exceed what the width check covered, so the full buffer
  // size is checked again.
  if (bytesPerRow > SIZE_MAX / height) return nullptr;

  auto* c = new CGContext;
  if (data == nullptr) {
    // Pixels made here start zeroed, whereas a caller's buffer keeps its contents.
    data = std::calloc(height, bytesPerRow);
    if (data == nullptr) {
      delete c;
      return nullptr;
    }
    c->ownsData = true;
  }
  c->data = data;
  c->width = width;
  c->height = height;
  c->bitsPerComponent = bitsPerComponent;
  c->bitsPerPixel = 32;
  c->bytesPerRow = bytesPerRow;
  c->bitmapInfo = bitmapInfo;
  return c;
}

// Stores the values unchecked and allocates no pixels. Since ownsData stays false, data remains
// the caller's and must outlive its use through the context.
CGContextRef PlatformCGBitmapContextCreateRaw(void* data, size_t width, size_t height, size_t bitsPerComponent,
                                              size_t bitsPerPixel, size_t bytesPerRow, uint32_t bitmapInfo) {
  auto* c = new CGContext;
  c->data = data;
  c->width = width;
  c->height = height;
  c->bitsPerComponent = bitsPerComponent;
  c->bitsPerPixel = bitsPerPixel;
  c->bytesPerRow = bytesPerRow;
  c->bitmapInfo = bitmapInfo;
  return c;
}

CGContextRef CGContextRetain(CGContextRef c) {
  if (c) c->refs.fetch_add(1);
  return c;
}

void CGContextRelease(CGContextRef c) {
  if (c == nullptr || c->refs.fetch_sub(1) != 1) return;
  if (c->ownsData) std::free(c->data);
  delete c;
}

// These getters accept a null context and report null or zero.
void* CGBitmapContextGetData(CGContextRef c) { return c ? c->data : nullptr; }
size_t CGBitmapContextGetWidth(CGContextRef c) { return c ? c->width : 0; }
size_t CGBitmapContextGetHeight(CGContextRef c) { return c ? c->height : 0; }
size_t CGBitmapContextGetBitsPerComponent(CGContextRef c) { return c ? c->bitsPerComponent : 0; }
size_t CGBitmapContextGetBitsPerPixel(CGContextRef c) { return c ? c->bitsPerPixel : 0; }
size_t CGBitmapContextGetBytesPerRow(CGContextRef c) { return c ? c->bytesPerRow : 0; }
CGImageAlphaInfo CGBitmapContextGetAlphaInfo(CGContextRef c) {
  return c ? (c->bitmapInfo & kCGBitmapAlphaInfoMask) : kCGImageAlphaNone;
}
CGBitmapInfo CGBitmapContextGetBitmapInfo(CGContextRef c) { return c ? c->bitmapInfo : 0; }

}  // extern "C"
