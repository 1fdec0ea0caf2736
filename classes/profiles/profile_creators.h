// Shared methods of LCMS2ProfileZVK that build profiles from a white point,
// primaries and tone curves (rows in profile.cpp's shared-method table).
#pragma once

#include "member_kit.h"

REALobject CreateLinearizationDeviceLink(REALobject context, uint32_t colorSpace, REALarray transferFunction);
REALobject CreateGrayProfile(REALobject context, REALobject whitePoint, REALobject transferFunction);
REALobject CreateRGBProfile(REALobject context, REALobject whitePoint, REALobject primaries,
                            REALarray transferFunction);
REALobject CreateLab2Profile(REALobject context, REALobject point);
REALobject CreateLab4Profile(REALobject context, REALobject point);
