// The members of LCMS2ProfileZVK that read one profile tag into host objects
// of its own type and write one tag from them.  Each one first tests the
// record's Handle: nil raises "NilObjectException" "Handle is nil" and gives
// nil, false or 0.  A member with a tag argument then looks the low 32 bits
// of it up in Tags and goes on only for a tag of the member's kind; any
// other tag gives nil, false or 0 quietly.
#pragma once

#include <cstddef>
#include <cstdint>

#include "member_kit.h"

// The lcms2 type a tag's value has and the host type it is exchanged as.
enum TagKind : uint32_t {
  kTagUnsupported = 0,
  kTagPipeline = 1,             // LCMS2PipelineZVK
  kTagXYZ = 2,                  // LCMS2CIEXYZZVK
  kTagChromaticAdaptation = 3,  // three LCMS2CIEXYZZVK rows, or LCMS2Mat3ZVK
  kTagToneCurve = 4,            // LCMS2ToneCurveZVK
  kTagDate = 5,                 // LCMS2DateZVK
  kTagMLU = 6,                  // LCMS2MLUZVK
  kTagChromaticity = 7,         // LCMS2CIExyYTripleZVK
  kTagColorantOrder = 8,        // MemoryBlock of 16 bytes
  kTagNamedColorList = 9,       // LCMS2NamedColorListZVK
  kTagSignature = 10,           // UInt32
  kTagICCData = 11,             // LCMS2ICCDataZVK
  kTagMeasurement = 12,         // LCMS2ICCMeasurementConditionsZVK
  kTagSequence = 13,            // LCMS2SequenceZVK
  kTagScreening = 14,           // LCMS2ScreeningZVK
  kTagUcrBg = 15,               // LCMS2UcrBgZVK
  kTagViewingConditions = 16,   // LCMS2ICCViewingConditionsZVK
  kTagDictionary = 17,          // LCMS2DictionaryZVK
};

struct TagRow {
  uint32_t signature;
  uint32_t kind;
};

// Every tag the typed members know, with its kind, ended by a row of zeros.
extern const TagRow Tags[];
extern const size_t kTagRowCount;  // without the end row

// The kind of a tag signature; kTagUnsupported for one not in Tags (and 0).
TagKind KindOfTag(uint32_t signature);

// The rows of the readers and writers, beside them in profile_tags.cpp;
// profile.cpp joins them into the class's methods.
extern const RowBlock<REALmethodDefinition> kProfileTagMethods;
