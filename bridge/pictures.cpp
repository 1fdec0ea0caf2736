// Picture access.  The pixels of a host picture are reached through the
// host's picture description: a CoreGraphics bitmap context on desktop hosts,
// a libgd true-colour image on console and web hosts.  A picture that cannot
// be locked either way (vector pictures, pictures of several
// representations) is read through a 32-bit copy drawn by the host.
#include <CoreGraphics/CoreGraphics.h>
#include <gd.h>

#include <climits>
#include <cstring>

#include "rb_pictures.h"

// Pixel access is steered by these process-wide flags, which nothing here sets back to 0.
// IsConsole rules out the CoreGraphics path and IsDesktop the libgd path. While both are 0 each
// path is tried, and the first description lock that succeeds settles the matter for later
// pictures. An editor then keeps the locked picture, hands out row pointers through GetRow, and
// gives up lock and reference in clear().
uint8_t CheckedApplication = 0;
uint8_t IsDesktop = 0;
uint8_t IsConsole = 0;

namespace {

// The gdImage fields read in place; the library never calls libgd.
static_assert(offsetof(gdImage, pixels) == 0, "gdImage.pixels");
// The offsets assume 8-byte pointers, so a 32-bit target or a differently laid out gd.h stops the
// build here instead of misreading images.
static_assert(offsetof(gdImage, sx) == 8, "gdImage.sx");
static_assert(offsetof(gdImage, sy) == 12, "gdImage.sy");
static_assert(offsetof(gdImage, trueColor) == 7248, "gdImage.trueColor");
static_assert(offsetof(gdImage, tpixels) == 7256, "gdImage.tpixels");

// A missing property and a real 0 look the same to the caller, so callers treat values below 1 as
// unusable.
RBInteger IntegerProperty(REALobject obj, const char* name) {
  RBInteger value = 0;
  if (!REALGetPropValueInteger(obj, name, &value)) return 0;
  return value;
}

bool PictureHasAlphaChannel(REALpicture pic) {
  RBBoolean has = 0;
  if (!REALGetPropValueBoolean(pic, "HasAlphaChannel", &has)) {
    ZVK_TRACE("%s%s", "HasAlphaChannel property not found.");
    return false;
  }
  return has != 0;
}

// Which pixel path to try first is decided once per process by the kind of
// application the host runs.
void CheckApplication() {
  if (CheckedApplication) return;
  bool desktop = REALGetClassRef("Application") != nullptr;
  bool web = REALGetClassRef("WebApplication") != nullptr;
  bool console = REALGetClassRef("ConsoleApplication") != nullptr;
  // Set even when none of the three classes was found, so the lookups are not repeated; both flags
  // then stay 0 until a lock succeeds.
  CheckedApplication = 1;
  // Desktop wins if the host knows several of the classes, so at most one flag is set here.
  if (desktop) {
    IsDesktop = 1;
  } else if (web || console) {
    IsConsole = 1;
  }
  ZVK_TRACE("%s%s %d, %d", "CheckedApplication", IsDesktop, IsConsole);
}

// The depth of 32 matches the bitmap path, which refuses any other number of bits per pixel.
REALpicture MyREALNewPicture(RBInteger w, RBInteger h) { return REALNewPicture(w, h, 32); }

// Makes the object first and then runs the host's constructor on it. The caller owns the
// reference. A nil result is final for DuplicatePictureWithoutMaskOrAlpha, which does not go on to
// try a picture without alpha.
REALpicture NewPictureWithAlphaChannel(RBInteger w, RBInteger h) {
  if (rbversion_rbversion < 2011.04) return nullptr;
  REALpicture p = REALnewInstance("Picture");
  if (p == nullptr) {
    ZVK_TRACE("%s%s", "Failed to allocate picture.");
    return nullptr;
  }
  auto ctor = reinterpret_cast<PictureConstructor_t>(REALLoadObjectMethod(p, kDeclPictureConstructor));
  if (ctor == nullptr) {
    ZVK_TRACE("%s%s", "Failed to get picture constructor.");
    REALUnlockObject(p);
    return nullptr;
  }
  ctor(p, w, h);
  return p;
}

// The picture's mask with a reference for the caller, or nil.  Newer hosts
// would make a mask on request, so the method is asked not to.
REALpicture MyREALGetPictureMask(REALpicture pic) {
  if (rbversion_rbversion > 2020.0) {
    auto getter = reinterpret_cast<PictureMaskGetter_t>(REALLoadObjectMethod(pic, kDeclMaskGetter));
    if (getter) return getter(pic, 0);
    ZVK_TRACE("%s%s", "No Mask function!?");
  }
  // Reached on older hosts, and also on newer ones whose mask method could not be loaded.
  return REALGetPictureMask(pic, 0);
}

// A 32-bit copy of the picture drawn by the host, with a reference for the
// caller; nil when none could be made or drawn.  The mask is taken off for
// the drawing so the copy holds the picture's own pixels, and is always put
// back; the setter is found before the mask comes off, so a picture whose
// setter cannot be found is never left without its mask.
REALpicture DuplicatePictureWithoutMaskOrAlpha(REALpicture pic) {
  RBInteger w = IntegerProperty(pic, "Width");
  RBInteger h = IntegerProperty(pic, "Height");
  ZVK_TRACE("%s%s %lld, %lld", "DuplicatePictureWithoutMaskOrAlpha", static_cast<long long>(w),
            static_cast<long long>(h));
  if (w < 1 || h < 1) return nullptr;

  REALpicture copy = nullptr;
  REALpicture mask = nullptr;
  PictureMaskSetter_t setMask = nullptr;
  // With an alpha channel no mask is fetched, so mask stays nil and the restoring step further
  // down does nothing.
  if (PictureHasAlphaChannel(pic)) {
    copy = NewPictureWithAlphaChannel(w, h);
  } else {
    mask = MyREALGetPictureMask(pic);
    if (mask) {
      setMask = reinterpret_cast<PictureMaskSetter_t>(REALLoadObjectMethod(pic, kDeclMaskSetter));
      if (setMask == nullptr) {
        ZVK_TRACE("%s%s", "No Mask setter, no copy.");
        REALUnlockObject(mask);
        return nullptr;
      }
      setMask(pic, nullptr);
    }
    copy = MyREALNewPicture(w, h);
  }

  // The outcome is only noted here, because the mask must go back on the original before any
  // return, even when no copy could be made.
  bool drew = copy != nullptr && GraphicsDrawPicture(copy, pic, 0, 0, w, h, 0, 0, w, h);

  if (mask) {
    setMask(pic, mask);
    REALUnlockObject(mask);
  }
  if (copy == nullptr) return nullptr;
  if (!drew) {
    // An undrawn copy would read as an empty picture: no copy at all.
    ZVK_TRACE("%s%s", "Copy not drawn.");
    REALUnlockObject(copy);
    return nullptr;
  }
  RBInteger vres = IntegerProperty(pic, "VerticalResolution");
  RBInteger hres = IntegerProperty(pic, "HorizontalResolution");
  // Both values must be known; otherwise the copy keeps the resolution the host gave it.
  if (vres > 0 && hres > 0) {
    REALSetPropValueInteger(copy, "VerticalResolution", vres);
    REALSetPropValueInteger(copy, "HorizontalResolution", hres);
  }
  return copy;
}

// Copies the rows of two libgd true-colour pictures of the same size, when
// the rectangles are both the whole picture.
bool OwnCopy(REALpicture dest, REALpicture source, int64_t x, int64_t y, int64_t w, int64_t h, int64_t sx, int64_t sy,
             int64_t sw, int64_t sh) {
  ZVK_TRACE("%s%s", "drawpicture failes?");
  ZVK_TRACE("%s%s %lld, %lld, %lld, %lld", "OwnCopy", static_cast<long long>(x), static_cast<long long>(y),
            static_cast<long long>(w), static_cast<long long>(h));
  ZVK_TRACE("%s%s %lld, %lld, %lld, %lld", "OwnCopy source", static_cast<long long>(sx), static_cast<long long>(sy),
            static_cast<long long>(sw), static_cast<long long>(sh));
  // Rows are copied one to one, so any scaling is refused before a lock is taken.
  if (dest == nullptr || source == nullptr || sw != w || sh != h) return false;

  REALpictureDescription sourceDesc{};
  REALpictureDescription destDesc{};
  if (!REALLockPictureDescription(source, &sourceDesc, pictureGDImagePtr)) {
    ZVK_TRACE("%s%s", "REALLockPictureDescription failed for source picture.");
    return false;
  }
  // The source is already locked here, so a failure has to release it before returning.
  if (!REALLockPictureDescription(dest, &destDesc, pictureGDImagePtr)) {
    ZVK_TRACE("%s%s", "REALLockPictureDescription failed for destinatiom picture.");
    REALPictureClearCache(dest);
    REALUnlockPictureDescription(source);
    return false;
  }

  bool copied = false;
  // The handle is cast only after the returned type is confirmed, since a description may hold
  // another kind of handle.
  auto* s = sourceDesc.pictureType == pictureGDImagePtr ? static_cast<gdImagePtr>(sourceDesc.handle) : nullptr;
  auto* d = destDesc.pictureType == pictureGDImagePtr ? static_cast<gdImagePtr>(destDesc.handle) : nullptr;
  // A non-null pixels table marks a palette image, whose rows hold one byte per pixel instead of
  // four. Equal sizes and zero offsets make sure the row loop covers both images exactly.
  if (s && d && s->sx == d->sx && s->sy == d->sy && s->pixels == nullptr && d->pixels == nullptr && s->tpixels &&
      d->tpixels && x == 0 && y == 0 && sx == 0 && sy == 0 && w == s->sx && h == s->sy) {
    bool rowsPresent = true;
    // All rows are checked before the first is copied, so a missing row leaves the destination
    // untouched.
    for (int r = 0; r < s->sy; ++r) rowsPresent = rowsPresent && s->tpixels[r] && d->tpixels[r];
    if (rowsPresent) {
      // A true-colour pixel is a 4-byte int: a row 100 pixels wide copies 400 bytes.
      for (int r = 0; r < s->sy; ++r) std::memcpy(d->tpixels[r], s->tpixels[r], static_cast<size_t>(s->sx) * 4);
      copied = true;
      ZVK_TRACE("%s%s", "copied");
    }
  }
  REALUnlockPictureDescription(dest);
  REALPictureClearCache(dest);
  REALUnlockPictureDescription(source);
  return copied;
}

}  // namespace

