// Module functions of LCMS2ZVK that need no object of their own.
#include "module_engine.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <vector>

#include "member_kit.h"
#include "rb_strings.h"
#include "rb_text.h"

namespace {

// Switched on once per process, never off.
std::atomic<bool> EnabledFastFloatExtensions{false};

// Asks lcms2 twice: a first call without buffers gives the count, a second fills a vector of that
// size. A null context stands for lcms2's global one.
REALarray IntentCodes(cmsContext context) {
  cmsUInt32Number n = cmsGetSupportedIntentsTHR(context, 0, nullptr, nullptr);
  // An upper bound of -1 is Xojo's empty array, so the caller gets an array without elements and
  // not nil.
  if (n == 0) return REALCreateArray(kArrayTypeUInt32, -1);
  std::vector<cmsUInt32Number> codes(n, 0);
  cmsUInt32Number m = cmsGetSupportedIntentsTHR(context, n, codes.data(), nullptr);
  // lcms2 answers with the total it knows, which can exceed n if an intent was registered between
  // the two calls; the smaller number keeps the read inside codes.
  return NewUInt32Array(codes.data(), m < n ? m : n);
}

REALarray AlarmCodes(cmsContext context) {
  cmsUInt16Number codes[cmsMAXCHANNELS] = {};
  cmsGetAlarmCodesTHR(context, codes);
  RBInteger values[cmsMAXCHANNELS];
  for (int i = 0; i < cmsMAXCHANNELS; i++) values[i] = codes[i];
  return NewIntegerArray(values, cmsMAXCHANNELS);
}

// Elements past the 16th are ignored, missing ones stay 0; each code is the
// element's low 16 bits.
void StoreAlarmCodes(cmsContext context, REALarray values) {
  cmsUInt16Number codes[cmsMAXCHANNELS] = {};
  const std::vector<RBInteger> given = ReadArray<RBInteger>(values, cmsMAXCHANNELS);
  // An element of 65536 is stored as 0, and -1 as 65535.
  for (size_t i = 0; i < given.size(); i++) codes[i] = static_cast<cmsUInt16Number>(given[i]);
  cmsSetAlarmCodesTHR(context, codes);
}

}  // namespace

void EnableFastFloatExtensions() {
  ZVK_TRACE("%s%s", "EnableFastFloatExtensions");
  // exchange sets the flag and returns its earlier value in one atomic step, so of several callers
  // a single one registers the plug-in. The flag rises before cmsPlugin runs and the result is
  // just traced, so a failed registration is not tried again.
  if (EnabledFastFloatExtensions.exchange(true)) return;
  cmsBool result = cmsPlugin(cmsFastFloatExtensions());
  ZVK_TRACE("%s%s %d", "cmsPlugin retruns", static_cast<int>(result));
}

RBInteger EncodedCMMversion() { return cmsGetEncodedCMMversion(); }

REALarray GetSupportedIntentCodesTHR(REALobject context) { return IntentCodes(HandleOf<ContextData>(context)); }
REALarray GetSupportedIntentCodes() { return IntentCodes(nullptr); }

REALarray GetSupportedIntentDescriptions() {
  cmsUInt32Number n = cmsGetSupportedIntents(0, nullptr, nullptr);
  std::vector<HostString> texts;
  if (n > 0) {
    std::vector<char*> descriptions(n, nullptr);
    cmsUInt32Number m = cmsGetSupportedIntents(n, nullptr, descriptions.data());
    // The test against n matters if the second count is higher, since descriptions has n slots.
    for (cmsUInt32Number i = 0; i < m && i < n; i++)
      texts.push_back(HostString::Adopt(NewTextString(descriptions[i], TextForm::kUTF8)));
  }
  return NewStringArray(std::move(texts));
}

RBInteger ColorSpaceLCMStoICC(RBInteger lcmsColorSpace) {
  // The unsigned cast keeps a signature from turning negative in a wider host integer. PT_RGB,
  // which is 4, gives 0x52474220, the bytes of "RGB ".
  return static_cast<uint32_t>(_cmsICCcolorSpace(static_cast<int>(static_cast<uint32_t>(lcmsColorSpace))));
}

RBInteger ColorSpaceICCtoLCMS(RBInteger iccColorSpace) {
  return static_cast<int32_t>(
      _cmsLCMScolorSpace(static_cast<cmsColorSpaceSignature>(static_cast<uint32_t>(iccColorSpace))));
}

// Puts the count into bits 16 to 23 of a transform's flags, as lcms2's cmsFLAGS_GRIDPOINTS does:
// 33 gives 0x210000. Higher bits are dropped, so 256 gives 0.
RBInteger GridPoints(RBInteger n) { return (n & 0xFF) << 16; }

double kcmsD50X() { return cmsD50X; }
double kcmsD50Y() { return cmsD50Y; }
double kcmsD50Z() { return cmsD50Z; }
double kcmsPERCEPTUAL_BLACK_X() { return cmsPERCEPTUAL_BLACK_X; }
double kcmsPERCEPTUAL_BLACK_Y() { return cmsPERCEPTUAL_BLACK_Y; }
double kcmsPERCEPTUAL_BLACK_Z() { return cmsPERCEPTUAL_BLACK_Z; }

