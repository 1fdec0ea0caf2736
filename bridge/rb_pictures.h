// Direct 32-bit pixel access to host pictures.  An editor opens one picture,
// finds the pixel memory behind it (a CoreGraphics bitmap context on desktop
// hosts, a libgd true-colour image on console and web hosts) and hands out
// row pointers with a format code that tells the byte layout of a pixel.
#pragma once

#include <cstdint>

#include "rb_abi_pictures.h"
#include "rb_host.h"

// ---------------------------------------------------------------- services
// Wrappers of the host's picture services; each does nothing and returns 0
// when the host does not have the service.
REALpicture REALNewPicture(RBInteger width, RBInteger height, RBInteger depth);
// The picture's kind; 2 (an ordinary mutable picture) when the host cannot tell.
int32_t REALGetPictureType(REALpicture picture);
bool REALLockPictureDescription(REALpicture picture, REALpictureDescription* description, uint32_t descriptionType);
void REALUnlockPictureDescription(REALpicture picture);
void REALPictureClearCache(REALpicture picture);
REALpicture REALGetPictureMask(REALpicture picture, RBBoolean create);
REALgraphics REALGetPictureGraphics(REALpicture picture);

// ---------------------------------------------------------------- formats
// Pixel format codes.  1 .. 6 are CoreGraphics alpha infos in memory order
// (big-endian or default byte order); a context with 32-bit little-endian
// byte order stores the same channels reversed, and its code carries
// kPixelFormatReversed as well.  8 is a libgd true-colour pixel.
enum : uint32_t {
  kPixelFormatPremultipliedLast = 1,   // R G B A, colours premultiplied
  kPixelFormatPremultipliedFirst = 2,  // A R G B, colours premultiplied
  kPixelFormatLast = 3,                // R G B A
  kPixelFormatFirst = 4,               // A R G B
  kPixelFormatNoneSkipLast = 5,        // R G B x
  kPixelFormatNoneSkipFirst = 6,       // x R G B
  kPixelFormatGD = 8,                  // B G R a: native 0xAARRGGBB, alpha 0 opaque .. 127 clear
  kPixelFormatReversed = 0x2000,       // flag: the channels of 1 .. 6 in reverse order
};

// Where the channels of a pixel sit, by byte offset within its 4 bytes.
struct PixelLayout {
  int r;
  int g;
  int b;
  int a;               // -1: the fourth byte is filler
  bool premultiplied;  // colours are premultiplied by alpha
  bool gdAlpha;        // alpha is libgd's 7-bit transparency, not 0..255 opacity
};
// The layout of a format code; false for a code that is not one.
bool GetPixelLayout(uint32_t formatCode, PixelLayout* layout);

// ---------------------------------------------------------------- editors
class PictureEditor {
 public:
  PictureEditor();
  virtual ~PictureEditor();
  PictureEditor(const PictureEditor&) = delete;
  PictureEditor& operator=(const PictureEditor&) = delete;

  // Closes whatever was open, then opens picture for reading and/or
  // writing.  True when pixel memory is open; the editor then holds the
  // picture with a lock of its own until clear.
  bool GetPictureEditor(REALpicture picture, bool reading, bool writing);
  // The first byte of row y (and cursorY = y).  A y at or beyond the height
  // gives row 0, as does a negative y; nil when no pixels are open or a
  // libgd row is missing.
  void* GetRow(int64_t y);
  // Hands the picture to the caller with one more lock (the caller owns it),
  // writes the resolutions back and closes the editor.  nil when none held.
  REALpicture RenderPictureWriter();
  // Gives back everything the editor holds; it can be opened again.
  void clear();

  int64_t rowBytes = 0;
  int64_t width = 0;
  int64_t height = 0;
  int64_t bytesPerPixel = 0;
  int64_t messageCount = 0;
  int64_t verticalResolution = 0;
  int64_t horizontalResolution = 0;
  uint32_t formatCode = 0;
  void* row = nullptr;
  REALpictureDescription description{};
  void* pixelBase = nullptr;
  int64_t cursorY = 0;
  REALpicture picture = nullptr;
  int** rowTable = nullptr;
  bool reading = false;
  bool writing = false;
  bool NeedPictureUnlock = false;

 protected:
  bool GetPictureEditorInternal(REALpicture pic, bool forReading, bool forWriting, int depth);
  bool GetPictureEditorCGBitmapContext(REALpicture pic);
  bool GetPictureEditorGDImagePtr(REALpicture pic);
  void setPicture(REALpicture pic);
  void ReadResolutions(REALpicture pic);
  void Complain();
};

class PictureReader : public PictureEditor {
 public:
  ~PictureReader() override;
  bool GetPictureReader(REALpicture picture);
};

class PictureWriter : public PictureEditor {
 public:
  ~PictureWriter() override;
  // Makes a new 32-bit picture of width x height (each 1 .. 32767) and opens
  // it for writing.
  bool NewPictureWriter(int64_t width, int64_t height);
};

// Draws the sw x sh rectangle of source at (sx, sy) into the w x h rectangle
// of dest at (x, y) through dest's Graphics object; when the host offers no
// DrawPicture, copies the rows of equal-sized libgd pictures itself.  True
// when something was drawn.
bool GraphicsDrawPicture(REALpicture dest, REALpicture source, int64_t x, int64_t y, int64_t w, int64_t h, int64_t sx,
                         int64_t sy, int64_t sw, int64_t sh);

// Process-wide: the application kind has been probed; a desktop application
// (or a bitmap-context picture was once locked); a console or web
// application (or a libgd picture was once locked).  Only ever set.
extern uint8_t CheckedApplication;
extern uint8_t IsDesktop;
extern uint8_t IsConsole;
