// LCMS2BitmapZVK: the library's pixel buffer, a host memory block with the
// geometry and colour space a transform needs to run over it.
#include "bitmap.h"

#include <cinttypes>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <utility>

#include "bitmap_picture.h"
#include "module_functions.h"
#include "rb_strings.h"

// ---------------------------------------------------------------- geometry

SampleLayout LayoutOf(uint32_t format) {
  SampleLayout layout{};
  // T_BYTES has only three bits in an lcms2 format, too few for the 8 of a double, hence the
  // special meaning of 0.
  uint32_t bytes = T_BYTES(format);
  layout.sampleBytes = bytes == 0 ? 8 : bytes;  // 0 stands for doubles
  // Extra channels such as alpha take up room like colour channels. 8-bit RGB with one extra
  // channel has 4 samples and 4 bytes per pixel; 16-bit CMYK has 4 samples and 8 bytes.
  layout.samples = T_CHANNELS(format) + T_EXTRA(format);
  layout.pixelBytes = layout.samples * layout.sampleBytes;
  layout.planar = T_PLANAR(format) != 0;
  return layout;
}

// The builtins return true on overflow, so these two return true for a correct result. After
// false, the result holds a wrapped value and must not be used.
bool MulU64(uint64_t a, uint64_t b, uint64_t* result) { return !__builtin_mul_overflow(a, b, result); }
bool AddU64(uint64_t a, uint64_t b, uint64_t* result) { return !__builtin_add_overflow(a, b, result); }

// Computes how many bytes a buffer must have from its start to the last byte of its last sample.
// False means the extent does not fit in 64 bits, and extent then stays 0, so callers must test
// the return value first.
bool LineStrideExtent(const SampleLayout& layout, uint64_t pixelsPerLine, uint64_t lineCount, uint64_t bytesPerLine,
                      uint64_t bytesPerPlane, uint64_t* extent) {
  *extent = 0;
  // An empty area needs no bytes and counts as success. Leaving here also keeps lineCount - 1 and
  // samples - 1 below from wrapping around.
  if (pixelsPerLine == 0 || lineCount == 0 || layout.samples == 0) return true;
  // The last line starts (lineCount - 1) lines in; in a planar buffer its
  // last sample lies in the last plane.
  uint64_t lastLine, lineSpan, planeOffset = 0, total;
  // The last line counts only its pixels, not its padding. Ten RGB pixels of 8 bits on 3 lines
  // with a stride of 32 need 2 * 32 + 30 = 94 bytes, not 96.
  if (!MulU64(lineCount - 1, bytesPerLine, &lastLine)) return false;
  if (!MulU64(pixelsPerLine, layout.planar ? layout.sampleBytes : layout.pixelBytes, &lineSpan)) return false;
  // With three planes of 30 bytes, 10 one-byte samples per line and 3 lines, the extent is 20 + 10
  // + 60 = 90. For interleaved pixels bytesPerPlane is ignored.
  if (layout.planar && !MulU64(layout.samples - 1, bytesPerPlane, &planeOffset)) return false;
  if (!AddU64(lastLine, lineSpan, &total) || !AddU64(total, planeOffset, &total)) return false;
  *extent = total;
  return true;
}

bool BlockHolds(REALmemoryBlock block, uint64_t needed, const char* member, const char* which) {
  // When nothing is needed the block is not looked at, so it may even be nil.
  if (needed == 0) return true;
  int64_t size = REALMemoryBlockGetSize(block);
  // A negative size has to be ruled out before the cast, which would turn it into a huge unsigned
  // number that passes the comparison.
  if (size >= 0 && static_cast<uint64_t>(size) >= needed) return true;
  char message[300];
  std::snprintf(message, sizeof message,
                "%s: the memory block of %s holds %lld bytes, but its Width, Height and RowBytes need %llu.", member,
                which, static_cast<long long>(size), static_cast<unsigned long long>(needed));
  RaiseException("OutOfBoundsException", message);
  return false;
}

// Raises and returns false, as a failing BlockHolds does, so a checking function can report and
// fail in one return statement.
bool RaiseBadGeometry(const char* member, const char* which, const char* problem) {
  char message[300];
  std::snprintf(message, sizeof message, "%s: %s %s.", member, which, problem);
  RaiseException("OutOfBoundsException", message);
  return false;
}

