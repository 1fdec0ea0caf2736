// LCMS2ProfileZVK: the header properties, the display name, and the profile
// queries, raw tags, tag links and PostScript resources.
#include "profile_header.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "context_arg.h"
#include "date.h"
#include "mlu.h"
#include "postscript_guard.h"
#include "profile.h"
#include "profile_raw.h"
#include "rb_allocation.h"
#include "rb_strings.h"
#include "rb_text.h"

namespace {

// lcms2 takes tags, signatures, intents and flags as 32-bit values.  A tag
// is kept as a number and becomes lcms2's enumeration only as it is handed
// to lcms2: a signature a profile or a caller brings need not be a value of
// the enumeration, and reading one from a variable of that type is
// undefined.
cmsUInt32Number Low32(RBInteger value) { return static_cast<cmsUInt32Number>(value); }
cmsTagSignature Tag(RBInteger value) { return static_cast<cmsTagSignature>(Low32(value)); }

// A zero-filled native buffer, freed on every way out.
struct Buffer {
  explicit Buffer(size_t size) : bytes(static_cast<uint8_t*>(AllocateZeroed(size, 1))) {}
  ~Buffer() { std::free(bytes); }
  Buffer(const Buffer&) = delete;
  Buffer& operator=(const Buffer&) = delete;
  uint8_t* bytes;
};

}  // namespace

// ---------------------------------------------------------------- header properties

RBInteger GetRenderingIntent(REALobject self, RBInteger) {
  cmsHPROFILE h = HandleOrRaise<ProfileData>(self);
  if (h == nullptr) return {};
  return RBInteger{cmsGetHeaderRenderingIntent(h)};
}
void SetRenderingIntent(REALobject self, RBInteger, RBInteger value) {
  cmsHPROFILE h = HandleOrRaise<ProfileData>(self);
  if (h == nullptr) return;
  cmsSetHeaderRenderingIntent(h, Low32(value));
}

RBInteger GetColorSpaceType(REALobject self, RBInteger) {
  cmsHPROFILE h = HandleOrRaise<ProfileData>(self);
  if (h == nullptr) return {};
  return RBInteger{uint32_t(cmsGetColorSpace(h))};
}
void SetColorSpaceType(REALobject self, RBInteger, RBInteger value) {
  cmsHPROFILE h = HandleOrRaise<ProfileData>(self);
  if (h == nullptr) return;
  cmsSetColorSpace(h, cmsColorSpaceSignature(Low32(value)));
}

uint32_t GetChannelCount(REALobject self, RBInteger) {
  cmsHPROFILE h = HandleOrRaise<ProfileData>(self);
  if (h == nullptr) return {};
  return cmsChannelsOf(cmsGetColorSpace(h));
}

uint32_t GetHeaderManufacturer(REALobject self, RBInteger) {
  cmsHPROFILE h = HandleOrRaise<ProfileData>(self);
  if (h == nullptr) return {};
  return cmsGetHeaderManufacturer(h);
}
void SetHeaderManufacturer(REALobject self, RBInteger, uint32_t value) {
  cmsHPROFILE h = HandleOrRaise<ProfileData>(self);
  if (h == nullptr) return;
  cmsSetHeaderManufacturer(h, value);
}

uint32_t GetHeaderModel(REALobject self, RBInteger) {
  cmsHPROFILE h = HandleOrRaise<ProfileData>(self);
  if (h == nullptr) return {};
  return cmsGetHeaderModel(h);
}
void SetHeaderModel(REALobject self, RBInteger, uint32_t value) {
  cmsHPROFILE h = HandleOrRaise<ProfileData>(self);
  if (h == nullptr) return;
  cmsSetHeaderModel(h, value);
}

uint32_t GetHeaderCreator(REALobject self, RBInteger) {
  cmsHPROFILE h = HandleOrRaise<ProfileData>(self);
  if (h == nullptr) return {};
  return cmsGetHeaderCreator(h);
}

RBBoolean GetIsMatrixShaper(REALobject self, RBInteger) {
  cmsHPROFILE h = HandleOrRaise<ProfileData>(self);
  if (h == nullptr) return {};
  return RBBoolean(cmsIsMatrixShaper(h) != 0);
}

