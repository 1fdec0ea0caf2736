// The members of LCMS2ProfileZVK that read and change the profile header,
// compose its display name and ask lcms2 about the profile.  Each one first
// tests the record's Handle: nil raises "NilObjectException" "Handle is nil"
// and gives 0, false or nil.  Their rows are beside them in
// profile_header.cpp; profile.cpp joins them into the class's tables.
#pragma once

#include "member_kit.h"

extern const RowBlock<REALproperty> kProfileHeaderProperties;
extern const RowBlock<REALmethodDefinition> kProfileQueryMethods;
