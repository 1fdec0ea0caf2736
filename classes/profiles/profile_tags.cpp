// LCMS2ProfileZVK: typed access to one profile tag.  Readers copy what lcms2
// holds for the tag into new host objects, so that a result never points
// into the profile; writers build the lcms2 value from host objects and hand
// it to cmsWriteTag, which keeps a copy of its own.
#include "profile_tags.h"

#include <cstring>
#include <vector>

#include "date.h"
#include "dictionary.h"
#include "icc_data.h"
#include "icc_measurement_conditions.h"
#include "icc_viewing_conditions.h"
#include "mlu.h"
#include "named_color_list.h"
#include "pipeline.h"
#include "profile.h"
#include "profile_raw.h"
#include "rb_strings.h"
#include "screening.h"
#include "sequence.h"
#include "tone_curve.h"
#include "ucrbg.h"
#include "values.h"

// Signatures are the big-endian values of their four characters.
#define ZVK_SIG(a, b, c, d) ((uint32_t(a) << 24) | (uint32_t(b) << 16) | (uint32_t(c) << 8) | uint32_t(d))

const TagRow Tags[] = {
    {ZVK_SIG('A', '2', 'B', '0'), kTagPipeline},
    {ZVK_SIG('A', '2', 'B', '1'), kTagPipeline},
    {ZVK_SIG('A', '2', 'B', '2'), kTagPipeline},
    {ZVK_SIG('b', 'X', 'Y', 'Z'), kTagXYZ},
    {ZVK_SIG('b', 'X', 'Y', 'Z'), kTagXYZ},
    {ZVK_SIG('b', 'T', 'R', 'C'), kTagToneCurve},
    {ZVK_SIG('B', '2', 'A', '0'), kTagPipeline},
    {ZVK_SIG('B', '2', 'A', '1'), kTagPipeline},
    {ZVK_SIG('B', '2', 'A', '2'), kTagPipeline},
    {ZVK_SIG('c', 'a', 'l', 't'), kTagDate},
    {ZVK_SIG('t', 'a', 'r', 'g'), kTagMLU},
    {ZVK_SIG('c', 'h', 'a', 'd'), kTagChromaticAdaptation},
    {ZVK_SIG('c', 'h', 'r', 'm'), kTagChromaticity},
    {ZVK_SIG('c', 'l', 'r', 'o'), kTagColorantOrder},
    {ZVK_SIG('c', 'l', 'r', 't'), kTagNamedColorList},
    {ZVK_SIG('c', 'l', 'o', 't'), kTagNamedColorList},
    {ZVK_SIG('c', 'i', 'i', 's'), kTagSignature},
    {ZVK_SIG('c', 'p', 'r', 't'), kTagMLU},
    {ZVK_SIG('c', 'r', 'd', 'i'), kTagMLU},
    {ZVK_SIG('d', 'a', 't', 'a'), kTagICCData},
    {ZVK_SIG('d', 't', 'i', 'm'), kTagDate},
    {ZVK_SIG('d', 'm', 'n', 'd'), kTagMLU},
    {ZVK_SIG('d', 'm', 'd', 'd'), kTagMLU},
    {ZVK_SIG('d', 'e', 'v', 's'), kTagUnsupported},
    {ZVK_SIG('D', '2', 'B', '0'), kTagPipeline},
    {ZVK_SIG('D', '2', 'B', '1'), kTagPipeline},
    {ZVK_SIG('D', '2', 'B', '2'), kTagPipeline},
    {ZVK_SIG('D', '2', 'B', '3'), kTagPipeline},
    {ZVK_SIG('B', '2', 'D', '0'), kTagPipeline},
    {ZVK_SIG('B', '2', 'D', '1'), kTagPipeline},
    {ZVK_SIG('B', '2', 'D', '2'), kTagPipeline},
    {ZVK_SIG('B', '2', 'D', '3'), kTagPipeline},
    {ZVK_SIG('g', 'a', 'm', 't'), kTagPipeline},
    {ZVK_SIG('k', 'T', 'R', 'C'), kTagToneCurve},
    {ZVK_SIG('g', 'X', 'Y', 'Z'), kTagXYZ},
    {ZVK_SIG('g', 'X', 'Y', 'Z'), kTagXYZ},
    {ZVK_SIG('g', 'T', 'R', 'C'), kTagToneCurve},
    {ZVK_SIG('l', 'u', 'm', 'i'), kTagXYZ},
    {ZVK_SIG('m', 'e', 'a', 's'), kTagMeasurement},
    {ZVK_SIG('b', 'k', 'p', 't'), kTagXYZ},
    {ZVK_SIG('w', 't', 'p', 't'), kTagXYZ},
    {ZVK_SIG('n', 'c', 'o', 'l'), kTagUnsupported},
    {ZVK_SIG('n', 'c', 'l', '2'), kTagNamedColorList},
    {ZVK_SIG('r', 'e', 's', 'p'), kTagUnsupported},
    {ZVK_SIG('r', 'i', 'g', '0'), kTagSignature},
    {ZVK_SIG('p', 'r', 'e', '0'), kTagPipeline},
    {ZVK_SIG('p', 'r', 'e', '1'), kTagPipeline},
    {ZVK_SIG('p', 'r', 'e', '2'), kTagPipeline},
    {ZVK_SIG('d', 'e', 's', 'c'), kTagMLU},
    {ZVK_SIG('p', 's', 'e', 'q'), kTagSequence},
    {ZVK_SIG('p', 's', 'i', 'd'), kTagSequence},
    {ZVK_SIG('p', 's', 'd', '0'), kTagICCData},
    {ZVK_SIG('p', 's', 'd', '1'), kTagICCData},
    {ZVK_SIG('p', 's', 'd', '2'), kTagICCData},
    {ZVK_SIG('p', 's', 'd', '3'), kTagICCData},
    {ZVK_SIG('p', 's', '2', 's'), kTagICCData},
    {ZVK_SIG('p', 's', '2', 'i'), kTagICCData},
    {ZVK_SIG('r', 'X', 'Y', 'Z'), kTagXYZ},
    {ZVK_SIG('r', 'X', 'Y', 'Z'), kTagXYZ},
    {ZVK_SIG('r', 'T', 'R', 'C'), kTagToneCurve},
    {ZVK_SIG('r', 'i', 'g', '2'), kTagSignature},
    {ZVK_SIG('s', 'c', 'r', 'd'), kTagMLU},
    {ZVK_SIG('s', 'c', 'r', 'n'), kTagScreening},
    {ZVK_SIG('t', 'e', 'c', 'h'), kTagSignature},
    {ZVK_SIG('b', 'f', 'd', ' '), kTagUcrBg},
    {ZVK_SIG('v', 'u', 'e', 'd'), kTagMLU},
    {ZVK_SIG('v', 'i', 'e', 'w'), kTagViewingConditions},
    {ZVK_SIG('v', 'c', 'g', 't'), kTagUnsupported},
    {ZVK_SIG('m', 'e', 't', 'a'), kTagDictionary},
    {0, 0},
};
const size_t kTagRowCount = sizeof(Tags) / sizeof(Tags[0]) - 1;