REALstring TagString(uint32_t tag) {
  // The most significant byte becomes the first character, so 0x52474220 reads "RGB ".
  char bytes[5] = {static_cast<char>(tag >> 24), static_cast<char>(tag >> 16), static_cast<char>(tag >> 8),
                   static_cast<char>(tag), 0};
  return NewTextString(bytes, TextForm::kASCII);
}

uint32_t TagInteger(REALstring tag) {
  rbText text(tag);
  const char* ascii = text.ASCII();
  int64_t length = text.ASCIILength();
  uint32_t value = 0;
  for (int64_t i = 0; ascii != nullptr && i < length && i < 4; i++) {
    // Shifts run 24, 16, 8, 0, the reverse of TagString. A shorter text leaves zero bytes, not
    // spaces: "RGB" gives 0x52474200. The unsigned char cast stops a byte of 0x80 or more from
    // spreading its sign over the higher bits.
    value |= static_cast<uint32_t>(static_cast<unsigned char>(ascii[i])) << (24 - 8 * i);
  }
  return value;
}

uint32_t ChannelsOf(RBInteger colorSpaceSignature) {
  // lcms2 answers 3 for a signature it does not know, so a 3 does not prove the colour space
  // valid.
  return cmsChannelsOf(static_cast<cmsColorSpaceSignature>(static_cast<uint32_t>(colorSpaceSignature)));
}

// The text Xojo code has always been given: major and minor of 2140 as
// "%d.%d", so "2.140".
REALstring Version() {
  char text[32];
  int length = std::snprintf(text, sizeof text, "%d.%d", 2, 140);
  return REALBuildUnicodeString(text, length, kEncodingASCII);
}

// Returns the previous state; a negative d changes nothing and so just reads it.
double SetAdaptationState(double d) { return cmsSetAdaptationState(d); }
double SetAdaptationStateTHR(REALobject context, double d) {
  return cmsSetAdaptationStateTHR(HandleOf<ContextData>(context), d);
}

REALarray GetAlarmCodes() { return AlarmCodes(nullptr); }
REALarray GetAlarmCodesTHR(REALobject context) { return AlarmCodes(HandleOf<ContextData>(context)); }
void SetAlarmCodes(REALarray values) { StoreAlarmCodes(nullptr, values); }
void SetAlarmCodesTHR(REALobject context, REALarray values) { StoreAlarmCodes(HandleOf<ContextData>(context), values); }

// ---------------------------------------------------------------- format words
// Shifts are not masked: a value wider than its field runs into the fields
// above it, and bits past bit 31 are lost, as with lcms2's own macros.
#define ZVK_FORMAT_FIELD(Field, shift, mask)                                      \
  uint32_t Field##_SH(uint32_t n) { return static_cast<uint32_t>(n << (shift)); } \
  uint32_t T_##Field(uint32_t n) { return (n >> (shift)) & (mask); }

// A T_ function undoes its _SH partner while the value fits the mask. CHANNELS_SH(3) is 24 and
// T_CHANNELS(24) is 3, but BYTES_SH(8) is 8, which T_BYTES reads as 0 and T_CHANNELS as 1.
ZVK_FORMAT_FIELD(FLOAT, 22, 1)
ZVK_FORMAT_FIELD(OPTIMIZED, 21, 1)
ZVK_FORMAT_FIELD(COLORSPACE, 16, 31)
ZVK_FORMAT_FIELD(SWAPFIRST, 14, 1)
ZVK_FORMAT_FIELD(FLAVOR, 13, 1)
ZVK_FORMAT_FIELD(PLANAR, 12, 1)
ZVK_FORMAT_FIELD(ENDIAN16, 11, 1)
ZVK_FORMAT_FIELD(DOSWAP, 10, 1)
ZVK_FORMAT_FIELD(EXTRA, 7, 7)
ZVK_FORMAT_FIELD(CHANNELS, 3, 15)
ZVK_FORMAT_FIELD(BYTES, 0, 7)
ZVK_FORMAT_FIELD(BIT15, 26, 1)
ZVK_FORMAT_FIELD(DITHER, 27, 1)
ZVK_FORMAT_FIELD(PREMUL, 23, 1)

uint32_t PixelFormat(RBBoolean floatingPoint, RBBoolean optimized, uint32_t colorSpace, RBBoolean minIsWhite,
                     RBBoolean planar, RBBoolean endianSwap, RBBoolean doSwap, uint32_t extraSamples, uint32_t channels,
                     uint32_t bytesPerSample, RBBoolean swapFirst) {
  // Any nonzero Boolean must become exactly 1, or its other bits would spill into neighbouring
  // fields.
  auto bit = [](RBBoolean b) -> uint32_t { return b ? 1u : 0u; };
  // The BIT15, DITHER and PREMUL bits stay 0 here. Colour space 4 with 3 channels of 1 byte gives
  // 262144 + 24 + 1 = 262169, lcms2's TYPE_RGB_8.
  return FLOAT_SH(bit(floatingPoint)) | OPTIMIZED_SH(bit(optimized)) | COLORSPACE_SH(colorSpace) |
         SWAPFIRST_SH(bit(swapFirst)) | FLAVOR_SH(bit(minIsWhite)) | PLANAR_SH(bit(planar)) |
         ENDIAN16_SH(bit(endianSwap)) | DOSWAP_SH(bit(doSwap)) | EXTRA_SH(extraSamples) | CHANNELS_SH(channels) |
         BYTES_SH(bytesPerSample);
}
