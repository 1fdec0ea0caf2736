// Running a transform: on single colours, raw buffers and bitmaps, inline or
// split over threads, and turning it into a device link.
//
// Raw pointer forms trust their caller, as a pointer is all they get.  The
// bitmap forms know the memory block behind the pixels, so they check that
// the bytes the transform will read and write lie inside it before lcms2 is
// called: a bitmap's fields are properties Xojo code may set to anything.
#include <pthread.h>

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "bitmap.h"
#include "context_arg.h"
#include "member_kit.h"
#include "profile.h"
#include "rb_threads.h"
#include "transform.h"

// One transform call described as data, handed to the background runners.
struct TransformJob {
  uint32_t kind;  // 1 cmsDoTransform, 2 cmsDoTransformStride, 3 cmsDoTransformLineStride
  cmsHTRANSFORM transform;
  const void* input;
  void* output;
  uint32_t Size;
  uint32_t Stride;
  uint32_t PixelsPerLine;
  uint32_t LineCount;
  uint32_t BytesPerLineIn;
  uint32_t BytesPerLineOut;
  uint32_t BytesPerPlaneIn;
  uint32_t BytesPerPlaneOut;
};

namespace {

void NameThisThread() {
#ifdef __APPLE__
  pthread_setname_np("LCMS transform");
#else
  pthread_setname_np(pthread_self(), "LCMS transform");
#endif
}

}  // namespace

void TransformWork(const void* data) {
  const TransformJob* job = static_cast<const TransformJob*>(data);
  NameThisThread();
  switch (job->kind) {
    case 1:
      cmsDoTransform(job->transform, job->input, job->output, job->Size);
      break;
    case 2:
      cmsDoTransformStride(job->transform, job->input, job->output, job->Size, job->Stride);
      break;
    case 3:
      cmsDoTransformLineStride(job->transform, job->input, job->output, job->PixelsPerLine, job->LineCount,
                               job->BytesPerLineIn, job->BytesPerLineOut, job->BytesPerPlaneIn, job->BytesPerPlaneOut);
      break;
    default:
      ZVK_TRACE("%s%s %u", "unknown transform job type", job->kind);
      break;
  }
}

void TransformWorkPart(int64_t firstLine, int64_t lastLine, int64_t index, int8_t onWorker, const void* data) {
  const TransformJob* job = static_cast<const TransformJob*>(data);
  if (onWorker == 0) NameThisThread();
  cmsUInt32Number lines = static_cast<cmsUInt32Number>(lastLine - firstLine + 1);
  if (lastLine < firstLine) lines = 0;
  const uint8_t* in = static_cast<const uint8_t*>(job->input) + uint64_t(job->BytesPerLineIn) * uint64_t(firstLine);
  uint8_t* out = static_cast<uint8_t*>(job->output) + uint64_t(job->BytesPerLineOut) * uint64_t(firstLine);
  // Every part addresses its lines inside the whole buffer's planes, so the
  // plane distances stay the job's.
  cmsDoTransformLineStride(job->transform, in, out, job->PixelsPerLine, lines, job->BytesPerLineIn,
                           job->BytesPerLineOut, job->BytesPerPlaneIn, job->BytesPerPlaneOut);
}