TagKind KindOfTag(uint32_t signature) {
  for (size_t i = 0; i < kTagRowCount; i++) {
    if (Tags[i].signature == signature) return static_cast<TagKind>(Tags[i].kind);
  }
  return kTagUnsupported;
}

namespace {

constexpr cmsTagSignature kChad = cmsSigChromaticAdaptationTag;
constexpr cmsTagSignature kChrm = cmsSigChromaticityTag;
constexpr cmsTagSignature kClro = cmsSigColorantOrderTag;
constexpr cmsTagSignature kMeas = cmsSigMeasurementTag;
constexpr cmsTagSignature kScrn = cmsSigScreeningTag;
constexpr cmsTagSignature kBfd = cmsSigUcrBgTag;
constexpr cmsTagSignature kView = cmsSigViewingConditionsTag;

// lcms2 2.14 has no tag type for the data tag ('data'): a typed read gives
// NULL and a typed write fails.  Asking is not harmless, since the failed
// read frees the bytes of a 'data' tag written raw, so the members leave the
// tag to lcms2's raw access.
bool LcmsHandlesTag(cmsTagSignature sig) { return sig != cmsSigDataTag; }

// The same for a tag argument: only a tag of `kind` (its low 32 bits) goes
// on; any other gives the failure value without an exception.
template <typename T, typename Run>
T OnTag(REALobject self, RBInteger tag, TagKind kind, Run run) {
  cmsHPROFILE h = HandleOrRaise<ProfileData>(self);
  if (h == nullptr) return {};
  const uint32_t sig = static_cast<uint32_t>(tag);
  if (KindOfTag(sig) != kind || !LcmsHandlesTag(cmsTagSignature(sig))) return T{};
  return run(h, cmsTagSignature(sig));
}

// What lcms2 holds for a tag, as the type of its kind; NULL when absent or
// unreadable.  A read leaves every tag as it was: an entry lcms2 cannot read
// now (a link to a tag not yet written) stays, and reads once it can.
// lcms2 cannot read a tag written raw as a typed value: it gives NULL and
// frees the raw bytes but keeps the entry, which a later raw read of a
// profile made in memory takes to a file the profile does not have.  Such a
// tag is left to the raw reader, with its bytes intact.
template <typename Value>
const Value* Read(cmsHPROFILE h, cmsTagSignature sig) {
  if (TagWrittenRaw(h, sig)) return nullptr;
  return static_cast<const Value*>(cmsReadTag(h, sig));
}

// Writes a tag, or removes it for a NULL value.  lcms2 does not support
// mixing raw and typed access to one tag: the entry of a tag written raw
// keeps its freed bytes when a typed write over it fails or removes it, and
// frees them again when the profile closes.  Linking the entry to nothing
// first has lcms2 free the old value, raw or typed, and leave the entry
// empty, so that the write or the removal starts from an empty entry; the
// result is the same.
RBBoolean Write(cmsHPROFILE h, cmsTagSignature sig, const void* value) {
  if (cmsIsTag(h, sig)) cmsLinkTag(h, sig, cmsTagSignature(0));
  return cmsWriteTag(h, sig, value) ? 1 : 0;
}

// Reading a tag of one kind into a new host object with `wrap`; nil when
// the tag is absent or unreadable.
template <typename Value, typename Wrap>
REALobject ReadWith(cmsHPROFILE h, cmsTagSignature sig, Wrap wrap) {
  const Value* value = Read<Value>(h, sig);
  return value != nullptr ? wrap(value) : nullptr;
}

// ---------------------------------------------------------------- conversions

// The chromatic adaptation matrix as lcms2 keeps it: nine doubles, row by
// row.
using Matrix = cmsMAT3;
static_assert(sizeof(Matrix) == 9 * sizeof(double), "a matrix is nine doubles");

// The rows of the tag's matrix as three new XYZ objects; empty when the tag
// is absent.
std::vector<HostRef> AdaptationRows(cmsHPROFILE h) {
  std::vector<HostRef> rows;
  const double* m = Read<double>(h, kChad);
  if (m == nullptr) return rows;
  for (int i = 0; i < 3; i++)
    rows.push_back(HostRef::Adopt(NewLCMS2CIEXYZZVK(cmsCIEXYZ{m[3 * i], m[3 * i + 1], m[3 * i + 2]})));
  return rows;
}

cmsVEC3 RowOf(const cmsCIEXYZ& xyz) {
  cmsVEC3 v;
  v.n[0] = xyz.X;
  v.n[1] = xyz.Y;
  v.n[2] = xyz.Z;
  return v;
}

// The sixteen colorant-order bytes; lcms2 gives 0xFF for entries past the
// count.
REALmemoryBlock ColorantOrder(cmsHPROFILE h) {
  const cmsUInt8Number* order = Read<cmsUInt8Number>(h, kClro);
  return order != nullptr ? REALBuildMemoryblock(order, cmsMAXCHANNELS) : nullptr;
}

REALobject ChromaticAdaptationVariant(cmsHPROFILE h) {
  std::vector<HostRef> rows = AdaptationRows(h);
  if (rows.empty()) return nullptr;
  return reinterpret_cast<REALobject>(NewObjectArray(std::move(rows)));
}

REALobject SignatureVariant(cmsHPROFILE h, cmsTagSignature sig) {
  const cmsSignature* value = Read<cmsSignature>(h, sig);
  return value != nullptr ? REALNewVariantUInt32(*value) : nullptr;
}

}  // namespace

