/*
 * Implements the retain and release cycle shared by the types derived from Object, along with
 * string creation and checked downcasts. An object starts with one reference, and the CFRelease
 * that takes the count to zero deletes it through the virtual destructor. MakeImmortal exempts an
 * object from releases only, as CFRetain still counts.
 */
#include "cftype.h"

#include <cstdio>
#include <cstdlib>

namespace platform {

CFStringRef NewString(std::vector<UniChar> units) {
  // Handles carry the address of the Object base, because AsObject reinterprets them as exactly
  // that.
  return reinterpret_cast<CFStringRef>(static_cast<Object*>(new String(std::move(units))));
}

static Object* AsObject(CFTypeRef cf) { return const_cast<Object*>(reinterpret_cast<const Object*>(cf)); }

const String* AsString(CFTypeRef cf) {
  Object* o = AsObject(cf);
  return (o && o->kind == kKindString) ? static_cast<String*>(o) : nullptr;
}

void MakeImmortal(CFTypeRef cf) {
  if (cf) AsObject(cf)->immortal = true;
}

}  // namespace platform

extern "C" {

CFTypeRef CFRetain(CFTypeRef cf) {
  if (!cf) {
    std::fprintf(stderr, "CFRetain called with NULL\n");
    std::abort();
  }
  platform::AsObject(cf)->retainCount.fetch_add(1);
  return cf;
}

void CFRelease(CFTypeRef cf) {
  // Like the real framework, releasing NULL is a programming error.
  if (!cf) {
    std::fprintf(stderr, "CFRelease called with NULL\n");
    std::abort();
  }
  platform::Object* o = platform::AsObject(cf);
  if (o->immortal) return;
  long left = o->retainCount.fetch_sub(1) - 1;
  if (left == 0) delete o;
  if (left < 0) {
    std::fprintf(stderr, "CFRelease: over-release\n");
    std::abort();
  }
}

CFIndex CFGetRetainCount(CFTypeRef cf) { return cf ? platform::AsObject(cf)->retainCount.load() : 0; }

}  // extern "C"