namespace {

// A signed product that saturates instead of overflowing; `exact` tells
// whether it is the true product.  An absurd size is refused as the
// negative or huge number it stands for, without asking the host for it.
int64_t SaturatingProduct(int64_t a, int64_t b, bool* exact) {
  // This only ever clears exact, so callers start it as true. A flag already cleared by an
  // overflowed row size therefore stays cleared when the block size is computed from that row.
  int64_t result;
  if (!__builtin_mul_overflow(a, b, &result)) return result;
  *exact = false;
  // An overflowing product has two nonzero factors, so comparing their signs is enough to choose
  // the end of the range.
  return ((a < 0) != (b < 0)) ? INT64_MIN : INT64_MAX;
}

// A new memory block of `size` bytes; nil for a negative or overflowed size
// or when the host could not make it.
HostRef AllocateBlock(int64_t size, bool exact) {
  if (size < 0 || !exact) return HostRef();
  return HostRef::Adopt(REALNewMemoryBlock(size));
}

void RaiseAllocationFailed(int64_t size) {
  char message[100];
  std::snprintf(message, sizeof message, "Failed to allocate %lld bytes of memory for bitmap.",
                static_cast<long long>(size));
  RaiseException("OutOfMemoryException", message);
}

// Stores the geometry without comparing it to the block, so code that touches the pixels must
// check the size first, as Invert does. The colour space is cut to 32 bits and the depth is set to
// 8 bits per sample.
void Fill(BitmapData* data, HostRef block, int64_t width, int64_t height, int64_t colorspace, int64_t rowBytes) {
  KeepInField(data->Data, std::move(block));
  data->Width = width;
  data->Height = height;
  data->ColorSpaceType = static_cast<uint32_t>(colorspace);
  data->RowBytes = rowBytes;
  data->Bits = 8;
}

// ---------------------------------------------------------------- constructors

void Constructor_Empty(REALobject instance) {}

// The allocating constructors; `exact` is false when rowBytes itself came
// from an overflowed product.
void Construct(REALobject instance, RBInteger width, RBInteger height, RBInteger colorspace, RBInteger rowBytes,
               bool exact) {
  int64_t size = SaturatingProduct(rowBytes, height, &exact);
  HostRef block = AllocateBlock(size, exact);
  // The record is filled only once the block exists, so a failed constructor leaves it as it was.
  if (!block) return RaiseAllocationFailed(size);
  Fill(BitmapRecord(instance), std::move(block), width, height, colorspace, rowBytes);
}

void Constructor_RowBytes(REALobject instance, RBInteger width, RBInteger height, RBInteger colorspace,
                          RBInteger rowBytes) {
  Construct(instance, width, height, colorspace, rowBytes, true);
}

// Derives the row size from one byte per channel without padding: 100 RGB pixels give rows of 300
// bytes. The accepted channel counts are 1 to 15.
void Constructor_Size(REALobject instance, RBInteger width, RBInteger height, RBInteger colorspace) {
  cmsUInt32Number channels = cmsChannelsOf(static_cast<cmsColorSpaceSignature>(static_cast<uint32_t>(colorspace)));
  if (channels == 0 || channels >= 16) return RaiseOutOfBoundsException(channels, 1, 16, "channelCount", "Constructor");
  bool exact = true;
  int64_t rowBytes = SaturatingProduct(channels, width, &exact);
  Construct(instance, width, height, colorspace, rowBytes, exact);
}

void Constructor_Data(REALobject instance, RBInteger width, RBInteger height, RBInteger colorspace, RBInteger rowBytes,
                      REALmemoryBlock data) {
  if (data == nullptr) return Constructor_RowBytes(instance, width, height, colorspace, rowBytes);
  // The bitmap shares the caller's block instead of copying it, so Invert on this bitmap changes
  // the caller's bytes too.
  Fill(BitmapRecord(instance), HostRef::Borrow(data), width, height, colorspace, rowBytes);
}

// ---------------------------------------------------------------- Invert

void Invert(REALobject instance) {
  BitmapData* data = BitmapRecord(instance);
  if (data->Data == nullptr || data->RowBytes < 1 || data->Height < 1) return;
  auto* p = static_cast<uint8_t*>(REALMemoryBlockGetPtr(data->Data));
  if (p == nullptr) return;
  uint64_t n;
  // Both factors are at least 1 here, so the casts keep their values, but the product can still
  // exceed 64 bits.
  if (!MulU64(static_cast<uint64_t>(data->Height), static_cast<uint64_t>(data->RowBytes), &n)) {
    RaiseBadGeometry("Invert", "bitmap", "is too large to address");
    return;
  }
  // Checked before the first write, so a block that is too small raises with its contents
  // untouched.
  if (!BlockHolds(data->Data, n, "Invert", "bitmap")) return;
  uint64_t i = 0;
  // Works on eight bytes at a time, going through memcpy because the block need not be aligned for
  // a 64-bit access. With n = 20 this handles 16 bytes and the loop below does the remaining 4.
  for (; i + 8 <= n; i += 8) {
    uint64_t word;
    std::memcpy(&word, p + i, 8);
    word = ~word;
    std::memcpy(p + i, &word, 8);
  }
  for (; i < n; i++) p[i] = static_cast<uint8_t>(~p[i]);
}

void BitmapDestructor(REALobject instance) { ReleaseField(BitmapRecord(instance)->Data); }

REALproperty BitmapProperties[] = {
    ZVK_FIELD(BitmapData, Data, "MemoryBlock"),       ZVK_FIELD(BitmapData, Width, "Integer"),
    ZVK_FIELD(BitmapData, Height, "Integer"),         ZVK_FIELD(BitmapData, RowBytes, "Integer"),
    ZVK_FIELD(BitmapData, ColorSpaceType, "Integer"), ZVK_FIELD(BitmapData, Bits, "Integer"),
};

REALmethodDefinition FirstMethods[] = {
    ZVK_METHOD(Invert, , "Invert"),
    ZVK_METHOD(Constructor, _Empty, "Constructor"),
};

REALmethodDefinition SizeConstructors[] = {
    ZVK_METHOD(Constructor, _Size, "Constructor(width as integer, height as integer, colorspace as integer)"),
    ZVK_METHOD(Constructor, _RowBytes,
               "Constructor(width as integer, height as integer, colorspace as integer, RowBytes as integer)"),
    ZVK_METHOD(Constructor, _Data,
               "Constructor(width as integer, height as integer, colorspace as integer, RowBytes as integer, data as "
               "memoryblock)"),
};

// The picture members' rows are beside them in bitmap_picture.cpp.
JoinedRows<REALmethodDefinition> BitmapMethods{kBitmapPictureCopyMethods, FirstMethods, kBitmapPictureConstructors,
                                               SizeConstructors};

// ---------------------------------------------------------------- module functions

// A new bitmap whose block is `data` (locked once more) or, without one, a
// new block of rowBytes x height bytes; nil on every failure.
REALobject NewBitmap(RBInteger width, RBInteger height, RBInteger colorspace, RBInteger rowBytes, REALmemoryBlock data,
                     bool exact = true) {
  BitmapData* record = nullptr;
  // The HostRef owns the new object, so an early return gives it up, and Release at the end hands
  // the reference to the caller.
  HostRef bitmap = HostRef::Adopt(NewObject<BitmapData>(LCMS2BitmapClass, &record));
  if (!bitmap) return nullptr;
  HostRef block =
      data != nullptr ? HostRef::Borrow(data) : AllocateBlock(SaturatingProduct(rowBytes, height, &exact), exact);
  if (!block) return nullptr;
  Fill(record, std::move(block), width, height, colorspace, rowBytes);
  return bitmap.Release();
}

}  // namespace