// ---------------------------------------------------------------- readers

REALobject ReadPipeline(REALobject self, RBInteger tag) {
  return OnTag<REALobject>(self, tag, kTagPipeline, [](cmsHPROFILE h, cmsTagSignature sig) {
    return ReadWith<cmsPipeline>(h, sig, NewPipelineCopy);
  });
}

REALobject ReadCIEXYZ(REALobject self, RBInteger tag) {
  return OnTag<REALobject>(self, tag, kTagXYZ, [](cmsHPROFILE h, cmsTagSignature sig) {
    return ReadWith<cmsCIEXYZ>(h, sig, [](const cmsCIEXYZ* v) { return NewLCMS2CIEXYZZVK(*v); });
  });
}

REALarray ReadChromaticAdaptation(REALobject self) {
  cmsHPROFILE h = HandleOrRaise<ProfileData>(self);
  if (h == nullptr) return {};
  return NewObjectArray(AdaptationRows(h));
}

REALobject ReadToneCurve(REALobject self, RBInteger tag) {
  return OnTag<REALobject>(self, tag, kTagToneCurve, [](cmsHPROFILE h, cmsTagSignature sig) {
    return ReadWith<cmsToneCurve>(h, sig, NewToneCurveCopy);
  });
}

REALobject ReadDate(REALobject self, RBInteger tag) {
  return OnTag<REALobject>(self, tag, kTagDate, [](cmsHPROFILE h, cmsTagSignature sig) {
    return ReadWith<struct tm>(h, sig, [](const struct tm* t) { return NewLCMS2DateZVK(*t); });
  });
}

