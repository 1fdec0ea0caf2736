// The library's one exported symbol.
#include "rb_host.h"

extern "C" __attribute__((visibility("default"))) void REALPluginMain(REALResolver resolver) {
  PluginStartup(resolver);
}
