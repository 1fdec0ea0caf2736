// LCMS2GamutBoundaryDescriptionZVK: an lcms2 gamut boundary descriptor.
// Lab points are added, the boundary computed, then points checked against
// it; the order and the options are lcms2's.
#include "context_arg.h"
#include "values.h"

namespace {

// Wraps one lcms2 descriptor per object: the constructor allocates it in the given context and
// keeps that context in the record, AddPoint feeds it, Compute builds the boundary and CheckPoint
// queries it. These three return false when the record has no handle, before lcms2 is reached.
void Constructor(REALobject self, REALobject context) {
  ContextArg ctx(context);
  GamutBoundaryData* record = GamutBoundaryRecord(self);
  ReplaceHandle(record->Handle, cmsGBDAlloc(ctx.handle()), cmsGBDFree);
  KeepInField(record->Context, HostRef::Adopt(ctx.KeepForRecord()));
}

RBBoolean Compute(REALobject self, uint32_t options) {
  cmsHANDLE gbd = HandleOrRaise<GamutBoundaryData>(self);
  if (gbd == nullptr) return false;
  return cmsGDBCompute(gbd, options) ? 1 : 0;
}

// A nil point is L = a = b = 0.
RBBoolean AddPoint(REALobject self, REALobject Lab) {
  cmsHANDLE gbd = HandleOrRaise<GamutBoundaryData>(self);
  if (gbd == nullptr) return false;
  const cmsCIELab point = GetLCMS2CIELab(Lab);
  return cmsGDBAddPoint(gbd, &point) ? 1 : 0;
}

// False means outside the boundary, but also no handle or an lcms2 failure. A nil point is tested
// as L = a = b = 0.
RBBoolean CheckPoint(REALobject self, REALobject Lab) {
  cmsHANDLE gbd = HandleOrRaise<GamutBoundaryData>(self);
  if (gbd == nullptr) return false;
  const cmsCIELab point = GetLCMS2CIELab(Lab);
  return cmsGDBCheckPoint(gbd, &point) ? 1 : 0;
}

void GamutBoundaryDescriptionDestructor(REALobject instance) {
  GamutBoundaryData* data = GamutBoundaryRecord(instance);
  // Freed before the context is released, because lcms2 allocated the descriptor from that context
  // and needs it to free the memory.
  FreeField(data->Handle, cmsGBDFree);
  ReleaseField(data->Context);
}

REALmethodDefinition GamutBoundaryMethods[] = {
    ZVK_METHOD(Constructor, , "Constructor(context as LCMS2ContextZVK = nil)"),
    ZVK_METHOD(Compute, , "Compute(options as UInt32 = 0) as Boolean"),
    ZVK_METHOD(AddPoint, , "AddPoint(Lab as LCMS2CIELabZVK) as Boolean"),
    ZVK_METHOD(CheckPoint, , "CheckPoint(Lab as LCMS2CIELabZVK) as Boolean"),
};

// Handle is read-only because the record owns the descriptor and the destructor frees whatever the
// field holds.
REALproperty GamutBoundaryProperties[] = {
    ZVK_FIELD_READONLY(GamutBoundaryData, Handle, "Integer"),
    ZVK_FIELD(GamutBoundaryData, Context, "LCMS2ContextZVK"),
};

}  // namespace

REALclassDefinition LCMS2GamutBoundaryDescriptionClass =
    ClassBuilder::For<GamutBoundaryData>(GamutBoundaryDescriptionDestructor)
        .Properties(GamutBoundaryProperties)
        .Methods(GamutBoundaryMethods);
