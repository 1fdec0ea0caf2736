// Compiled by the kit tests, never linked: a row that does not match its C++
// function must fail to compile, each fault with its own message, and the
// same rows written right must compile (ZVK_ROW_CASE 0).  Each case is one
// fault a row once had or easily gets: another member's declaration, two
// overloads' suffixes swapped, a parameter or result of another width, a
// ByRef or array parameter taken by value, a default parameter the function
// lacks, a shared member written as an instance one, a property served by
// the wrong accessor, a field the host reads with another size.
#include "member_kit.h"

namespace {

REALobject ToDeviceLink(REALobject instance, double version, uint32_t flags) { return nullptr; }
RBBoolean Transform_Bitmap(REALobject instance, REALobject bitmap) { return 0; }
RBBoolean Transform_Bitmaps(REALobject instance, REALobject in, REALobject out) { return 0; }
RBBoolean ChangeBuffersFormat(REALobject instance, uint32_t in, uint32_t out) { return 0; }
bool IsLinear(REALobject instance) { return false; }
RBBoolean IsMonotonic(REALobject instance) { return 0; }
RBBoolean getTranslation(REALobject instance, REALstring language, REALstring* obtained) { return 0; }
RBBoolean getTranslationByValue(REALobject instance, REALstring language, REALstring obtained) { return 0; }
void Constructor(REALobject instance) {}
void Constructor_Context(REALobject instance, REALobject context) {}
void Constructor_Values(REALobject instance, double* values) {}
void Constructor_Array(REALobject instance, REALarray values) {}
REALobject OpenProfileFromMemory(REALobject context, REALstring data) { return nullptr; }
REALobject Clone(uint32_t flags) { return nullptr; }
REALobject Clone_Instance(REALobject instance) { return nullptr; }
RBInteger GetSize(REALobject instance, RBInteger) { return 0; }
uint32_t GetFlags(REALobject instance, RBInteger) { return 0; }
void SetFlags(REALobject instance, RBInteger, RBInteger value) {}
void SetCount(REALobject instance, RBInteger, uint32_t value) {}
uint32_t GetCount(REALobject instance, RBInteger) { return 0; }
double Params(REALobject instance, RBInteger index) { return 0; }
void SetParams(REALobject instance, RBInteger index, float value) {}
void SetPoints(REALobject instance, RBInteger index, double value) {}
double Points(REALobject instance, RBInteger index) { return 0; }

struct Record {
  int32_t Type;
  int64_t Width;
};

REALmethodDefinition Methods[] = {
#if ZVK_ROW_CASE == 0
    ZVK_METHOD(ToDeviceLink, , "ToDeviceLink(Version as double, Flags as UInt32) as LCMS2ProfileZVK"),
    ZVK_METHOD(Transform, _Bitmap, "Transform(bitmap as LCMS2BitmapZVK) as boolean"),
    ZVK_METHOD(Transform, _Bitmaps, "Transform(inBitmap as LCMS2BitmapZVK, outBitmap as LCMS2BitmapZVK) as boolean"),
    ZVK_METHOD(ChangeBuffersFormat, , "ChangeBuffersFormat(InputFormat as UInt32, OutputFormat as UInt32) as boolean"),
    ZVK_METHOD(IsMonotonic, , "IsMonotonic as boolean"),
    ZVK_METHOD(getTranslation, , "getTranslation(languageCode as string, ByRef obtainedLanguage as string) as boolean"),
    ZVK_METHOD(Constructor, _Context, "Constructor(context as LCMS2ContextZVK = nil)"),
    ZVK_METHOD(Constructor, _Array, "Constructor(values() as double)"),
    ZVK_METHOD(Constructor, _Array, "Constructor(ParamArray values as double)"),
    ZVK_SHARED(Clone, , "Clone(flags as UInt32) as LCMS2ContextZVK"),
    ZVK_FUNCTION(OpenProfileFromMemory, ,
                 "OpenProfileFromMemory(context as LCMS2ContextZVK, data as string) as LCMS2ProfileZVK"),
    ZVK_METHOD_WITH_SETTER(Points, , "Points(index as integer) as double"),
#elif ZVK_ROW_CASE == 1
    ZVK_METHOD(ToDeviceLink, , "ChangeBuffersFormat(InputFormat as UInt32, OutputFormat as UInt32) as boolean"),
#elif ZVK_ROW_CASE == 2
    ZVK_METHOD(Transform, _Bitmaps, "Transform(bitmap as LCMS2BitmapZVK) as boolean"),
    ZVK_METHOD(Transform, _Bitmap, "Transform(inBitmap as LCMS2BitmapZVK, outBitmap as LCMS2BitmapZVK) as boolean"),
#elif ZVK_ROW_CASE == 3
    ZVK_METHOD(ChangeBuffersFormat, , "ChangeBuffersFormat(InputFormat as Integer, OutputFormat as UInt32) as boolean"),
#elif ZVK_ROW_CASE == 4
    ZVK_METHOD(IsLinear, , "IsLinear as boolean"),
#elif ZVK_ROW_CASE == 5
    ZVK_METHOD(getTranslationByValue, ,
               "getTranslationByValue(languageCode as string, ByRef obtainedLanguage as string) as boolean"),
#elif ZVK_ROW_CASE == 6
    ZVK_METHOD(Constructor, , "Constructor(context as LCMS2ContextZVK = nil)"),
#elif ZVK_ROW_CASE == 7
    ZVK_METHOD(Constructor, _Values, "Constructor(values() as double)"),
#elif ZVK_ROW_CASE == 8
    ZVK_SHARED(Clone, _Instance, "Clone as LCMS2ContextZVK"),
#elif ZVK_ROW_CASE == 9
    ZVK_METHOD(Clone, , "Clone(flags as UInt32) as LCMS2ContextZVK"),
#elif ZVK_ROW_CASE == 10
    ZVK_METHOD_WITH_SETTER(Params, , "Params(index as integer) as double"),
#elif ZVK_ROW_CASE == 11
    ZVK_METHOD(Constructor, , "Constructor(context as LCMS2ContextZVK"),
#endif
};

REALproperty Properties[] = {
#if ZVK_ROW_CASE == 0
    ZVK_PROPERTY_READONLY(Size, "Integer"),
    ZVK_PROPERTY(Count, "UInt32"),
    ZVK_FIELD(Record, Type, "Int32"),
    ZVK_FIELD(Record, Width, "Integer"),
#elif ZVK_ROW_CASE == 12
    ZVK_PROPERTY_READONLY(Size, "UInt32"),
#elif ZVK_ROW_CASE == 13
    ZVK_PROPERTY(Flags, "UInt32"),
#elif ZVK_ROW_CASE == 14
    ZVK_FIELD(Record, Type, "Integer"),
#endif
};

}  // namespace

void* KeepTheTables() { return ZVK_ROW_CASE < 12 ? static_cast<void*>(Methods) : static_cast<void*>(Properties); }
