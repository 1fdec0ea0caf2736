// Start-up: the resolver and the host version; and registration of an
// interface, a class or a module with its flags adapted to the host version.
// What the library registers, and in which order, is the classes' own
// (registration.cpp).
#include <pthread.h>

#include <atomic>

#include "rb_host.h"

namespace {

// Thresholds are tested from newest to oldest and the first match wins, so 2013.035 gives 12 and
// anything below 2012.0 gives 9.
uint32_t ControlVersionFor(double version) {
  if (version >= 2013.04) return 13;
  if (version >= 2013.03) return 12;
  if (version >= 2013.0) return 11;
  if (version >= 2012.0) return 10;
  return 9;
}

// Works on one flags word and depends on rbversion_rbversion, so PluginStartup has to read the
// host version before anything is registered. For 0x30A on a host older than 2020.02, the masked
// value is 0x308, clearing 0x30C leaves 0x2, and the default bit makes it 0x6.
uint32_t FixOneFlags(uint32_t flags) {
  if (rbversion_rbversion < 2020.02 && (flags & kHostFlagsLateMask) == kHostFlagsLate) {
    flags = (flags & ~uint32_t{kHostFlagsLateCleared}) | kHostFlagDefault;
  }
  // The picture bit is stripped for every host; those before 2010.029 get no default bit in
  // exchange.
  if (flags & kHostFlagPictures) {
    flags &= ~uint32_t{kHostFlagPictures};
    if (rbversion_rbversion >= 2010.029) flags |= kHostFlagDefault;
  }
  return flags;
}

// The pointer to member lets one loop serve methods, properties and enums, whose flags words sit
// at different offsets.
template <typename Entry>
void AddModuleFlag(Entry* table, uint64_t count, const char* message, uint32_t Entry::*flags) {
  if (count != 0 && table == nullptr) {
    LogMessageX("%s%s", ZVK_DEBUG_PREFIX, message);
    return;
  }
  for (uint64_t i = 0; i < count; i++) {
    // A member with any scope bit keeps it; only one with none gets 0x40.
    if ((table[i].*flags & kHostFlagsScope) == 0) table[i].*flags |= kHostFlagModuleScope;
  }
}

}  // namespace

void FixFlags(REALmethodDefinition* methods, int64_t count, const char* /*name*/) {
  // A count too large for int64_t arrives here negative and is skipped as well.
  if (methods == nullptr || count < 1) return;
  for (int64_t i = 0; i < count; i++) methods[i].mFlags = FixOneFlags(methods[i].mFlags);
}

void FixFlags(REALproperty* properties, int64_t count, const char* /*name*/) {
  if (properties == nullptr || count < 1) return;
  for (int64_t i = 0; i < count; i++) properties[i].flags = FixOneFlags(properties[i].flags);
}

void MyREALRegisterClass(REALclassDefinition* def) {
  def->mFlags = FixOneFlags(def->mFlags);
  FixFlags(def->methods, static_cast<int64_t>(def->methodCount), def->name);
  FixFlags(def->sharedMethods, static_cast<int64_t>(def->sharedMethodCount), def->name);
  FixFlags(def->properties, static_cast<int64_t>(def->propertyCount), def->name);
  FixFlags(def->sharedProperties, static_cast<int64_t>(def->sharedPropertyCount), def->name);
  // Rounds the instance size up to a multiple of 16: 40 becomes 48, while 0 and 32 stay as they
  // are.
  if (def->dataSize % 16 != 0) def->dataSize += 16 - def->dataSize % 16;
  def->version = CurrentREALControlVersion;
  REALRegisterClass(def);
}

void MyREALRegisterModule(REALmoduleDefinition* module) {
  AddModuleFlag(module->methods, module->methodCount, "Error: method array is nil while count is not zero!",
                &REALmethodDefinition::mFlags);
  AddModuleFlag(module->properties, module->propertyCount, "Error: property array is nil while count is not zero!",
                &REALproperty::flags);
  AddModuleFlag(module->enums, module->enumCount, "Error: enum array is nil while count is not zero!",
                &REALenum::mFlags);
  // FixOneFlags leaves the 0xF0 scope bits alone, so the scope set above survives. Enums get only
  // the scope step.
  FixFlags(module->methods, static_cast<int64_t>(module->methodCount), module->name);
  FixFlags(module->properties, static_cast<int64_t>(module->propertyCount), module->name);
  if (module->mFlags == 0) module->mFlags = kHostFlagDefault;
  module->version = CurrentREALControlVersion;
  REALRegisterModule(module);
}

void MyREALRegisterInterface(REALinterfaceDefinition* interface) {
  interface->version = CurrentREALControlVersion;
  REALRegisterInterface(interface);
}

namespace {
// Meaningful only once gHostThreadKnown is true.
pthread_t gHostThread;
std::atomic<bool> gHostThreadKnown{false};
}  // namespace

bool OnHostThread() {
  // Before start-up nothing runs in the library but on the caller's thread.
  if (!gHostThreadKnown.load(std::memory_order_acquire)) return true;
  return pthread_equal(pthread_self(), gHostThread) != 0;
}

void RememberHostThread() {
  gHostThread = pthread_self();
  // Stored after the thread id; the release pairs with the acquire in OnHostThread, so a reader
  // that sees true also sees the id.
  gHostThreadKnown.store(true, std::memory_order_release);
}

bool PluginStartup(REALResolver resolver) {
  // The host loads a library once; should it call again, the tables have
  // already been adapted and must not be changed a second time.
  static std::atomic<bool> started{false};
  // The exchange returns the previous value, so just one caller gets past this line even if two
  // arrive together.
  if (started.exchange(true)) return false;

  RememberHostThread();
  gResolver = resolver;
  if (resolver != nullptr) {
    if (auto getVersion = reinterpret_cast<REALGetRBVersion_t>(resolver("REALGetRBVersion"))) {
      rbversion_rbversion = getVersion();
    }
  }
  // Must follow the version query. Without that service, the value rbversion_rbversion already
  // holds decides.
  CurrentREALControlVersion = ControlVersionFor(rbversion_rbversion);
  if (resolver == nullptr) return false;

  // The service is optional, and it receives the control version (9 to 13), not the host version.
  if (auto registerVersion = reinterpret_cast<RegisterPluginVersion_t>(resolver("RegisterPluginVersion"))) {
    registerVersion(CurrentREALControlVersion);
  }
  return true;
}