// The 16 bytes of the ID as raw bytes; a shorter new value is padded with
// zero bytes, a longer one cut to 16.
REALstring GetHeaderProfileID(REALobject self, RBInteger) {
  cmsHPROFILE h = HandleOrRaise<ProfileData>(self);
  if (h == nullptr) return {};
  cmsUInt8Number id[16] = {};
  cmsGetHeaderProfileID(h, id);
  return NewBytesString(id, sizeof id);
}
void SetHeaderProfileID(REALobject self, RBInteger, REALstring value) {
  cmsHPROFILE h = HandleOrRaise<ProfileData>(self);
  if (h == nullptr) return;
  cmsUInt8Number id[16] = {};
  if (value != nullptr) {
    rbData bytes(value);
    if (bytes.data != nullptr) std::memcpy(id, bytes.data, bytes.size < sizeof id ? bytes.size : sizeof id);
  }
  cmsSetHeaderProfileID(h, id);
}

RBInteger GetProfileICCversion(REALobject self, RBInteger) {
  cmsHPROFILE h = HandleOrRaise<ProfileData>(self);
  if (h == nullptr) return {};
  return RBInteger{cmsGetEncodedICCversion(h)};
}
void SetProfileICCversion(REALobject self, RBInteger, RBInteger value) {
  cmsHPROFILE h = HandleOrRaise<ProfileData>(self);
  if (h == nullptr) return;
  cmsSetEncodedICCversion(h, Low32(value));
}

double GetProfileVersion(REALobject self, RBInteger) {
  cmsHPROFILE h = HandleOrRaise<ProfileData>(self);
  if (h == nullptr) return {};
  return cmsGetProfileVersion(h);
}
// lcms2 turns the version into a 32-bit count of hundredths; a version that
// does not fit (negative, too large, not a number) would be an undefined
// conversion there, so it leaves the header unchanged.
void SetProfileVersion(REALobject self, RBInteger, double value) {
  cmsHPROFILE h = HandleOrRaise<ProfileData>(self);
  if (h == nullptr) return;
  const double hundredths = std::floor(value * 100.0 + 0.5);
  if (!(hundredths >= 0.0 && hundredths <= 4294967295.0)) return;
  cmsSetProfileVersion(h, value);
}

RBInteger GetPCS(REALobject self, RBInteger) {
  cmsHPROFILE h = HandleOrRaise<ProfileData>(self);
  if (h == nullptr) return {};
  return RBInteger{uint32_t(cmsGetPCS(h))};
}
void SetPCS(REALobject self, RBInteger, RBInteger value) {
  cmsHPROFILE h = HandleOrRaise<ProfileData>(self);
  if (h == nullptr) return;
  cmsSetPCS(h, cmsColorSpaceSignature(Low32(value)));
}

RBInteger GetDeviceClass(REALobject self, RBInteger) {
  cmsHPROFILE h = HandleOrRaise<ProfileData>(self);
  if (h == nullptr) return {};
  return RBInteger{uint32_t(cmsGetDeviceClass(h))};
}
void SetDeviceClass(REALobject self, RBInteger, RBInteger value) {
  cmsHPROFILE h = HandleOrRaise<ProfileData>(self);
  if (h == nullptr) return;
  cmsSetDeviceClass(h, cmsProfileClassSignature(Low32(value)));
}

RBInteger GetTagCount(REALobject self, RBInteger) {
  cmsHPROFILE h = HandleOrRaise<ProfileData>(self);
  if (h == nullptr) return {};
  return RBInteger{cmsGetTagCount(h)};
}

uint32_t GetHeaderFlags(REALobject self, RBInteger) {
  cmsHPROFILE h = HandleOrRaise<ProfileData>(self);
  if (h == nullptr) return {};
  return cmsGetHeaderFlags(h);
}
void SetHeaderFlags(REALobject self, RBInteger, uint32_t value) {
  cmsHPROFILE h = HandleOrRaise<ProfileData>(self);
  if (h == nullptr) return;
  cmsSetHeaderFlags(h, value);
}