REALobject ReadMLU(REALobject self, RBInteger tag) {
  return OnTag<REALobject>(self, tag, kTagMLU,
                           [](cmsHPROFILE h, cmsTagSignature sig) { return ReadWith<cmsMLU>(h, sig, NewLCMS2MLUZVK); });
}

REALobject ReadChromaticity(REALobject self) {
  cmsHPROFILE h = HandleOrRaise<ProfileData>(self);
  if (h == nullptr) return {};
  return ReadWith<cmsCIExyYTRIPLE>(h, kChrm, [](const cmsCIExyYTRIPLE* v) { return NewLCMS2CIExyYTripleZVK(*v); });
}

REALmemoryBlock ReadColorantOrder(REALobject self) {
  cmsHPROFILE h = HandleOrRaise<ProfileData>(self);
  if (h == nullptr) return {};
  return ColorantOrder(h);
}

REALobject ReadNamedColorList(REALobject self, RBInteger tag) {
  return OnTag<REALobject>(self, tag, kTagNamedColorList, [](cmsHPROFILE h, cmsTagSignature sig) {
    return ReadWith<cmsNAMEDCOLORLIST>(h, sig, NewLCMS2NamedColorListZVK);
  });
}

uint32_t ReadSignature(REALobject self, RBInteger tag) {
  return OnTag<uint32_t>(self, tag, kTagSignature, [](cmsHPROFILE h, cmsTagSignature sig) -> uint32_t {
    const cmsSignature* value = Read<cmsSignature>(h, sig);
    return value != nullptr ? *value : 0;
  });
}

REALobject ReadICCData(REALobject self, RBInteger tag) {
  return OnTag<REALobject>(self, tag, kTagICCData, [](cmsHPROFILE h, cmsTagSignature sig) {
    return ReadWith<cmsICCData>(h, sig, NewLCMS2ICCDataZVK);
  });
}

REALobject ReadICCMeasurementConditions(REALobject self) {
  cmsHPROFILE h = HandleOrRaise<ProfileData>(self);
  if (h == nullptr) return {};
  return ReadWith<cmsICCMeasurementConditions>(
      h, kMeas, [](const cmsICCMeasurementConditions* v) { return NewLCMS2ICCMeasurementConditionsZVK(*v); });
}

