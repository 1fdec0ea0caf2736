// The library's 35 classes, one row each, in the order the host registers
// them: the concept (its record accessor is <Concept>Record), the class
// definition, the record type (one per class, so that the record type alone
// names the class), the Xojo name, and the first host version that gets the
// class's last property (0: every host).  The definitions' declarations,
// the record and handle accessors (member_kit.h), the names the class files
// register (ClassBuilder) and the registration (registration.cpp) all come
// from here; adding a class is a row here, its record in records.h and its
// file.
#pragma once

// "DateTime", the last property of LCMS2DateZVK, names a host class that
// hosts before 2019.02 do not have.
#define ZVK_CLASSES(X)                                                                                                 \
  X(GamutBoundary, LCMS2GamutBoundaryDescriptionClass, GamutBoundaryData, "LCMS2GamutBoundaryDescriptionZVK", 0)       \
  X(UcrBg, LCMS2UcrBgClass, UcrBgData, "LCMS2UcrBgZVK", 0)                                                             \
  X(CurveSegment, LCMS2CurveSegmentClass, CurveSegmentData, "LCMS2CurveSegmentZVK", 0)                                 \
  X(CIELab, LCMS2CIELabClass, CIELabData, "LCMS2CIELabZVK", 0)                                                         \
  X(CIELCh, LCMS2CIELChClass, CIELChData, "LCMS2CIELChZVK", 0)                                                         \
  X(CIExyY, LCMS2CIExyYClass, CIExyYData, "LCMS2CIExyYZVK", 0)                                                         \
  X(CIExyYTriple, LCMS2CIExyYTripleClass, CIExyYTripleData, "LCMS2CIExyYTripleZVK", 0)                                 \
  X(CIEXYZ, LCMS2CIEXYZClass, CIEXYZData, "LCMS2CIEXYZZVK", 0)                                                         \
  X(CIEXYZTriple, LCMS2CIEXYZTripleClass, CIEXYZTripleData, "LCMS2CIEXYZTripleZVK", 0)                                 \
  X(ICCMeasurementConditions, LCMS2ICCMeasurementConditionsClass, ICCMeasurementConditionsData,                        \
    "LCMS2ICCMeasurementConditionsZVK", 0)                                                                             \
  X(ICCViewingConditions, LCMS2ICCViewingConditionsClass, ICCViewingConditionsData, "LCMS2ICCViewingConditionsZVK", 0) \
  X(JCh, LCMS2JChClass, JChData, "LCMS2JChZVK", 0)                                                                     \
  X(ViewingConditions, LCMS2ViewingConditionsClass, ViewingConditionsData, "LCMS2ViewingConditionsZVK", 0)             \
  X(Date, LCMS2DateClass, DateData, "LCMS2DateZVK", 2019.02)                                                           \
  X(Profile, LCMS2ProfileClass, ProfileData, "LCMS2ProfileZVK", 0)                                                     \
  X(Transform, LCMS2TransformClass, TransformData, "LCMS2TransformZVK", 0)                                             \
  X(NamedColorList, LCMS2NamedColorListClass, NamedColorListData, "LCMS2NamedColorListZVK", 0)                         \
  X(Stage, LCMS2StageClass, StageData, "LCMS2StageZVK", 0)                                                             \
  X(Pipeline, LCMS2PipelineClass, PipelineData, "LCMS2PipelineZVK", 0)                                                 \
  X(MLU, LCMS2MLUClass, MLUData, "LCMS2MLUZVK", 0)                                                                     \
  X(Sequence, LCMS2SequenceClass, SequenceData, "LCMS2SequenceZVK", 0)                                                 \
  X(SequenceDescription, LCMS2SequenceDescriptionClass, SequenceDescriptionData, "LCMS2SequenceDescriptionZVK", 0)     \
  X(ICCData, LCMS2DataClass, ICCDataData, "LCMS2ICCDataZVK", 0)                                                        \
  X(Screening, LCMS2ScreeningClass, ScreeningData, "LCMS2ScreeningZVK", 0)                                             \
  X(ScreeningChannel, LCMS2ScreeningChannelClass, ScreeningChannelData, "LCMS2ScreeningChannelZVK", 0)                 \
  X(Bitmap, LCMS2BitmapClass, BitmapData, "LCMS2BitmapZVK", 0)                                                         \
  X(ToneCurve, LCMS2ToneCurveClass, ToneCurveData, "LCMS2ToneCurveZVK", 0)                                             \
  X(Vec3, LCMS2Vec3Class, Vec3Data, "LCMS2Vec3ZVK", 0)                                                                 \
  X(Mat3, LCMS2Mat3Class, Mat3Data, "LCMS2Mat3ZVK", 0)                                                                 \
  X(CIECAM02, LCMS2CIECAM02Class, CIECAM02Data, "LCMS2CIECAM02ZVK", 0)                                                 \
  X(StageSampler, LCMS2StageSamplerClass, StageSamplerData, "LCMS2StageSamplerZVK", 0)                                 \
  X(Dictionary, LCMS2DictionaryClass, DictionaryData, "LCMS2DictionaryZVK", 0)                                         \
  X(DictionaryEntry, LCMS2DictionaryEntryClass, DictionaryEntryData, "LCMS2DictionaryEntryZVK", 0)                     \
  X(IT8, LCMS2IT8Class, IT8Data, "LCMS2IT8ZVK", 0)                                                                     \
  X(Context, LCMS2ContextClass, ContextData, "LCMS2ContextZVK", 0)