// ---------------------------------------------------------------- formats

bool GetPixelLayout(uint32_t formatCode, PixelLayout* layout) {
  // Each entry starts with the byte offsets of red, green, blue and alpha within a pixel, with -1
  // for no alpha. The position is the format code minus 1, and codes 1 to 6 equal CoreGraphics'
  // alpha info values, so the order of entries must not change.
  static const PixelLayout kBase[] = {
      {0, 1, 2, 3, true, false},    // 1
      {1, 2, 3, 0, true, false},    // 2
      {0, 1, 2, 3, false, false},   // 3
      {1, 2, 3, 0, false, false},   // 4
      {0, 1, 2, -1, false, false},  // 5
      {1, 2, 3, -1, false, false},  // 6
  };
  // A libgd pixel is an int with alpha in the top byte, then red, green and blue; on a
  // little-endian machine blue therefore comes first in memory, which gives the offsets 2, 1, 0,
  // 3.
  if (formatCode == kPixelFormatGD) {
    *layout = {2, 1, 0, 3, false, true};
    return true;
  }
  bool reversed = (formatCode & kPixelFormatReversed) != 0;
  uint32_t base = formatCode & ~static_cast<uint32_t>(kPixelFormatReversed);
  // Keeps the index inside the table; on false the caller's layout is left as it was.
  if (base < 1 || base > 6) return false;
  PixelLayout l = kBase[base - 1];
  // Reversing the four bytes turns offset n into 3 - n. Base code 6 has 1, 2, 3 for red, green,
  // blue and becomes 2, 1, 0, while its alpha of -1 must stay -1 and is skipped.
  if (reversed) {
    l.r = 3 - l.r;
    l.g = 3 - l.g;
    l.b = 3 - l.b;
    if (l.a >= 0) l.a = 3 - l.a;
  }
  *layout = l;
  return true;
}

