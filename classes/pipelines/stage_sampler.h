// What the stage class needs of LCMS2StageSamplerZVK: preparing a sampler
// object for a walk and the two lcms2 sampler callbacks that forward each
// node to the object's event handlers.
#pragma once

#include <lcms2.h>

#include "rb_abi.h"

enum SamplerEvent : int { kSamplerIntegerEvent = 0, kSamplerFloatEvent = 1 };

// Stores the channel counts the handlers are told and fetches the handler of
// `event` of the sampler's class into its record (nil when the class does not
// implement it).
void PrepareSampler(REALobject sampler, SamplerEvent event, uint32_t inputChannels, uint32_t outputChannels);

// The callbacks; Cargo is the sampler object.  A missing handler stops the
// walk.
cmsInt32Number mycmsSAMPLER16(const cmsUInt16Number In[], cmsUInt16Number Out[], void* Cargo);
cmsInt32Number mycmsSAMPLERFLOAT(const cmsFloat32Number In[], cmsFloat32Number Out[], void* Cargo);
