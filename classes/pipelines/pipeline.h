// What other classes need of LCMS2PipelineZVK: wrapping a pipeline in a new
// host object and reading the pipeline an object holds.
#pragma once

#include <lcms2.h>

#include "rb_abi.h"

// A new LCMS2PipelineZVK that owns `pipeline` (Context nil); nil for a NULL
// pipeline.  When no object can be made the pipeline is freed.
REALobject NewPipelineObject(cmsPipeline* pipeline);
// The same with a copy of `pipeline` (nil when the copy cannot be made).
REALobject NewPipelineCopy(const cmsPipeline* pipeline);
