// The read-only properties of LCMS2TransformZVK that show what lcms2
// recorded when it built the transform.  Each object-typed result is a copy
// of its own.
#pragma once

#include "rb_abi.h"

// In a namespace of their own: other classes have properties of the same
// names.
namespace transform_inspection {

double GetAdaptationState(REALobject self, RBInteger param);
REALobject GetSequence(REALobject self, RBInteger param);
RBInteger GetEntryColorSpace(REALobject self, RBInteger param);
RBInteger GetExitColorSpace(REALobject self, RBInteger param);
REALobject GetOutputColorant(REALobject self, RBInteger param);
REALobject GetInputColorant(REALobject self, RBInteger param);
REALobject GetGamutCheck(REALobject self, RBInteger param);
REALobject GetLut(REALobject self, RBInteger param);
REALobject GetExitWhitePoint(REALobject self, RBInteger param);
REALobject GetEntryWhitePoint(REALobject self, RBInteger param);
uint32_t GetOriginalFlags(REALobject self, RBInteger param);
uint32_t GetRenderingIntent(REALobject self, RBInteger param);
uint32_t GetInputFormat(REALobject self, RBInteger param);
uint32_t GetOutputFormat(REALobject self, RBInteger param);
REALobject GetNamedColorList(REALobject self, RBInteger param);

}  // namespace transform_inspection