uint64_t GetHeaderAttributes(REALobject self, RBInteger) {
  cmsHPROFILE h = HandleOrRaise<ProfileData>(self);
  if (h == nullptr) return {};
  cmsUInt64Number attributes = 0;
  cmsGetHeaderAttributes(h, &attributes);
  return uint64_t{attributes};
}
void SetHeaderAttributes(REALobject self, RBInteger, uint64_t value) {
  cmsHPROFILE h = HandleOrRaise<ProfileData>(self);
  if (h == nullptr) return;
  cmsSetHeaderAttributes(h, value);
}

REALobject GetHeaderCreationDateTime(REALobject self, RBInteger) {
  cmsHPROFILE h = HandleOrRaise<ProfileData>(self);
  if (h == nullptr) return {};
  struct tm time {};
  if (!cmsGetHeaderCreationDateTime(h, &time)) return nullptr;
  return NewLCMS2DateZVK(time);
}

// ---------------------------------------------------------------- localized information

namespace {

// The tag that holds the text of an info kind.
cmsTagSignature InfoTag(cmsInfoType info) {
  switch (info) {
    case cmsInfoDescription:
      return cmsSigProfileDescriptionTag;
    case cmsInfoManufacturer:
      return cmsSigDeviceMfgDescTag;
    case cmsInfoModel:
      return cmsSigDeviceModelDescTag;
    case cmsInfoCopyright:
      return cmsSigCopyrightTag;
  }
  return cmsTagSignature(0);
}

// The text of an info kind; nil for none.  `lost` (when given) is set when
// there was a text but no memory for it.
REALstring ProfileInfo(cmsHPROFILE h, cmsInfoType info, REALstring languageCode, REALstring countryCode,
                       bool* lost = nullptr) {
  // lcms2 reads the text as a typed tag, which would free bytes written raw.
  if (TagWrittenRaw(h, InfoTag(info))) return nullptr;
  const LanguageCode language(languageCode), country(countryCode);
  const cmsUInt32Number size = cmsGetProfileInfo(h, info, language.bytes, country.bytes, nullptr, 0);
  if (size == 0) return nullptr;
  // Room for a terminating wide zero beyond what lcms2 reported.
  Buffer buffer(size_t{size} + 16);
  if (buffer.bytes == nullptr) {
    if (lost != nullptr) *lost = true;
    return nullptr;
  }
  wchar_t* text = reinterpret_cast<wchar_t*>(buffer.bytes);
  const cmsUInt32Number n = cmsGetProfileInfo(h, info, language.bytes, country.bytes, text, size);
  if (n == 0) return nullptr;
  REALstring s = NewWideTextString(text, (size_t{size} + 16) / sizeof(wchar_t));
  if (s == nullptr && text[0] != 0 && lost != nullptr) *lost = true;
  return s;
}

// The text of one info kind when the profile has the tag that holds it.
HostString InfoIfTagged(cmsHPROFILE h, cmsTagSignature tag, cmsInfoType info, bool* lost) {
  if (!cmsIsTag(h, tag)) return HostString();
  return HostString::Adopt(ProfileInfo(h, info, nullptr, nullptr, lost));
}

}  // namespace

REALstring GetProfileInfo(REALobject self, RBInteger info, REALstring languageCode, REALstring countryCode) {
  cmsHPROFILE h = HandleOrRaise<ProfileData>(self);
  if (h == nullptr) return {};
  // lcms2 has no text for other kinds, and a number outside its four is
  // not a value of its enumeration at all.
  const cmsUInt32Number kind = Low32(info);
  if (kind > cmsInfoCopyright) return nullptr;
  return ProfileInfo(h, static_cast<cmsInfoType>(kind), languageCode, countryCode);
}

