// What other classes need of LCMS2StageZVK: wrapping a stage in a new host
// object and reading the stage an object holds.
#pragma once

#include <lcms2.h>

#include "rb_abi.h"

// A new LCMS2StageZVK that owns `stage`; nil for a NULL stage.  When no
// object can be made the stage is freed.
REALobject NewStageObject(cmsStage* stage);
// The same with a copy of `stage` (nil when the copy cannot be made).
REALobject NewStageCopy(const cmsStage* stage);

// The largest channel count a stage may have: lcms2 evaluates pipelines
// through buffers of this many values.
constexpr uint32_t kMaxStageChannels = 128;
