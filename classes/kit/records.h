// The data records of the library's host classes.  The host allocates one
// with every instance (zero-filled) at the offset it keeps in the class
// definition; each class's destructor releases what its record owns.
#pragma once

#include <lcms2.h>
#include <lcms2_plugin.h>

#include <cstddef>
#include <cstdint>

#include "rb_abi.h"

class rbData;

struct ContextData {
  REALobject Tag;     // Variant, locked
  cmsContext Handle;  // owned
};

struct ProfileData {
  cmsHPROFILE Handle;   // owned
  REALfolderItem File;  // locked
  rbData* Source;       // owned view of the string or block the profile was read from
  REALobject Context;   // LCMS2ContextZVK, locked
};

struct TransformData {
  cmsHTRANSFORM Handle;  // owned
  REALobject Context;    // LCMS2ContextZVK, locked
};

struct BitmapData {
  REALmemoryBlock Data;  // locked
  int64_t Width;
  int64_t Height;
  int64_t RowBytes;
  int64_t ColorSpaceType;
  int64_t Bits;
};

// Colour values are the lcms2 structs themselves, so a record can be handed
// to lcms2 in place.
typedef cmsCIEXYZ CIEXYZData;
typedef cmsCIExyY CIExyYData;
typedef cmsCIELab CIELabData;
typedef cmsCIELCh CIELChData;
typedef cmsJCh JChData;
typedef cmsVEC3 Vec3Data;

struct Mat3Data {
  REALobject V0, V1, V2;  // LCMS2Vec3ZVK rows, locked
};

struct TripleData {
  REALobject Red, Green, Blue;  // locked
};
// One record type per class.
struct CIExyYTripleData : TripleData {};
struct CIEXYZTripleData : TripleData {};

struct ToneCurveData {
  cmsToneCurve* Handle;  // owned
};

struct CurveSegmentData {
  double Params[10];
  float x0;
  float x1;
  int32_t Type;
  uint32_t nGridPoints;
  float* SampledPoints;  // owned, nGridPoints values
};

struct DateData {
  int64_t Second, Minute, Hour, Day, Month, Year, DayOfWeek, DayOfYear, Daylight;
};

struct MLUData {
  cmsMLU* Handle;  // owned
};

struct StageSamplerData {
  uint32_t InputChannels;
  uint32_t OutputChannels;
  void* SamplerInteger;
  void* SamplerFloat;
};

struct StageData {
  cmsStage* Handle;  // owned
};

struct PipelineData {
  cmsPipeline* Handle;  // owned
  REALobject Context;   // locked
};

struct NamedColorListData {
  cmsNAMEDCOLORLIST* Handle;  // owned
};

struct SequenceData {
  cmsSEQ* Handle;  // owned
};

struct SequenceDescriptionData {
  uint64_t AttributeFlags;
  uint32_t DeviceMfg;
  uint32_t DeviceModel;
  uint32_t Technology;
  REALmemoryBlock ProfileID;  // locked
  REALobject Manufacturer;    // LCMS2MLUZVK, locked
  REALobject Model;
  REALobject Description;
};

struct DictionaryData {
  cmsHANDLE Handle;    // owned
  REALobject Context;  // locked
};

struct DictionaryEntryData {
  const cmsDICTentry* Handle;  // borrowed from the parent's list
  REALobject Parent;           // LCMS2DictionaryZVK, locked
};

typedef cmsScreeningChannel ScreeningChannelData;

struct ScreeningData {
  uint32_t Flag;
  uint32_t Channels;
  REALobject Channel[cmsMAXCHANNELS];  // LCMS2ScreeningChannelZVK, locked
};

struct ICCDataData {
  uint32_t Size;
  uint32_t Flags;
  REALmemoryBlock Data;  // locked
};

struct UcrBgData {
  REALobject Ucr;   // LCMS2ToneCurveZVK, locked
  REALobject Bg;    // LCMS2ToneCurveZVK, locked
  REALobject Desc;  // LCMS2MLUZVK, locked
};

struct ICCViewingConditionsData {
  REALobject IlluminantXYZ;  // LCMS2CIEXYZZVK, locked
  REALobject SurroundXYZ;    // LCMS2CIEXYZZVK, locked
  uint32_t IlluminantType;
};

struct ICCMeasurementConditionsData {
  double Flare;
  uint32_t Observer;
  uint32_t Geometry;
  uint32_t IlluminantType;
  REALobject Backing;  // LCMS2CIEXYZZVK, locked
};

struct IT8Data {
  cmsHANDLE Handle;    // owned
  REALobject Context;  // locked
};

struct CIECAM02Data {
  cmsHANDLE Handle;  // owned
};

struct ViewingConditionsData {
  double D_value;
  double Yb;
  double La;
  REALobject whitePoint;  // LCMS2CIEXYZZVK, locked
  int64_t Surround;
};

struct GamutBoundaryData {
  cmsHANDLE Handle;    // owned
  REALobject Context;  // locked
};

static_assert(sizeof(ProfileData) == 32, "profile record");
static_assert(sizeof(BitmapData) == 48, "bitmap record");
static_assert(sizeof(CurveSegmentData) == 104, "curve segment record");
static_assert(sizeof(DateData) == 72, "date record");
static_assert(sizeof(ScreeningData) == 136, "screening record");
static_assert(sizeof(ScreeningChannelData) == 24, "screening channel record");
static_assert(sizeof(SequenceDescriptionData) == 56, "sequence description record");
static_assert(sizeof(ICCMeasurementConditionsData) == 32, "measurement conditions record");
static_assert(sizeof(ViewingConditionsData) == 40, "viewing conditions record");

// The value records are handed to lcms2 in place and their fields are the
// host's properties: three doubles, packed, in lcms2's order.
#define ZVK_ASSERT_VALUE_RECORD(Record, a, b, c)                                                                 \
  static_assert(                                                                                                 \
      sizeof(Record) == 24 && offsetof(Record, a) == 0 && offsetof(Record, b) == 8 && offsetof(Record, c) == 16, \
      "record layout of " #Record)
ZVK_ASSERT_VALUE_RECORD(CIEXYZData, X, Y, Z);
ZVK_ASSERT_VALUE_RECORD(CIExyYData, x, y, Y);
ZVK_ASSERT_VALUE_RECORD(CIELabData, L, a, b);
ZVK_ASSERT_VALUE_RECORD(CIELChData, L, C, h);
ZVK_ASSERT_VALUE_RECORD(JChData, J, C, h);
ZVK_ASSERT_VALUE_RECORD(Vec3Data, n[0], n[1], n[2]);
// The host reads and writes the rows and members itself at offsets 0, 8 and
// 16; row i stands for v[i] of lcms2's matrix.
ZVK_ASSERT_VALUE_RECORD(Mat3Data, V0, V1, V2);
ZVK_ASSERT_VALUE_RECORD(TripleData, Red, Green, Blue);
static_assert(sizeof(cmsMAT3) == 3 * sizeof(cmsVEC3), "a matrix is three row vectors");
#undef ZVK_ASSERT_VALUE_RECORD
static_assert(offsetof(ViewingConditionsData, D_value) == 0 && offsetof(ViewingConditionsData, Yb) == 8 &&
                  offsetof(ViewingConditionsData, La) == 16 && offsetof(ViewingConditionsData, whitePoint) == 24 &&
                  offsetof(ViewingConditionsData, Surround) == 32,
              "viewing conditions fields in their order");
static_assert(sizeof(StageSamplerData) == 24 && offsetof(StageSamplerData, SamplerInteger) == 8,
              "stage sampler record");