// ---------------------------------------------------------------- editors

PictureEditor::PictureEditor() { ZVK_TRACE("%s%s", "PictureEditor"); }

PictureEditor::~PictureEditor() { clear(); }

// The base destructor calls clear() again afterwards; by then the picture is nil and the unlock
// flag is down, so the second call releases nothing twice.
PictureReader::~PictureReader() { clear(); }

PictureWriter::~PictureWriter() { clear(); }

bool PictureReader::GetPictureReader(REALpicture pic) { return GetPictureEditor(pic, true, false); }

// Safe to call repeatedly. The description is unlocked while the reference is still held, and the
// reference goes last. Width, height and format keep their old values, so they mean nothing until
// the next successful opening; GetRow returns nil meanwhile because pixelBase is nil.
void PictureEditor::clear() {
  messageCount = 0;
  if (NeedPictureUnlock) {
    if (picture) REALUnlockPictureDescription(picture);
    NeedPictureUnlock = false;
  }
  // This reads the mode of the opening being closed, which is why GetPictureEditor calls clear()
  // before it stores the new mode.
  if (writing && picture) REALPictureClearCache(picture);
  if (picture) {
    REALUnlockObject(picture);
    picture = nullptr;
  }
  // The pixel memory belongs to the picture: no pointer into it survives.
  pixelBase = nullptr;
  row = nullptr;
  rowTable = nullptr;
  description = REALpictureDescription{};
}