// A model whose first eight bytes repeat the manufacturer's, or a long one,
// is the name on its own; otherwise the model, " - " and the manufacturer,
// where a missing model reads as empty.  A part that could not be made (no
// memory) gives nil, not a name without that part.
REALstring GetName(REALobject self, RBInteger) {
  cmsHPROFILE h = HandleOrRaise<ProfileData>(self);
  if (h == nullptr) return {};
  bool lost = false;
  HostString manufacturer = InfoIfTagged(h, cmsSigDeviceMfgDescTag, cmsInfoManufacturer, &lost);
  HostString model = InfoIfTagged(h, cmsSigDeviceModelDescTag, cmsInfoModel, &lost);
  if (lost) return nullptr;
  if (!manufacturer && !model) return InfoIfTagged(h, cmsSigProfileDescriptionTag, cmsInfoDescription, &lost).Release();
  if (!manufacturer) return model.Release();
  {
    rbText modelText(model.get());
    rbText manufacturerText(manufacturer.get());
    if (std::strncmp(modelText.UTF8(), manufacturerText.UTF8(), 8) == 0 || modelText.UTF8Length() >= 31) {
      return model.Release();
    }
  }
  HostString separator = HostString::Adopt(REALBuildUnicodeString(" - ", 3, kEncodingASCII));
  if (!separator) return nullptr;
  HostString first = HostString::Adopt(REALAddStrings(model.get(), separator.get()));
  if (!first) return nullptr;
  return REALAddStrings(first.get(), manufacturer.get());
}

// ---------------------------------------------------------------- detection

double DetectRGBProfileGamma(REALobject self, double threshold) {
  cmsHPROFILE h = HandleOrRaise<ProfileData>(self);
  if (h == nullptr) return {};
  return cmsDetectRGBProfileGamma(h, threshold);
}

namespace {

template <typename Detect>
REALobject BlackPoint(REALobject self, RBInteger intent, RBInteger flags, Detect detect) {
  cmsHPROFILE h = HandleOrRaise<ProfileData>(self);
  if (h == nullptr) return {};
  cmsCIEXYZ xyz = {0, 0, 0};
  if (!detect(&xyz, h, Low32(intent), Low32(flags))) return nullptr;
  return NewValue<cmsCIEXYZ>(LCMS2CIEXYZClass, xyz);
}

}  // namespace

REALobject DetectBlackPoint(REALobject self, RBInteger intent, RBInteger flags) {
  return BlackPoint(self, intent, flags, cmsDetectBlackPoint);
}

REALobject DetectDestinationBlackPoint(REALobject self, RBInteger intent, RBInteger flags) {
  return BlackPoint(self, intent, flags, cmsDetectDestinationBlackPoint);
}

double DetectTAC(REALobject self) {
  cmsHPROFILE h = HandleOrRaise<ProfileData>(self);
  if (h == nullptr) return {};
  return cmsDetectTAC(h);
}

// ---------------------------------------------------------------- PostScript

namespace {

typedef cmsUInt32Number (*PostScriptGenerator)(cmsContext, cmsHPROFILE, cmsUInt32Number, cmsUInt32Number, void*,
                                               cmsUInt32Number);
typedef bool (*PostScriptGuard)(cmsContext, cmsHPROFILE, uint32_t, uint32_t);

// Asks for the size first, then for the text into a buffer of that size.
// What lcms2 cannot write without reading past what it built gives nil.
REALstring PostScript(REALobject self, REALobject context, uint32_t intent, uint32_t flags,
                      PostScriptGenerator generate, PostScriptGuard wouldFail) {
  cmsHPROFILE h = HandleOrRaise<ProfileData>(self);
  if (h == nullptr) return {};
  ContextArg ctx(context);
  if (wouldFail(ctx.handle(), h, intent, flags)) return nullptr;
  const cmsUInt32Number size = generate(ctx.handle(), h, intent, flags, nullptr, 0);
  if (size == 0) return nullptr;
  Buffer buffer(size);
  if (buffer.bytes == nullptr) return nullptr;
  const cmsUInt32Number n = generate(ctx.handle(), h, intent, flags, buffer.bytes, size);
  if (n == 0) return nullptr;
  return NewBytesString(buffer.bytes, n);
}

}  // namespace

// PostScript colour space and rendering dictionaries, as raw bytes.
REALstring PostScriptCSA(REALobject self, REALobject context, uint32_t intent, uint32_t flags) {
  return PostScript(self, context, intent, flags, cmsGetPostScriptCSA, CSAWouldReadMissingStage);
}

REALstring PostScriptCRD(REALobject self, REALobject context, uint32_t intent, uint32_t flags) {
  return PostScript(self, context, intent, flags, cmsGetPostScriptCRD, CRDWouldReadPastTable);
}

// ---------------------------------------------------------------- formatters

