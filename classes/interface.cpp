// The interface LCMS2ErrorHandlerZVK: Xojo classes that implement it receive
// lcms2's error reports.
#include "classes.h"

static REALmethodDefinition LCMS2ErrorHandlerClassMethods[] = {
    {nullptr, nullptr, "Error(context as LCMS2ContextZVK, ErrorCode as UInt32, Text as string)", 0x4,
     0, 0, 0},
};

REALinterfaceDefinition LCMS2ErrorHandlerInterface = {
    15, 0, "LCMS2ErrorHandlerZVK", LCMS2ErrorHandlerClassMethods, CountOf(LCMS2ErrorHandlerClassMethods),
    0, 0};
