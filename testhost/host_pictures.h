// Pictures and Graphics in the test host.
//
// A picture is backed the way the host's application kind backs it: on
// desktop by a CoreGraphics bitmap context with padded rows, on console and
// web by a libgd true-colour image (whose rows are separate allocations).
// Tests can also make palette images, pictures without lockable pixels
// (vector pictures, HiDPI pictures with representations), masks, odd
// bitmap contexts and pictures whose description lock misbehaves.
//
// Pixels are read and written here as 0xAARRGGBB with alpha 255 opaque,
// whatever the backing stores.  Every description lock is counted, and an
// unbalanced unlock, a second lock of a locked picture or a picture freed
// while locked is a ledger violation.
//
// Host services: newPicture, PluginPictureGetType, REALLockPictureDescription,
// unlockPictureDescription, REALPictureClearCache, REALGetPictureMask,
// pluginPictureGraphicsGetter.  Host classes: Picture (Constructor(width,
// height), BestRepresentation, Mask getter and setter; Width, Height,
// HasAlphaChannel, HorizontalResolution, VerticalResolution) and Graphics
// with both DrawPicture declarations (Integer and Double).  The members a
// host has only from some version on are found only at those versions
// (host_versions.cpp): the Picture constructor from 2011.04,
// BestRepresentation from 2016.0, the Double DrawPicture from 2018.02 and
// the Mask getter after 2020.0.
#pragma once

#include <cstdint>
#include <functional>

#include "testhost.h"

namespace th {

enum class PictureBacking {
  Default,    // by the application kind: Bitmap on desktop, GD elsewhere
  Bitmap,     // CoreGraphics bitmap context
  GD,         // libgd true-colour image
  GDPalette,  // libgd palette image
  None,       // no lockable pixels (vector or HiDPI pictures)
};

// Which methods the picture's class offers.
enum class PictureMethods {
  All,
  NoMaskSetter,   // has "Mask(create ...)" but not "Mask(assigns ...)"
  NoMaskMethods,  // neither Mask method
  NoBestRepresentation,
};

enum class GraphicsKind {
  Normal,               // both DrawPicture declarations (the Double one from 2018.02 on)
  NoDrawPicture,        // a Graphics object without DrawPicture
  None,                 // pluginPictureGraphicsGetter gives nil
  NoDoubleDrawPicture,  // only the Integer declaration, at every host version
};

enum class DescriptionLock {
  Normal,     // locks as its backing allows
  Refuse,     // every lock fails
  WrongType,  // succeeds but reports the other description type
  NilHandle,  // succeeds with a nil handle
};

struct PictureSpec {
  int64_t width = 4;
  int64_t height = 3;
  PictureBacking backing = PictureBacking::Default;
  int32_t kind = 2;  // what PluginPictureGetType reports
  bool hasAlpha = false;
  // Bitmap backing: -1 picks PremultipliedFirst with an alpha channel and
  // NoneSkipFirst without, byte order 0.
  int64_t bitmapInfo = -1;
  size_t bitsPerPixel = 32;  // anything else makes a context only the stand-in allows
  size_t rowPadding = 12;    // bytes after each row of a bitmap context
  bool nilBitmapData = false;
  int64_t horizontalResolution = 72;
  int64_t verticalResolution = 72;
  PictureMethods methods = PictureMethods::All;
  GraphicsKind graphics = GraphicsKind::Normal;
  DescriptionLock lock = DescriptionLock::Normal;
};

// A new picture, with one reference for the Value.
Value NewPicture(const PictureSpec& spec);

// The Graphics of the pictures the host makes itself (newPicture and the
// Picture constructor) from now on; Normal again at the end of each test
// that changes it is up to the test.
void SetGraphicsOfNewPictures(GraphicsKind kind);

uint32_t PicturePixel(REALobject picture, int64_t x, int64_t y);
void SetPicturePixel(REALobject picture, int64_t x, int64_t y, uint32_t argb);
void FillPicture(REALobject picture, const std::function<uint32_t(int64_t x, int64_t y)>& argb);

// The mask (held by the picture) or nil; a white mask pixel hides the
// picture's pixel when it is drawn.
void SetPictureMask(REALobject picture, REALobject mask);
REALobject PictureMask(REALobject picture);  // borrowed
// A representation BestRepresentation may choose (held by the picture).
void AddPictureRepresentation(REALobject picture, REALobject representation);

// The backing, for tests that look at raw memory.
void* PictureBitmapContext(REALobject picture);  // CGContextRef or nullptr
void* PictureGDImage(REALobject picture);        // gdImagePtr or nullptr

struct PictureCounts {
  int64_t locks = 0;        // successful description locks
  int64_t failedLocks = 0;  // refused ones
  int64_t unlocks = 0;
  int64_t lockedNow = 0;
  int64_t cacheClears = 0;
};
PictureCounts PictureCountsOf(REALobject picture);
// Description locks still held on live pictures.
int64_t OutstandingDescriptionLocks();

struct DrawPictureCalls {
  int64_t doubles = 0;   // the Double declaration
  int64_t integers = 0;  // the Integer declaration
};
DrawPictureCalls DrawPictureCallCounts();
void ResetDrawPictureCallCounts();

}  // namespace th
