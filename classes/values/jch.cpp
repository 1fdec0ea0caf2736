// LCMS2JChZVK: a CIECAM02 JCh appearance value (lightness, chroma, hue); the
// CIECAM02 model converts to and from it.
#include "values.h"

namespace {

using Members = ValueMembers<cmsJCh>;

constexpr auto& Constructor = Members::Construct;
constexpr auto& Constructor_Other = Members::ConstructFrom;
constexpr auto& Clone = Members::Clone;

REALmethodDefinition JChMethods[] = {
    ZVK_METHOD(Constructor, , "Constructor(J as double=0.0, C as double=0.0, h as double=0.0)"),
    ZVK_METHOD(Constructor, _Other, "Constructor(other as LCMS2JChZVK)"),
    ZVK_METHOD(Clone, , "Clone as LCMS2JChZVK"),
};

REALproperty JChProperties[] = {
    ZVK_RECORD_PROPERTY(JChData, J, "Double"),
    ZVK_RECORD_PROPERTY(JChData, C, "Double"),
    ZVK_RECORD_PROPERTY(JChData, h, "Double"),
};

}  // namespace

// The record is a plain value; there is nothing to release.
REALclassDefinition LCMS2JChClass = ClassBuilder::For<JChData>(nullptr).Properties(JChProperties).Methods(JChMethods);
