// What every class file includes.
#pragma once

#include <lcms2.h>

#include "host_ref.h"
#include "rb_host.h"
#include "records.h"
#include "registry.h"

// Releases a locked host object held in a record field and clears it.
inline void ReleaseField(REALobject& field) { HostRef::Adopt(std::exchange(field, nullptr)).Reset(); }
