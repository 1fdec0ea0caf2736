// LCMS2SequenceZVK: a profile sequence description, whose elements are
// handed out and taken back as detached LCMS2SequenceDescriptionZVK copies.
#include "sequence.h"

#include <algorithm>
#include <cstring>

#include "context_arg.h"
#include "member_kit.h"
#include "mlu.h"
#include "rb_strings.h"

REALobject NewLCMS2SequenceZVK(const cmsSEQ* sequence) {
  if (sequence == nullptr) return nullptr;
  return NewWrapped<SequenceData>(LCMS2SequenceClass, cmsDupProfileSequenceDescription(sequence),
                                  cmsFreeProfileSequenceDescription);
}

namespace {

// lcms2 declares an element's technology as an enumeration, but profiles and
// Xojo code put any 32-bit value there; reading one that is no value of the
// enumeration through the field would be undefined, so it is copied as the
// 32-bit number it is.
static_assert(sizeof(cmsTechnologySignature) == sizeof(uint32_t), "a technology is 32 bits");
uint32_t TechnologyOf(const cmsPSEQDESC& element) {
  uint32_t technology;
  std::memcpy(&technology, &element.technology, sizeof technology);
  return technology;
}
void SetTechnology(cmsPSEQDESC& element, uint32_t technology) {
  std::memcpy(&element.technology, &technology, sizeof technology);
}

// The element at `index`, or NULL after raising for an index outside the
// sequence.
cmsPSEQDESC* Element(cmsSEQ* sequence, RBInteger index) {
  const int32_t n = static_cast<int32_t>(sequence->n);
  if (index < 0 || index >= n) {
    RaiseOutOfBoundsException(index, 0, n, "index", "Description");
    return nullptr;
  }
  return sequence->seq ? &sequence->seq[index] : nullptr;
}

void Constructor(REALobject self, REALobject context, uint32_t count) {
  SequenceData* data = SequenceRecord(self);
  ContextArg ctx(context);
  ReplaceHandle(data->Handle, cmsAllocProfileSequenceDescription(ctx.handle(), count),
                cmsFreeProfileSequenceDescription);
}

uint32_t GetCount(REALobject self, RBInteger) {
  cmsSEQ* h = HandleOrRaise<SequenceData>(self);
  if (h == nullptr) return {};
  return h->n;
}

// A snapshot of one element: its own copies of the texts and the profile ID,
// so it stays valid whatever happens to the sequence afterwards.
REALobject Description(REALobject self, RBInteger index) {
  cmsSEQ* h = HandleOrRaise<SequenceData>(self);
  if (h == nullptr) return {};
  const cmsPSEQDESC* element = Element(h, index);
  if (element == nullptr) return nullptr;
  SequenceDescriptionData* d = nullptr;
  HostRef object = HostRef::Adopt(NewObject<SequenceDescriptionData>(LCMS2SequenceDescriptionClass, &d));
  if (!object) return nullptr;
  d->DeviceMfg = element->deviceMfg;
  d->DeviceModel = element->deviceModel;
  d->AttributeFlags = element->attributes;
  d->Technology = TechnologyOf(*element);
  KeepInField(d->ProfileID, HostRef::Adopt(REALBuildMemoryblock(element->ProfileID.ID8, sizeof element->ProfileID)));
  KeepInField(d->Manufacturer, HostRef::Adopt(NewLCMS2MLUZVK(element->Manufacturer)));
  KeepInField(d->Model, HostRef::Adopt(NewLCMS2MLUZVK(element->Model)));
  KeepInField(d->Description, HostRef::Adopt(NewLCMS2MLUZVK(element->Description)));
  return object.Release();
}

cmsMLU* CopyText(REALobject text) {
  cmsMLU* handle = HandleOf<MLUData>(text);
  return handle ? cmsMLUdup(handle) : nullptr;
}

void ReplaceText(cmsMLU*& slot, cmsMLU* text) {
  if (slot != nullptr) cmsMLUfree(slot);
  slot = text;
}

void SetDescription(REALobject self, RBInteger index, REALobject value) {
  cmsSEQ* h = HandleOrRaise<SequenceData>(self);
  if (h == nullptr) return;
  const SequenceDescriptionData* d = SequenceDescriptionRecord(value);
  if (d == nullptr) {
    ZVK_TRACE("%s%s", "Description: the new description is nil");
    return Refuse("NilObjectException", "The new description is nil.");
  }
  cmsPSEQDESC* element = Element(h, index);
  if (element == nullptr) return;
  element->deviceMfg = d->DeviceMfg;
  element->deviceModel = d->DeviceModel;
  element->attributes = d->AttributeFlags;
  SetTechnology(*element, d->Technology);
  // Copied before the old texts go, in case a text object's Handle was set
  // to one of them.
  cmsMLU* manufacturer = CopyText(d->Manufacturer);
  cmsMLU* model = CopyText(d->Model);
  cmsMLU* description = CopyText(d->Description);
  ReplaceText(element->Manufacturer, manufacturer);
  ReplaceText(element->Model, model);
  ReplaceText(element->Description, description);
  std::memset(element->ProfileID.ID8, 0, sizeof element->ProfileID);
  if (d->ProfileID != nullptr) {
    rbData id(d->ProfileID);
    if (id.data != nullptr) {
      std::memcpy(element->ProfileID.ID8, id.data, std::min<uint64_t>(id.size, sizeof element->ProfileID));
    }
  }
}

void SequenceDestructor(REALobject instance) {
  SequenceData* data = SequenceRecord(instance);
  FreeField(data->Handle, cmsFreeProfileSequenceDescription);
}

REALproperty SequenceProperties[] = {
    ZVK_PROPERTY_READONLY(Count, "UInt32"),
    ZVK_FIELD(SequenceData, Handle, "Integer"),
};

REALmethodDefinition SequenceMethods[] = {
    ZVK_METHOD(Constructor, , "Constructor(context as LCMS2ContextZVK, Count as UInt32)"),
    ZVK_METHOD_WITH_SETTER(Description, , "Description(index as integer) as LCMS2SequenceDescriptionZVK"),
};

}  // namespace

REALclassDefinition LCMS2SequenceClass =
    ClassBuilder::For<SequenceData>(SequenceDestructor).Properties(SequenceProperties).Methods(SequenceMethods);
