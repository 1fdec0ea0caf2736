// Whether a profile's tag holds bytes written raw.  lcms2 cannot read such a
// tag as a typed value: it gives NULL and frees the bytes the caller wrote,
// so a later raw read or a save loses them.  Typed readers ask first.
#pragma once

#include <lcms2.h>

bool TagWrittenRaw(cmsHPROFILE profile, cmsTagSignature sig);
