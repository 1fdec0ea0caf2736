// What other classes need of LCMS2StageZVK: wrapping a stage in a new host
// object and reading the stage an object holds.
#pragma once

#include <lcms2.h>

#include <cstdint>
#include <vector>

#include "rb_abi.h"

// A new LCMS2StageZVK that owns `stage`; nil for a NULL stage.  When no
// object can be made the stage is freed.
REALobject NewStageObject(cmsStage* stage);
// The same with a copy of `stage` (nil when the copy cannot be made).
REALobject NewStageCopy(const cmsStage* stage);

// The node counts of a grid, one per input, from the UInt32 array
// clutPoints() of a granular CLUT or a slice; false after raising: nil
// ("clutPoints array is nil"), another count than `inputs`, or no counts or
// no memory for them ("OutOfMemoryException" with `noMemory`, the member's
// own text).
bool ReadGridPoints(REALarray clutPoints, uint32_t inputs, const char* noMemory, std::vector<uint32_t>* points);

// The largest channel count a stage may have: lcms2 evaluates pipelines
// through buffers of this many values.
constexpr uint32_t kMaxStageChannels = 128;
