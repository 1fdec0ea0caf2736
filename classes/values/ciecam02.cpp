// LCMS2CIECAM02ZVK: an lcms2 CIECAM02 appearance model, fixed at
// construction from viewing conditions; converts XYZ to JCh and back.
#include "context_arg.h"
#include "values.h"

namespace {

// The model keeps no reference to the context or to the conditions: later
// changes to either do not reach it.
void Constructor(REALobject self, REALobject context, REALobject VC) {
  ZVK_TRACE("%s%s", "Constructor");
  ContextArg ctx(context);
  const ViewingConditionsData* conditions = ViewingConditionsRecord(VC);
  if (conditions == nullptr) return Refuse("NilObjectException", "viewing conditions parameter is nil!");
  cmsViewingConditions vc{};
  vc.whitePoint = GetLCMS2CIEXYZ(conditions->whitePoint);
  vc.Yb = conditions->Yb;
  vc.La = conditions->La;
  vc.surround = static_cast<cmsUInt32Number>(conditions->Surround);
  vc.D_value = conditions->D_value;
  ReplaceHandle(CIECAM02Record(self)->Handle, cmsCIECAM02Init(ctx.handle(), &vc), cmsCIECAM02Done);
}

// Both directions: nil reads as 0, 0, 0; a model that was never made
// raises.
template <typename From, typename To, void (*convert)(cmsHANDLE, const From*, To*)>
REALobject Appearance(REALobject self, REALobject value) {
  cmsHANDLE model = HandleOf<CIECAM02Data>(self);
  if (model == nullptr) return Refuse<REALobject>("NilObjectException", "Engine not initialized!");
  const From from = ReadValueOf<From>(value);
  To to{};
  convert(model, &from, &to);
  return WrapValue(to);
}

REALobject Forward(REALobject self, REALobject value) {
  ZVK_TRACE("%s%s", "rbcmsCIECAM02Forward");
  return Appearance<cmsCIEXYZ, cmsJCh, cmsCIECAM02Forward>(self, value);
}

REALobject Reverse(REALobject self, REALobject value) {
  ZVK_TRACE("%s%s", "rbcmsCIECAM02Reverse");
  return Appearance<cmsJCh, cmsCIEXYZ, cmsCIECAM02Reverse>(self, value);
}

void CIECAM02Destructor(REALobject instance) {
  CIECAM02Data* data = CIECAM02Record(instance);
  if (data->Handle != nullptr) {
    ZVK_TRACE("%s%s", "Destructor");
    cmsCIECAM02Done(data->Handle);
    data->Handle = nullptr;
  }
}

REALmethodDefinition CIECAM02Methods[] = {
    ZVK_METHOD(Constructor, , "Constructor(context as LCMS2ContextZVK, VC as LCMS2ViewingConditionsZVK)"),
    ZVK_METHOD(Forward, , "Forward(value as LCMS2CIEXYZZVK) as LCMS2JChZVK"),
    ZVK_METHOD(Reverse, , "Reverse(value as LCMS2JChZVK) as LCMS2CIEXYZZVK"),
};

REALproperty CIECAM02Properties[] = {
    ZVK_FIELD(CIECAM02Data, Handle, "Integer"),
};

}  // namespace

REALclassDefinition LCMS2CIECAM02Class =
    ClassBuilder::For<CIECAM02Data>(CIECAM02Destructor).Properties(CIECAM02Properties).Methods(CIECAM02Methods);
