// Pixels between host pictures and LCMS2BitmapZVK buffers.
//
// A picture's pixels are reached through a picture editor, always as 32-bit
// pixels whose byte layout the editor's format code gives; a bitmap holds
// three (or, for Picture(true), four) samples per pixel.  The conversion
// loops are instantiated once per sample width and channel layout and
// chosen once per call, so the inner loops have no per-pixel branch.
#include "bitmap_picture.h"

#include <cstdint>
#include <cstring>
#include <utility>

#include "bitmap.h"
#include "member_kit.h"
#include "rb_pictures.h"
#include "rb_strings.h"

namespace {

constexpr uint32_t kRGBSignature = 0x52474220;  // 'RGB '
constexpr int64_t kMaxPictureSide = 32767;

bool SupportedBits(int64_t bits) { return bits == 8 || bits == 16 || bits == 32; }

// The picture's "Width" and "Height"; 0 when the host cannot tell.
void PictureSize(REALpicture p, int64_t* width, int64_t* height) {
  RBInteger w = 0, h = 0;
  if (p == nullptr || !REALGetPropValueInteger(p, "Width", &w)) w = 0;
  if (p == nullptr || !REALGetPropValueInteger(p, "Height", &h)) h = 0;
  *width = w;
  *height = h;
}

// ---------------------------------------------------------------- pixel loops

template <typename S>
inline S Widen(uint8_t v) {
  return static_cast<S>(v * static_cast<S>(sizeof(S) == 1 ? 1 : sizeof(S) == 2 ? 257 : 0x01010101u));
}

template <typename S>
inline uint8_t Narrow(S s) {
  return static_cast<uint8_t>(s >> (8 * (sizeof(S) - 1)));
}

// Samples are copied with memcpy: a bitmap's RowBytes is the caller's, so
// a row of wider samples need not be aligned.
template <typename S>
inline S LoadSample(const uint8_t* p) {
  S s;
  std::memcpy(&s, p, sizeof s);
  return s;
}

template <typename S>
inline void StoreSample(uint8_t* p, S s) {
  std::memcpy(p, &s, sizeof s);
}

// One picture row into `count` packed R, G, B samples.
template <typename S, int R, int G, int B>
void ReadRow(const uint8_t* pixel, uint8_t* samples, int64_t count) {
  for (int64_t i = 0; i < count; i++, pixel += 4, samples += 3 * sizeof(S)) {
    StoreSample<S>(samples, Widen<S>(pixel[R]));
    StoreSample<S>(samples + sizeof(S), Widen<S>(pixel[G]));
    StoreSample<S>(samples + 2 * sizeof(S), Widen<S>(pixel[B]));
  }
}

// `count` bitmap pixels of N samples (the colour in the last three) into
// one picture row, opaque: Fourth is the alpha or filler byte and Opaque
// its value.
template <typename S, int N, int R, int G, int B, int Fourth, uint8_t Opaque>
void WriteRow(const uint8_t* samples, uint8_t* pixel, int64_t count) {
  constexpr int kSkip = N - 3;
  for (int64_t i = 0; i < count; i++, pixel += 4, samples += N * sizeof(S)) {
    pixel[R] = Narrow<S>(LoadSample<S>(samples + kSkip * sizeof(S)));
    pixel[G] = Narrow<S>(LoadSample<S>(samples + (kSkip + 1) * sizeof(S)));
    pixel[B] = Narrow<S>(LoadSample<S>(samples + (kSkip + 2) * sizeof(S)));
    pixel[Fourth] = Opaque;
  }
}

typedef void (*ReadRowFn)(const uint8_t*, uint8_t*, int64_t);
typedef void (*WriteRowFn)(const uint8_t*, uint8_t*, int64_t);

// Where R, G and B sit in a 32-bit pixel: the four orders the format codes
// give (the fourth byte is the one left over).
enum class Order { RGBx, xRGB, BGRx, xBGR, Unknown };

Order OrderOf(const PixelLayout& l) {
  if (l.r == 0 && l.g == 1 && l.b == 2) return Order::RGBx;
  if (l.r == 1 && l.g == 2 && l.b == 3) return Order::xRGB;
  if (l.r == 2 && l.g == 1 && l.b == 0) return Order::BGRx;
  if (l.r == 3 && l.g == 2 && l.b == 1) return Order::xBGR;
  return Order::Unknown;
}

template <typename S>
ReadRowFn ReaderFor(Order order) {
  switch (order) {
    case Order::RGBx:
      return ReadRow<S, 0, 1, 2>;
    case Order::xRGB:
      return ReadRow<S, 1, 2, 3>;
    case Order::BGRx:
      return ReadRow<S, 2, 1, 0>;
    case Order::xBGR:
      return ReadRow<S, 3, 2, 1>;
    default:
      return nullptr;
  }
}

// The row reader for a sample width and a format code; nil when the code
// is not one the editor can report.
ReadRowFn PickReader(int64_t bits, uint32_t formatCode) {
  PixelLayout layout;
  if (!GetPixelLayout(formatCode, &layout)) return nullptr;
  Order order = OrderOf(layout);
  switch (bits) {
    case 8:
      return ReaderFor<uint8_t>(order);
    case 16:
      return ReaderFor<uint16_t>(order);
    case 32:
      return ReaderFor<uint32_t>(order);
    default:
      return nullptr;
  }
}

// libgd keeps its alpha as transparency (0 opaque); every other code as
// opacity (255 opaque), and a filler byte is written as 255 too.
template <typename S, int N>
WriteRowFn WriterFor(Order order, bool gdAlpha) {
  switch (order) {
    case Order::RGBx:
      return WriteRow<S, N, 0, 1, 2, 3, 255>;
    case Order::xRGB:
      return WriteRow<S, N, 1, 2, 3, 0, 255>;
    case Order::BGRx:
      return gdAlpha ? WriteRow<S, N, 2, 1, 0, 3, 0> : WriteRow<S, N, 2, 1, 0, 3, 255>;
    case Order::xBGR:
      return WriteRow<S, N, 3, 2, 1, 0, 255>;
    default:
      return nullptr;
  }
}

template <typename S>
WriteRowFn WriterFor(int samplesPerPixel, Order order, bool gdAlpha) {
  return samplesPerPixel == 4 ? WriterFor<S, 4>(order, gdAlpha) : WriterFor<S, 3>(order, gdAlpha);
}

WriteRowFn PickWriter(int64_t bits, int samplesPerPixel, uint32_t formatCode) {
  PixelLayout layout;
  if (!GetPixelLayout(formatCode, &layout)) return nullptr;
  Order order = OrderOf(layout);
  switch (bits) {
    case 8:
      return WriterFor<uint8_t>(samplesPerPixel, order, layout.gdAlpha);
    case 16:
      return WriterFor<uint16_t>(samplesPerPixel, order, layout.gdAlpha);
    case 32:
      return WriterFor<uint32_t>(samplesPerPixel, order, layout.gdAlpha);
    default:
      return nullptr;
  }
}

// ---------------------------------------------------------------- bitmap geometry

// Where a bitmap's pixels lie in its block.
struct SourceRows {
  const uint8_t* base;
  uint64_t rowStep;  // bytes from one row to the next
};

// Checks that Height rows of Width pixels of `samplesPerPixel` samples lie
// inside the bitmap's block before any of them is read.  RowBytes > 0 is
// the row distance; 0 or less means packed rows.  Raises and returns false
// when they do not fit.  Width and Height are at least 1 here.
bool CheckSource(const BitmapData* b, const uint8_t* base, int samplesPerPixel, const char* member, SourceRows* rows) {
  uint64_t width = static_cast<uint64_t>(b->Width), height = static_cast<uint64_t>(b->Height);
  uint64_t pixelBytes = static_cast<uint64_t>(b->Bits / 8) * static_cast<uint64_t>(samplesPerPixel);
  uint64_t lineBytes, step, lastRow, extent;
  if (__builtin_mul_overflow(width, pixelBytes, &lineBytes))
    return RaiseBadGeometry(member, "bitmap", "is too large to address");
  step = b->RowBytes > 0 ? static_cast<uint64_t>(b->RowBytes) : lineBytes;
  if (__builtin_mul_overflow(height - 1, step, &lastRow) || __builtin_add_overflow(lastRow, lineBytes, &extent))
    return RaiseBadGeometry(member, "bitmap", "is too large to address");
  if (!BlockHolds(b->Data, extent, member, "bitmap")) return false;
  rows->base = base;
  rows->rowStep = step;
  return true;
}

// ---------------------------------------------------------------- reading a picture

// A rectangle in the picture's own coordinates ("Width" x "Height") mapped
// onto the pixel grid that was opened.  The grid is normally the picture
// itself; a picture read through a representation of another resolution
// has a grid of another size, and the rectangle then covers the same part
// of the image in that grid (its edges rounded outwards).
struct GridRect {
  int64_t left, top, width, height;
};

bool MapOntoGrid(int64_t left, int64_t top, int64_t width, int64_t height, int64_t pictureWidth, int64_t pictureHeight,
                 int64_t gridWidth, int64_t gridHeight, GridRect* out) {
  if (gridWidth < 1 || gridHeight < 1) return false;
  auto map = [](int64_t start, int64_t length, int64_t whole, int64_t grid, int64_t* first, int64_t* count) {
    if (whole == grid) {
      *first = start;
      *count = length;
    } else {
      // start + length <= whole and grid <= 2^31, so the products fit.
      unsigned __int128 g = static_cast<uint64_t>(grid), w = static_cast<uint64_t>(whole);
      unsigned __int128 lo = static_cast<uint64_t>(start) * g / w;
      unsigned __int128 hi = (static_cast<unsigned __int128>(static_cast<uint64_t>(start + length)) * g + w - 1) / w;
      *first = static_cast<int64_t>(lo);
      *count = static_cast<int64_t>(hi - lo);
    }
  };
  map(left, width, pictureWidth, gridWidth, &out->left, &out->width);
  map(top, height, pictureHeight, gridHeight, &out->top, &out->height);
  // Whatever the mapping gave, nothing outside the grid is read.
  return out->left >= 0 && out->top >= 0 && out->width >= 1 && out->height >= 1 &&
         out->left <= gridWidth - out->width && out->top <= gridHeight - out->height;
}

void InvalidRectangle() { RaiseException("OutOfBoundsException", "Invalid rectangle"); }

void ReadPicture(REALobject instance, REALpicture p, int64_t left, int64_t top, int64_t width, int64_t height,
                 int64_t bits, int64_t pictureWidth, int64_t pictureHeight) {
  if (p == nullptr) return Refuse("NilObjectException", "picture is nil");
  if (!SupportedBits(bits)) return Refuse("UnsupportedOperationException", "bits value not supported");
  int64_t right, bottom;
  if (left < 0 || top < 0 || width < 1 || height < 1 || __builtin_add_overflow(left, width, &right) ||
      __builtin_add_overflow(top, height, &bottom) || right > pictureWidth || bottom > pictureHeight) {
    InvalidRectangle();
    return;
  }
  BitmapData* b = BitmapRecord(instance);
  b->Bits = bits;

  PictureReader reader;
  if (!reader.GetPictureReader(p))
    return Refuse("UnsupportedOperationException", "Failed to read picture. Out of memory?");
  // The rectangle was checked against the picture's size; the pixels are
  // addressed in what was opened, which is checked as well.
  GridRect r;
  if (!MapOntoGrid(left, top, width, height, pictureWidth, pictureHeight, reader.width, reader.height, &r)) {
    InvalidRectangle();
    return;
  }

  int64_t rowBytes, size;
  if (__builtin_mul_overflow(bits / 8 * 3, r.width, &rowBytes) || __builtin_mul_overflow(rowBytes, r.height, &size))
    return Refuse("OutOfMemoryException", "Failed to allocate buffer.");
  HostRef block = HostRef::Adopt(REALNewMemoryBlock(size));
  if (!block) return Refuse("OutOfMemoryException", "Failed to allocate buffer.");
  // A block without memory is no use to the bitmap; it is given back and
  // the bitmap stays without Data.
  auto* target = static_cast<uint8_t*>(REALMemoryBlockGetPtr(block.get()));
  if (target == nullptr) return;
  KeepInField(b->Data, std::move(block));
  b->Width = r.width;
  b->Height = r.height;
  b->ColorSpaceType = kRGBSignature;
  b->RowBytes = rowBytes;

  ReadRowFn read = PickReader(bits, reader.formatCode);
  if (read == nullptr) return;
  for (int64_t row = 0; row < r.height; row++, target += rowBytes) {
    auto* source = static_cast<const uint8_t*>(reader.GetRow(r.top + row));
    if (source != nullptr) read(source + 4 * r.left, target, r.width);
  }
}

}  // namespace

