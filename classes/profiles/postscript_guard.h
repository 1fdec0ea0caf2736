// Whether lcms2 would read past what it built while writing a PostScript
// colour resource.  lcms2 resamples the profile's pipeline into one grid and
// then writes from it on the assumption that the grid is there; where the
// resampling fails or curves stay in front of the grid, it reads a stage
// that is missing or of another type.  The answer comes from the same steps
// lcms2 takes, stopped before the costly resampling.
#pragma once

#include <lcms2.h>

#include <cstdint>

// For cmsGetPostScriptCSA(context, profile, intent, flags).
bool CSAWouldReadMissingStage(cmsContext context, cmsHPROFILE profile, uint32_t intent, uint32_t flags);

// For cmsGetPostScriptCRD(context, profile, intent, flags).
bool CRDWouldReadPastTable(cmsContext context, cmsHPROFILE profile, uint32_t intent, uint32_t flags);
