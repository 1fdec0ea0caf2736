// The command-line host: loads the plug-in into the test host, the way a
// Xojo application would, and works with it only through what it registers.
//
//   zvkhost inspect [--constants]   what the plug-in registered
//   zvkhost demo                    the same, as `make demo` shows it
#include <cstdio>
#include <cstring>
#include <string>

#include "testhost.h"

#ifndef ZVK_PLUGIN_PATH
#define ZVK_PLUGIN_PATH "LCMS2ZVK.so"
#endif

namespace {

int Usage() {
  std::fprintf(stderr,
               "usage: zvkhost inspect [--constants] [--plugin PATH]\n"
               "       zvkhost demo [--plugin PATH]\n");
  return 2;
}

void PrintMembers(const char* label, const std::vector<th::MemberView>& members) {
  for (const th::MemberView& m : members) {
    std::printf("    %-9s %s\n", label, m.declaration.empty() ? m.name.c_str() : m.declaration.c_str());
  }
}

int Inspect(th::Host& host, bool constants, bool members) {
  std::vector<th::InterfaceView> interfaces = host.Interfaces();
  std::printf("interfaces: %zu\n", interfaces.size());
  for (const th::InterfaceView& i : interfaces) {
    std::printf("  %s (%zu method%s)\n", i.name.c_str(), i.methods.size(), i.methods.size() == 1 ? "" : "s");
    PrintMembers("method", i.methods);
  }
  std::vector<th::ClassView> classes = host.Classes();
  std::printf("classes: %zu\n", classes.size());
  int n = 0;
  for (const th::ClassView& c : classes) {
    std::printf("  %2d %-34s data %3llu  properties %2llu  methods %2llu  shared %llu/%llu  constants %llu%s\n", ++n,
                c.name.c_str(), static_cast<unsigned long long>(c.dataSize),
                static_cast<unsigned long long>(c.propertyCount), static_cast<unsigned long long>(c.methodCount),
                static_cast<unsigned long long>(c.sharedPropertyCount),
                static_cast<unsigned long long>(c.sharedMethodCount),
                static_cast<unsigned long long>(c.constantCount), c.eventCount ? "  events" : "");
    if (members) {
      PrintMembers("property", c.properties);
      PrintMembers("method", c.methods);
      PrintMembers("shared", c.sharedMethods);
    }
  }
  for (const th::ModuleView& m : host.Modules()) {
    std::printf("module %s: %zu functions, %zu properties, %zu constants\n", m.name.c_str(), m.methods.size(),
                m.properties.size(), m.constants.size());
    PrintMembers("function", m.methods);
    PrintMembers("property", m.properties);
    if (constants) PrintMembers("const", m.constants);
  }
  std::vector<std::string> errors = host.DeclarationErrors();
  for (const std::string& e : errors) std::fprintf(stderr, "declaration error: %s\n", e.c_str());
  return errors.empty() ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return Usage();
  std::string command = argv[1];
  std::string plugin = ZVK_PLUGIN_PATH;
  bool constants = false, members = false;
  for (int i = 2; i < argc; i++) {
    if (std::strcmp(argv[i], "--plugin") == 0 && i + 1 < argc) {
      plugin = argv[++i];
    } else if (std::strcmp(argv[i], "--constants") == 0) {
      constants = true;
    } else if (std::strcmp(argv[i], "--members") == 0) {
      members = true;
    } else {
      return Usage();
    }
  }
  if (command != "inspect" && command != "demo") return Usage();

  th::Host& host = th::Host::Get();
  host.settings().app = th::AppKind::Console;
  std::string error;
  if (!host.LoadPlugin(plugin, &error)) {
    std::fprintf(stderr, "zvkhost: cannot load %s: %s\n", plugin.c_str(), error.c_str());
    return 1;
  }
  if (command == "demo") {
    std::printf("loaded %s\n", plugin.c_str());
    return Inspect(host, true, false);
  }
  return Inspect(host, constants, members);
}
