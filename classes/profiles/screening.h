// Screening objects as the profile's tag members make and read them.
#pragma once

#include "classes.h"

// A new LCMS2ScreeningChannelZVK holding a copy of `channel`; nil when the
// host cannot make the object.
REALobject NewLCMS2ScreeningChannelZVK(const cmsScreeningChannel& channel);

// A new LCMS2ScreeningZVK with Flag and Channels of `screening` and all
// sixteen channel slots filled from its channel structures, whatever its
// count says (a slot whose object cannot be made stays nil).  NULL or no
// object gives nil.  The result carries the reference its creation gave it.
REALobject NewLCMS2ScreeningZVK(const cmsScreening* screening);

// The screening of an object for lcms2: Flag, at most sixteen channels, and
// all sixteen channel structures from the slots (a nil slot gives zeros).  A
// nil object gives an all-zero screening.
cmsScreening GetLCMS2Screening(REALobject screening);
