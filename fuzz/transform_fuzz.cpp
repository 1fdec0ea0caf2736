// Fuzz target: an ICC profile from anywhere, used the way a Xojo program
// converts colours with it: transforms of every kind (integer and float
// formats, proofing, multi-profile, extended, named-colour) from and to it,
// each inspected (its pipelines evaluated, its colorants and sequence walked)
// and run on bitmaps, on bitmaps over outside blocks and on pointers, then
// exported as a device link; and the queries that build transforms
// internally (black points, TAC, gamma, PostScript resources).  The input's
// last 16 bytes pick the kind, intents, flags and grid sizes, so that the
// fuzzer can turn them without breaking the profile; each input takes one
// kind, which keeps the time an input takes bounded.
#include <lcms2.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "fuzz_host.h"
#include "walk.h"
#include "zvk_declarations.h"

namespace {

using th::Value;

constexpr const char* kProfile = "LCMS2ProfileZVK";
constexpr const char* kTransform = "LCMS2TransformZVK";
constexpr const char* kCreate = decl::LCMS2TransformZVK::CreateTransform;
constexpr const char* kProofing = decl::LCMS2TransformZVK::CreateProofingTransform;

// The pixels a buffer of the given format holds: integer samples a byte
// pattern, float and double samples spread over [-0.1, 1.1].
void FillPixels(uint8_t* p, size_t bytes, uint32_t format, uint8_t seed) {
  const uint32_t sampleBytes = T_BYTES(format);
  if (T_FLOAT(format) && sampleBytes == 4) {
    for (size_t i = 0; i + 4 <= bytes; i += 4) {
      const float v = static_cast<float>((i / 4 * 37 + seed) % 256) / 255.0f * 1.2f - 0.1f;
      std::memcpy(p + i, &v, 4);
    }
  } else if (T_FLOAT(format) && sampleBytes == 0) {
    for (size_t i = 0; i + 8 <= bytes; i += 8) {
      const double v = static_cast<double>((i / 8 * 37 + seed) % 256) / 255.0 * 1.2 - 0.1;
      std::memcpy(p + i, &v, 8);
    }
  } else {
    for (size_t i = 0; i < bytes; i++) p[i] = static_cast<uint8_t>(i * 29 + seed);
  }
}

// Room enough for any format lcms2 takes: 16 channels and 16 extra ones of
// 8 bytes each.
constexpr int64_t kPixelRoom = 32 * 8;

uint32_t Flags(fuzzhost::Choices& c);

struct Run {
  th::Host& host;
  fuzzhost::Choices& c;
  fuzzhost::WalkOptions o;
  bool linked = false;

  Value NewBitmap(int64_t w, int64_t h, uint32_t format) {
    const int64_t rowBytes = w * kPixelRoom;
    Value bitmap;
    if (c.Flag()) {
      bitmap = host.CallModule(decl::LCMS2ZVK::NewBitmap_RowBytes,
                               {th::Int(w), th::Int(h), th::Int(cmsSigRgbData), th::Int(rowBytes)});
    } else {
      // A bitmap over a block of the caller's, as a Xojo program wraps
      // pixels it has: a block inside a larger one, its size picked by the
      // input (a short one must be refused, not read past).
      Value outer = host.NewMemoryBlock(rowBytes * h + 64);
      const int64_t offset = c.Below(64);
      const int64_t size =
          c.Flag() ? rowBytes * h : static_cast<int64_t>(c.Below(static_cast<uint32_t>(rowBytes * h + 1)));
      Value block = host.NewMemoryBlockOver(outer, offset, size);
      bitmap = host.CallModule(decl::LCMS2ZVK::NewBitmap_Data,
                               {th::Int(w), th::Int(h), th::Int(cmsSigRgbData), th::Int(rowBytes), block});
    }
    Value data = host.Get(bitmap, "Data");
    if (uint8_t* p = static_cast<uint8_t*>(host.MemoryBlockData(data)))
      FillPixels(p, static_cast<size_t>(host.MemoryBlockSize(data)), format, c.Byte());
    return bitmap;
  }