REALobject ReadSequence(REALobject self, RBInteger tag) {
  return OnTag<REALobject>(self, tag, kTagSequence, [](cmsHPROFILE h, cmsTagSignature sig) {
    return ReadWith<cmsSEQ>(h, sig, NewLCMS2SequenceZVK);
  });
}

REALobject ReadScreening(REALobject self) {
  cmsHPROFILE h = HandleOrRaise<ProfileData>(self);
  if (h == nullptr) return {};
  return NewLCMS2ScreeningZVK(Read<cmsScreening>(h, kScrn));
}

REALobject ReadUcrBg(REALobject self) {
  cmsHPROFILE h = HandleOrRaise<ProfileData>(self);
  if (h == nullptr) return {};
  return NewLCMS2UcrBgZVK(Read<cmsUcrBg>(h, kBfd));
}

REALobject ReadICCViewingConditions(REALobject self) {
  cmsHPROFILE h = HandleOrRaise<ProfileData>(self);
  if (h == nullptr) return {};
  return ReadWith<cmsICCViewingConditions>(
      h, kView, [](const cmsICCViewingConditions* v) { return NewLCMS2ICCViewingConditionsZVK(*v); });
}

REALobject ReadDict(REALobject self, RBInteger tag) {
  return OnTag<REALobject>(self, tag, kTagDictionary, [](cmsHPROFILE h, cmsTagSignature sig) -> REALobject {
    const void* dictionary = Read<void>(h, sig);
    return dictionary != nullptr ? NewLCMS2DictionaryZVK(const_cast<void*>(dictionary)) : nullptr;
  });
}

// The tag as the host type of its kind; nil for tags the typed members leave
// alone and for dictionaries.
REALobject ReadTag(REALobject self, RBInteger tag) {
  cmsHPROFILE h = HandleOrRaise<ProfileData>(self);
  if (h == nullptr) return {};
  // Only a signature of a known kind becomes an lcms2 tag signature: any
  // other number is not a value of lcms2's enumeration.
  const uint32_t sig = static_cast<uint32_t>(tag);
  const TagKind kind = KindOfTag(sig);
  if (kind == kTagUnsupported || !LcmsHandlesTag(cmsTagSignature(sig))) return nullptr;
  switch (kind) {
    case kTagPipeline:
      return ReadPipeline(self, tag);
    case kTagXYZ:
      return ReadCIEXYZ(self, tag);
    case kTagChromaticAdaptation:
      return ChromaticAdaptationVariant(h);
    case kTagToneCurve:
      return ReadToneCurve(self, tag);
    case kTagDate:
      return ReadDate(self, tag);
    case kTagMLU:
      return ReadMLU(self, tag);
    case kTagChromaticity:
      return ReadChromaticity(self);
    case kTagColorantOrder:
      return reinterpret_cast<REALobject>(ColorantOrder(h));
    case kTagNamedColorList:
      return ReadNamedColorList(self, tag);
    case kTagSignature:
      return SignatureVariant(h, cmsTagSignature(sig));
    case kTagICCData:
      return ReadICCData(self, tag);
    case kTagMeasurement:
      return ReadICCMeasurementConditions(self);
    case kTagSequence:
      return ReadSequence(self, tag);
    case kTagScreening:
      return ReadScreening(self);
    case kTagUcrBg:
      return ReadUcrBg(self);
    case kTagViewingConditions:
      return ReadICCViewingConditions(self);
    case kTagDictionary:
    case kTagUnsupported:
      return nullptr;
  }
  return nullptr;
}

// ---------------------------------------------------------------- writers

RBBoolean WritePipeline(REALobject self, RBInteger tag, REALobject o) {
  return OnTag<RBBoolean>(self, tag, kTagPipeline,
                          [&](cmsHPROFILE h, cmsTagSignature sig) { return Write(h, sig, HandleOf<PipelineData>(o)); });
}

