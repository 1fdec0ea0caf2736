// Viewing conditions as the profile's tag members make and read them.
#pragma once

#include "classes.h"

// A new LCMS2ICCViewingConditionsZVK with the two XYZ values as new objects
// (one the host cannot make stays nil); nil when the host makes no object.
// The result carries the reference its creation gave it.
REALobject NewLCMS2ICCViewingConditionsZVK(const cmsICCViewingConditions& conditions);
// The conditions of an object for lcms2; zeros for nil and for a nil XYZ.
cmsICCViewingConditions GetLCMS2ICCViewingConditions(REALobject conditions);