  // Inspects and runs a transform; the first one of an input is also
  // exported as a device link (each export samples the whole transform).
  void Use(const Value& t) {
    if (t.isNil() || t.raised()) return;
    fuzzhost::Walk(t, o);
    const uint32_t in = static_cast<uint32_t>(host.Get(t, "InputFormat").asInt());
    const uint32_t out = static_cast<uint32_t>(host.Get(t, "OutputFormat").asInt());
    const int64_t w = 1 + c.Below(9), h = 1 + c.Below(5);
    Value a = NewBitmap(w, h, in), b = NewBitmap(w, h, out);
    host.Call(t, decl::LCMS2TransformZVK::Transform_Bitmaps, {a, b});
    host.Call(t, decl::LCMS2TransformZVK::TransformMT_Bitmaps, {a, b, th::Int(1 + c.Below(4))});
    if (c.Flag()) host.Call(t, decl::LCMS2TransformZVK::Transform_Bitmap, {a});
    host.Call(t, decl::LCMS2TransformZVK::TransformRGB, {th::Color(c.Long() & 0xFFFFFF)});
    // The pointer forms, with buffers large enough for the formats.
    const uint32_t pixels = 1 + c.Below(16);
    std::vector<uint8_t> inBuf(pixels * kPixelRoom * 2), outBuf(pixels * kPixelRoom * 2);
    FillPixels(inBuf.data(), inBuf.size(), in, c.Byte());
    host.Call(t, decl::LCMS2TransformZVK::Transform_Ptr,
              {th::Ptr(inBuf.data()), th::Ptr(outBuf.data()), th::Int(pixels)});
    host.Call(t, decl::LCMS2TransformZVK::TransformLineStride,
              {th::Ptr(inBuf.data()), th::Ptr(outBuf.data()), th::Int(pixels / 2 + 1), th::Int(2),
               th::Int(kPixelRoom * (pixels / 2 + 1)), th::Int(kPixelRoom * (pixels / 2 + 1)), th::Int(pixels / 2 + 1),
               th::Int(pixels / 2 + 1)});
    // Formats changed under the transform, then run again.
    if (c.Flag()) {
      const uint32_t f = c.Long();
      host.Call(t, decl::LCMS2TransformZVK::ChangeBuffersFormat,
                {th::Int(c.Flag() ? f : in ^ (f & 0xFF)), th::Int(out)});
      host.Call(t, decl::LCMS2TransformZVK::Transform_Bitmaps, {a, b});
      host.Call(t, decl::LCMS2TransformZVK::Transform_Ptr,
                {th::Ptr(inBuf.data()), th::Ptr(outBuf.data()), th::Int(pixels)});
    }
    if (linked) return;
    linked = true;
    const double versions[] = {4.3, 2.1, 3.4, 4.0, 0.0, 5.0};
    Value link =
        host.Call(t, decl::LCMS2TransformZVK::ToDeviceLink, {th::Dbl(versions[c.Below(6)]), th::Int(Flags(c))});
    if (link.isNil() || link.raised()) return;
    fuzzhost::ReadEveryProperty(link, kProfile);
    host.Call(link, decl::LCMS2ProfileZVK::SaveProfileToMemory);
  }
};

const int64_t kIntents[] = {0, 1, 2, 3, 10, 11, 12, 13, 14, 15, 4, 0xFFFFFFFF};

// Flags from the input, but not the ones that ask for a finer grid than
// lcms2 picks itself: a grid of 255 points on four channels is four
// billion nodes, 33 points on four channels a million, and the time goes to
// sampling (seconds in the fuzz build), not to finding faults.
uint32_t Grid(fuzzhost::Choices& c) { return c.Below(18); }

uint32_t Flags(fuzzhost::Choices& c) {
  uint32_t flags = c.Long() & ~(cmsFLAGS_GRIDPOINTS(0xFF) | cmsFLAGS_HIGHRESPRECALC);
  if (flags & 0x8000) flags = 0;  // plain transforms often
  return flags | cmsFLAGS_GRIDPOINTS(Grid(c));
}

Value Array(th::ArrayType type, size_t n) { return th::NewArray(type, n); }

void Transforms(Run& r, const Value& profile) {
  th::Host& host = r.host;
  fuzzhost::Choices& c = r.c;
  Value srgb = host.CallShared(kProfile, decl::LCMS2ProfileZVK::CreateSRGBProfile, {th::Nil()});
  Value lab = host.CallShared(kProfile, decl::LCMS2ProfileZVK::CreateLab4Profile, {th::Nil(), th::Nil()});
  const int64_t intent = kIntents[c.Below(12)];
  const uint32_t flags = Flags(c);
  const int64_t bytes[] = {1, 2, 4, 8, 0};
  const int64_t nBytes = bytes[c.Below(5)];
  const bool isFloat = c.Flag();
  const Value& other = c.Flag() ? srgb : lab;
  const uint32_t otherFormat =
      &other == &srgb ? (isFloat ? TYPE_RGB_FLT : TYPE_RGB_16) : (isFloat ? TYPE_Lab_FLT : TYPE_Lab_DBL);
  const char* kFormatter = decl::LCMS2ProfileZVK::FormatterForColorspace;
  Value own = host.Call(profile, kFormatter, {th::Int(nBytes), th::Bool(isFloat)});
  const uint32_t format = static_cast<uint32_t>(own.asInt());
  Value pcs = host.Call(profile, decl::LCMS2ProfileZVK::FormatterForPCS, {th::Int(nBytes), th::Bool(isFloat)});
  const uint32_t pcsFormat = static_cast<uint32_t>(pcs.asInt());
  switch (c.Below(6)) {
    case 0:
      r.Use(host.CallShared(kTransform, kCreate,
                            {profile, th::Int(format), other, th::Int(otherFormat), th::Int(intent), th::Int(flags)}));
      r.Use(host.CallShared(kTransform, kCreate,
                            {other, th::Int(otherFormat), profile, th::Int(format), th::Int(intent), th::Int(flags)}));
      break;
    case 1:
      // The device side to its own PCS, as a device link or abstract
      // profile is used, with the context form.
      r.Use(host.CallShared(
          kTransform, decl::LCMS2TransformZVK::CreateTransformTHR,
          {th::Nil(), profile, th::Int(format), th::Nil(), th::Int(pcsFormat), th::Int(intent), th::Int(flags)}));
      break;
    case 2: {
      const int64_t proofIntent = kIntents[c.Below(12)];
      const uint32_t proofFlags = flags | (c.Flag() ? cmsFLAGS_SOFTPROOFING : cmsFLAGS_GAMUTCHECK);
      r.Use(host.CallShared(kTransform, kProofing,
                            {srgb, th::Int(TYPE_RGB_16), other, th::Int(otherFormat), profile, th::Int(intent),
                             th::Int(proofIntent), th::Int(proofFlags)}));
      r.Use(host.CallShared(kTransform, kProofing,
                            {profile, th::Int(format), srgb, th::Int(TYPE_RGB_8), srgb, th::Int(intent),
                             th::Int(proofIntent), th::Int(proofFlags)}));
      break;
    }
    case 3:
    case 4: {
      // A chain of up to five profiles picked by the input, the fuzzed one
      // among them.
      const Value* pool[] = {&profile, &srgb, &lab, &profile};
      const size_t n = 1 + c.Below(5);
      Value list = Array(th::ArrayType::Object, n);
      for (size_t i = 0; i < n; i++) th::ArrayPutObject(th::ArrayOf(list), i, pool[c.Below(4)]->obj());
      if (n == 1) th::ArrayPutObject(th::ArrayOf(list), 0, profile.obj());
      const uint32_t inFormat = c.Flag() ? format : static_cast<uint32_t>(c.Long());
      const uint32_t outFormat = c.Flag() ? otherFormat : pcsFormat;
      if (c.Below(5) != 0) {
        r.Use(host.CallShared(kTransform, decl::LCMS2TransformZVK::CreateMultiprofileTransform,
                              {list, th::Int(inFormat), th::Int(outFormat), th::Int(intent), th::Int(flags)}));
        break;
      }
      // The extended form, its arrays as long as the list or not.
      const size_t m = c.Flag() ? n : c.Below(7);
      Value bpc = Array(th::ArrayType::Boolean, m), intents = Array(th::ArrayType::UInt32, m),
            states = Array(th::ArrayType::Double, m);
      for (size_t i = 0; i < m; i++) {
        th::ArrayPut<uint8_t>(th::ArrayOf(bpc), i, c.Flag());
        th::ArrayPut<uint32_t>(th::ArrayOf(intents), i, static_cast<uint32_t>(kIntents[c.Below(12)]));
        th::ArrayPut<double>(th::ArrayOf(states), i, c.Below(5) * 0.3 - 0.1);
      }
      r.Use(host.CallShared(kTransform, "CreateExtendedTransform",
                            {th::Nil(), list, bpc, intents, states, c.Flag() ? profile : th::Nil(), th::Int(c.Below(8)),
                             th::Int(inFormat), th::Int(outFormat), th::Int(flags)}));
      break;
    }
    default: {
      // Named colours by index, to Lab and to the device of the profile.
      Value t = host.CallShared(kTransform, kCreate,
                                {profile, th::Int(TYPE_NAMED_COLOR_INDEX), c.Flag() ? lab : profile,
                                 th::Int(c.Flag() ? TYPE_Lab_DBL : format), th::Int(intent), th::Int(flags)});
      r.Use(t);
      if (t.isNil() || t.raised()) break;
      // Use may have changed the formats under the transform, so both
      // buffers have room for any format, not only for indices and doubles.
      std::vector<uint8_t> in(8 * kPixelRoom), out(8 * kPixelRoom);
      for (size_t i = 0; i < 8; i++) {
        const uint16_t index = c.Word() % 300;
        std::memcpy(in.data() + 2 * i, &index, sizeof index);
      }
      host.Call(t, decl::LCMS2TransformZVK::Transform_Ptr, {th::Ptr(in.data()), th::Ptr(out.data()), th::Int(8)});
      break;
    }
  }
}

// The queries that build transforms or sample the profile inside.
void Queries(Run& r, const Value& profile) {
  th::Host& host = r.host;
  fuzzhost::Choices& c = r.c;
  const int64_t intent = kIntents[c.Below(12)];
  switch (c.Below(6)) {
    case 0:
      host.Call(profile, decl::LCMS2ProfileZVK::DetectBlackPoint, {th::Int(intent), th::Int(Flags(c))});
      host.Call(profile, decl::LCMS2ProfileZVK::DetectDestinationBlackPoint, {th::Int(intent), th::Int(Flags(c))});
      break;
    case 1:
      host.Call(profile, decl::LCMS2ProfileZVK::DetectTAC);
      host.Call(profile, decl::LCMS2ProfileZVK::DetectRGBProfileGamma, {th::Dbl(c.Flag() ? 0.01 : 0.5)});
      host.Call(profile, decl::LCMS2ProfileZVK::MD5computeID);  // saves the whole profile to memory
      break;
    default: {
      // PostScript resources with the grid size and every other flag from
      // the input: the grids above 17 points only cost time.
      uint32_t flags = c.Long() & ~(cmsFLAGS_GRIDPOINTS(0xFF) | cmsFLAGS_HIGHRESPRECALC);
      flags |= cmsFLAGS_GRIDPOINTS(Grid(c));
      const char* member = c.Flag() ? decl::LCMS2ProfileZVK::PostScriptCSA : decl::LCMS2ProfileZVK::PostScriptCRD;
      host.Call(profile, member, {th::Nil(), th::Int(intent), th::Int(flags)});
      break;
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  th::Host& host = fuzzhost::Host();
  fuzzhost::Ledger ledger;
  const size_t tail = std::min<size_t>(size, 16);
  fuzzhost::Choices c(data + size - tail, tail);
  Value profile =
      host.CallShared(kProfile, decl::LCMS2ProfileZVK::OpenProfileFromMemory, {fuzzhost::Block(data, size)});
  if (profile.isNil()) return 0;
  Run r{host, c};
  r.o.probe16 = c.Word();
  r.o.probeFloat = static_cast<float>(c.Word()) / 65535.0f;
  if (c.Below(4) == 0) {
    Queries(r, profile);
  } else {
    Transforms(r, profile);
  }
  return 0;
}
