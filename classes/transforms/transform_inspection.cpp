// LCMS2TransformZVK: reading back what lcms2 recorded in a transform.  Most
// of it lives only in lcms2's private transform record; the static build
// compiles against the very lcms2 source whose internal header describes it.
#include <lcms2_internal.h>

#include "member_kit.h"
#include "named_color_list.h"
#include "pipeline.h"
#include "sequence.h"
#include "transform.h"

namespace {

// The transform's private record, or nullptr after raising for a nil Handle.
const _cmsTRANSFORM* Private(REALobject self) {
  // cmsHTRANSFORM is an opaque void pointer, so this cast is unchecked: the fields read below are
  // right only while the header's record layout matches the linked lcms2.
  return static_cast<const _cmsTRANSFORM*>(HandleOrRaise<TransformData>(self));
}

double GetAdaptationState(REALobject self, RBInteger) {
  const _cmsTRANSFORM* p = Private(self);
  // On a null record the exception is already raised; the zero only fills the return value.
  return p ? p->AdaptationState : 0.0;
}

REALobject GetSequence(REALobject self, RBInteger) {
  const _cmsTRANSFORM* p = Private(self);
  // Two different cases give nil: a nil Handle, which has raised, and a transform built without
  // cmsFLAGS_KEEP_SEQUENCE, which raises nothing.
  if (p == nullptr || p->Sequence == nullptr) return nullptr;
  return NewLCMS2SequenceZVK(p->Sequence);
}

RBInteger GetEntryColorSpace(REALobject self, RBInteger) {
  const _cmsTRANSFORM* p = Private(self);
  // The signature is four ASCII characters packed in 32 bits, first character highest: 'RGB ' is
  // 0x52474220 and reads back as 1380401696.
  return p ? static_cast<uint32_t>(p->EntryColorSpace) : 0;
}

RBInteger GetExitColorSpace(REALobject self, RBInteger) {
  const _cmsTRANSFORM* p = Private(self);
  return p ? static_cast<uint32_t>(p->ExitColorSpace) : 0;
}

REALobject GetOutputColorant(REALobject self, RBInteger) {
  const _cmsTRANSFORM* p = Private(self);
  // lcms2 fills this field only from a colorant table in the last profile, so the pointer may be
  // null for a working transform.
  return p ? NewLCMS2NamedColorListZVK(p->OutputColorant) : nullptr;
}

REALobject GetInputColorant(REALobject self, RBInteger) {
  const _cmsTRANSFORM* p = Private(self);
  return p ? NewLCMS2NamedColorListZVK(p->InputColorant) : nullptr;
}

REALobject GetGamutCheck(REALobject self, RBInteger) {
  const _cmsTRANSFORM* p = Private(self);
  // The transform owns this pipeline and cmsDeleteTransform frees it, so the result has to be a
  // copy to outlive the transform.
  return p ? NewPipelineCopy(p->GamutCheck) : nullptr;
}

REALobject GetLut(REALobject self, RBInteger) {
  const _cmsTRANSFORM* p = Private(self);
  // This is the pipeline after lcms2 optimised it; its stages need not match the chain of profiles
  // one to one.
  return p ? NewPipelineCopy(p->Lut) : nullptr;
}

REALobject GetExitWhitePoint(REALobject self, RBInteger) {
  const _cmsTRANSFORM* p = Private(self);
  return p ? NewValue<CIEXYZData>(LCMS2CIEXYZClass, p->ExitWhitePoint) : nullptr;
}

REALobject GetEntryWhitePoint(REALobject self, RBInteger) {
  const _cmsTRANSFORM* p = Private(self);
  return p ? NewValue<CIEXYZData>(LCMS2CIEXYZClass, p->EntryWhitePoint) : nullptr;
}

uint32_t GetOriginalFlags(REALobject self, RBInteger) {
  const _cmsTRANSFORM* p = Private(self);
  // lcms2 adjusts the flags before recording them, for example adding cmsFLAGS_NOCACHE for
  // floating-point formats, so the value can differ from what the caller passed.
  return p ? p->dwOriginalFlags : 0;
}

uint32_t GetRenderingIntent(REALobject self, RBInteger) {
  const _cmsTRANSFORM* p = Private(self);
  // Of a chain of profiles, lcms2 records the last one's intent. Zero is also perceptual, so only
  // the exception tells a nil Handle apart.
  return p ? p->RenderingIntent : 0;
}

uint32_t GetInputFormat(REALobject self, RBInteger) {
  const _cmsTRANSFORM* p = Private(self);
  // The public call takes a non-const handle but only reads; a successful ChangeBuffersFormat
  // shows up here.
  return p ? cmsGetTransformInputFormat(const_cast<_cmsTRANSFORM*>(p)) : 0;
}

uint32_t GetOutputFormat(REALobject self, RBInteger) {
  const _cmsTRANSFORM* p = Private(self);
  return p ? cmsGetTransformOutputFormat(const_cast<_cmsTRANSFORM*>(p)) : 0;
}

// lcms2 looks at the pipeline's first stage without checking that there is
// one, so a transform without pipeline or stages gives nil here first.
REALobject GetNamedColorList(REALobject self, RBInteger) {
  const _cmsTRANSFORM* p = Private(self);
  if (p == nullptr || p->Lut == nullptr || cmsPipelineStageCount(p->Lut) == 0) return nullptr;
  // cmsGetNamedColorList gives null unless the first stage is a named-colour stage.
  return NewLCMS2NamedColorListZVK(cmsGetNamedColorList(const_cast<_cmsTRANSFORM*>(p)));
}

// Each type string must agree with its getter's C++ return type: Integer with RBInteger, UInt32
// with uint32_t.
REALproperty InspectionProperties[] = {
    ZVK_PROPERTY_READONLY(AdaptationState, "Double"),
    ZVK_PROPERTY_READONLY(Sequence, "LCMS2SequenceZVK"),
    ZVK_PROPERTY_READONLY(EntryColorSpace, "Integer"),
    ZVK_PROPERTY_READONLY(ExitColorSpace, "Integer"),
    ZVK_PROPERTY_READONLY(OutputColorant, "LCMS2NamedColorListZVK"),
    ZVK_PROPERTY_READONLY(InputColorant, "LCMS2NamedColorListZVK"),
    ZVK_PROPERTY_READONLY(GamutCheck, "LCMS2PipelineZVK"),
    ZVK_PROPERTY_READONLY(Lut, "LCMS2PipelineZVK"),
    ZVK_PROPERTY_READONLY(ExitWhitePoint, "LCMS2CIEXYZZVK"),
    ZVK_PROPERTY_READONLY(EntryWhitePoint, "LCMS2CIEXYZZVK"),
    ZVK_PROPERTY_READONLY(OriginalFlags, "UInt32"),
    ZVK_PROPERTY_READONLY(RenderingIntent, "UInt32"),
};

REALproperty FormatProperties[] = {
    ZVK_PROPERTY_READONLY(InputFormat, "UInt32"),
    ZVK_PROPERTY_READONLY(OutputFormat, "UInt32"),
    ZVK_PROPERTY_READONLY(NamedColorList, "LCMS2NamedColorListZVK"),
};

}  // namespace

extern const RowBlock<REALproperty> kTransformInspectionProperties = InspectionProperties;
extern const RowBlock<REALproperty> kTransformFormatProperties = FormatProperties;
