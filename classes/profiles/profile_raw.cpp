// The raw flag of a tag lives only in lcms2's private profile record; the
// static build compiles against the very lcms2 source whose internal header
// describes it.
#include "profile_raw.h"

extern "C" {
#include <lcms2_internal.h>
}

bool TagWrittenRaw(cmsHPROFILE profile, cmsTagSignature sig) {
  if (profile == nullptr) return false;
  _cmsICCPROFILE* icc = static_cast<_cmsICCPROFILE*>(profile);
  const int n = _cmsSearchTag(icc, sig, TRUE);
  return n >= 0 && n < static_cast<int>(icc->TagCount) && icc->TagSaveAsRaw[n];
}