namespace {

// A pixel format holds its byte count in three bits, 0 (doubles) to 7; a
// larger count would spill into the format's channel field.
bool IsFormatByteCount(int64_t nBytes) { return nBytes >= 0 && nBytes <= 7; }

}  // namespace

// Pixel formats for the profile's PCS or colour space; 0 for a byte count
// lcms2 cannot encode (anything but 0, 1, 2 and 4).
uint32_t FormatterForPCS(REALobject self, uint32_t nBytes, RBBoolean isFloat) {
  cmsHPROFILE h = HandleOrRaise<ProfileData>(self);
  if (h == nullptr) return {};
  if (!IsFormatByteCount(nBytes)) return 0;
  return cmsFormatterForPCSOfProfile(h, nBytes, isFloat ? 1 : 0);
}

uint32_t FormatterForColorspace(REALobject self, uint32_t nBytes, RBBoolean isFloat) {
  cmsHPROFILE h = HandleOrRaise<ProfileData>(self);
  if (h == nullptr) return {};
  if (!IsFormatByteCount(nBytes)) return 0;
  return cmsFormatterForColorspaceOfProfile(h, nBytes, isFloat ? 1 : 0);
}

// Bits per sample to bytes, rounding toward zero (16 gives 2, 12 gives 1).
uint32_t FormatterForBitmap(REALobject self, RBInteger bitCount) {
  cmsHPROFILE h = HandleOrRaise<ProfileData>(self);
  if (h == nullptr) return {};
  const RBInteger nBytes = bitCount / 8;
  if (!IsFormatByteCount(nBytes)) return 0;
  return cmsFormatterForColorspaceOfProfile(h, static_cast<cmsUInt32Number>(nBytes), 0);
}

// ---------------------------------------------------------------- raw tags and links

namespace {

// lcms2 writes a raw tag into the slot of the tag it replaces and keeps that
// slot's type, so replacing a tag that was read or written as a typed value
// later frees the raw bytes as that type (a crash when the profile closes).
// The old tag is deleted first, so the raw copy gets a slot of its own.  A
// raw copy already in memory must not be deleted that way (lcms2 frees it
// and keeps the pointer); reading it as a typed value releases it cleanly.
void RetireTag(cmsHPROFILE h, uint32_t tag) {
  if (!cmsIsTag(h, Tag(tag))) return;
  if (uint32_t(cmsTagLinkedTo(h, Tag(tag))) == 0) cmsReadTag(h, Tag(tag));
  cmsWriteTag(h, Tag(tag), nullptr);
}

}  // namespace

// A block whose size is unknown (negative) or does not fit lcms2's 32-bit
// size is refused rather than read past its end or cut short.
RBBoolean WriteRawTag(REALobject self, RBInteger sig, REALmemoryBlock data) {
  cmsHPROFILE h = HandleOrRaise<ProfileData>(self);
  if (h == nullptr) return {};
  static const char kEmpty[1] = {0};
  const void* bytes = kEmpty;
  cmsUInt32Number size = 0;
  if (data != nullptr) {
    const RBInteger blockSize = REALMemoryBlockGetSize(data);
    if (blockSize < 0 || blockSize > RBInteger{UINT32_MAX}) return false;
    if (blockSize > 0) {
      bytes = REALMemoryBlockGetPtr(data);
      if (bytes == nullptr) return false;
      size = static_cast<cmsUInt32Number>(blockSize);
    }
  }
  RetireTag(h, Low32(sig));
  return cmsWriteRawTag(h, Tag(sig), bytes, size) ? 1 : 0;
}

REALmemoryBlock ReadRawTag(REALobject self, RBInteger sig) {
  cmsHPROFILE h = HandleOrRaise<ProfileData>(self);
  if (h == nullptr) return {};
  const cmsUInt32Number size = cmsReadRawTag(h, Tag(sig), nullptr, 0);
  if (size == 0) return nullptr;
  Buffer buffer(size);
  if (buffer.bytes == nullptr) return nullptr;
  const cmsUInt32Number n = cmsReadRawTag(h, Tag(sig), buffer.bytes, size);
  return REALBuildMemoryblock(buffer.bytes, n);
}

RBInteger TagLinkedTo(REALobject self, RBInteger sig) {
  cmsHPROFILE h = HandleOrRaise<ProfileData>(self);
  if (h == nullptr) return {};
  return RBInteger{uint32_t(cmsTagLinkedTo(h, Tag(sig)))};
}

