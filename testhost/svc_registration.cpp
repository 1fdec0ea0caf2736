// Start-up services: the host version and the registration of the plug-in's
// interfaces, classes and module.
#include "internal.h"

namespace th::detail {
namespace {

// Reads the setting on each call, so a version changed after loading is what the next call
// reports.
double GetRBVersion() {
  ServiceScope scope("REALGetRBVersion");
  return S().settings.version;
}

// A second call is recorded as a violation but still goes through, so controlVersion holds the
// value passed last.
void RegisterPluginVersion(uint32_t controlVersion) {
  ServiceScope scope("RegisterPluginVersion");
  State& st = S();
  if (st.versionRegistered) Violation("RegisterPluginVersion called twice");
  st.versionRegistered = true;
  st.controlVersion = controlVersion;
}

// Gate shared by the three Register functions below: S().loading must be set for the whole run of
// REALPluginMain, and a caller that gets false must return before it changes any state.
bool CheckRegistrationTime(const char* service) {
  if (!S().loading) {
    Violation(std::string(service) + " called outside REALPluginMain");
    return false;
  }
  return true;
}

void RegisterInterface(REALinterfaceDefinition* def) {
  ServiceScope scope("PluginRegisterInterface");
  if (!def || !def->name) {
    Violation("PluginRegisterInterface: nil definition or name");
    return;
  }
  if (!CheckRegistrationTime(scope.name())) return;
  // Interfaces and classes share one set of names here. Any class entry blocks the name, even a
  // placeholder, which RegisterClass would let the plug-in replace.
  if (FindInterface(def->name) || FindClassInfo(def->name)) {
    Violation(std::string("PluginRegisterInterface: ") + def->name + " registered twice");
    return;
  }
  State& st = S();
  st.interfaces.emplace_back();
  InterfaceInfo& i = st.interfaces.back();
  i.name = def->name;
  i.def = def;
  // The pointer leads to the plug-in's own record, while the snapshot holds its fields as they
  // were at registration.
  i.snapshot = *def;
  // A null method table registers no methods whatever the count says. A null declaration becomes
  // empty text, so the entry still keeps its place in the list.
  for (uint64_t k = 0; def->methods && k < def->methodCount; ++k) {
    Member m;
    m.kind = MemberKind::InterfaceMethod;
    m.owner = i.name;
    m.text = def->methods[k].declaration ? def->methods[k].declaration : "";
    m.flags = def->methods[k].mFlags;
    i.methods.push_back(m);
  }
}

void RegisterClass(REALclassDefinition* def) {
  ServiceScope scope("PluginRegisterClass");
  if (!def || !def->name) {
    Violation("PluginRegisterClass: nil definition or name");
    return;
  }
  if (!CheckRegistrationTime(scope.name())) return;
  State& st = S();
  // A placeholder entry does not count as a duplicate: registration goes on, and the new ClassInfo
  // takes over the name in st.classes further down.
  if (ClassInfo* old = FindClassInfo(def->name)) {
    if (!old->placeholder) {
      Violation(std::string("PluginRegisterClass: class ") + def->name + " registered twice");
      return;
    }
  }
  // This violation does not end the call; the class is still registered, without its super class.
  if (def->superName)
    Violation(std::string("PluginRegisterClass: ") + def->name +
              " names a super class, which this host does not support");
  // The host tells the plug-in where the data record lies.
  def->forSystemUse = InstanceDataOffset();
  // Event tokens; at control version 9 the word points to a record holding the token.
  for (uint64_t k = 0; def->events && k < def->eventCount; ++k) {
    // The counter belongs to the state, not to the class, so tokens differ across all classes. If
    // it stands at 5, a class with two events gets 5 and 6, and the next class starts at 7.
    uint64_t token = st.nextEventToken++;
    if (HostControlVersion() == 9) {
      st.eventRecords.push_back({0, token});
      // The plug-in keeps this raw address, so a record's data must stay where it is while later
      // records are appended. The token is the second word of the record.
      def->events[k].forSystemUse = reinterpret_cast<uint64_t>(st.eventRecords.back().data());
    } else {
      def->events[k].forSystemUse = token;
    }
  }
  // st.classes, st.pluginClasses and the handles given out by ObjectType all point at this
  // element, so classStore must never move or drop its elements.
  st.classStore.emplace_back();
  ClassInfo& c = st.classStore.back();
  c.name = def->name;
  c.origin = ClassOrigin::Plugin;
  c.def = def;
  // Copied after forSystemUse was filled in above, so the snapshot already carries the data
  // offset.
  c.snapshot = *def;
  c.dataSize = def->dataSize;
  c.interfaces.clear();
  // The interface names form an array ended by a null pointer; a null array means the class has
  // none.
  for (const char** p = def->interfaces; p && *p; ++p) c.interfaces.push_back(*p);
  // Stored under the lower-case name. For a placeholder this overwrites the map entry, so lookups
  // now reach the plug-in's class.
  st.classes[Lower(c.name)] = &c;
  st.pluginClasses.push_back(&c);
  // Comes last, once the definition, interfaces and map entry of the class are in place.
  BuildMembers(c);
}

void RegisterModule(REALmoduleDefinition* def) {
  ServiceScope scope("PluginRegisterModule");
  if (!def || !def->name) {
    Violation("PluginRegisterModule: nil definition or name");
    return;
  }
  if (!CheckRegistrationTime(scope.name())) return;
  State& st = S();
  // Names are compared without regard to case, so "Tools" and "TOOLS" collide. Only modules are
  // searched, so a class of the same name is no obstacle.
  for (ModuleInfo& m : st.modules)
    if (EqualsNoCase(m.name, def->name)) {
      Violation(std::string("PluginRegisterModule: ") + def->name + " registered twice");
      return;
    }
  st.modules.emplace_back();
  st.memberLookups.clear();
  ModuleInfo& m = st.modules.back();
  m.name = def->name;
  m.def = def;
  m.snapshot = *def;
  for (uint64_t k = 0; def->methods && k < def->methodCount; ++k) {
    Member x;
    x.kind = MemberKind::ModuleMethod;
    x.owner = m.name;
    x.text = def->methods[k].declaration ? def->methods[k].declaration : "";
    x.function = def->methods[k].function;
    x.setter = def->methods[k].setterFunction;
    x.flags = def->methods[k].mFlags;
    m.methods.push_back(x);
  }
  for (uint64_t k = 0; def->properties && k < def->propertyCount; ++k) {
    const REALproperty& p = def->properties[k];
    Member x;
    x.kind = MemberKind::ModuleProperty;
    x.owner = m.name;
    x.name = p.name ? p.name : "";
    // A property has no declaration string: name and type arrive separately, and text holds the
    // type alone, unlike the methods above and the constants below.
    x.text = p.type ? p.type : "";
    x.function = p.getter;
    x.setter = p.setter;
    x.param = p.param;
    x.flags = p.flags;
    x.attributeCount = p.attributeCount;
    m.properties.push_back(x);
  }
  for (uint64_t k = 0; def->constants && k < def->constantCount; ++k) {
    Member x;
    x.kind = MemberKind::Constant;
    x.owner = m.name;
    x.text = def->constants[k].declaration ? def->constants[k].declaration : "";
    x.flags = def->constants[k].mFlags;
    m.constants.push_back(x);
  }
}

// The handle is the address of the ClassInfo itself. A null name is a violation, but an unknown
// class or a placeholder simply gives null, so the plug-in can ask whether a class exists.
REALclassRef ObjectType(const char* className) {
  ServiceScope scope("pluginObjectType");
  if (!className) {
    Violation("pluginObjectType: nil class name");
    return nullptr;
  }
  ClassInfo* c = FindClassInfo(className);
  if (!c || c->placeholder) return nullptr;
  return reinterpret_cast<REALclassRef>(c);
}

void Install(ServiceTable& t) {
  TH_SERVICE(t, REALGetRBVersion, &GetRBVersion);
  TH_SERVICE(t, RegisterPluginVersion, &RegisterPluginVersion);
  TH_SERVICE(t, PluginRegisterInterface, &RegisterInterface);
  TH_SERVICE(t, PluginRegisterClass, &RegisterClass);
  TH_SERVICE(t, PluginRegisterModule, &RegisterModule);
  TH_SERVICE(t, pluginObjectType, &ObjectType);
}
// Constructed during static initialisation, which is how Install gets known without being called
// by name. The order between source files is not fixed, so Install must not depend on other files'
// globals.
ServiceRegistrar registrar(&Install);

}  // namespace
}  // namespace th::detail
