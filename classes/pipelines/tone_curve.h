// Tone-curve objects as other classes make and read them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "classes.h"

// Wraps a new lcms2 curve in a new LCMS2ToneCurveZVK, which then owns it.
// NULL gives nil; when the host object cannot be made the curve is freed and
// nil returned.  The result carries the reference its creation gave it.
REALobject NewLCMS2ToneCurveZVK(cmsToneCurve* curve);

// A new LCMS2ToneCurveZVK holding its own copy of `curve`; nil for NULL or
// when the copy or the object cannot be made.
REALobject NewToneCurveCopy(const cmsToneCurve* curve);

// The curves of the first `limit` elements of a host array of tone-curve
// objects (all of them by default), NULL for a nil element or a zero Handle.
// The elements are released before this returns; the curves stay the array's
// for the caller's call.  Empty for a nil or empty array.
std::vector<cmsToneCurve*> ToneCurveHandles(REALarray curves, size_t limit = SIZE_MAX);
