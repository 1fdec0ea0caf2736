// Profile objects as other classes make and read them.
#pragma once

#include "member_kit.h"

class rbData;

// Wraps a new lcms2 profile (and the view of the bytes it was read from, if
// any) in a new LCMS2ProfileZVK, which then owns both.  When the host
// object cannot be made the profile is closed, the view freed, and nil
// returned.  The result carries the reference its creation gave it.
REALobject NewLCMS2ProfileZVK(cmsHPROFILE handle, rbData* source = nullptr);

// The lcms2 profile of a profile object; NULL for nil or an empty record.
cmsHPROFILE ProfileHandle(REALobject profile);

// Runs `run` on the lcms2 profile of a profile member's instance; a nil
// Handle raises "Handle is nil" and gives the failure value.
template <typename T, typename Run>
T OnProfile(REALobject self, Run run) {
  cmsHPROFILE h = ProfileHandle(self);
  if (h == nullptr) return HandleIsNil<T>();
  return run(h);
}