// ---------------------------------------------------------------- members

void Constructor_PictureRect(REALobject instance, REALpicture p, RBInteger left, RBInteger top, RBInteger width,
                             RBInteger height, RBInteger bits) {
  int64_t pw, ph;
  PictureSize(p, &pw, &ph);
  ReadPicture(instance, p, left, top, width, height, bits, pw, ph);
}

void Constructor_Picture(REALobject instance, REALpicture p, RBInteger bits) {
  int64_t pw, ph;
  PictureSize(p, &pw, &ph);
  ReadPicture(instance, p, 0, 0, pw, ph, bits, pw, ph);
}

REALobject CreateBitmapFromPicture(REALpicture p, RBInteger bits) {
  BitmapData* record = nullptr;
  HostRef bitmap = HostRef::Adopt(NewObject<BitmapData>(LCMS2BitmapClass, &record));
  if (!bitmap) return nullptr;
  Constructor_Picture(bitmap.get(), p, bits);
  return record->Data != nullptr ? bitmap.Release() : nullptr;
}

RBBoolean CopyToPicture(REALobject instance, REALpicture pic, RBInteger x, RBInteger y) {
  static const char kMember[] = "CopyToPicture";
  BitmapData* b = BitmapRecord(instance);
  if (b->Data == nullptr) return Refuse<RBBoolean>("NilObjectException", "Data memoryblock is nil");
  if (pic == nullptr) return Refuse<RBBoolean>("NilObjectException", "picture is nil");
  if (x < 0 || y < 0) return Refuse<RBBoolean>("OutOfBoundsException", "Invalid destination point");
  int64_t pw, ph;
  PictureSize(pic, &pw, &ph);
  auto* base = static_cast<const uint8_t*>(REALMemoryBlockGetPtr(b->Data));
  if (base == nullptr) return Refuse<RBBoolean>("NilObjectException", "Memoryblock is nil");
  // The destination is checked first; a bitmap without pixels that fits
  // there then writes nothing.
  const bool empty = b->Width < 1 || b->Height < 1;
  auto fits = [&](int64_t w, int64_t h) {
    int64_t right, bottom;
    return !__builtin_add_overflow(x, b->Width, &right) && !__builtin_add_overflow(y, b->Height, &bottom) &&
           right <= w && bottom <= h;
  };
  if (!fits(pw, ph)) return Refuse<RBBoolean>("OutOfBoundsException", "Invalid destination rectangle");
  if (!SupportedBits(b->Bits)) return false;
  SourceRows rows{base, 0};
  if (!empty && !CheckSource(b, base, 3, kMember, &rows)) return false;

  PictureEditor editor;
  if (!editor.GetPictureEditor(pic, true, true)) return false;
  WriteRowFn write = PickWriter(b->Bits, 3, editor.formatCode);
  if (write == nullptr) return false;
  if (empty) return true;
  // The pixels written are those of the memory that was opened.
  if (!fits(editor.width, editor.height))
    return Refuse<RBBoolean>("OutOfBoundsException", "Invalid destination rectangle");
  bool complete = true;
  const uint8_t* source = rows.base;
  for (int64_t r = 0; r < b->Height; r++, source += rows.rowStep) {
    auto* target = static_cast<uint8_t*>(editor.GetRow(y + r));
    if (target == nullptr) {
      complete = false;
      continue;
    }
    write(source, target + 4 * x, b->Width);
  }
  return complete;
}

