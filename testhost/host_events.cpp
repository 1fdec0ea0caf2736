// Event implementations of Xojo-side subclasses and the "GetEventInstance"
// service that hands them to the plug-in.
#include "host_events.h"

#include <map>

#include "internal.h"

namespace th {
namespace detail {
namespace {

// What each test-defined subclass implements, by the declaring event entry.
std::map<const ClassInfo*, std::map<const REALevent*, void*>>& Implementations() {
  // Allocated once and never deleted, so the map is still usable while other static objects are
  // destroyed at exit.
  static auto* m = new std::map<const ClassInfo*, std::map<const REALevent*, void*>>();
  return *m;
}

// The token the host wrote for an event entry.
uint64_t TokenOf(const REALevent* event) {
  if (HostControlVersion() == 9) {
    auto* record = reinterpret_cast<const uint64_t*>(event->forSystemUse);
    // A null record gives 0, which EventOfToken refuses as a token.
    return record ? record[1] : 0;
  }
  return event->forSystemUse;
}

// The event entry that carries `token`, and the class that declares it.
const Member* EventOfToken(uint64_t token, const ClassInfo** owner) {
  // Without this test a zero token would match the first entry whose own token reads as 0.
  if (token == 0) return nullptr;
  for (const ClassInfo& c : S().classStore)
    for (const Member& m : c.events)
      if (m.event && TokenOf(m.event) == token) {
        *owner = &c;
        return &m;
      }
  return nullptr;
}

// Resolves the token to an event entry and its declaring class, then climbs from the object's
// class in search of a handler. Reaching the end with nil is no violation: no subclass below the
// declaring class implements the event.
void* GetEventInstance(REALobject object, uint64_t token) {
  ServiceScope scope("GetEventInstance");
  ObjHeader* h = CheckObject(object, scope.name());
  if (!h) {
    if (!object) Violation("GetEventInstance: nil object " + S().Where());
    return nullptr;
  }
  const ClassInfo* owner = nullptr;
  const Member* event = EventOfToken(token, &owner);
  if (!event) {
    Violation("GetEventInstance: " + Hex(token) + " is not the token of any registered event " + S().Where());
    return nullptr;
  }
  if (!h->cls->IsA(owner)) {
    Violation("GetEventInstance: an object of class " + h->cls->name + " asked for event '" + event->text + "' of " +
              owner->name + ", which it does not inherit");
    return nullptr;
  }
  // The most derived implementation wins, as in Xojo.
  for (const ClassInfo* c = h->cls; c && c != owner; c = c->parent) {
    // A class without handlers of its own is passed over, so an object of a subclass of
    // "MySampler" still gets the handler given to "MySampler".
    auto impl = Implementations().find(c);
    if (impl == Implementations().end()) continue;
    auto fn = impl->second.find(event->event);
    if (fn != impl->second.end()) return fn->second;
  }
  return nullptr;
}

void Install(ServiceTable& t) { TH_SERVICE(t, GetEventInstance, &GetEventInstance); }
ServiceRegistrar registrar(&Install);

}  // namespace
}  // namespace detail

// A taken name or an unusable parent leaves nothing defined, while an unknown event drops only
// that handler and the class is still made.
void DefineSubclass(const SubclassSpec& spec) {
  using namespace detail;
  State& st = S();
  std::lock_guard<std::recursive_mutex> g(st.mutex);
  if (FindClassInfo(spec.name)) {
    Violation("DefineSubclass: class " + spec.name + " exists already");
    return;
  }
  ClassInfo* parent = FindClassInfo(spec.parent);
  if (!parent || parent->placeholder) {
    Violation("DefineSubclass " + spec.name + ": no class " + spec.parent + " to inherit from");
    return;
  }
  std::map<const REALevent*, void*> handlers;
  for (const SubclassSpec::Handler& h : spec.handlers) {
    const Member* found = nullptr;
    // The search starts at the parent and stops at the nearest class that declares the name,
    // ignoring case.
    for (const ClassInfo* c = parent; c && !found; c = c->parent)
      for (const Member& m : c->events)
        if (m.event && EqualsNoCase(m.name, h.event)) found = &m;
    if (!found) {
      Violation("DefineSubclass " + spec.name + ": " + spec.parent + " declares no event " + h.event);
      continue;
    }
    if (!h.function) Violation("DefineSubclass " + spec.name + ": event " + h.event + " without a function");
    // Keyed by the address of the declaring entry, the same pointer that EventOfToken finds from a
    // token.
    handlers[found->event] = h.function;
  }
  st.classStore.emplace_back();
  st.memberLookups.clear();
  ClassInfo& c = st.classStore.back();
  c.name = spec.name;
  c.origin = ClassOrigin::Test;
  c.parent = parent;
  c.parentName = parent->name;
  c.dataSize = parent->dataSize;  // the parent's record; the subclass adds none
  // This address also becomes the key in Implementations() and is compared with the class pointer
  // of objects, so classStore must not move its elements when it grows.
  st.classes[Lower(c.name)] = &c;
  Implementations()[&c] = std::move(handlers);
}

}  // namespace th