// Sizes rows as Constructor_Size does, but answers a colour space without channels with nil
// instead of an exception.
REALobject NewBitmap_Size(RBInteger width, RBInteger height, RBInteger colorspace) {
  cmsUInt32Number channels = cmsChannelsOf(static_cast<cmsColorSpaceSignature>(static_cast<uint32_t>(colorspace)));
  if (channels == 0) return nullptr;
  bool exact = true;
  int64_t rowBytes = SaturatingProduct(channels, width, &exact);
  return NewBitmap(width, height, colorspace, rowBytes, nullptr, exact);
}

REALobject NewBitmap_RowBytes(RBInteger width, RBInteger height, RBInteger colorspace, RBInteger rowBytes) {
  return NewBitmap(width, height, colorspace, rowBytes, nullptr);
}

// Shares the given block with the new bitmap; nil data makes it behave like NewBitmap_RowBytes.
REALobject NewBitmap_Data(RBInteger width, RBInteger height, RBInteger colorspace, RBInteger rowBytes,
                          REALmemoryBlock data) {
  return NewBitmap(width, height, colorspace, rowBytes, data);
}

// BitmapMethods is defined earlier in this file, so its rows are joined before this definition
// takes them.
REALclassDefinition LCMS2BitmapClass =
    ClassBuilder::For<BitmapData>(BitmapDestructor).Properties(BitmapProperties).Methods(BitmapMethods);
