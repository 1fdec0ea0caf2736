// Object services: instances, references, properties by name, method lookup,
// exceptions and yielding.
#include "internal.h"

namespace th::detail {
namespace {

// Carries out object services for plugin code: creating instances, counting references, reading
// and writing properties by name, finding methods and passing exceptions. A service opens a
// ServiceScope under its public name, checks its handles and pointers, and reports misuse through
// Violation or the Check functions before returning an empty result. The property services share
// PropertyFor for lookup, then go through ReadProperty or WriteProperty. A raised exception stays
// pending until CallWithExceptionHandler collects it after its callback returns. Install enters
// the functions into the service table, and the registrar at the end hands Install over.
REALobject NewInstance(const char* className) {
  ServiceScope scope("PluginNewInstance");
  if (!className) {
    Violation("PluginNewInstance: nil class name " + S().Where());
    return nullptr;
  }
  ClassInfo* c = FindClassInfo(className);
  // An unknown, non-instantiable or refused class gives nil without a Violation; only a nil name
  // counts as misuse here.
  if (!c || !c->instantiable || S().settings.refused.count(className)) return nullptr;
  if (AllocationFails(std::string("PluginNewInstance(\"") + className + "\")")) return nullptr;
  REALobject o = AllocObject(c, std::string("PluginNewInstance(\"") + className + "\")");
  // The constructor is stored untyped and is called with the new object as its sole argument. A
  // class without a definition or constructor returns the object just as AllocObject made it.
  if (o && c->def && c->def->constructor) reinterpret_cast<void (*)(REALobject)>(c->def->constructor)(o);
  return o;
}

void LockObject(REALobject o) {
  ServiceScope scope("REALLockObject");
  if (ObjHeader* h = CheckObject(o, scope.name())) h->refs++;
}

void UnlockObject(REALobject o) {
  ServiceScope scope("REALUnlockObject");
  // Unlocking nil does nothing and is not reported.
  if (!o) return;
  if (!IsLiveObject(o)) {
    CheckObject(o, scope.name());  // records which kind of bad handle
    return;
  }
  ReleaseObject(o);
}

void LockString(REALstring s) {
  ServiceScope scope("REALLockString");
  if (StrHeader* h = CheckString(s, scope.name())) h->refs++;
}

void UnlockString(REALstring s) {
  ServiceScope scope("REALUnlockString");
  if (!s) return;
  if (!IsLiveString(s)) {
    // Called only for its report; the string is not released whatever it returns.
    CheckString(s, scope.name());
    return;
  }
  ReleaseString(s);
}

void RaiseException(REALobject exc) {
  ServiceScope scope("RuntimeRaiseException");
  ObjHeader* h = CheckObject(exc, scope.name());
  if (!h) {
    // Only nil is reported here; CheckObject deals with other bad handles.
    if (!exc) Violation("RuntimeRaiseException: nil exception " + S().Where());
    return;
  }
  if (!IsExceptionClass(h->cls)) {
    Violation(std::string("RuntimeRaiseException: ") + h->cls->name + " is not an exception class");
    return;
  }
  RaisePending(exc, scope.name());
}

// Finds an instance property for the by-name services; a missing one is a
// plain "not found" for readers.
const Member* PropertyFor(REALobject o, const char* name, const char* service) {
  ObjHeader* h = CheckObject(o, service);
  if (!h) {
    if (!o) Violation(std::string(service) + ": nil object " + S().Where());
    return nullptr;
  }
  if (!name) {
    Violation(std::string(service) + ": nil property name");
    return nullptr;
  }
  // A property that fails the host version check looks the same to callers as one that does not
  // exist.
  if (!PropertyAtHostVersion(h->cls, name)) return nullptr;
  return FindPropertyMember(h->cls, name, false);
}

RBBoolean GetPropInteger(REALobject o, const char* name, RBInteger* out) {
  ServiceScope scope("REALGetPropValueInteger");
  // Tested before the lookup, so a nil result pointer is reported even when the property is
  // missing too.
  if (!out) {
    Violation("REALGetPropValueInteger: nil result pointer");
    return 0;
  }
  const Member* m = PropertyFor(o, name, scope.name());
  // A missing property or one of another type returns 0 and leaves the caller's variable
  // untouched.
  if (!m || !m->type.isInteger()) return 0;
  Value v = ReadProperty(*m, o);
  if (v.failed()) return 0;
  *out = v.asInt();
  return 1;
}

RBBoolean GetPropBool(REALobject o, const char* name, RBBoolean* out) {
  ServiceScope scope("REALGetPropValueBool");
  if (!out) {
    Violation("REALGetPropValueBool: nil result pointer");
    return 0;
  }
  const Member* m = PropertyFor(o, name, scope.name());
  // The base type alone would also match an array of Boolean, so arrays are turned away
  // separately.
  if (!m || m->type.base != BaseType::Boolean || m->type.array) return 0;
  Value v = ReadProperty(*m, o);
  if (v.failed()) return 0;
  *out = v.asBool() ? 1 : 0;
  return 1;
}

RBBoolean GetPropString(REALobject o, const char* name, REALstring* out) {
  ServiceScope scope("REALGetPropValueString");
  if (!out) {
    Violation("REALGetPropValueString: nil result pointer");
    return 0;
  }
  const Member* m = PropertyFor(o, name, scope.name());
  if (!m || m->type.base != BaseType::String || m->type.array) return 0;
  Value v = ReadProperty(*m, o);
  // The caller owns a string reference only when the result is 1; on failure nothing is detached.
  if (v.failed()) return 0;
  *out = static_cast<REALstring>(v.Detach());  // the caller gets the reference
  return 1;
}

void SetPropInteger(REALobject o, const char* name, RBInteger value) {
  ServiceScope scope("REALSetPropValueInteger");
  const Member* m = PropertyFor(o, name, scope.name());
  if (!m || !m->type.isInteger()) {
    // PropertyFor has already dealt with a bad object or nil name. The liveness test also guards
    // the read of the object's class for the message.
    if (IsLiveObject(o) && name)
      Violation(std::string("REALSetPropValueInteger: class ") + Header(o)->cls->name + " has no Integer property " +
                name);
    return;
  }
  Value r = WriteProperty(*m, o, Value::MakeInt(value));
  if (r.failed()) Violation("REALSetPropValueInteger: " + r.error());
}

void SetPropString(REALobject o, const char* name, REALstring value) {
  ServiceScope scope("REALSetPropValueString");
  // A nil string is a legal value and passes; a bad handle stops the write before the property is
  // looked up.
  if (value && !CheckString(value, scope.name())) return;
  const Member* m = PropertyFor(o, name, scope.name());
  if (!m || m->type.base != BaseType::String) {
    if (IsLiveObject(o) && name)
      Violation(std::string("REALSetPropValueString: class ") + Header(o)->cls->name + " has no String property " +
                name);
    return;
  }
  Value v;
  if (value) {
    // The Value adopts a reference, so one is added first; otherwise the Value would use up the
    // caller's own.
    RetainString(value);
    v = Value::AdoptString(value);
  }
  Value r = WriteProperty(*m, o, v);
  if (r.failed()) Violation("REALSetPropValueString: " + r.error());
}

void* LoadObjectMethod(REALobject o, const char* declaration) {
  ServiceScope scope("REALLoadObjectMethod");
  ObjHeader* h = CheckObject(o, scope.name());
  if (!h || !declaration) {
    if (!o || !declaration) Violation("REALLoadObjectMethod: nil object or declaration " + S().Where());
    return nullptr;
  }
  Decl d;
  std::string error;
  if (!ParseDeclaration(declaration, &d, &error)) {
    Violation(std::string("REALLoadObjectMethod: unparsable declaration '") + declaration + "': " + error);
    return nullptr;
  }
  std::string want = NormalizeDeclaration(declaration);
  // Counted before the search, so lookups that find nothing are included.
  S().methodLookups[want]++;
  // The search runs from the object's own class up through its parents, and the first match
  // decides. If that match fails the host version check the result is nil, even if a parent has
  // the same declaration.
  for (const ClassInfo* c = h->cls; c; c = c->parent)
    for (const Member& m : c->methods)
      if (m.function && NormalizeDeclaration(m.text) == want)
        return MethodAtHostVersion(c, want) ? m.function : nullptr;
  return nullptr;
}

RBInteger LenB(REALstring s) {
  ServiceScope scope("LenB");
  if (!s) return 0;
  StrHeader* h = CheckString(s, scope.name());
  return h ? static_cast<RBInteger>(h->length) : 0;
}

void* LoadGlobalMethod(const char* module, const char* declaration) {
  ServiceScope scope("REALLoadGlobalMethod");
  if (!declaration) {
    Violation("REALLoadGlobalMethod: nil declaration");
    return nullptr;
  }
  Decl d;
  std::string error;
  // Parsed before the module is looked at, so a malformed declaration is reported for any module.
  if (!ParseDeclaration(declaration, &d, &error)) {
    Violation(std::string("REALLoadGlobalMethod: unparsable declaration '") + declaration + "': " + error);
    return nullptr;
  }
  if (module) return nullptr;  // only framework methods (module 0) are served
  if (NormalizeDeclaration(declaration) == NormalizeDeclaration("LenB(s as string) as integer")) {
    // Assigning to a typed pointer first lets the compiler check LenB's signature, which the cast
    // then erases.
    LenB_t fn = &LenB;
    return reinterpret_cast<void*>(fn);
  }
  return nullptr;
}

REALobject CallWithExceptionHandler(void (*fn)(void*), void* data) {
  ServiceScope scope("PluginCallFunctionWithExceptionHandler");
  if (!fn) {
    Violation("PluginCallFunctionWithExceptionHandler: nil function");
    return nullptr;
  }
  State& st = S();
  // This frame is for the callback's exception and must stay on the stack until TakePending has
  // run.
  st.frames.push_back(nullptr);
  st.context.push_back("a function run by PluginCallFunctionWithExceptionHandler");
  // The scope is let go while foreign code runs, since that code may call services that open
  // scopes of their own. It is taken again before the shared state is touched.
  scope.Unlock();
  fn(data);
  scope.Relock();
  st.context.pop_back();
  REALobject e = TakePending();
  st.frames.pop_back();
  return e;  // with the reference the host took when it was raised
}

// LenB has no entry because plugins obtain it through REALLoadGlobalMethod.
void Install(ServiceTable& t) {
  TH_SERVICE(t, PluginNewInstance, &NewInstance);
  TH_SERVICE(t, REALLockObject, &LockObject);
  TH_SERVICE(t, REALUnlockObject, &UnlockObject);
  TH_SERVICE(t, REALLockString, &LockString);
  TH_SERVICE(t, REALUnlockString, &UnlockString);
  TH_SERVICE(t, RuntimeRaiseException, &RaiseException);
  TH_SERVICE(t, REALGetPropValueInteger, &GetPropInteger);
  TH_SERVICE(t, REALGetPropValueBool, &GetPropBool);
  TH_SERVICE(t, REALGetPropValueString, &GetPropString);
  TH_SERVICE(t, REALSetPropValueInteger, &SetPropInteger);
  TH_SERVICE(t, REALSetPropValueString, &SetPropString);
  TH_SERVICE(t, REALLoadObjectMethod, &LoadObjectMethod);
  TH_SERVICE(t, REALLoadGlobalMethod, &LoadGlobalMethod);
  TH_SERVICE(t, PluginCallFunctionWithExceptionHandler, &CallWithExceptionHandler);
}
// Constructed during static initialization, so nothing here has to call Install explicitly.
ServiceRegistrar registrar(&Install);

}  // namespace
}  // namespace th::detail
