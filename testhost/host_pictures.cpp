// Pictures and Graphics of the test host (see host_pictures.h).
#include "host_pictures.h"

#include <CoreGraphics/CoreGraphics.h>
#include <gd.h>

#include <cstdlib>

#include "internal.h"
#include "rb_abi_pictures.h"

namespace th {
namespace detail {
namespace {

// Lives in the object's raw record, so it has plain fields only, with the enums stored as int32_t.
// Build sets the size and the pixels; the mask, the representations and the counters are left
// alone by it.
struct PictureRecord {
  int64_t width;
  int64_t height;
  int64_t hres;
  int64_t vres;
  int32_t kind;
  int32_t backing;   // PictureBacking
  int32_t lock;      // DescriptionLock
  int32_t graphics;  // GraphicsKind
  RBBoolean hasAlpha;
  CGContextRef context;
  // The memory the context draws in; null when the spec asks for nilBitmapData.
  void* bitmapData;   // owned
  gdImagePtr image;   // owned
  uint32_t* content;  // owned: the pixels of a picture without lockable ones
  // Held, or null.
  REALobject mask;
  // The first repCount are held.
  REALobject reps[4];
  int32_t repCount;
  // lockedNow is 0 or 1 and equals locks minus unlocks; a refused lock counts in failedLocks
  // alone.
  int64_t locks, failedLocks, unlocks, lockedNow, clears;
};

struct GraphicsRecord {
  // The picture drawn into; held, so it outlives the caller's own reference for as long as the
  // Graphics exists.
  REALobject target;
};

// Indexed by PictureSpec::methods and by the template argument of MakePicture, so the order here
// must stay that of PictureMethods.
const char* const kPictureClasses[] = {"Picture", "PictureNoMaskSetter", "PictureNoMaskMethods",
                                       "PictureNoBestRepresentation"};

// Shared by all Graphics objects, until ResetDrawPictureCallCounts clears it.
DrawPictureCalls gDrawCalls;
GraphicsKind gNewPictureGraphics = GraphicsKind::Normal;

bool IsPictureClass(const ClassInfo* c) {
  // Compares exact names, not ancestry, so an object of a subclass of Picture is refused by
  // PictureOf.
  for (const char* n : kPictureClasses)
    if (c && c->name == n) return true;
  return false;
}

// The gate from a handle to its record for services and test functions. Nil and foreign classes
// are reported here under the service's name; other bad handles are left to CheckObject. Callers
// must handle a null result.
PictureRecord* PictureOf(const void* o, const char* service) {
  ObjHeader* h = CheckObject(o, service);
  if (!h) {
    if (!o) Violation(std::string(service) + ": nil picture " + S().Where());
    return nullptr;
  }
  if (!IsPictureClass(h->cls)) {
    Violation(std::string(service) + ": object of class " + h->cls->name + " is not a Picture " + S().Where());
    return nullptr;
  }
  return reinterpret_cast<PictureRecord*>(RecordOf(static_cast<REALobject>(const_cast<void*>(o))));
}

PictureBacking AppBacking() {
  return S().settings.app == AppKind::Desktop ? PictureBacking::Bitmap : PictureBacking::GD;
}

void FreeBacking(PictureRecord* r) {
  // The context goes before the memory it draws in. The pointers are cleared below because Build
  // may refill the record and the destructor calls this again.
  if (r->context) CGContextRelease(r->context);
  std::free(r->bitmapData);
  if (r->image) gdImageDestroy(r->image);
  std::free(r->content);
  r->context = nullptr;
  r->bitmapData = nullptr;
  r->image = nullptr;
  r->content = nullptr;
}

// Also used by Picture.Constructor on an object that exists already, so old pixels are freed
// first. This reads the pointers of a new record too and therefore counts on AllocObject handing
// it out zeroed.
void Build(PictureRecord* r, const PictureSpec& spec) {
  FreeBacking(r);
  PictureBacking backing = spec.backing == PictureBacking::Default ? AppBacking() : spec.backing;
  r->width = spec.width;
  r->height = spec.height;
  r->hres = spec.horizontalResolution;
  r->vres = spec.verticalResolution;
  r->kind = spec.kind;
  r->backing = static_cast<int32_t>(backing);
  r->lock = static_cast<int32_t>(spec.lock);
  r->graphics = static_cast<int32_t>(spec.graphics);
  r->hasAlpha = spec.hasAlpha ? 1 : 0;
  size_t w = static_cast<size_t>(spec.width), h = static_cast<size_t>(spec.height);
  switch (backing) {
    case PictureBacking::Bitmap: {
      uint32_t info = static_cast<uint32_t>(spec.bitmapInfo);
      // A negative bitmapInfo means that the layout follows hasAlpha: alpha first and
      // premultiplied, or a skipped first byte.
      if (spec.bitmapInfo < 0) info = spec.hasAlpha ? kCGImageAlphaPremultipliedFirst : kCGImageAlphaNoneSkipFirst;
      // Three pixels of 32 bits with a rowPadding of 4 take 3 * 32 / 8 + 4 = 16 bytes per row.
      size_t bytesPerRow = w * spec.bitsPerPixel / 8 + spec.rowPadding;
      if (!spec.nilBitmapData) r->bitmapData = std::calloc(h, bytesPerRow);
      CGColorSpaceRef space = CGColorSpaceCreateDeviceRGB();
      // Without bitmapData the framework would allocate memory of its own and the picture would
      // not have the nil data the spec asks for, so that case goes to the raw creator below.
      if (spec.bitsPerPixel == 32 && r->bitmapData)
        r->context = CGBitmapContextCreate(r->bitmapData, w, h, 8, bytesPerRow, space, info);
      CGColorSpaceRelease(space);
      if (!r->context)  // a context the real framework would not make
        r->context = PlatformCGBitmapContextCreateRaw(r->bitmapData, w, h, 8, spec.bitsPerPixel, bytesPerRow, info);
      break;
    }
    case PictureBacking::GD:
      r->image = gdImageCreateTrueColor(static_cast<int>(w), static_cast<int>(h));
      break;
    case PictureBacking::GDPalette:
      r->image = gdImageCreate(static_cast<int>(w), static_cast<int>(h));
      // The first colour allocated in a palette image is its background, so a new palette picture
      // is white, while a new true-colour one is black.
      if (r->image) gdImageColorAllocate(r->image, 255, 255, 255);
      break;
    default:
      // No lockable pixels: LockDescription finds neither a context nor an image, but ReadPixel
      // and WritePixel still work on this buffer.
      r->content = static_cast<uint32_t*>(std::calloc(w * h, sizeof(uint32_t)));
      break;
  }
}

// Gives back the new object with its first reference, or null when AllocObject made none. The
// spec's size must be at least 1 x 1, which callers check.
REALobject AllocPicture(const PictureSpec& spec, const std::string& origin) {
  const char* name = kPictureClasses[static_cast<int>(spec.methods)];
  REALobject o = AllocObject(FindClassInfo(name), origin);
  if (o) Build(reinterpret_cast<PictureRecord*>(RecordOf(o)), spec);
  return o;
}

// ---------------------------------------------------------------- pixels

// The 32-bit word of a bitmap pixel, in the context's byte order.
bool BitmapPixelBytes(const PictureRecord* r, int64_t x, int64_t y, uint8_t** at) {
  // Other depths and missing data give false, and the pixel then reads as 0 and ignores writes.
  // The coordinates are not checked here; both callers do that first.
  if (!r->context || !r->bitmapData || CGBitmapContextGetBitsPerPixel(r->context) != 32) return false;
  *at = static_cast<uint8_t*>(r->bitmapData) + static_cast<size_t>(y) * CGBitmapContextGetBytesPerRow(r->context) +
        static_cast<size_t>(x) * 4;
  return true;
}

bool LittleWords(const PictureRecord* r) {
  // Any other byte order is read and written as big-endian words.
  return (CGBitmapContextGetBitmapInfo(r->context) & kCGBitmapByteOrderMask) == kCGBitmapByteOrder32Little;
}

bool AlphaFirst(uint32_t alphaInfo) {
  return alphaInfo == kCGImageAlphaPremultipliedFirst || alphaInfo == kCGImageAlphaFirst ||
         alphaInfo == kCGImageAlphaNoneSkipFirst;
}

bool AlphaSkipped(uint32_t alphaInfo) {
  return alphaInfo == kCGImageAlphaNoneSkipFirst || alphaInfo == kCGImageAlphaNoneSkipLast ||
         alphaInfo == kCGImageAlphaNone;
}

// GD alpha runs the other way, from 0 for opaque to 127 for transparent, with half the steps.
// Alpha 128 becomes 127 * 127 / 255 = 63 and returns as 64 * 255 / 127 = 128, but 254 becomes 0
// and returns as 255.
int GdAlphaOf(uint32_t argb) { return static_cast<int>((255 - (argb >> 24)) * 127 / 255); }
uint32_t AlphaOfGd(int gdAlpha) { return static_cast<uint32_t>((127 - gdAlpha) * 255 / 127); }

// Gives each backing's pixel as 0xAARRGGBB; outside the picture, or without pixels, it is 0.
// Premultiplied colours are returned as stored.
uint32_t ReadPixel(const PictureRecord* r, int64_t x, int64_t y) {
  if (x < 0 || y < 0 || x >= r->width || y >= r->height) return 0;
  switch (static_cast<PictureBacking>(r->backing)) {
    case PictureBacking::Bitmap: {
      uint8_t* p;
      if (!BitmapPixelBytes(r, x, y, &p)) return 0;
      // Bytes 33 22 11 80 in a little-endian context and 80 11 22 33 in a big-endian one both give
      // the word 0x80112233.
      uint32_t word = LittleWords(r) ? (p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24)
                                     : (uint32_t(p[0]) << 24 | p[1] << 16 | p[2] << 8 | p[3]);
      uint32_t alphaInfo = CGBitmapContextGetAlphaInfo(r->context);
      uint32_t a, rgb;
      if (AlphaFirst(alphaInfo)) {
        a = word >> 24;
        rgb = word & 0xFFFFFF;
      } else {
        a = word & 0xFF;
        rgb = word >> 8;
      }
      // A skipped byte carries no alpha, so the pixel counts as opaque whatever the byte holds.
      if (AlphaSkipped(alphaInfo)) a = 255;
      return a << 24 | rgb;
    }
    case PictureBacking::GD: {
      if (!r->image || !r->image->tpixels[y]) return 0;
      int c = r->image->tpixels[y][x];
      return AlphaOfGd(gdTrueColorGetAlpha(c)) << 24 | (static_cast<uint32_t>(c) & 0xFFFFFF);
    }
    case PictureBacking::GDPalette: {
      if (!r->image) return 0;
      int c = gdImageGetPixel(r->image, static_cast<int>(x), static_cast<int>(y));
      // Palette pixels are reported as opaque.
      return 0xFF000000u | uint32_t(gdImageRed(r->image, c)) << 16 | uint32_t(gdImageGreen(r->image, c)) << 8 |
             uint32_t(gdImageBlue(r->image, c));
    }
    default:
      return r->content ? r->content[y * r->width + x] : 0;
  }
}

// The reverse of ReadPixel for the same backings; a position outside the picture is ignored, which
// lets Draw run over the edges. Colours are not premultiplied, so tests get back what they stored.
void WritePixel(PictureRecord* r, int64_t x, int64_t y, uint32_t argb) {
  if (x < 0 || y < 0 || x >= r->width || y >= r->height) return;
  switch (static_cast<PictureBacking>(r->backing)) {
    case PictureBacking::Bitmap: {
      uint8_t* p;
      if (!BitmapPixelBytes(r, x, y, &p)) return;
      uint32_t alphaInfo = CGBitmapContextGetAlphaInfo(r->context);
      uint32_t a = AlphaSkipped(alphaInfo) ? 0 : argb >> 24;  // filler bytes stay 0
      uint32_t rgb = argb & 0xFFFFFF;
      // With alpha last, 0x80112233 is stored as the word 0x11223380.
      uint32_t word = AlphaFirst(alphaInfo) ? (a << 24 | rgb) : (rgb << 8 | a);
      if (LittleWords(r)) {
        for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(word >> (8 * i));
      } else {
        for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(word >> (24 - 8 * i));
      }
      return;
    }
    case PictureBacking::GD:
      if (r->image && r->image->tpixels[y])
        r->image->tpixels[y][x] = GdAlphaOf(argb) << 24 | static_cast<int>(argb & 0xFFFFFF);
      return;
    case PictureBacking::GDPalette:
      // The alpha is dropped. gdImageColorResolve reuses an exact colour, adds it while the
      // palette has room, and otherwise settles for the closest one.
      if (r->image)
        gdImageSetPixel(r->image, static_cast<int>(x), static_cast<int>(y),
                        gdImageColorResolve(r->image, (argb >> 16) & 0xFF, (argb >> 8) & 0xFF, argb & 0xFF));
      return;
    default:
      if (r->content) r->content[y * r->width + x] = argb;
  }
}

// Draws like the host: the source rectangle scaled into the destination
// rectangle; a white mask pixel leaves the destination as it was.
void Draw(REALobject dest, REALobject source, double x, double y, double w, double h, double sx, double sy, double sw,
          double sh, const char* service) {
  PictureRecord* d = PictureOf(dest, service);
  PictureRecord* s = PictureOf(source, service);
  // Sizes below 1 but above 0 pass here, yet draw nothing, as the loops count whole pixels.
  if (!d || !s || w <= 0 || h <= 0) return;
  // -10000 as source width or height stands for the full size of the source, whatever sx and sy
  // are.
  if (sw == -10000) sw = static_cast<double>(s->width);
  if (sh == -10000) sh = static_cast<double>(s->height);
  PictureRecord* mask = s->mask ? PictureOf(s->mask, service) : nullptr;
  for (int64_t j = 0; j < static_cast<int64_t>(h); ++j) {
    for (int64_t i = 0; i < static_cast<int64_t>(w); ++i) {
      // Nearest lower pixel, without smoothing: 2 source pixels drawn 4 wide are read as 0, 0, 1,
      // 1.
      auto px = static_cast<int64_t>(sx + i * sw / w);
      auto py = static_cast<int64_t>(sy + j * sh / h);
      // Parts of the source rectangle outside the source leave the destination unchanged.
      if (px < 0 || py < 0 || px >= s->width || py >= s->height) continue;
      // The mask may differ in size and is scaled to the source: with a source 10 wide and a mask
      // 5 wide, pixel 7 looks at mask pixel 3. Only the red byte decides, and above 127 counts as
      // white.
      if (mask && ((ReadPixel(mask, px * mask->width / s->width, py * mask->height / s->height) >> 16) & 0xFF) > 127)
        continue;
      // Replaces the destination pixel, alpha included; nothing is blended.
      WritePixel(d, static_cast<int64_t>(x) + i, static_cast<int64_t>(y) + j, ReadPixel(s, px, py));
    }
  }
}

// ---------------------------------------------------------------- services

REALpicture NewPictureService(RBInteger width, RBInteger height, RBInteger depth) {
  ServiceScope scope("newPicture");
  // Another depth is reported, but a picture is still made.
  if (depth != 32) Violation("newPicture: depth " + std::to_string(depth) + " asked for");
  // A size below 1 gives nil without a violation, unlike Picture.Constructor.
  if (width < 1 || height < 1) return nullptr;
  PictureSpec spec;
  spec.width = width;
  spec.height = height;
  spec.graphics = gNewPictureGraphics;
  if (AllocationFails(scope.name())) return nullptr;
  return AllocPicture(spec, "newPicture");
}

int32_t GetPictureType(REALpicture pic) {
  ServiceScope scope("PluginPictureGetType");
  PictureRecord* r = PictureOf(pic, scope.name());
  return r ? r->kind : 2;
}

// Fills a local description first and copies it to out only on success, so a failed lock leaves
// the caller's structure untouched. A second lock before the unlock is a violation and does not
// count in failedLocks.
RBBoolean LockDescription(REALpicture pic, REALpictureDescription* out, uint32_t type) {
  ServiceScope scope("REALLockPictureDescription");
  PictureRecord* r = PictureOf(pic, scope.name());
  if (!r) return 0;
  if (!out) {
    Violation("REALLockPictureDescription: nil description");
    return 0;
  }
  if (type != pictureCGBitmapContext && type != pictureGDImagePtr)
    Violation("REALLockPictureDescription: description type " + std::to_string(type));
  if (r->lockedNow > 0) {
    Violation("REALLockPictureDescription: picture is locked already " + S().Where());
    return 0;
  }
  auto backing = static_cast<PictureBacking>(r->backing);
  void* handle = backing == PictureBacking::Bitmap ? static_cast<void*>(r->context) : static_cast<void*>(r->image);
  // By default a lock succeeds only when the requested type matches the backing; both GD backings
  // serve pictureGDImagePtr.
  bool fits = (type == pictureCGBitmapContext && backing == PictureBacking::Bitmap) ||
              (type == pictureGDImagePtr && (backing == PictureBacking::GD || backing == PictureBacking::GDPalette));
  REALpictureDescription d{};
  d.pictureType = type;
  d.handle = handle;
  d.width = static_cast<int32_t>(r->width);
  d.height = static_cast<int32_t>(r->height);
  d.depth = 32;
  switch (static_cast<DescriptionLock>(r->lock)) {
    case DescriptionLock::Refuse:
      fits = false;
      break;
    case DescriptionLock::WrongType:
      // Succeeds even where the type would not fit, with the real handle under the other type's
      // label, so that tests can see whether a caller checks pictureType.
      fits = true;
      d.pictureType = type == pictureCGBitmapContext ? pictureGDImagePtr : pictureCGBitmapContext;
      break;
    case DescriptionLock::NilHandle:
      // Reports success with a null handle, whatever type was asked for.
      fits = true;
      d.handle = nullptr;
      break;
    default:
      break;
  }
  if (!fits) {
    ++r->failedLocks;
    return 0;
  }
  *out = d;
  ++r->locks;
  ++r->lockedNow;
  return 1;
}

void UnlockDescription(REALpicture pic) {
  ServiceScope scope("unlockPictureDescription");
  PictureRecord* r = PictureOf(pic, scope.name());
  if (!r) return;
  if (r->lockedNow == 0) {
    Violation("unlockPictureDescription: picture is not locked " + S().Where());
    return;
  }
  --r->lockedNow;
  ++r->unlocks;
}

void ClearCache(REALpicture pic) {
  ServiceScope scope("REALPictureClearCache");
  if (PictureRecord* r = PictureOf(pic, scope.name())) ++r->clears;
}

// Shared by the service and the Picture.Mask method. The picture keeps the first reference of a
// mask made here, and the caller gets another one, which it must release.
REALpicture MaskOf(REALpicture pic, RBBoolean create, const char* service) {
  PictureRecord* r = PictureOf(pic, service);
  if (!r) return nullptr;
  if (!r->mask && create && !AllocationFails(std::string(service) + " making a mask")) {
    PictureSpec spec;
    spec.width = r->width;
    spec.height = r->height;
    r->mask = AllocPicture(spec, "a mask made on request");
    // Opaque black has a red byte of 0, so Draw lets every source pixel through and the new mask
    // hides nothing.
    if (r->mask) FillPicture(r->mask, [](int64_t, int64_t) { return 0xFF000000u; });
  }
  if (r->mask) RetainObject(r->mask);
  return r->mask;
}

REALpicture GetMaskService(REALpicture pic, RBBoolean create) {
  ServiceScope scope("REALGetPictureMask");
  return MaskOf(pic, create, scope.name());
}

// One Graphics class per GraphicsKind that has a Graphics object.
const char* GraphicsClassName(GraphicsKind kind) {
  // The kinds without a class of their own, None included, map to "Graphics"; GraphicsGetter
  // returns before asking for None.
  switch (kind) {
    case GraphicsKind::NoDrawPicture:
      return "GraphicsNoDrawPicture";
    case GraphicsKind::NoDoubleDrawPicture:
      return "GraphicsIntegerDrawPicture";
    default:
      return "Graphics";
  }
}
const ClassInfo* GraphicsClass(GraphicsKind kind) { return FindClassInfo(GraphicsClassName(kind)); }
bool IsGraphicsClass(const ClassInfo* c) {
  for (GraphicsKind k : {GraphicsKind::Normal, GraphicsKind::NoDrawPicture, GraphicsKind::NoDoubleDrawPicture})
    if (c == GraphicsClass(k)) return true;
  return false;
}

REALgraphics GraphicsGetter(REALpicture pic) {
  ServiceScope scope("pluginPictureGraphicsGetter");
  PictureRecord* r = PictureOf(pic, scope.name());
  if (!r) return nullptr;
  auto kind = static_cast<GraphicsKind>(r->graphics);
  if (kind == GraphicsKind::None || AllocationFails(scope.name())) return nullptr;
  REALobject g = AllocObject(GraphicsClass(kind), "pluginPictureGraphicsGetter");
  if (!g) return nullptr;
  // The Graphics holds the picture until GraphicsDestructor. The picture does not hold the
  // Graphics, so no cycle arises.
  RetainObject(pic);
  reinterpret_cast<GraphicsRecord*>(RecordOf(g))->target = pic;
  return g;
}

void Install(ServiceTable& t) {
  TH_SERVICE(t, newPicture, &NewPictureService);
  TH_SERVICE(t, PluginPictureGetType, &GetPictureType);
  TH_SERVICE(t, REALLockPictureDescription, &LockDescription);
  TH_SERVICE(t, unlockPictureDescription, &UnlockDescription);
  TH_SERVICE(t, REALPictureClearCache, &ClearCache);
  TH_SERVICE(t, REALGetPictureMask, &GetMaskService);
  TH_SERVICE(t, pluginPictureGraphicsGetter, &GraphicsGetter);
}
ServiceRegistrar registrar(&Install);

// ---------------------------------------------------------------- Picture

void PictureConstructor(REALpicture pic, RBInteger width, RBInteger height) {
  // Runs on an object that exists already and gives it its pixels; until then width and height are
  // not set by Build. A bad size leaves the record as it was.
  ServiceScope scope("Picture.Constructor");
  PictureRecord* r = PictureOf(pic, scope.name());
  if (!r) return;
  if (width < 1 || height < 1) {
    Violation("Picture.Constructor: size " + std::to_string(width) + " x " + std::to_string(height));
    return;
  }
  PictureSpec spec;
  spec.width = width;
  spec.height = height;
  spec.hasAlpha = true;  // pictures made with the constructor have an alpha channel
  spec.graphics = gNewPictureGraphics;
  Build(r, spec);
}

REALpicture BestRepresentation(REALpicture pic, RBInteger width, RBInteger height, double scale) {
  ServiceScope scope("Picture.BestRepresentation");
  PictureRecord* r = PictureOf(pic, scope.name());
  if (!r || r->repCount == 0) return nullptr;
  // Only the width decides; height is ignored.
  double want = static_cast<double>(width) * scale;
  REALobject best = nullptr;
  int64_t bestWidth = 0;
  // The smallest representation at least as wide as asked, else the widest.
  for (int i = 0; i < r->repCount; ++i) {
    int64_t w = reinterpret_cast<PictureRecord*>(RecordOf(r->reps[i]))->width;
    // With widths 400, 100, 200 and a wish of 150, 400 is taken first, 100 is too narrow, and 200
    // replaces 400. With a wish of 500 the widest, 400, stays.
    bool better = !best || (bestWidth < want ? w > bestWidth : (w >= want && w < bestWidth));
    if (better) {
      best = r->reps[i];
      bestWidth = w;
    }
  }
  // The caller gets a reference of its own; the picture keeps the one it holds.
  RetainObject(best);
  return best;
}

REALpicture MaskGetter(REALpicture pic, RBBoolean create) {
  ServiceScope scope("Picture.Mask");
  return MaskOf(pic, create, scope.name());
}

void MaskSetter(REALpicture pic, REALpicture mask) {
  ServiceScope scope("Picture.Mask=");
  PictureRecord* r = PictureOf(pic, scope.name());
  if (!r) return;
  if (mask && !PictureOf(mask, scope.name())) return;
  // The new mask is retained before the old one is released, so setting the same mask again cannot
  // destroy it. A nil mask just removes the old one.
  if (mask) RetainObject(mask);
  if (r->mask) ReleaseObject(r->mask);
  r->mask = mask;
}

void PictureDestructor(REALobject pic) {
  auto* r = reinterpret_cast<PictureRecord*>(RecordOf(pic));
  // An open lock is reported here because the handle it gave out dies with the backing freed next.
  if (r->lockedNow > 0) Violation("a Picture was destroyed while its description was locked");
  FreeBacking(r);
  if (r->mask) ReleaseObject(r->mask);
  for (int i = 0; i < r->repCount; ++i) ReleaseObject(r->reps[i]);
  r->mask = nullptr;
  r->repCount = 0;
}

// The property accessors read the record directly, without PictureOf, and ignore their second
// argument.
RBInteger GetWidth(REALobject o, uint64_t) { return reinterpret_cast<PictureRecord*>(RecordOf(o))->width; }
RBInteger GetHeight(REALobject o, uint64_t) { return reinterpret_cast<PictureRecord*>(RecordOf(o))->height; }
RBBoolean GetHasAlpha(REALobject o, uint64_t) { return reinterpret_cast<PictureRecord*>(RecordOf(o))->hasAlpha; }
RBInteger GetHRes(REALobject o, uint64_t) { return reinterpret_cast<PictureRecord*>(RecordOf(o))->hres; }
RBInteger GetVRes(REALobject o, uint64_t) { return reinterpret_cast<PictureRecord*>(RecordOf(o))->vres; }
void SetHRes(REALobject o, uint64_t, RBInteger v) { reinterpret_cast<PictureRecord*>(RecordOf(o))->hres = v; }
void SetVRes(REALobject o, uint64_t, RBInteger v) { reinterpret_cast<PictureRecord*>(RecordOf(o))->vres = v; }

REALproperty Property(const char* name, const char* type, void* getter, void* setter) {
  REALproperty p{};
  p.name = name;
  p.type = type;
  p.flags = 0x6;
  p.getter = getter;
  p.setter = setter;
  return p;
}

template <int Variant>
HostClassSpec MakePicture() {
  HostClassSpec s;
  // The same number picks the class name and, further down, the set of methods.
  s.name = kPictureClasses[Variant];
  s.dataSize = sizeof(PictureRecord);
  s.destructor = &PictureDestructor;
  auto method = [&s](void* fn, const char* decl) {
    s.methods.push_back(REALmethodDefinition{fn, nullptr, decl, 0x4, 0, 0, 0});
  };
  // Assigning to the typed pointer first makes the compiler check the signature against the ABI
  // type, which the cast to void* would not do.
  PictureConstructor_t ctor = &PictureConstructor;
  method(reinterpret_cast<void*>(ctor), kDeclPictureConstructor);
  auto variant = static_cast<PictureMethods>(Variant);
  if (variant != PictureMethods::NoBestRepresentation) {
    PictureBestRepresentation_t best = &BestRepresentation;
    method(reinterpret_cast<void*>(best), kDeclBestRepresentation);
  }
  if (variant != PictureMethods::NoMaskMethods) {
    PictureMaskGetter_t get = &MaskGetter;
    method(reinterpret_cast<void*>(get), kDeclMaskGetter);
  }
  // Every other variant goes without the setter, even one that has the getter.
  if (variant == PictureMethods::All || variant == PictureMethods::NoBestRepresentation) {
    PictureMaskSetter_t set = &MaskSetter;
    method(reinterpret_cast<void*>(set), kDeclMaskSetter);
  }
  s.properties.push_back(Property("Width", "Integer", reinterpret_cast<void*>(&GetWidth), nullptr));
  s.properties.push_back(Property("Height", "Integer", reinterpret_cast<void*>(&GetHeight), nullptr));
  s.properties.push_back(Property("HasAlphaChannel", "Boolean", reinterpret_cast<void*>(&GetHasAlpha), nullptr));
  s.properties.push_back(Property("HorizontalResolution", "Integer", reinterpret_cast<void*>(&GetHRes),
                                  reinterpret_cast<void*>(&SetHRes)));
  s.properties.push_back(
      Property("VerticalResolution", "Integer", reinterpret_cast<void*>(&GetVRes), reinterpret_cast<void*>(&SetVRes)));
  return s;
}
HostClassRegistrar picture0(&MakePicture<0>);
HostClassRegistrar picture1(&MakePicture<1>);
HostClassRegistrar picture2(&MakePicture<2>);
HostClassRegistrar picture3(&MakePicture<3>);

// ---------------------------------------------------------------- Graphics

GraphicsRecord* GraphicsOf(REALobject g, const char* service) {
  ObjHeader* h = CheckObject(g, service);
  // A null header covers nil too, so each failure ends in a violation from here.
  if (!h || !IsGraphicsClass(h->cls)) {
    Violation(std::string(service) + ": not a Graphics object " + S().Where());
    return nullptr;
  }
  return reinterpret_cast<GraphicsRecord*>(RecordOf(g));
}

void DrawPictureDouble(REALgraphics g, REALpicture source, double x, double y, double w, double h, double sx, double sy,
                       double sw, double sh) {
  ServiceScope scope("Graphics.DrawPicture(Double)");
  // Counted before the checks, so a call with a bad Graphics or picture is included.
  ++gDrawCalls.doubles;
  if (GraphicsRecord* r = GraphicsOf(g, scope.name()))
    Draw(r->target, source, x, y, w, h, sx, sy, sw, sh, scope.name());
}

void DrawPictureInteger(REALgraphics g, REALpicture source, RBInteger x, RBInteger y, RBInteger w, RBInteger h,
                        RBInteger sx, RBInteger sy, RBInteger sw, RBInteger sh) {
  ServiceScope scope("Graphics.DrawPicture(Integer)");
  ++gDrawCalls.integers;
  if (GraphicsRecord* r = GraphicsOf(g, scope.name()))
    Draw(r->target, source, double(x), double(y), double(w), double(h), double(sx), double(sy), double(sw), double(sh),
         scope.name());
}

void GraphicsDestructor(REALobject g) {
  auto* r = reinterpret_cast<GraphicsRecord*>(RecordOf(g));
  if (r->target) ReleaseObject(r->target);
  r->target = nullptr;
}

template <GraphicsKind Kind>
HostClassSpec MakeGraphics() {
  HostClassSpec s;
  s.name = GraphicsClassName(Kind);
  s.dataSize = sizeof(GraphicsRecord);
  s.destructor = &GraphicsDestructor;
  // A Graphics object comes from GraphicsGetter, which sets its target.
  s.instantiable = false;
  // Normal offers both forms, NoDoubleDrawPicture the Integer form alone, and NoDrawPicture
  // neither.
  if (Kind == GraphicsKind::Normal) {
    GraphicsDrawPictureDouble_t d = &DrawPictureDouble;
    s.methods.push_back(
        REALmethodDefinition{reinterpret_cast<void*>(d), nullptr, kDeclDrawPictureDouble, 0x4, 0, 0, 0});
  }
  if (Kind != GraphicsKind::NoDrawPicture) {
    GraphicsDrawPictureInteger_t i = &DrawPictureInteger;
    s.methods.push_back(
        REALmethodDefinition{reinterpret_cast<void*>(i), nullptr, kDeclDrawPictureInteger, 0x4, 0, 0, 0});
  }
  return s;
}
HostClassRegistrar graphics0(&MakeGraphics<GraphicsKind::Normal>);
HostClassRegistrar graphics1(&MakeGraphics<GraphicsKind::NoDrawPicture>);
HostClassRegistrar graphics2(&MakeGraphics<GraphicsKind::NoDoubleDrawPicture>);

}  // namespace
}  // namespace detail

using namespace detail;

Value NewPicture(const PictureSpec& spec) {
  std::lock_guard<std::recursive_mutex> g(S().mutex);
  // Gives an empty Value without a violation.
  if (spec.width < 1 || spec.height < 1) return Value();
  return Value::AdoptObject(AllocPicture(spec, "th::NewPicture"));
}

void SetGraphicsOfNewPictures(GraphicsKind kind) {
  std::lock_guard<std::recursive_mutex> g(S().mutex);
  // Applies to pictures made later by newPicture or Picture.Constructor; the kind is copied into
  // each record, so existing pictures keep theirs. NewPicture goes by its spec instead.
  gNewPictureGraphics = kind;
}

uint32_t PicturePixel(REALobject picture, int64_t x, int64_t y) {
  std::lock_guard<std::recursive_mutex> g(S().mutex);
  PictureRecord* r = PictureOf(picture, "th::PicturePixel");
  return r ? ReadPixel(r, x, y) : 0;
}

void SetPicturePixel(REALobject picture, int64_t x, int64_t y, uint32_t argb) {
  std::lock_guard<std::recursive_mutex> g(S().mutex);
  if (PictureRecord* r = PictureOf(picture, "th::SetPicturePixel")) WritePixel(r, x, y, argb);
}

void FillPicture(REALobject picture, const std::function<uint32_t(int64_t, int64_t)>& argb) {
  // Recursive, because MaskOf may call this while the lock is already held, and argb may itself
  // use the picture functions.
  std::lock_guard<std::recursive_mutex> g(S().mutex);
  PictureRecord* r = PictureOf(picture, "th::FillPicture");
  if (!r) return;
  for (int64_t y = 0; y < r->height; ++y)
    for (int64_t x = 0; x < r->width; ++x) WritePixel(r, x, y, argb(x, y));
}

void SetPictureMask(REALobject picture, REALobject mask) {
  std::lock_guard<std::recursive_mutex> g(S().mutex);
  PictureRecord* r = PictureOf(picture, "th::SetPictureMask");
  if (!r || (mask && !PictureOf(mask, "th::SetPictureMask"))) return;
  if (mask) RetainObject(mask);
  if (r->mask) ReleaseObject(r->mask);
  r->mask = mask;
}

REALobject PictureMask(REALobject picture) {
  std::lock_guard<std::recursive_mutex> g(S().mutex);
  PictureRecord* r = PictureOf(picture, "th::PictureMask");
  // Borrowed: no reference is added, unlike the mask services.
  return r ? r->mask : nullptr;
}

void AddPictureRepresentation(REALobject picture, REALobject representation) {
  std::lock_guard<std::recursive_mutex> g(S().mutex);
  PictureRecord* r = PictureOf(picture, "th::AddPictureRepresentation");
  if (!r || !PictureOf(representation, "th::AddPictureRepresentation")) return;
  // The limit is the length of the reps array in the record.
  if (r->repCount == 4) {
    Violation("th::AddPictureRepresentation: at most 4 representations");
    return;
  }
  RetainObject(representation);
  r->reps[r->repCount++] = representation;
}

void* PictureBitmapContext(REALobject picture) {
  std::lock_guard<std::recursive_mutex> g(S().mutex);
  PictureRecord* r = PictureOf(picture, "th::PictureBitmapContext");
  // Borrowed, and null for the other backings; it is gone once the picture is rebuilt or
  // destroyed.
  return r ? r->context : nullptr;
}

void* PictureGDImage(REALobject picture) {
  std::lock_guard<std::recursive_mutex> g(S().mutex);
  PictureRecord* r = PictureOf(picture, "th::PictureGDImage");
  return r ? r->image : nullptr;
}

PictureCounts PictureCountsOf(REALobject picture) {
  std::lock_guard<std::recursive_mutex> g(S().mutex);
  PictureCounts c;
  if (PictureRecord* r = PictureOf(picture, "th::PictureCountsOf")) {
    c.locks = r->locks;
    c.failedLocks = r->failedLocks;
    c.unlocks = r->unlocks;
    c.lockedNow = r->lockedNow;
    c.cacheClears = r->clears;
  }
  return c;
}

int64_t OutstandingDescriptionLocks() {
  State& st = S();
  std::lock_guard<std::recursive_mutex> g(st.mutex);
  int64_t n = 0;
  for (const auto& entry : st.objects) {
    auto* h = static_cast<const ObjHeader*>(entry.first);
    // st.objects holds objects of all classes, so the class is tested before the record is read as
    // a PictureRecord.
    if (IsPictureClass(h->cls))
      n += reinterpret_cast<const PictureRecord*>(RecordOf(reinterpret_cast<REALobject>(const_cast<ObjHeader*>(h))))
               ->lockedNow;
  }
  return n;
}

DrawPictureCalls DrawPictureCallCounts() {
  std::lock_guard<std::recursive_mutex> g(S().mutex);
  // Returned as a copy, so later draws do not change a count already taken.
  return gDrawCalls;
}

void ResetDrawPictureCallCounts() {
  std::lock_guard<std::recursive_mutex> g(S().mutex);
  gDrawCalls = DrawPictureCalls{};
}

}  // namespace th
