// The registration tables of the library: the interface, the 35 class
// definitions in registration order, and the module.
#pragma once

#include "rb_abi.h"

extern REALinterfaceDefinition LCMS2ErrorHandlerInterface;
extern REALmoduleDefinition Module;
extern REALconstant lcmsconstants[];
extern const size_t kLcmsConstantCount;
// The hidden Debugging switch, registered on the module and, shared, on
// LCMS2TransformZVK.
extern REALproperty DebuggingSharedProperties[];
extern REALmethodDefinition globalMethods[];
extern const size_t kGlobalMethodCount;

extern REALclassDefinition LCMS2GamutBoundaryDescriptionClass;
extern REALclassDefinition LCMS2UcrBgClass;
extern REALclassDefinition LCMS2CurveSegmentClass;
extern REALclassDefinition LCMS2CIELabClass;
extern REALclassDefinition LCMS2CIELChClass;
extern REALclassDefinition LCMS2CIExyYClass;
extern REALclassDefinition LCMS2CIExyYTripleClass;
extern REALclassDefinition LCMS2CIEXYZClass;
extern REALclassDefinition LCMS2CIEXYZTripleClass;
extern REALclassDefinition LCMS2ICCMeasurementConditionsClass;
extern REALclassDefinition LCMS2ICCViewingConditionsClass;
extern REALclassDefinition LCMS2JChClass;
extern REALclassDefinition LCMS2ViewingConditionsClass;
extern REALclassDefinition LCMS2DateClass;
extern REALclassDefinition LCMS2ProfileClass;
extern REALclassDefinition LCMS2TransformClass;
extern REALclassDefinition LCMS2NamedColorListClass;
extern REALclassDefinition LCMS2StageClass;
extern REALclassDefinition LCMS2PipelineClass;
extern REALclassDefinition LCMS2MLUClass;
extern REALclassDefinition LCMS2SequenceClass;
extern REALclassDefinition LCMS2SequenceDescriptionClass;
extern REALclassDefinition LCMS2DataClass;
extern REALclassDefinition LCMS2ScreeningClass;
extern REALclassDefinition LCMS2ScreeningChannelClass;
extern REALclassDefinition LCMS2BitmapClass;
extern REALclassDefinition LCMS2ToneCurveClass;
extern REALclassDefinition LCMS2Vec3Class;
extern REALclassDefinition LCMS2Mat3Class;
extern REALclassDefinition LCMS2CIECAM02Class;
extern REALclassDefinition LCMS2StageSamplerClass;
extern REALclassDefinition LCMS2DictionaryClass;
extern REALclassDefinition LCMS2DictionaryEntryClass;
extern REALclassDefinition LCMS2IT8Class;
extern REALclassDefinition LCMS2ContextClass;

// The flags of every class and of the module.
constexpr uint32_t kClassFlags = 0x4;

// A class definition with the fields every class shares; member tables are
// filled by each class's own file.
constexpr REALclassDefinition MakeClassDefinition(const char* name, uint64_t dataSize, void* destructor) {
  REALclassDefinition def{};
  def.version = 15;
  def.name = name;
  def.dataSize = dataSize;
  def.destructor = destructor;
  def.mFlags = kClassFlags;
  return def;
}

template <typename T, size_t N>
constexpr size_t CountOf(T (&)[N]) {
  return N;
}

// A class definition and its member tables in one expression, each table
// with the count of its rows; the one way a class file defines its class:
//   REALclassDefinition LCMS2ContextClass =
//       ClassBuilder::For<ContextData>("LCMS2ContextZVK", ContextDestructor)
//           .Properties(ContextProperties)
//           .Methods(ContextMethods);
class ClassBuilder {
 public:
  template <typename Record>
  static ClassBuilder For(const char* name, void (*destructor)(REALobject)) {
    return ClassBuilder(MakeClassDefinition(name, sizeof(Record), reinterpret_cast<void*>(destructor)));
  }
  template <size_t N>
  ClassBuilder& Properties(REALproperty (&table)[N]) {
    return Set(def_.properties, def_.propertyCount, table, N);
  }
  template <size_t N>
  ClassBuilder& Methods(REALmethodDefinition (&table)[N]) {
    return Methods(table, N);
  }
  // A table defined in another file, whose length only that file knows.
  ClassBuilder& Methods(REALmethodDefinition* table, size_t count) {
    return Set(def_.methods, def_.methodCount, count ? table : nullptr, count);
  }
  template <size_t N>
  ClassBuilder& SharedMethods(REALmethodDefinition (&table)[N]) {
    return Set(def_.sharedMethods, def_.sharedMethodCount, table, N);
  }
  ClassBuilder& SharedProperties(REALproperty* table, size_t count) {
    return Set(def_.sharedProperties, def_.sharedPropertyCount, table, count);
  }
  template <size_t N>
  ClassBuilder& Constants(REALconstant (&table)[N]) {
    return Set(def_.constants, def_.constantCount, table, N);
  }
  template <size_t N>
  ClassBuilder& Events(REALevent (&table)[N]) {
    return Set(def_.events, def_.eventCount, table, N);
  }
  operator REALclassDefinition() const { return def_; }

 private:
  explicit ClassBuilder(const REALclassDefinition& def) : def_(def) {}
  template <typename Row>
  ClassBuilder& Set(Row*& rows, uint64_t& count, Row* table, size_t n) {
    rows = table;
    count = n;
    return *this;
  }
  REALclassDefinition def_;
};