namespace {

// Below this many pixels the whole-buffer and strided MT forms run inline:
// handing the work to another thread would cost more than it saves.
constexpr uint32_t kBackgroundThreshold = 10000;

// Runs a job on the calling thread (threads 0 and below), as one background
// job (1) or split by lines over up to 32 workers (2 and more); false when
// the work could not be started.
bool RunJob(const TransformJob& job, RBInteger threads) {
  if (threads <= 0) {
    TransformWork(&job);
    return true;
  }
  bool started = true;
  if (threads == 1) {
    RunThreaded(&job, TransformWork, nullptr);
  } else {
    started = RunThreads(threads, static_cast<int64_t>(job.LineCount), &job, TransformWorkPart);
  }
  // lcms2 errors raised on the workers were queued there; Xojo code may
  // only hear of them on this thread.
  DeliverQueuedErrorReports();
  return started;
}

bool RaiseNil(const char* message) { return Refuse<bool>("NilObjectException", message); }

// The transform of a buffer member after the checks its single- and
// multi-threaded forms share (in this order: the handle, the input, the
// output); nullptr after raising.
cmsHTRANSFORM BufferTransform(REALobject instance, const void* input, const void* output, const char* inputIsNil,
                              const char* outputIsNil) {
  cmsHTRANSFORM h = HandleOrRaise<TransformData>(instance);
  if (h == nullptr) return {};
  if (input == nullptr) return Refuse<cmsHTRANSFORM>("NilObjectException", inputIsNil);
  if (output == nullptr) return Refuse<cmsHTRANSFORM>("NilObjectException", outputIsNil);
  return h;
}
// The same for the members that take two Ptrs, and for those that take two
// memory blocks' Ptrs.
cmsHTRANSFORM PtrTransform(REALobject instance, const void* input, const void* output) {
  return BufferTransform(instance, input, output, "Input Ptr is nil", "Output Ptr is nil");
}
cmsHTRANSFORM BlockTransform(REALobject instance, const void* input, const void* output) {
  return BufferTransform(instance, input, output, "Memoryblock is nil", "Memoryblock is nil");
}

uint8_t* PixelsOf(const BitmapData* bitmap) { return static_cast<uint8_t*>(REALMemoryBlockGetPtr(bitmap->Data)); }

SampleLayout Packed(SampleLayout layout) {
  layout.planar = false;
  return layout;
}

constexpr uint64_t kU32Max = UINT32_MAX;

// Whether one lcms2 call can take `pixels` pixels of this layout: the count
// is 32 bits, and for planar formats so is the plane distance lcms2
// derives from it.
bool FitsOneCall(uint64_t pixels, const SampleLayout& layout) {
  if (pixels > kU32Max) return false;
  return !layout.planar || pixels * layout.sampleBytes <= kU32Max;
}

// The fields every bitmap form reads, validated: no negative width or row
// distance (they would reach before the block or wrap to huge counts); a
// negative height has no rows.
struct Geometry {
  uint64_t width;
  uint64_t height;
  int64_t rowBytes;
};

bool ReadGeometry(const BitmapData* bitmap, const char* member, const char* which, Geometry* g) {
  if (bitmap->Width < 0) return RaiseBadGeometry(member, which, "has a negative Width");
  if (bitmap->RowBytes < 0) return RaiseBadGeometry(member, which, "has a negative RowBytes");
  g->width = static_cast<uint64_t>(bitmap->Width);
  g->height = bitmap->Height > 0 ? static_cast<uint64_t>(bitmap->Height) : 0;
  g->rowBytes = bitmap->RowBytes;
  return true;
}

const char kTooLarge[] = "is too large for one transform call";

// ---------------------------------------------------------------- methods

// Sample `index` of a pixel whose samples are T, copied: pixels need not be
// aligned.
template <typename T>
T LoadAt(const uint8_t* pixel, int index) {
  T s;
  std::memcpy(&s, pixel + index * sizeof(T), sizeof(T));
  return s;
}
template <typename T>
void StoreAt(uint8_t* pixel, int index, T s) {
  std::memcpy(pixel + index * sizeof(T), &s, sizeof(T));
}

// The sample kinds of a format word: its byte count, with 0x100 for floats.
int SampleKind(cmsUInt32Number format) { return static_cast<int>(T_BYTES(format)) | (T_FLOAT(format) ? 0x100 : 0); }

// Packs an 8-bit value as sample `index` of a pixel of the given format;
// formats of other sample kinds receive nothing.
void PackSample(uint8_t* pixel, cmsUInt32Number format, int index, uint32_t v) {
  switch (SampleKind(format)) {
    case 1:
      pixel[index] = static_cast<uint8_t>(v);
      break;
    case 2:
      StoreAt(pixel, index, static_cast<uint16_t>(v * 257));
      break;
    case 4:
      StoreAt(pixel, index, static_cast<uint32_t>(v * 0x01010101u));
      break;
    case 0x104:
      StoreAt(pixel, index, static_cast<float>(v) / 255.0f);
      break;
    case 0x100:
      StoreAt(pixel, index, static_cast<double>(v) / 255.0);
      break;
    default:
      break;
  }
}

// A float sample as 0..255.  Values outside 0.0..1.0 (and NaN) are clamped,
// so that they cannot spill into the neighbouring channels of the colour.
uint32_t ClampScaled(double s) {
  double v = s * 255.0;
  if (!(v > 0.0)) return 0;
  if (v >= 255.0) return 255;
  return static_cast<uint32_t>(v);
}

bool ReadSample(const uint8_t* pixel, cmsUInt32Number format, int index, uint32_t* v) {
  switch (SampleKind(format)) {
    case 1:
      *v = pixel[index];
      return true;
    case 2:
      *v = LoadAt<uint16_t>(pixel, index) >> 8;
      return true;
    case 4:
      *v = LoadAt<uint32_t>(pixel, index) >> 24;
      return true;
    case 0x104:
      *v = ClampScaled(LoadAt<float>(pixel, index));
      return true;
    case 0x100:
      *v = ClampScaled(LoadAt<double>(pixel, index));
      return true;
    default:
      return false;
  }
}

RBColor TransformRGB(REALobject instance, RBColor c) {
  cmsHTRANSFORM h = HandleOrRaise<TransformData>(instance);
  if (h == nullptr) return {};
  // Wide enough for any pixel a format word can describe: 15 channels and 7
  // extra samples of 8 bytes.  Zero-filled, so that samples the colour does
  // not set (a fourth colorant, extra channels) are defined.
  uint8_t in[176] = {};
  uint8_t out[176] = {};
  const uint32_t rgb[3] = {(c >> 16) & 0xFF, (c >> 8) & 0xFF, c & 0xFF};
  const cmsUInt32Number inputFormat = cmsGetTransformInputFormat(h);
  const cmsUInt32Number outputFormat = cmsGetTransformOutputFormat(h);
  for (int i = 0; i < 3; i++) PackSample(in, inputFormat, i, rgb[i]);
  cmsDoTransform(h, in, out, 1);
  uint32_t result[3];
  for (int i = 0; i < 3; i++) {
    if (!ReadSample(out, outputFormat, i, &result[i])) return 0;
  }
  return (result[0] << 16) | (result[1] << 8) | result[2];
}

// The record and pixels of the bitmap of the one-bitmap forms; raises and
// gives false for a nil bitmap or a block without pixels.
bool OneBitmap(REALobject bitmap, BitmapData** b, uint8_t** p) {
  if (bitmap == nullptr) return RaiseNil("Bitmap is nil");
  *b = BitmapRecord(bitmap);
  *p = (*b)->Data ? PixelsOf(*b) : nullptr;
  if (*p == nullptr) return RaiseNil("Memoryblock is nil");
  return true;
}

// The checks both two-bitmap forms make, in the order Xojo code sees their
// errors.  Bitmaps of different shapes give false without an exception.
bool TwoBitmaps(REALobject inBitmap, REALobject outBitmap, BitmapData** bi, BitmapData** bo, uint8_t** pi,
                uint8_t** po) {
  if (inBitmap == nullptr || outBitmap == nullptr) return RaiseNil("Bitmap is nil");
  *bi = BitmapRecord(inBitmap);
  *bo = BitmapRecord(outBitmap);
  if ((*bi)->Data == nullptr || (*bo)->Data == nullptr) return RaiseNil("Memoryblock is nil");
  if ((*bi)->Width != (*bo)->Width || (*bi)->Height != (*bo)->Height) return false;
  *pi = PixelsOf(*bi);
  *po = PixelsOf(*bo);
  if (*pi == nullptr || *po == nullptr) return RaiseNil("Memoryblock is nil");
  return true;
}

// What the bitmap forms read first, in the order Xojo code sees their
// errors: the transform, the bitmap(s) and their pixels, their geometry;
// and the layouts of the transform's formats.
bool StartOneBitmap(REALobject instance, REALobject bitmap, const char* member, cmsHTRANSFORM* h, BitmapData** b,
                    uint8_t** p, Geometry* g, SampleLayout* in, SampleLayout* out) {
  *h = HandleOrRaise<TransformData>(instance);
  if (*h == nullptr) return false;
  if (!OneBitmap(bitmap, b, p) || !ReadGeometry(*b, member, "bitmap", g)) return false;
  *in = LayoutOf(cmsGetTransformInputFormat(*h));
  *out = LayoutOf(cmsGetTransformOutputFormat(*h));
  return true;
}

bool StartTwoBitmaps(REALobject instance, REALobject inBitmap, REALobject outBitmap, const char* member,
                     cmsHTRANSFORM* h, BitmapData** bi, BitmapData** bo, uint8_t** pi, uint8_t** po, Geometry* gi,
                     Geometry* go, SampleLayout* in, SampleLayout* out) {
  *h = HandleOrRaise<TransformData>(instance);
  if (*h == nullptr) return false;
  if (!TwoBitmaps(inBitmap, outBitmap, bi, bo, pi, po)) return false;
  if (!ReadGeometry(*bi, member, "inBitmap", gi) || !ReadGeometry(*bo, member, "outBitmap", go)) return false;
  *in = LayoutOf(cmsGetTransformInputFormat(*h));
  *out = LayoutOf(cmsGetTransformOutputFormat(*h));
  return true;
}

// Transform(bitmap): in place, one call for packed rows, else one per row.
RBBoolean Transform_Bitmap(REALobject instance, REALobject bitmap) {
  static const char kMember[] = "Transform";
  cmsHTRANSFORM h;
  BitmapData* b;
  uint8_t* p;
  Geometry g;
  SampleLayout in, out;
  if (!StartOneBitmap(instance, bitmap, kMember, &h, &b, &p, &g, &in, &out)) return false;
  // In place, each pixel's bytes are read by the input format and written
  // by the output format: the wider of the two reaches furthest.
  const uint64_t pixelBytes = std::max(in.pixelBytes, out.pixelBytes);

  if (g.rowBytes == 0) {
    uint64_t pixels;
    if (!MulU64(g.width, g.height, &pixels) || !FitsOneCall(pixels, in) || !FitsOneCall(pixels, out))
      return RaiseBadGeometry(kMember, "bitmap", kTooLarge);
    if (!BlockHolds(b->Data, pixels * pixelBytes, kMember, "bitmap")) return false;
    cmsDoTransform(h, p, p, static_cast<cmsUInt32Number>(pixels));
    return true;
  }
  SampleLayout row = Packed(in);
  row.pixelBytes = pixelBytes;
  row.samples = std::max(in.samples, out.samples);
  uint64_t extent;
  if (!FitsOneCall(g.width, in) || !FitsOneCall(g.width, out) ||
      !LineStrideExtent(row, g.width, g.height, static_cast<uint64_t>(g.rowBytes), 0, &extent))
    return RaiseBadGeometry(kMember, "bitmap", kTooLarge);
  if (!BlockHolds(b->Data, extent, kMember, "bitmap")) return false;
  for (uint64_t r = 0; r < g.height; r++) {
    cmsDoTransform(h, p, p, static_cast<cmsUInt32Number>(g.width));
    p += g.rowBytes;
  }
  return true;
}

// Transform(inBitmap, outBitmap): one call when both have packed rows, else
// one per row.  A side with RowBytes 0 has packed rows of its own format.
RBBoolean Transform_Bitmaps(REALobject instance, REALobject inBitmap, REALobject outBitmap) {
  static const char kMember[] = "Transform";
  cmsHTRANSFORM h;
  BitmapData *bi, *bo;
  uint8_t *pi, *po;
  Geometry gi, go;
  SampleLayout in, out;
  if (!StartTwoBitmaps(instance, inBitmap, outBitmap, kMember, &h, &bi, &bo, &pi, &po, &gi, &go, &in, &out))
    return false;

  if (gi.rowBytes == 0 && go.rowBytes == 0) {
    uint64_t pixels;
    if (!MulU64(gi.width, gi.height, &pixels) || !FitsOneCall(pixels, in) || !FitsOneCall(pixels, out))
      return RaiseBadGeometry(kMember, "inBitmap", kTooLarge);
    if (!BlockHolds(bi->Data, pixels * in.pixelBytes, kMember, "inBitmap") ||
        !BlockHolds(bo->Data, pixels * out.pixelBytes, kMember, "outBitmap"))
      return false;
    cmsDoTransform(h, pi, po, static_cast<cmsUInt32Number>(pixels));
    return true;
  }
  if (!FitsOneCall(gi.width, in) || !FitsOneCall(gi.width, out))
    return RaiseBadGeometry(kMember, "inBitmap", kTooLarge);
  const uint64_t rowIn = gi.rowBytes ? static_cast<uint64_t>(gi.rowBytes) : gi.width * in.pixelBytes;
  const uint64_t rowOut = go.rowBytes ? static_cast<uint64_t>(go.rowBytes) : gi.width * out.pixelBytes;
  uint64_t extentIn, extentOut;
  if (!LineStrideExtent(Packed(in), gi.width, gi.height, rowIn, 0, &extentIn))
    return RaiseBadGeometry(kMember, "inBitmap", kTooLarge);
  if (!LineStrideExtent(Packed(out), gi.width, gi.height, rowOut, 0, &extentOut))
    return RaiseBadGeometry(kMember, "outBitmap", kTooLarge);
  if (!BlockHolds(bi->Data, extentIn, kMember, "inBitmap") || !BlockHolds(bo->Data, extentOut, kMember, "outBitmap"))
    return false;
  for (uint64_t r = 0; r < gi.height; r++) {
    cmsDoTransform(h, pi, po, static_cast<cmsUInt32Number>(gi.width));
    pi += rowIn;
    po += rowOut;
  }
  return true;
}

RBBoolean Transform_Ptr(REALobject instance, void* input, void* output, uint32_t size) {
  cmsHTRANSFORM h = PtrTransform(instance, input, output);
  if (h == nullptr) return false;
  if (size == 0) return true;
  cmsDoTransform(h, input, output, size);
  return true;
}

RBBoolean TransformStride(REALobject instance, void* input, void* output, uint32_t size, uint32_t stride) {
  cmsHTRANSFORM h = BlockTransform(instance, input, output);
  if (h == nullptr) return false;
  if (size == 0) return true;
  cmsDoTransformStride(h, input, output, size, stride);
  return true;
}

RBBoolean TransformLineStride(REALobject instance, void* input, void* output, uint32_t pixelsPerLine,
                              uint32_t lineCount, uint32_t bytesPerLineIn, uint32_t bytesPerLineOut,
                              uint32_t bytesPerPlaneIn, uint32_t bytesPerPlaneOut) {
  cmsHTRANSFORM h = BlockTransform(instance, input, output);
  if (h == nullptr) return false;
  cmsDoTransformLineStride(h, input, output, pixelsPerLine, lineCount, bytesPerLineIn, bytesPerLineOut, bytesPerPlaneIn,
                           bytesPerPlaneOut);
  return true;
}

// One side of a line-stride job over a bitmap.  RowBytes 0 means packed
// lines: of whole pixels, or of one plane's samples for planar formats,
// with the planes one image apart.
struct JobSide {
  uint64_t bytesPerLine;
  uint64_t bytesPerPlane;
  uint64_t extent;
};

bool PlanSide(const Geometry& g, const SampleLayout& layout, int64_t rowBytes, JobSide* side) {
  side->bytesPerLine =
      rowBytes ? static_cast<uint64_t>(rowBytes) : g.width * (layout.planar ? layout.sampleBytes : layout.pixelBytes);
  if (side->bytesPerLine > kU32Max) return false;
  if (!MulU64(side->bytesPerLine, g.height, &side->bytesPerPlane)) return false;
  // lcms2 takes the plane distance in 32 bits; only planar formats use it.
  if (layout.planar && side->bytesPerPlane > kU32Max) return false;
  return LineStrideExtent(layout, g.width, g.height, side->bytesPerLine, side->bytesPerPlane, &side->extent);
}

bool RowsStayInPlace(uint64_t width, const SampleLayout& inLayout, const JobSide& in, const SampleLayout& outLayout,
                     const JobSide& out) {
  if (in.bytesPerLine != out.bytesPerLine || inLayout.planar != outLayout.planar) return false;
  if (inLayout.planar && in.bytesPerPlane != out.bytesPerPlane) return false;
  uint64_t inLine = width * (inLayout.planar ? inLayout.sampleBytes : inLayout.pixelBytes);
  uint64_t outLine = width * (outLayout.planar ? outLayout.sampleBytes : outLayout.pixelBytes);
  return inLine <= in.bytesPerLine && outLine <= out.bytesPerLine;
}

// Whether the lines of a job may go to different workers.  Input and output
// apart, always; the same pixels, only when every line writes within the
// bytes it reads.  Otherwise a line's output reaches into other lines'
// input: the result is then that of one pass from the top, and a split
// would race and give other pixels.
bool LinesCanBeSplit(const uint8_t* input, const SampleLayout& inLayout, const JobSide& in, const uint8_t* output,
                     const SampleLayout& outLayout, const JobSide& out, uint64_t width) {
  const bool apart = input + in.extent <= output || output + out.extent <= input;
  if (apart) return true;
  return input == output && RowsStayInPlace(width, inLayout, in, outLayout, out);
}

// The thread count of a run whose lines cannot be split: one background
// job for a caller who asked for threads, and still none for one who asked
// for the calling thread.
RBInteger KeepInOnePiece(RBInteger threadCount, bool inOnePiece) {
  return inOnePiece && threadCount > 1 ? 1 : threadCount;
}

// A line-stride job (kind 3): cmsDoTransformLineStride over lines that may
// be split between workers.
TransformJob LineJob(cmsHTRANSFORM h, const void* input, void* output, uint32_t pixelsPerLine, uint32_t lineCount,
                     uint32_t bytesPerLineIn, uint32_t bytesPerLineOut, uint32_t bytesPerPlaneIn,
                     uint32_t bytesPerPlaneOut) {
  TransformJob job{};
  job.kind = 3;
  job.transform = h;
  job.input = input;
  job.output = output;
  job.PixelsPerLine = pixelsPerLine;
  job.LineCount = lineCount;
  job.BytesPerLineIn = bytesPerLineIn;
  job.BytesPerLineOut = bytesPerLineOut;
  job.BytesPerPlaneIn = bytesPerPlaneIn;
  job.BytesPerPlaneOut = bytesPerPlaneOut;
  return job;
}

void FillLineJob(TransformJob* job, cmsHTRANSFORM h, const uint8_t* input, uint8_t* output, const Geometry& g,
                 const JobSide& in, const JobSide& out) {
  *job = LineJob(h, input, output, static_cast<uint32_t>(g.width), static_cast<uint32_t>(g.height),
                 static_cast<uint32_t>(in.bytesPerLine), static_cast<uint32_t>(out.bytesPerLine),
                 static_cast<uint32_t>(in.bytesPerPlane), static_cast<uint32_t>(out.bytesPerPlane));
}

RBBoolean TransformMT_Bitmap(REALobject instance, REALobject bitmap, RBInteger threadCount) {
  static const char kMember[] = "TransformMT";
  cmsHTRANSFORM h;
  BitmapData* b;
  uint8_t* p;
  Geometry g;
  SampleLayout inLayout, outLayout;
  if (!StartOneBitmap(instance, bitmap, kMember, &h, &b, &p, &g, &inLayout, &outLayout)) return false;
  JobSide in, out;
  if (g.width > kU32Max || g.height > kU32Max || !PlanSide(g, inLayout, g.rowBytes, &in) ||
      !PlanSide(g, outLayout, g.rowBytes, &out))
    return RaiseBadGeometry(kMember, "bitmap", kTooLarge);
  if (!BlockHolds(b->Data, std::max(in.extent, out.extent), kMember, "bitmap")) return false;

  TransformJob job{};
  FillLineJob(&job, h, p, p, g, in, out);
  HostRefs held;
  held.Borrow(instance);
  held.Borrow(bitmap);
  held.Borrow(b->Data);
  return RunJob(job, KeepInOnePiece(threadCount, !LinesCanBeSplit(p, inLayout, in, p, outLayout, out, g.width)));
}

RBBoolean TransformMT_Bitmaps(REALobject instance, REALobject inBitmap, REALobject outBitmap, RBInteger threadCount) {
  static const char kMember[] = "TransformMT";
  cmsHTRANSFORM h;
  BitmapData *bi, *bo;
  uint8_t *pi, *po;
  Geometry gi, go;
  SampleLayout inLayout, outLayout;
  if (!StartTwoBitmaps(instance, inBitmap, outBitmap, kMember, &h, &bi, &bo, &pi, &po, &gi, &go, &inLayout, &outLayout))
    return false;
  JobSide in, out;
  if (gi.width > kU32Max || gi.height > kU32Max || !PlanSide(gi, inLayout, gi.rowBytes, &in))
    return RaiseBadGeometry(kMember, "inBitmap", kTooLarge);
  if (!PlanSide(gi, outLayout, go.rowBytes, &out)) return RaiseBadGeometry(kMember, "outBitmap", kTooLarge);
  if (!BlockHolds(bi->Data, in.extent, kMember, "inBitmap") || !BlockHolds(bo->Data, out.extent, kMember, "outBitmap"))
    return false;

  TransformJob job{};
  FillLineJob(&job, h, pi, po, gi, in, out);
  HostRefs held;
  held.Borrow(instance);
  held.Borrow(inBitmap);
  held.Borrow(outBitmap);
  held.Borrow(bi->Data);
  held.Borrow(bo->Data);
  // Both bitmaps may share their pixels (the same bitmap twice, or blocks
  // that overlap).
  return RunJob(job, KeepInOnePiece(threadCount, !LinesCanBeSplit(pi, inLayout, in, po, outLayout, out, gi.width)));
}

// A job over a whole buffer: cmsDoTransform (kind 1) or cmsDoTransformStride
// (kind 2).
TransformJob BufferJob(uint32_t kind, cmsHTRANSFORM h, const void* input, void* output, uint32_t size,
                       uint32_t stride) {
  TransformJob job{};
  job.kind = kind;
  job.transform = h;
  job.input = input;
  job.output = output;
  job.Size = size;
  job.Stride = stride;
  return job;
}

// Runs a job over caller's pointers, holding the transform object for the
// length of the run (Xojo code at a yield may drop its last reference).
bool RunHolding(REALobject instance, const TransformJob& job, RBInteger threads) {
  HostRefs held;
  held.Borrow(instance);
  return RunJob(job, threads);
}

// A buffer too small for a background run is transformed here at once.
RBBoolean TransformMT_Ptr(REALobject instance, void* input, void* output, uint32_t size) {
  if (size < kBackgroundThreshold) return Transform_Ptr(instance, input, output, size);
  cmsHTRANSFORM h = PtrTransform(instance, input, output);
  if (h == nullptr) return false;
  return RunHolding(instance, BufferJob(1, h, input, output, size, 0), 1);
}

RBBoolean TransformStrideMT(REALobject instance, void* input, void* output, uint32_t size, uint32_t stride) {
  if (size < kBackgroundThreshold) return TransformStride(instance, input, output, size, stride);
  cmsHTRANSFORM h = BlockTransform(instance, input, output);
  if (h == nullptr) return false;
  return RunHolding(instance, BufferJob(2, h, input, output, size, stride), 1);
}

RBBoolean TransformLineStrideMT(REALobject instance, void* input, void* output, uint32_t pixelsPerLine,
                                uint32_t lineCount, uint32_t bytesPerLineIn, uint32_t bytesPerLineOut,
                                uint32_t bytesPerPlaneIn, uint32_t bytesPerPlaneOut, RBInteger threadCount) {
  cmsHTRANSFORM h = BlockTransform(instance, input, output);
  if (h == nullptr) return false;
  return RunHolding(instance,
                    LineJob(h, input, output, pixelsPerLine, lineCount, bytesPerLineIn, bytesPerLineOut,
                            bytesPerPlaneIn, bytesPerPlaneOut),
                    threadCount);
}

REALobject ToDeviceLink(REALobject instance, double version, uint32_t flags) {
  cmsHTRANSFORM h = HandleOrRaise<TransformData>(instance);
  if (h == nullptr) return nullptr;
  TransformData* data = TransformRecord(instance);
  // lcms2 reads the pipeline without checking there is one: a null
  // transform has none and makes no device link.
  if (!TransformHasPipeline(h)) return nullptr;
  REALobject profile = NewLCMS2ProfileZVK(cmsTransform2DeviceLink(h, version, flags));
  // The device link lives in the transform's lcms2 context, so it keeps
  // that context alive as a profile opened in it would.
  if (profile != nullptr && data->Context != nullptr) KeepInField(ProfileRecord(profile)->Context, data->Context);
  return profile;
}

RBBoolean ChangeBuffersFormat(REALobject instance, uint32_t inputFormat, uint32_t outputFormat) {
  cmsHTRANSFORM h = HandleOrRaise<TransformData>(instance);
  if (h == nullptr) return {};
  return cmsChangeBuffersFormat(h, inputFormat, outputFormat) ? 1 : 0;
}

REALmethodDefinition TransformMethods[] = {
    ZVK_METHOD(TransformRGB, , "TransformRGB(c as color) as color"),
    ZVK_METHOD(Transform, _Bitmap, "Transform(bitmap as LCMS2BitmapZVK) as boolean"),
    ZVK_METHOD(Transform, _Bitmaps, "Transform(inBitmap as LCMS2BitmapZVK, outBitmap as LCMS2BitmapZVK) as boolean"),
    ZVK_METHOD(Transform, _Ptr, "Transform(InputBuffer as Ptr, OutputBuffer as Ptr, Size as UInt32) as boolean"),
    ZVK_METHOD(TransformStride, ,
               "TransformStride(inBitmap as Ptr, outBitmap as Ptr, size as UInt32, Stride as UInt32) as boolean"),
    ZVK_METHOD(TransformLineStride, ,
               "TransformLineStride(inBitmap as Ptr, outBitmap as Ptr, PixelsPerLine as UInt32, LineCount as UInt32, "
               "BytesPerLineIn as UInt32, BytesPerLineOut as UInt32, BytesPerPlaneIn as UInt32, BytesPerPlaneOut as "
               "UInt32) as boolean"),
    ZVK_METHOD(TransformMT, _Bitmap, "TransformMT(bitmap as LCMS2BitmapZVK, ThreadCount as Integer = 1) as boolean"),
    ZVK_METHOD(TransformMT, _Bitmaps,
               "TransformMT(inBitmap as LCMS2BitmapZVK, outBitmap as LCMS2BitmapZVK, ThreadCount as Integer = 1) as "
               "boolean"),
    ZVK_METHOD(TransformMT, _Ptr, "TransformMT(InputBuffer as Ptr, OutputBuffer as Ptr, Size as UInt32) as boolean"),
    ZVK_METHOD(TransformStrideMT, ,
               "TransformStrideMT(inBitmap as Ptr, outBitmap as Ptr, size as UInt32, Stride as UInt32) as boolean"),
    ZVK_METHOD(TransformLineStrideMT, ,
               "TransformLineStrideMT(inBitmap as Ptr, outBitmap as Ptr, PixelsPerLine as UInt32, LineCount as UInt32, "
               "BytesPerLineIn as UInt32, BytesPerLineOut as UInt32, BytesPerPlaneIn as UInt32, BytesPerPlaneOut as "
               "UInt32, ThreadCount as Integer = 1) as boolean"),
    ZVK_METHOD(ToDeviceLink, , "ToDeviceLink(Version as double, Flags as UInt32) as LCMS2ProfileZVK"),
    ZVK_METHOD(ChangeBuffersFormat, , "ChangeBuffersFormat(InputFormat as UInt32, OutputFormat as UInt32) as boolean"),
};
}  // namespace

extern const RowBlock<REALmethodDefinition> kTransformRunMethods = TransformMethods;
