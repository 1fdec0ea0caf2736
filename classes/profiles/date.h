// Date objects as the profile and tag members make and read them.
#pragma once

#include <ctime>

#include "classes.h"

// A new LCMS2DateZVK holding a broken-down time as lcms2 gives it (Month
// from 1, the full year); nil when the host cannot make the object.  The
// result carries the reference its creation gave it.
REALobject NewLCMS2DateZVK(const struct tm& time);

// The broken-down time of a date object, for lcms2 (tm_mon from 0, tm_year
// from 1900); every other field of the result is zero, and a nil date gives
// an all-zero time.
struct tm GetLCMS2Date(REALobject date);