RBBoolean WriteCIEXYZ(REALobject self, RBInteger tag, REALobject o) {
  return OnTag<RBBoolean>(self, tag, kTagXYZ, [&](cmsHPROFILE h, cmsTagSignature sig) {
    const cmsCIEXYZ value = GetLCMS2CIEXYZ(o);
    return Write(h, sig, &value);
  });
}

// Rows 0, 1 and 2 from elements 0, 1 and 2 of the array, as far as it goes;
// a nil element leaves its row zero and further elements are ignored.
RBBoolean WriteChromaticAdaptation_Rows(REALobject self, REALarray values) {
  cmsHPROFILE h = HandleOrRaise<ProfileData>(self);
  if (h == nullptr) return {};
  Matrix m{};
  const std::vector<HostRef> rows = ReadArray<HostRef>(values, 3);
  for (size_t i = 0; i < rows.size(); i++) {
    if (rows[i]) m.v[i] = RowOf(GetLCMS2CIEXYZ(rows[i].get()));
  }
  return Write(h, kChad, &m);
}

RBBoolean WriteChromaticAdaptation_Matrix(REALobject self, REALobject value) {
  cmsHPROFILE h = HandleOrRaise<ProfileData>(self);
  if (h == nullptr) return {};
  const Matrix m = GetLCMS2Mat3(value);
  return Write(h, kChad, &m);
}

RBBoolean WriteToneCurve(REALobject self, RBInteger tag, REALobject o) {
  return OnTag<RBBoolean>(self, tag, kTagToneCurve, [&](cmsHPROFILE h, cmsTagSignature sig) {
    return Write(h, sig, HandleOf<ToneCurveData>(o));
  });
}

RBBoolean WriteDate(REALobject self, RBInteger tag, REALobject o) {
  return OnTag<RBBoolean>(self, tag, kTagDate, [&](cmsHPROFILE h, cmsTagSignature sig) {
    const struct tm time = GetLCMS2Date(o);
    return Write(h, sig, &time);
  });
}

RBBoolean WriteMLU(REALobject self, RBInteger tag, REALobject o) {
  return OnTag<RBBoolean>(self, tag, kTagMLU,
                          [&](cmsHPROFILE h, cmsTagSignature sig) { return Write(h, sig, HandleOf<MLUData>(o)); });
}

RBBoolean WriteChromaticity(REALobject self, REALobject o) {
  cmsHPROFILE h = HandleOrRaise<ProfileData>(self);
  if (h == nullptr) return {};
  const cmsCIExyYTRIPLE v = GetLCMS2CIExyYTriple(o);
  ZVK_TRACE("%sv.Red.x %f", v.Red.x);
  ZVK_TRACE("%sv.Red.y %f", v.Red.y);
  ZVK_TRACE("%sv.Red.Y %f", v.Red.Y);
  ZVK_TRACE("%sv.Green.x %f", v.Green.x);
  ZVK_TRACE("%sv.Green.y %f", v.Green.y);
  ZVK_TRACE("%sv.Green.Y %f", v.Green.Y);
  ZVK_TRACE("%sv.Blue.x %f", v.Blue.x);
  ZVK_TRACE("%sv.Blue.y %f", v.Blue.y);
  ZVK_TRACE("%sv.Blue.Y %f", v.Blue.Y);
  return Write(h, kChrm, &v);
}

// lcms2 reads sixteen bytes of colorant order; a shorter block is padded
// with 0xFF, lcms2's mark for an unused entry, rather than read past its end.
RBBoolean WriteColorantOrder(REALobject self, REALmemoryBlock data) {
  cmsHPROFILE h = HandleOrRaise<ProfileData>(self);
  if (h == nullptr) return {};
  if (data == nullptr) return false;
  cmsUInt8Number order[cmsMAXCHANNELS];
  std::memset(order, 0xFF, sizeof order);
  rbData bytes(data);
  if (bytes.data != nullptr) std::memcpy(order, bytes.data, bytes.size < sizeof order ? bytes.size : sizeof order);
  return Write(h, kClro, order);
}