// The new picture is locked before the old one is released, so setting the same picture again
// cannot drop its last reference.
void PictureEditor::setPicture(REALpicture pic) {
  REALLockObject(pic);
  if (picture) REALUnlockObject(picture);
  picture = pic;
}

// The values are kept so that RenderPictureWriter can write them back to the finished picture.
void PictureEditor::ReadResolutions(REALpicture pic) {
  verticalResolution = IntegerProperty(pic, "VerticalResolution");
  horizontalResolution = IntegerProperty(pic, "HorizontalResolution");
}

// On true the editor holds its own reference and a locked description until clear(). The previous
// picture is closed first, so the caller needs a reference of its own to pic, even if pic is the
// one already open here.
bool PictureEditor::GetPictureEditor(REALpicture pic, bool forReading, bool forWriting) {
  ZVK_TRACE("%s%s %p", "GetPictureEditor", static_cast<void*>(pic));
  clear();
  if (pic == nullptr) return false;
  reading = forReading;
  writing = forWriting;
  messageCount = 0;
  CheckApplication();

  int32_t kind = REALGetPictureType(pic);
  ZVK_TRACE("%s%s %d", "PluginPictureGetType", kind);
  bool viaBestRepresentation = false;
  // Types 0, 1 and 3 are refused for writing. For reading, 0 and 3 go through a representation,
  // while 1, 2 and unknown types go straight to the pixel paths.
  switch (kind) {
    case 0:
      if (writing) {
        ZVK_TRACE("%s%s", "HiDPI Image, return false");
        return false;
      }
      viaBestRepresentation = true;
      break;
    case 1:
      if (writing) {
        ZVK_TRACE("%s%s", "Vector image, return false");
        return false;
      }
      break;
    case 2:
      if (writing) ZVK_TRACE("%s%s", "Mutable Image, ok");
      break;
    case 3:
      if (writing) {
        ZVK_TRACE("%s%s", "Vector image, return false");
        return false;
      }
      viaBestRepresentation = true;
      break;
    default:
      break;
  }

  // On hosts before 2016.0, or when the method is missing or returns nil, reading goes on with the
  // picture itself.
  if (viaBestRepresentation && rbversion_rbversion >= 2016.0) {
    auto best = reinterpret_cast<PictureBestRepresentation_t>(REALLoadObjectMethod(pic, kDeclBestRepresentation));
    if (best == nullptr) {
      ZVK_TRACE("%s%s", "BestRepresentation missing");
    } else {
      RBInteger w = IntegerProperty(pic, "Width");
      RBInteger h = IntegerProperty(pic, "Height");
      REALpicture rep = best(pic, w, h, 4.0);
      if (rep) {
        bool ok = GetPictureEditorInternal(rep, reading, false, 1);
        // Once a representation exists its result is final; the original is not tried after it.
        // Releasing rep is fine because a successful opening has taken its own reference.
        REALUnlockObject(rep);
        return ok;
      }
    }
  }
  return GetPictureEditorInternal(pic, reading, writing, 1);
}