namespace {

// True when following the links from `dest` comes back to `sig`.  lcms2
// follows links without a limit, so a link that closes a cycle would hang
// every later read of those tags.
bool LinkWouldCycle(cmsHPROFILE h, uint32_t sig, uint32_t dest) {
  // A profile holds at most this many tags, so a longer chain is a cycle.
  constexpr int kMaxTags = 100;
  uint32_t at = dest;
  for (int step = 0; step <= kMaxTags; step++) {
    if (at == sig) return true;
    if (at == 0) return false;
    at = uint32_t(cmsTagLinkedTo(h, Tag(at)));
  }
  return true;
}

}  // namespace

RBBoolean LinkTag(REALobject self, RBInteger sig, RBInteger dest) {
  cmsHPROFILE h = HandleOrRaise<ProfileData>(self);
  if (h == nullptr) return {};
  if (LinkWouldCycle(h, Low32(sig), Low32(dest))) return false;
  return cmsLinkTag(h, Tag(sig), Tag(dest)) ? 1 : 0;
}

// ---------------------------------------------------------------- other queries

RBBoolean MD5computeID(REALobject self) {
  cmsHPROFILE h = HandleOrRaise<ProfileData>(self);
  if (h == nullptr) return {};
  return RBBoolean(cmsMD5computeID(h) != 0);
}

RBInteger TagSignature(REALobject self, RBInteger index) {
  cmsHPROFILE h = HandleOrRaise<ProfileData>(self);
  if (h == nullptr) return {};
  if (index < 0 || index >= RBInteger{cmsGetTagCount(h)}) return 0;
  return RBInteger{uint32_t(cmsGetTagSignature(h, static_cast<cmsUInt32Number>(index)))};
}

namespace {

// lcms2 finds the CLUT tag of an intent in a table of the four ICC intents
// without checking the intent first (device links excepted), and reads far
// past the table for a larger one.  Such an intent has no CLUT tag; the
// answers are the ones lcms2 gives when a tag is missing.
bool BeyondIntentTable(cmsHPROFILE h, uint32_t intent, uint32_t usedDirection) {
  return intent > INTENT_ABSOLUTE_COLORIMETRIC && cmsGetDeviceClass(h) != cmsSigLinkClass &&
         (usedDirection == LCMS_USED_AS_INPUT || usedDirection == LCMS_USED_AS_OUTPUT ||
          usedDirection == LCMS_USED_AS_PROOF);
}

bool HasCLUT(cmsHPROFILE h, uint32_t intent, uint32_t usedDirection) {
  if (!BeyondIntentTable(h, intent, usedDirection)) return cmsIsCLUT(h, intent, usedDirection) != 0;
  // Proofing asks for the intent as input and relative colorimetric as output.
  return usedDirection == LCMS_USED_AS_PROOF && cmsIsMatrixShaper(h) &&
         cmsIsIntentSupported(h, INTENT_RELATIVE_COLORIMETRIC, LCMS_USED_AS_OUTPUT);
}

}  // namespace

RBBoolean IsIntentSupported(REALobject self, uint32_t intent, uint32_t usedDirection) {
  cmsHPROFILE h = HandleOrRaise<ProfileData>(self);
  if (h == nullptr) return {};
  if (!BeyondIntentTable(h, intent, usedDirection)) {
    return RBBoolean(cmsIsIntentSupported(h, intent, usedDirection) != 0);
  }
  return RBBoolean(HasCLUT(h, intent, usedDirection) || cmsIsMatrixShaper(h));
}

RBBoolean IsCLUT(REALobject self, uint32_t intent, uint32_t usedDirection) {
  cmsHPROFILE h = HandleOrRaise<ProfileData>(self);
  if (h == nullptr) return {};
  return RBBoolean(HasCLUT(h, intent, usedDirection));
}

RBBoolean IsTag(REALobject self, RBInteger tagSignature) {
  cmsHPROFILE h = HandleOrRaise<ProfileData>(self);
  if (h == nullptr) return {};
  return RBBoolean(cmsIsTag(h, Tag(tagSignature)) != 0);
}

