// Fuzz target: an ICC profile from anywhere, handled through the plug-in's
// registered members the way a Xojo program would handle a user's file.
#include <lcms2.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "fuzz_host.h"

namespace {

using th::Value;

struct Layout {
  uint32_t format;
  uint32_t colorSpace;
  int bytesPerPixel;
};

// One layout per colour space a transform from or to the profile is tried
// with; lcms2 refuses the ones that do not match the profile.  Kept short:
// building a transform is most of the time an input takes.
const Layout kLayouts[] = {
    {TYPE_RGB_8, cmsSigRgbData, 3},
    {TYPE_CMYK_16, cmsSigCmykData, 8},
    {TYPE_GRAY_8, cmsSigGrayData, 1},
    {TYPE_Lab_DBL, cmsSigLabData, 24},
};

Value NewBitmap(th::Host& host, const Layout& l, int w, int h) {
  Value bitmap = host.CallModule(
      "NewBitmap(width as integer,height as integer, colorspace as integer, RowBytes as "
      "integer) as LCMS2BitmapZVK",
      {th::Int(w), th::Int(h), th::Int(l.colorSpace), th::Int(w * l.bytesPerPixel)});
  Value data = host.Get(bitmap, "Data");
  if (uint8_t* p = static_cast<uint8_t*>(host.MemoryBlockData(data))) {
    for (int i = 0; i < w * h * l.bytesPerPixel; i++) p[i] = static_cast<uint8_t>(i * 29);
  }
  return bitmap;
}

// Runs a transform on small bitmaps; the first one of an input is also
// exported as a device link (each export samples the whole transform).
void RunTransform(th::Host& host, const Value& t, const Layout& in, const Layout& out, bool* linked) {
  if (t.isNil()) return;
  fuzzhost::ReadEveryProperty(t, "LCMS2TransformZVK");
  const int w = 7, h = 5;
  Value a = NewBitmap(host, in, w, h), b = NewBitmap(host, out, w, h);
  host.Call(t, "Transform(inBitmap as LCMS2BitmapZVK, outBitmap as LCMS2BitmapZVK) as boolean", {a, b});
  host.Call(t,
            "TransformMT(inBitmap as LCMS2BitmapZVK, outBitmap as LCMS2BitmapZVK, ThreadCount as Integer = 1) as "
            "boolean",
            {a, b, th::Int(2)});
  host.Call(t, "TransformRGB(c as color) as color", {th::Color(0x336699)});
  if (*linked) return;
  *linked = true;
  host.Call(t, "ToDeviceLink(Version as double, Flags as UInt32) as LCMS2ProfileZVK",
            {th::Dbl(4.3), th::Int(cmsFLAGS_LOWRESPRECALC)});
}

// Readers that take a tag signature; each is tried on every tag the profile
// has, so that a reader handed a tag of another type is exercised as well as
// the right one.
const char* const kTagReaders[] = {
    "ReadPipeline(tag as integer) as LCMS2PipelineZVK",
    "ReadCIEXYZ(tag as integer) as LCMS2CIEXYZZVK",
    "ReadToneCurve(tag as integer) as LCMS2ToneCurveZVK",
    "ReadDate(tag as integer) as LCMS2DateZVK",
    "ReadMLU(tag as integer) as LCMS2MLUZVK",
    "ReadNamedColorList(tag as integer) as LCMS2NamedColorListZVK",
    "ReadSignature(tag as integer) as UInt32",
    "ReadICCData(tag as integer) as LCMS2ICCDataZVK",
    "ReadSequence(tag as integer) as LCMS2SequenceZVK",
    "ReadDict(tag as integer) as LCMS2DictionaryZVK",
};

// Readers of the tags that have one fixed signature.
const char* const kFixedTagReaders[] = {
    "ReadChromaticAdaptation as LCMS2CIEXYZZVK()",
    "ReadChromaticity as LCMS2CIExyYTripleZVK",
    "ReadColorantOrder as Memoryblock",
    "ReadICCMeasurementConditions as LCMS2ICCMeasurementConditionsZVK",
    "ReadScreening as LCMS2ScreeningZVK",
    "ReadUcrBg as LCMS2UcrBgZVK",
    "ReadICCViewingConditions as LCMS2ICCViewingConditionsZVK",
};

// Every tag through the Variant reader and through each typed reader, then
// the tag table's other members; raw reads come last, after the cooked ones,
// as an app that mixes both on one tag would.
void ReadTags(th::Host& host, const Value& profile) {
  const int64_t count = host.Get(profile, "TagCount").asInt();
  std::vector<int64_t> tags;
  for (int64_t i = -1; i <= count; i++) {
    Value sig = host.Call(profile, "TagSignature(index as integer) as Integer", {th::Int(i)});
    if (i >= 0 && i < count && sig.kind() == Value::Kind::Int) tags.push_back(sig.asInt());
  }
  for (int64_t tag : tags) {
    fuzzhost::ReadObject(host.Call(profile, "ReadTag(tag as integer) as variant", {th::Int(tag)}));
    for (const char* reader : kTagReaders) fuzzhost::ReadObject(host.Call(profile, reader, {th::Int(tag)}));
    host.Call(profile, "IsTag(TagSignature as integer) as Boolean", {th::Int(tag)});
    host.Call(profile, "TagLinkedTo(sig as integer) as integer", {th::Int(tag)});
  }
  for (const char* reader : kFixedTagReaders) fuzzhost::ReadObject(host.Call(profile, reader));
  for (int64_t tag : tags) host.Call(profile, "ReadRawTag(sig as integer) as Memoryblock", {th::Int(tag)});
}

// The header queries that cost nothing, with every intent and direction and
// a few out of range.
void Query(th::Host& host, const Value& profile) {
  for (int64_t intent : {0, 1, 2, 3, 4, 15, -1}) {
    for (int64_t direction : {0, 1, 2, 3}) {
      host.Call(profile, "IsIntentSupported(Intent as UInt32, UsedDirection as UInt32) as boolean",
                {th::Int(intent), th::Int(direction)});
      host.Call(profile, "IsCLUT(Intent as UInt32, UsedDirection as UInt32) as boolean",
                {th::Int(intent), th::Int(direction)});
    }
  }
  for (int64_t info : {0, 1, 2, 3, 4}) {
    for (const char* language : {"en", "", "xyz"}) {
      host.Call(profile, "GetProfileInfo(Info as integer, LanguageCode as string, CountryCode as string) as string",
                {th::Int(info), th::Str(language), th::Str(language[0] != '\0' ? "US" : "")});
    }
  }
  for (int64_t bytes : {0, 1, 2, 4, 8}) {
    for (bool isFloat : {false, true}) {
      host.Call(profile, "FormatterForPCS(nBytes as UInt32, IsFloat as boolean = false) as UInt32",
                {th::Int(bytes), th::Bool(isFloat)});
      host.Call(profile, "FormatterForColorspace(nBytes as UInt32, IsFloat as boolean = false) as UInt32",
                {th::Int(bytes), th::Bool(isFloat)});
    }
  }
  for (int64_t bits : {8, 16, 32, 0})
    host.Call(profile, "FormatterForBitmap(BitCount as integer = 8) as UInt32", {th::Int(bits)});
}

// The queries that build transforms or sample the profile cost as much as a
// transform each; one intent and one flag value per input, picked by the
// input's last byte (past the profile's own bytes, so the fuzzer can turn
// it without breaking the profile), keep the time an input takes bounded.
void Detect(th::Host& host, const Value& profile, uint8_t pick) {
  const int64_t intent = pick & 3;
  // Every flag but the ones that ask for a finer grid: the PostScript
  // resources sample the profile on it, twice (the size, then the text),
  // and the largest grids take seconds however sound the profile is.
  const uint32_t everyFlag = ~(cmsFLAGS_GRIDPOINTS(0xFF) | cmsFLAGS_HIGHRESPRECALC);
  const uint32_t flags[] = {0,
                            cmsFLAGS_BLACKPOINTCOMPENSATION,
                            cmsFLAGS_NOWHITEONWHITEFIXUP,
                            cmsFLAGS_NULLTRANSFORM,
                            everyFlag,
                            cmsFLAGS_NOOPTIMIZE,
                            cmsFLAGS_GRIDPOINTS(5),
                            cmsFLAGS_LOWRESPRECALC};
  const uint32_t flag = flags[(pick >> 2) & 7];
  switch (pick >> 5) {
    case 0:
      host.Call(profile, "DetectBlackPoint(Intent as Integer, Flags as Integer) as LCMS2CIEXYZZVK",
                {th::Int(intent), th::Int(flag)});
      break;
    case 1:
      host.Call(profile, "DetectDestinationBlackPoint(Intent as Integer, Flags as Integer) as LCMS2CIEXYZZVK",
                {th::Int(intent), th::Int(flag)});
      break;
    case 2:
      host.Call(profile, "DetectTAC as double");
      host.Call(profile, "MD5computeID as boolean");  // saves the whole profile to memory
      break;
    case 3:
      host.Call(profile, "DetectRGBProfileGamma(threshold as double) as double", {th::Dbl(pick & 1 ? 0.01 : 0.5)});
      host.Call(profile, "MD5computeID as boolean");
      break;
    case 4:
    case 5:
      host.Call(profile, "PostScriptCSA(context as LCMS2ContextZVK, intent as UInt32, flags as UInt32 = 0) as string",
                {th::Nil(), th::Int(intent), th::Int(flag)});
      break;
    default:
      host.Call(profile, "PostScriptCRD(context as LCMS2ContextZVK, intent as UInt32, flags as UInt32 = 0) as string",
                {th::Nil(), th::Int(intent), th::Int(flag)});
      break;
  }
}

void Exercise(th::Host& host, const Value& profile, uint8_t pick) {
  fuzzhost::ReadEveryProperty(profile, "LCMS2ProfileZVK");
  ReadTags(host, profile);
  Query(host, profile);
  Detect(host, profile, pick);
  Value srgb = host.CallShared("LCMS2ProfileZVK", "CreateSRGBProfile", {th::Nil()});
  // 16 bits on the sRGB side: lcms2 then skips its 8-bit RGB
  // pre-linearisation, which alone took most of an input's time.
  const Layout rgb = {TYPE_RGB_16, cmsSigRgbData, 6};
  bool linked = false;
  for (const Layout& l : kLayouts) {
    Value forward = host.CallShared("LCMS2TransformZVK", "CreateTransform",
                                    {profile, th::Int(l.format), srgb, th::Int(rgb.format), th::Int(INTENT_PERCEPTUAL),
                                     th::Int(cmsFLAGS_LOWRESPRECALC)});
    RunTransform(host, forward, l, rgb, &linked);
    Value backward = host.CallShared("LCMS2TransformZVK", "CreateTransform",
                                     {srgb, th::Int(rgb.format), profile, th::Int(l.format),
                                      th::Int(INTENT_RELATIVE_COLORIMETRIC), th::Int(cmsFLAGS_LOWRESPRECALC)});
    RunTransform(host, backward, rgb, l, &linked);
  }
}

uint32_t BigEndian32(const uint8_t* p) {
  return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

// lcms2 2.14 allocates and zeroes a multi-localized text's records (16
// bytes each) by the count the tag states before it looks at the tag's
// size: a text tag of a few bytes that states 16 million records costs a
// quarter of a gigabyte and most of a second on every read, and every tag
// reader, the profile's name and saving read it again.  The read fails in
// the end, so this is a cost of lcms2's and not a fault of the plug-in's;
// such inputs are left out rather than reported as hangs.
bool StatesImpossibleTextRecords(const uint8_t* data, size_t size) {
  if (size < 132) return false;
  const uint64_t count = BigEndian32(data + 128);
  for (uint64_t i = 0; i < count && 132 + 12 * (i + 1) <= size; i++) {
    const uint8_t* entry = data + 132 + 12 * i;
    const uint64_t offset = BigEndian32(entry + 4), length = BigEndian32(entry + 8);
    if (offset + 16 > size || std::memcmp(data + offset, "mluc", 4) != 0) continue;
    if (uint64_t{BigEndian32(data + offset + 8)} * 12 > length && BigEndian32(data + offset + 8) > 0xFFFF) return true;
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  th::Host& host = fuzzhost::Host();
  if (StatesImpossibleTextRecords(data, size)) return 0;
  fuzzhost::Ledger ledger;
  Value profile = host.CallShared("LCMS2ProfileZVK", "OpenProfileFromMemory(data as Memoryblock) as LCMS2ProfileZVK",
                                  {fuzzhost::Block(data, size)});
  if (profile.isNil()) return 0;
  Exercise(host, profile, size > 0 ? data[size - 1] : 0);
  // Saved and opened again, as an app that embeds the profile would.
  Value saved = host.Call(profile, "SaveProfileToString as string");
  if (!saved.isNil()) {
    Value again =
        host.CallShared("LCMS2ProfileZVK", "OpenProfileFromString(data as string) as LCMS2ProfileZVK", {saved});
    if (!again.isNil()) fuzzhost::ReadEveryProperty(again, "LCMS2ProfileZVK");
  }
  return 0;
}