// Tries the bitmap path, then the libgd path, then a drawn copy. depth ends the recursion: the
// copy is opened with depth 2 and so is never copied again.
bool PictureEditor::GetPictureEditorInternal(REALpicture pic, bool forReading, bool forWriting, int depth) {
  bool alpha = PictureHasAlphaChannel(pic);
  ZVK_TRACE("%s%s %d, %d, %d, %d", "GetPictureEditorInternal", forReading ? 1 : 0, forWriting ? 1 : 0, depth,
            alpha ? 1 : 0);
  if (!IsConsole && GetPictureEditorCGBitmapContext(pic)) return true;
  // IsDesktop is read after the bitmap attempt, which may just have set it: a bitmap that locked
  // but was refused for its format does not reach libgd.
  if (!IsDesktop && GetPictureEditorGDImagePtr(pic)) return true;
  // Writing is excluded because changes would land in the copy and not in the caller's picture.
  // IsConsole is read afresh too, so a libgd image that locked but was refused is not copied.
  if (!IsConsole && depth == 1 && forReading && !forWriting) {
    ZVK_TRACE("%s%s", "Trying clone....");
    REALpicture copy = DuplicatePictureWithoutMaskOrAlpha(pic);
    if (copy) {
      bool ok = GetPictureEditorInternal(copy, true, false, 2);
      REALUnlockObject(copy);
      return ok;
    }
  }
  ZVK_TRACE("%s%s", "GetPictureEditor failed");
  return false;
}

bool PictureEditor::GetPictureEditorCGBitmapContext(REALpicture pic) {
  description = REALpictureDescription{};
  if (!REALLockPictureDescription(pic, &description, pictureCGBitmapContext)) {
    ZVK_TRACE("%s%s", "REALLockPictureDescription with pictureCGBitmapContext failed.");
    return false;
  }
  // A successful lock alone proves the kind of host, whether or not this picture's format is
  // accepted below.
  IsDesktop = 1;
  // Every failure after the lock must leave through here. The editor has not adopted the picture
  // yet, so clear() would not undo this lock.
  auto refuse = [&] {
    REALUnlockPictureDescription(pic);
    description = REALpictureDescription{};
    return false;
  };
  if (description.pictureType != pictureCGBitmapContext) {
    ZVK_TRACE("%s%s", "picture type is not pictureCGBitmapContext.");
    return refuse();
  }
  auto context = static_cast<CGContextRef>(description.handle);
  if (context == nullptr) {
    ZVK_TRACE("%s%s", "context ref is nil");
    return refuse();
  }
  void* data = CGBitmapContextGetData(context);
  size_t bitsPerPixel = CGBitmapContextGetBitsPerPixel(context);
  size_t w = CGBitmapContextGetWidth(context);
  size_t h = CGBitmapContextGetHeight(context);
  size_t bytesPerRow = CGBitmapContextGetBytesPerRow(context);
  uint32_t alphaInfo = CGBitmapContextGetAlphaInfo(context) & 7;
  CGBitmapInfo bitmapInfo = CGBitmapContextGetBitmapInfo(context);
  ZVK_TRACE("%s%s %lld, %lld, %lld, %lld, %lld, %lld, %lld", "GetPictureEditorCGBitmapContext",
            static_cast<long long>(w), static_cast<long long>(h), static_cast<long long>(bytesPerRow),
            static_cast<long long>(bitsPerPixel), static_cast<long long>(CGBitmapContextGetBitsPerComponent(context)),
            static_cast<long long>(alphaInfo), static_cast<long long>(bitmapInfo));
  // Accepts 1 to 6, exactly the base codes GetPixelLayout knows; 0 (no alpha, no padding byte) and
  // 7 (alpha only) are turned away.
  if (alphaInfo < kCGImageAlphaPremultipliedLast || alphaInfo > kCGImageAlphaNoneSkipFirst) {
    ZVK_TRACE("%s%s %u", "AlphaInfo not supported:", alphaInfo);
    return refuse();
  }
  if (bitsPerPixel != 32) {
    ZVK_TRACE("%s%s", "BitsPerPixel is not 32.");
    return refuse();
  }
  // With a 32-bit little-endian byte order each pixel is one native word,
  // so its channels lie in memory in the reverse of the alpha info's order.
  // 16-bit orders swap within half-words, which no format code describes.
  uint32_t code = alphaInfo;
  switch (bitmapInfo & kCGBitmapByteOrderMask) {
    case kCGBitmapByteOrderDefault:
    case kCGBitmapByteOrder32Big:
      break;
    case kCGBitmapByteOrder32Little:
      // Example: alpha info 2 means alpha, red, green, blue, which as a little-endian word lies in
      // memory as blue, green, red, alpha.
      code |= kPixelFormatReversed;
      break;
    default:
      ZVK_TRACE("%s%s %u", "ByteOrder not supported:", bitmapInfo & kCGBitmapByteOrderMask);
      return refuse();
  }
  if (data == nullptr) {
    ZVK_TRACE("%s%s", "context data is nil");
    return refuse();
  }

  // Nothing can fail from here on, so the editor's fields change only for a picture that is
  // accepted.
  setPicture(pic);
  formatCode = code;
  // Taken from the context and not computed, since rows may be padded beyond 4 * width.
  rowBytes = static_cast<int64_t>(bytesPerRow);
  width = static_cast<int64_t>(w);
  height = static_cast<int64_t>(h);
  bytesPerPixel = 4;
  pixelBase = data;
  row = data;
  rowTable = nullptr;
  cursorY = 0;
  // Passes the duty to unlock the description on to clear().
  NeedPictureUnlock = true;
  ReadResolutions(pic);
  return true;
}