REALpicture Picture(REALobject instance, RBBoolean hasAlpha) {
  static const char kMember[] = "Picture";
  BitmapData* b = BitmapRecord(instance);
  if (b->Data == nullptr) return Refuse<REALpicture>("NilObjectException", "Data memoryblock is nil");
  if (static_cast<uint32_t>(b->ColorSpaceType) != kRGBSignature) return nullptr;
  auto* base = static_cast<const uint8_t*>(REALMemoryBlockGetPtr(b->Data));
  if (base == nullptr) return nullptr;
  if (!SupportedBits(b->Bits)) return nullptr;
  // A picture has 1 to 32767 pixels each way; any other size makes none.
  if (b->Width < 1 || b->Height < 1 || b->Width > kMaxPictureSide || b->Height > kMaxPictureSide) return nullptr;
  const int samplesPerPixel = hasAlpha ? 4 : 3;
  SourceRows rows;
  if (!CheckSource(b, base, samplesPerPixel, kMember, &rows)) return nullptr;

  PictureWriter writer;
  if (!writer.NewPictureWriter(b->Width, b->Height)) return nullptr;
  if (writer.width < b->Width || writer.height < b->Height) return nullptr;
  WriteRowFn write = PickWriter(b->Bits, samplesPerPixel, writer.formatCode);
  if (write != nullptr) {
    const uint8_t* source = rows.base;
    for (int64_t r = 0; r < b->Height; r++, source += rows.rowStep) {
      auto* target = static_cast<uint8_t*>(r == 0 ? writer.row : writer.GetRow(r));
      if (target != nullptr) write(source, target, b->Width);
    }
  }
  return writer.RenderPictureWriter();
}

// ---------------------------------------------------------------- rows
// The picture members need the host's picture support.
namespace {

REALmethodDefinition CopyMethods[] = {
    ZVK_PICTURE_METHOD(CopyToPicture, , "CopyToPicture(pic as picture, x as integer = 0, y as integer = 0) as boolean"),
    ZVK_PICTURE_METHOD(Picture, , "Picture(HasAlpha as Boolean = false) as picture"),
};

REALmethodDefinition PictureConstructors[] = {
    ZVK_PICTURE_METHOD(Constructor, _Picture, "Constructor(p as picture, bits as integer = 8)"),
    ZVK_PICTURE_METHOD(Constructor, _PictureRect,
                       "Constructor(p as picture, left as integer, top as integer, width as integer, height as "
                       "integer, bits as integer = 8)"),
};

}  // namespace

extern const RowBlock<REALmethodDefinition> kBitmapPictureCopyMethods = CopyMethods;
extern const RowBlock<REALmethodDefinition> kBitmapPictureConstructors = PictureConstructors;