RBBoolean WriteNamedColorList(REALobject self, RBInteger tag, REALobject o) {
  return OnTag<RBBoolean>(self, tag, kTagNamedColorList, [&](cmsHPROFILE h, cmsTagSignature sig) -> RBBoolean {
    cmsNAMEDCOLORLIST* list = HandleOf<NamedColorListData>(o);
    return list != nullptr ? Write(h, sig, list) : 0;
  });
}

RBBoolean WriteSignature(REALobject self, RBInteger tag, uint32_t o) {
  return OnTag<RBBoolean>(self, tag, kTagSignature, [&](cmsHPROFILE h, cmsTagSignature sig) {
    const cmsSignature value = o;
    return Write(h, sig, &value);
  });
}

RBBoolean WriteICCData(REALobject self, RBInteger tag, REALobject o) {
  return OnTag<RBBoolean>(self, tag, kTagICCData, [&](cmsHPROFILE h, cmsTagSignature sig) -> RBBoolean {
    ICCDataBuffer data = GetLCMS2ICCData(o);
    return data != nullptr ? Write(h, sig, data.get()) : 0;
  });
}

RBBoolean WriteICCMeasurementConditions(REALobject self, REALobject value) {
  cmsHPROFILE h = HandleOrRaise<ProfileData>(self);
  if (h == nullptr) return {};
  const cmsICCMeasurementConditions c = GetLCMS2ICCMeasurementConditions(value);
  return Write(h, kMeas, &c);
}

RBBoolean WriteSequence(REALobject self, RBInteger tag, REALobject o) {
  return OnTag<RBBoolean>(self, tag, kTagSequence,
                          [&](cmsHPROFILE h, cmsTagSignature sig) { return Write(h, sig, HandleOf<SequenceData>(o)); });
}

RBBoolean WriteScreening(REALobject self, REALobject o) {
  cmsHPROFILE h = HandleOrRaise<ProfileData>(self);
  if (h == nullptr) return {};
  const cmsScreening s = GetLCMS2Screening(o);
  return Write(h, kScrn, &s);
}

// lcms2 takes a value without either curve and then fails when it saves the
// profile (it reads the missing curve), so such a value is refused here.
RBBoolean WriteUcrBg(REALobject self, REALobject o) {
  cmsHPROFILE h = HandleOrRaise<ProfileData>(self);
  if (h == nullptr) return {};
  if (o == nullptr) return false;
  const cmsUcrBg value = GetLCMS2UcrBg(o);
  if (value.Ucr == nullptr || value.Bg == nullptr) return false;
  return Write(h, kBfd, &value);
}

RBBoolean WriteICCViewingConditions(REALobject self, REALobject o) {
  cmsHPROFILE h = HandleOrRaise<ProfileData>(self);
  if (h == nullptr) return {};
  const cmsICCViewingConditions c = GetLCMS2ICCViewingConditions(o);
  return Write(h, kView, &c);
}

RBBoolean WriteDict(REALobject self, RBInteger tag, REALobject o) {
  return OnTag<RBBoolean>(self, tag, kTagDictionary, [&](cmsHPROFILE h, cmsTagSignature sig) {
    return Write(h, sig, HandleOf<DictionaryData>(o));
  });
}