bool PictureEditor::GetPictureEditorGDImagePtr(REALpicture pic) {
  description = REALpictureDescription{};
  if (!REALLockPictureDescription(pic, &description, pictureGDImagePtr)) {
    ZVK_TRACE("%s%s", "REALLockPictureDescription with pictureGDImagePtr failed.");
    return false;
  }
  IsConsole = 1;
  auto image = description.pictureType == pictureGDImagePtr ? static_cast<gdImagePtr>(description.handle) : nullptr;
  // Palette images are refused, because everything after this reads 4-byte pixels through tpixels.
  bool trueColour = image && image->pixels == nullptr && image->tpixels && image->trueColor != 0;
  // The rows are walked by the description's size, so it must not exceed
  // the image's own.
  bool sizeFits = trueColour && description.width > 0 && description.height > 0 && description.width <= image->sx &&
                  description.height <= image->sy;
  ZVK_TRACE("%s%s %lld, %lld, %lld, %lld, %lld", "GetPictureEditorGDImagePtr",
            static_cast<long long>(description.width), static_cast<long long>(description.height),
            static_cast<long long>(description.depth), static_cast<long long>(image ? image->colorsTotal : 0),
            static_cast<long long>(image ? image->alphaBlendingFlag : 0));
  if (!sizeFits) {
    REALUnlockPictureDescription(pic);
    description = REALpictureDescription{};
    return false;
  }

  setPicture(pic);
  width = description.width;
  height = description.height;
  rowBytes = 4 * width;
  bytesPerPixel = 4;
  formatCode = kPixelFormatGD;
  // libgd rows are separate blocks, so GetRow must look each one up here and cannot step from one
  // to the next by rowBytes.
  rowTable = image->tpixels;
  // The first row also serves as the answer for rows out of range; if it is nil, GetRow returns
  // nil for every row.
  pixelBase = rowTable[0];
  row = pixelBase;
  cursorY = 0;
  NeedPictureUnlock = true;
  ReadResolutions(pic);
  return true;
}

void PictureEditor::Complain() { ++messageCount; }

// A row outside the picture yields the first row and a complaint, not nil, so a non-nil result
// does not prove that y was valid. Nil means that no picture is open or that a libgd row is
// missing.
void* PictureEditor::GetRow(int64_t y) {
  cursorY = y;
  // Only the first nine complaints of an opening are logged.
  auto complaint = [this] {
    // Decided before counting, so counts 0 to 8 are logged. Complaints are counted even while
    // debugging is off.
    bool log = messageCount < 9;
    Complain();
    return log && DebuggingEnabled;
  };
  if (y < 0) {
    if (complaint()) LogMessageX("%s%s %lld", ZVK_DEBUG_PREFIX, "y is too small", static_cast<long long>(y));
  }
  if (pixelBase == nullptr) {
    ZVK_TRACE("%s%s", "Warning: Pixelbase is nil!");
    return nullptr;
  }
  if (y < 0) return pixelBase;
  if (y >= height) {
    if (complaint()) {
      // The message prints with %d, so large values are clamped: 3000000000 shows as 2147483647.
      auto asInt = [](int64_t v) { return static_cast<int>(v > INT_MAX ? INT_MAX : (v < INT_MIN ? INT_MIN : v)); };
      LogMessageX("y too big: %d of %d in %s", asInt(y), asInt(height), "GetRow");
    }
    return pixelBase;
  }
  if (formatCode == kPixelFormatGD) {
    int* r = rowTable ? rowTable[y] : nullptr;
    // The null test comes first, so rows that exist are not counted as complaints.
    if (r == nullptr && complaint()) LogMessageX("%s%s", ZVK_DEBUG_PREFIX, "r is nil!");
    return r;
  }
  // With 416 bytes per row, row 2 starts 832 bytes after the base.
  return static_cast<uint8_t*>(pixelBase) + y * rowBytes;
}

