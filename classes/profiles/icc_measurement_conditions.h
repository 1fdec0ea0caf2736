// Measurement conditions as the profile's tag members make and read them.
#pragma once

#include "classes.h"

// A new LCMS2ICCMeasurementConditionsZVK with the backing XYZ as a new
// object (nil when the host cannot make it); nil when the host makes no
// object.  The result carries the reference its creation gave it.
REALobject NewLCMS2ICCMeasurementConditionsZVK(const cmsICCMeasurementConditions& conditions);
// The conditions of an object for lcms2; zeros for nil and for a nil Backing.
cmsICCMeasurementConditions GetLCMS2ICCMeasurementConditions(REALobject conditions);
