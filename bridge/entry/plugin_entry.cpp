// The library's one exported symbol: start-up, then the registrations.
#include "rb_host.h"
#include "registration.h"

extern "C" __attribute__((visibility("default"))) void REALPluginMain(REALResolver resolver) {
  if (PluginStartup(resolver)) RegisterLibrary();
}
