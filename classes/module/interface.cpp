// The interface LCMS2ErrorHandlerZVK: Xojo classes that implement it receive
// lcms2's error reports.
#include "context_arg.h"
#include "member_kit.h"

static REALmethodDefinition LCMS2ErrorHandlerClassMethods[] = {
    ZVK_INTERFACE_METHOD(Error, kErrorDeclaration),
};

REALinterfaceDefinition LCMS2ErrorHandlerInterface = {
    15, 0, "LCMS2ErrorHandlerZVK", LCMS2ErrorHandlerClassMethods, CountOf(LCMS2ErrorHandlerClassMethods), 0, 0};