// Finishes the picture and empties the editor; a second call returns nil. Row pointers obtained
// earlier must not be used afterwards.
REALpicture PictureEditor::RenderPictureWriter() {
  REALpicture result = picture;
  if (result) {
    // This reference is the caller's. It has to be taken before clear() gives up the editor's own,
    // which may be the last one.
    REALLockObject(result);
    REALPictureClearCache(result);
    if (verticalResolution > 0 && horizontalResolution > 0) {
      REALSetPropValueInteger(result, "VerticalResolution", verticalResolution);
      REALSetPropValueInteger(result, "HorizontalResolution", horizontalResolution);
    }
  }
  clear();
  return result;
}

// Sides from 1 to 32767 are accepted. A refused size returns before GetPictureEditor runs, so a
// picture that was already open stays open.
bool PictureWriter::NewPictureWriter(int64_t w, int64_t h) {
  if (w < 1) {
    ZVK_TRACE("%s%s", "width < 1");
    return false;
  }
  if (h < 1) {
    ZVK_TRACE("%s%s", "height < 1");
    return false;
  }
  if (w > 32767) {
    ZVK_TRACE("%s%s", "width > 32767");
    return false;
  }
  if (h > 32767) {
    ZVK_TRACE("%s%s", "height > 32767");
    return false;
  }
  REALpicture pic = MyREALNewPicture(w, h);
  if (pic == nullptr) return false;
  bool ok = GetPictureEditor(pic, false, true);
  // After success the editor's own reference keeps the picture alive; after failure this gives up
  // the only one held here.
  REALUnlockObject(pic);
  return ok;
}

// ---------------------------------------------------------------- drawing

bool GraphicsDrawPicture(REALpicture dest, REALpicture source, int64_t x, int64_t y, int64_t w, int64_t h, int64_t sx,
                         int64_t sy, int64_t sw, int64_t sh) {
  REALgraphics graphics = dest ? REALGetPictureGraphics(dest) : nullptr;
  if (graphics == nullptr) {
    ZVK_TRACE("%s%s", "Failed to get graphics.");
    return false;
  }
  bool drew = false;
  bool drawn = false;  // the host's DrawPicture was called
  if (source) {
    // The host version decides between floating-point and integer parameters. The declaration
    // looked up and the function type must match, or the arguments would be passed wrongly.
    if (rbversion_rbversion >= 2018.02) {
      auto draw = reinterpret_cast<GraphicsDrawPictureDouble_t>(REALLoadObjectMethod(graphics, kDeclDrawPictureDouble));
      if (draw) {
        draw(graphics, source, static_cast<double>(x), static_cast<double>(y), static_cast<double>(w),
             static_cast<double>(h), static_cast<double>(sx), static_cast<double>(sy), static_cast<double>(sw),
             static_cast<double>(sh));
        drawn = true;
      }
    } else {
      auto draw =
          reinterpret_cast<GraphicsDrawPictureInteger_t>(REALLoadObjectMethod(graphics, kDeclDrawPictureInteger));
      if (draw) {
        draw(graphics, source, x, y, w, h, sx, sy, sw, sh);
        drawn = true;
      }
    }
    if (!drawn) ZVK_TRACE("%s%s", "Failed to get DrawPicture function.");
  }
  // Rows are copied directly only when the host's method was not called. A nil source ends up here
  // too and OwnCopy turns it down, so the result is false.
  drew = drawn || OwnCopy(dest, source, x, y, w, h, sx, sy, sw, sh);
  REALUnlockObject(graphics);
  return drew;
}
