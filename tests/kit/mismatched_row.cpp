// Compiled by the kit tests, never linked: a method row whose declaration
// declares another name than its C++ function must fail to compile, and the
// same row with the right declaration must compile.
#include "member_kit.h"

namespace {

REALobject ToDeviceLink(REALobject instance, double version, uint32_t flags) { return nullptr; }

REALmethodDefinition Methods[] = {
#ifdef ZVK_MATCHING_ROW
    ZVK_METHOD(ToDeviceLink, , "ToDeviceLink(Version as double, Flags as UInt32) as LCMS2ProfileZVK"),
#else
    ZVK_METHOD(ToDeviceLink, , "ChangeBuffersFormat(InputFormat as UInt32, OutputFormat as UInt32) as boolean"),
#endif
};

}  // namespace

void* KeepTheTable() { return Methods; }
