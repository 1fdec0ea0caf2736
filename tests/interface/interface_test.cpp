// The registered interface as one text: every class with its members,
// declarations, flags, property types and constants, the interface and the
// module, in registration order.  It is compared with interface.golden, so
// that moving code around cannot change what Xojo code compiles against
// unnoticed.  A deliberate change regenerates the file with `make golden`
// (ZVK_UPDATE_GOLDEN=1 interface_test) and commits it with the change.
//
// The dump is taken at the test host's default settings (its host version),
// as registration adapts some flags and counts to the host version.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "testhost.h"

namespace {

const char kGoldenPath[] = ZVK_SOURCE_DIR "/tests/interface/interface.golden";

std::string Hex(uint64_t v) {
  char buffer[24];
  std::snprintf(buffer, sizeof buffer, "0x%llx", static_cast<unsigned long long>(v));
  return buffer;
}

void DumpMembers(std::ostringstream& out, const char* label, const std::vector<th::MemberView>& members) {
  for (const th::MemberView& m : members) {
    out << "    " << label << " " << m.declaration << "\n"
        << "      flags " << Hex(m.flags) << (m.hasSetter ? " setter" : "") << (m.directField ? " field" : "");
    if (m.directField) out << " at " << m.param;
    if (!m.type.empty()) out << " type " << m.type;
    if (m.attributeCount) out << " attributes " << m.attributeCount;
    out << "\n";
  }
}

void DumpConstants(std::ostringstream& out, const std::vector<th::MemberView>& constants) {
  for (const th::MemberView& c : constants) out << "    const " << c.name << " = " << c.type << "\n";
}

std::string Dump(th::Host& host) {
  std::ostringstream out;
  out << "host version " << host.version() << ", control version " << host.registeredControlVersion() << "\n";
  for (const th::InterfaceView& i : host.Interfaces()) {
    out << "interface " << i.name << " version " << i.version << "\n";
    DumpMembers(out, "method", i.methods);
  }
  for (const th::ClassView& c : host.Classes()) {
    const REALclassDefinition* d = c.definition;
    out << "class " << c.name << " version " << c.version << " flags " << Hex(c.flags) << " data " << c.dataSize
        << (c.hasDestructor ? " destructor" : "") << (d && d->constructor ? " constructor" : "");
    if (d && d->superName) out << " super " << d->superName;
    if (d && d->interfaces) {
      for (const char** n = d->interfaces; *n; ++n) out << " implements " << *n;
    }
    out << "\n";
    DumpMembers(out, "property", c.properties);
    DumpMembers(out, "method", c.methods);
    DumpMembers(out, "event", c.events);
    DumpMembers(out, "shared-property", c.sharedProperties);
    DumpMembers(out, "shared", c.sharedMethods);
    DumpConstants(out, c.constants);
  }
  for (const th::ModuleView& m : host.Modules()) {
    out << "module " << m.name << " version " << m.version << " flags " << Hex(m.flags) << "\n";
    DumpMembers(out, "function", m.methods);
    DumpMembers(out, "property", m.properties);
    DumpConstants(out, m.constants);
  }
  return out.str();
}

class Interface : public th::HostTest {};

TEST_F(Interface, MatchesTheGoldenDump) {
  const std::string dump = Dump(host);
  const char* update = std::getenv("ZVK_UPDATE_GOLDEN");
  if (update != nullptr && std::string(update) == "1") {
    std::ofstream file(kGoldenPath, std::ios::binary | std::ios::trunc);
    ASSERT_TRUE(file) << "cannot write " << kGoldenPath;
    file << dump;
    std::printf("wrote %s\n", kGoldenPath);
    return;
  }
  std::ifstream file(kGoldenPath, std::ios::binary);
  ASSERT_TRUE(file) << "no " << kGoldenPath << "; run `make golden`";
  std::stringstream golden;
  golden << file.rdbuf();
  const std::string expected = golden.str();
  if (dump == expected) return;
  // Name the first line that differs rather than printing two long texts.
  std::istringstream a(expected), b(dump);
  std::string la, lb;
  int line = 1;
  while (true) {
    bool ga = static_cast<bool>(std::getline(a, la)), gb = static_cast<bool>(std::getline(b, lb));
    if (!ga && !gb) break;
    if (!ga || !gb || la != lb) {
      ADD_FAILURE() << "the registered interface differs from " << kGoldenPath << " at line " << line
                    << "\n  golden: " << (ga ? la : "<end>") << "\n  now:    " << (gb ? lb : "<end>")
                    << "\nA deliberate change regenerates it with `make golden`.";
      return;
    }
    line++;
  }
}

}  // namespace
