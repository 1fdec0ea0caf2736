// LCMS2ToneCurveZVK: a tone curve.
#include "classes.h"

// Defines the host class for tone curves and, when an instance dies, frees its lcms2 curve and
// clears Handle behind it.
static void ToneCurveDestructor(REALobject instance) {
  ToneCurveData* data = ClassData<ToneCurveData>(LCMS2ToneCurveClass, instance);
  if (data->Handle != nullptr) {
    cmsFreeToneCurve(data->Handle);
    data->Handle = nullptr;
  }
}

REALclassDefinition LCMS2ToneCurveClass =
    MakeClassDefinition("LCMS2ToneCurveZVK", sizeof(ToneCurveData), reinterpret_cast<void*>(ToneCurveDestructor));
