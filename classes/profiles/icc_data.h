// ICC data objects as the profile's tag members make and read them.
#pragma once

#include <cstdlib>
#include <memory>

#include "classes.h"

// A new LCMS2ICCDataZVK with Size, Flags and a MemoryBlock of the data bytes
// (nil for none); nil for NULL or when the host cannot make the object.
REALobject NewLCMS2ICCDataZVK(const cmsICCData* data);

struct FreeICCData {
  void operator()(cmsICCData* data) const { std::free(data); }
};
using ICCDataBuffer = std::unique_ptr<cmsICCData, FreeICCData>;

// A cmsICCData of Size bytes built from an object: Flags, then the first
// min(Size, block size) bytes of its block, the rest zero.  Empty for nil,
// for a Size above the largest block lcms2 can copy, or without memory.
ICCDataBuffer GetLCMS2ICCData(REALobject data);
