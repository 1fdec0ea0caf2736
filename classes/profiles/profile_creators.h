// Shared methods of LCMS2ProfileZVK that build profiles from a white point,
// primaries and tone curves: their rows, beside them in profile_creators.cpp,
// which profile.cpp joins into the class's shared methods.
#pragma once

#include "member_kit.h"

extern const RowBlock<REALmethodDefinition> kProfileCreatorMethods;
