// What the host has only from some version on.  A host older than an entry
// answers the service's lookup with NULL, does not find the method by its
// declaration (REALLoadObjectMethod) and does not know the property by its
// name (REALGetPropValue... and REALSetPropValue...), so a plug-in that
// applies a version rule wrongly meets a missing member.  The version
// compared is the host's own (settings().version), also while
// REALGetRBVersion is hidden from the plug-in.
#include "internal.h"
#include "rb_abi_pictures.h"

namespace th::detail {
namespace {

enum class What { Service, Method, Property };

struct Since {
  What what;
  const char* name;  // service, method declaration or property name
  double version;
  bool after;  // only on hosts above version, not at it
};

const Since kSince[] = {
    {What::Service, "REALBuildStringWithEncoding", 2012.0, false},
    {What::Property, "NativePath", 2013.0, false},
    {What::Method, kDeclPictureConstructor, 2011.04, false},
    {What::Method, kDeclBestRepresentation, 2016.0, false},
    {What::Method, kDeclDrawPictureDouble, 2018.02, false},
    {What::Method, kDeclMaskGetter, 2020.0, true},
};

bool HostHas(const Since& s) {
  double v = S().settings.version;
  return s.after ? v > s.version : v >= s.version;
}

}  // namespace

bool ServiceAtHostVersion(const std::string& service) {
  for (const Since& s : kSince)
    if (s.what == What::Service && service == s.name) return HostHas(s);
  return true;
}

bool MethodAtHostVersion(const ClassInfo* cls, const std::string& normalized) {
  if (cls->origin != ClassOrigin::Host) return true;
  for (const Since& s : kSince)
    if (s.what == What::Method && normalized == NormalizeDeclaration(s.name)) return HostHas(s);
  return true;
}

bool PropertyAtHostVersion(const ClassInfo* cls, const std::string& name) {
  if (cls->origin != ClassOrigin::Host) return true;
  for (const Since& s : kSince)
    if (s.what == What::Property && Lower(name) == Lower(s.name)) return HostHas(s);
  return true;
}

bool EncodingAtHostVersion(uint32_t code) {
  // The host builds and converts UTF-32 strings from 2013.0 on.
  bool utf32 = code == kUTF32 || code == kUTF32BE || code == kUTF32LE;
  return !utf32 || S().settings.version >= 2013.0;
}

}  // namespace th::detail