// ---------------------------------------------------------------- rows
namespace {

REALproperty HeaderProperties[] = {
    ZVK_PROPERTY(RenderingIntent, "Integer"),
    ZVK_PROPERTY(ColorSpaceType, "Integer"),
    ZVK_PROPERTY_READONLY(ChannelCount, "UInt32"),
    ZVK_PROPERTY(HeaderManufacturer, "UInt32"),
    ZVK_PROPERTY(HeaderModel, "UInt32"),
    ZVK_PROPERTY_READONLY(HeaderCreator, "UInt32"),
    ZVK_PROPERTY_READONLY(IsMatrixShaper, "Boolean"),
    ZVK_PROPERTY(HeaderProfileID, "String"),
    ZVK_PROPERTY(ProfileICCversion, "Integer"),
    ZVK_PROPERTY(ProfileVersion, "Double"),
    ZVK_PROPERTY(PCS, "Integer"),
    ZVK_PROPERTY(DeviceClass, "Integer"),
    ZVK_PROPERTY_READONLY(TagCount, "Integer"),
    ZVK_PROPERTY(HeaderFlags, "UInt32"),
    ZVK_PROPERTY(HeaderAttributes, "UInt64"),
    ZVK_PROPERTY_READONLY(Name, "string"),
    ZVK_PROPERTY_READONLY(HeaderCreationDateTime, "LCMS2DateZVK"),
};

// Queries, device links and PostScript resources.
REALmethodDefinition QueryMethods[] = {
    ZVK_METHOD(DetectRGBProfileGamma, , "DetectRGBProfileGamma(threshold as double) as double"),
    ZVK_METHOD(DetectBlackPoint, , "DetectBlackPoint(Intent as Integer, Flags as Integer) as LCMS2CIEXYZZVK"),
    ZVK_METHOD(DetectDestinationBlackPoint, ,
               "DetectDestinationBlackPoint(Intent as Integer, Flags as Integer) as LCMS2CIEXYZZVK"),
    ZVK_METHOD(DetectTAC, , "DetectTAC as double"),
    ZVK_METHOD(PostScriptCSA, ,
               "PostScriptCSA(context as LCMS2ContextZVK, intent as UInt32, flags as UInt32 = 0) as string"),
    ZVK_METHOD(PostScriptCRD, ,
               "PostScriptCRD(context as LCMS2ContextZVK, intent as UInt32, flags as UInt32 = 0) as string"),
    ZVK_METHOD(FormatterForPCS, , "FormatterForPCS(nBytes as UInt32, IsFloat as boolean = false) as UInt32"),
    ZVK_METHOD(FormatterForColorspace, ,
               "FormatterForColorspace(nBytes as UInt32, IsFloat as boolean = false) as UInt32"),
    ZVK_METHOD(FormatterForBitmap, , "FormatterForBitmap(BitCount as integer = 8) as UInt32"),
    ZVK_METHOD(WriteRawTag, , "WriteRawTag(sig as integer, data as Memoryblock) as boolean"),
    ZVK_METHOD(ReadRawTag, , "ReadRawTag(sig as integer) as Memoryblock"),
    ZVK_METHOD(TagLinkedTo, , "TagLinkedTo(sig as integer) as integer"),
    ZVK_METHOD(LinkTag, , "LinkTag(sig as integer, dest as integer) as boolean"),
    ZVK_METHOD(GetProfileInfo, ,
               "GetProfileInfo(Info as integer, LanguageCode as string, CountryCode as string) as string"),
    ZVK_METHOD(MD5computeID, , "MD5computeID as boolean"),
    ZVK_METHOD(TagSignature, , "TagSignature(index as integer) as Integer"),
    ZVK_METHOD(IsIntentSupported, , "IsIntentSupported(Intent as UInt32, UsedDirection as UInt32) as boolean"),
    ZVK_METHOD(IsCLUT, , "IsCLUT(Intent as UInt32, UsedDirection as UInt32) as boolean"),
    ZVK_METHOD(IsTag, , "IsTag(TagSignature as integer) as Boolean"),
};

}  // namespace

extern const RowBlock<REALproperty> kProfileHeaderProperties = HeaderProperties;
extern const RowBlock<REALmethodDefinition> kProfileQueryMethods = QueryMethods;