// ---------------------------------------------------------------- rows
namespace {

REALmethodDefinition TagMethods[] = {
    ZVK_METHOD(ReadPipeline, , "ReadPipeline(tag as integer) as LCMS2PipelineZVK"),
    ZVK_METHOD(ReadCIEXYZ, , "ReadCIEXYZ(tag as integer) as LCMS2CIEXYZZVK"),
    ZVK_METHOD(ReadChromaticAdaptation, , "ReadChromaticAdaptation as LCMS2CIEXYZZVK()"),
    ZVK_METHOD(ReadToneCurve, , "ReadToneCurve(tag as integer) as LCMS2ToneCurveZVK"),
    ZVK_METHOD(ReadDate, , "ReadDate(tag as integer) as LCMS2DateZVK"),
    ZVK_METHOD(ReadMLU, , "ReadMLU(tag as integer) as LCMS2MLUZVK"),
    ZVK_METHOD(ReadChromaticity, , "ReadChromaticity as LCMS2CIExyYTripleZVK"),
    ZVK_METHOD(ReadColorantOrder, , "ReadColorantOrder as Memoryblock"),
    ZVK_METHOD(ReadNamedColorList, , "ReadNamedColorList(tag as integer) as LCMS2NamedColorListZVK"),
    ZVK_METHOD(ReadSignature, , "ReadSignature(tag as integer) as UInt32"),
    ZVK_METHOD(ReadICCData, , "ReadICCData(tag as integer) as LCMS2ICCDataZVK"),
    ZVK_METHOD(ReadICCMeasurementConditions, , "ReadICCMeasurementConditions as LCMS2ICCMeasurementConditionsZVK"),
    ZVK_METHOD(ReadSequence, , "ReadSequence(tag as integer) as LCMS2SequenceZVK"),
    ZVK_METHOD(ReadScreening, , "ReadScreening as LCMS2ScreeningZVK"),
    ZVK_METHOD(ReadUcrBg, , "ReadUcrBg as LCMS2UcrBgZVK"),
    ZVK_METHOD(ReadICCViewingConditions, , "ReadICCViewingConditions as LCMS2ICCViewingConditionsZVK"),
    ZVK_METHOD(ReadDict, , "ReadDict(tag as integer) as LCMS2DictionaryZVK"),
    ZVK_METHOD(ReadTag, , "ReadTag(tag as integer) as variant"),
    ZVK_METHOD(WritePipeline, , "WritePipeline(tag as integer, o as LCMS2PipelineZVK) as boolean"),
    ZVK_METHOD(WriteCIEXYZ, , "WriteCIEXYZ(tag as integer, o as LCMS2CIEXYZZVK) as boolean"),
    ZVK_METHOD(WriteChromaticAdaptation, _Rows, "WriteChromaticAdaptation(values() as LCMS2CIEXYZZVK) as boolean"),
    ZVK_METHOD(WriteChromaticAdaptation, _Matrix, "WriteChromaticAdaptation(value as LCMS2Mat3ZVK) as boolean"),
    ZVK_METHOD(WriteToneCurve, , "WriteToneCurve(tag as integer, o as LCMS2ToneCurveZVK) as boolean"),
    ZVK_METHOD(WriteDate, , "WriteDate(tag as integer, o as LCMS2DateZVK) as boolean"),
    ZVK_METHOD(WriteMLU, , "WriteMLU(tag as integer, o as LCMS2MLUZVK) as boolean"),
    ZVK_METHOD(WriteChromaticity, , "WriteChromaticity(o as LCMS2CIExyYTripleZVK) as boolean"),
    ZVK_METHOD(WriteColorantOrder, , "WriteColorantOrder(data as Memoryblock) as boolean"),
    ZVK_METHOD(WriteNamedColorList, , "WriteNamedColorList(tag as integer, o as LCMS2NamedColorListZVK) as boolean"),
    ZVK_METHOD(WriteSignature, , "WriteSignature(tag as integer, o as UInt32) as boolean"),
    ZVK_METHOD(WriteICCData, , "WriteICCData(tag as integer, o as LCMS2ICCDataZVK) as boolean"),
    ZVK_METHOD(WriteICCMeasurementConditions, ,
               "WriteICCMeasurementConditions(value as LCMS2ICCMeasurementConditionsZVK) as boolean"),
    ZVK_METHOD(WriteSequence, , "WriteSequence(tag as integer, o as LCMS2SequenceZVK) as boolean"),
    ZVK_METHOD(WriteScreening, , "WriteScreening(o as LCMS2ScreeningZVK) as boolean"),
    ZVK_METHOD(WriteUcrBg, , "WriteUcrBg(o as LCMS2UcrBgZVK) as boolean"),
    ZVK_METHOD(WriteICCViewingConditions, , "WriteICCViewingConditions(o as LCMS2ICCViewingConditionsZVK) as boolean"),
    ZVK_METHOD(WriteDict, , "WriteDict(tag as integer, o as LCMS2DictionaryZVK) as boolean"),
};

}  // namespace

extern const RowBlock<REALmethodDefinition> kProfileTagMethods = TagMethods;
