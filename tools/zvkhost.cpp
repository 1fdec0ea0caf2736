// The command-line host: loads the plug-in into the test host as a console
// application, the way a Xojo application would, and works with it only
// through what it registers.
//
//   zvkhost inspect [--constants] [--members]   what the plug-in registered
//   zvkhost convert IN.png OUT.png --to PROFILE.icc [--from PROFILE.icc]
//           [--intent N] [--proof PROFILE.icc] [--threads N] [--max-pixels N]
//           [--png-level N] [--fast-float]      an image from one profile to
//                                               another (sRGB by default), a
//                                               band of rows at a time, on a
//                                               thread a core (at most 32)
//                                               unless --threads says; inputs
//                                               are regular files only,
//                                               profiles up to 256 MiB, images
//                                               up to --max-pixels (400
//                                               million by default); the
//                                               output is compressed for
//                                               photos, or with zlib level
//                                               --png-level (0 to 9);
//                                               --fast-float switches lcms2's
//                                               fast-float kernels on
//   zvkhost demo [--out DIR]                    a generated test chart soft-
//                                               proofed through a printer
//
// Every command takes --plugin PATH.  Errors are one line on stderr and a
// non-zero exit; a failed conversion leaves no output file.
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "convert.h"
#include "testhost.h"

#ifndef ZVK_PLUGIN_PATH
// The default applies only when the build defines no path of its own, and --plugin overrides
// either. Being relative, it depends on the directory the tool is run from.
#define ZVK_PLUGIN_PATH "LCMS2ZVK.so"
#endif
#ifndef ZVK_LCMS_SRC
// Demo takes its proofing profile from the testbed folder below this path. No command-line option
// changes it, so a build whose tool runs elsewhere has to define it.
#define ZVK_LCMS_SRC "third_party/lcms2"
#endif
#ifndef ZVK_DEMO_DIR
// Used when demo gets no --out; Demo makes the directory if it does not exist.
#define ZVK_DEMO_DIR "demo"
#endif

namespace {

// Returns the exit status, so that main can write return Usage(). Status 2 marks a wrong command
// line and sets it apart from the 1 that Fail returns for work that failed.
int Usage() {
  std::fprintf(stderr,
               "usage: zvkhost inspect [--constants] [--members] [--plugin PATH]\n"
               "       zvkhost convert IN.png OUT.png --to PROFILE.icc [--from PROFILE.icc] [--intent N]\n"
               "               [--proof PROFILE.icc] [--threads N] [--max-pixels N] [--png-level N]\n"
               "               [--fast-float] [--plugin PATH]\n"
               "       zvkhost demo [--out DIR] [--plugin PATH]\n");
  return 2;
}

int Fail(const std::string& message) {
  std::fprintf(stderr, "zvkhost: %s\n", message.c_str());
  return 1;
}

// The label is padded to nine columns, which the longest labels passed here, property and
// function, still fit with a space to spare. A member without declaration text is listed by its
// bare name, so it does not vanish from the output.
void PrintMembers(const char* label, const std::vector<th::MemberView>& members) {
  for (const th::MemberView& m : members) {
    std::printf("    %-9s %s\n", label, m.declaration.empty() ? m.name.c_str() : m.declaration.c_str());
  }
}

// Members of interfaces and modules are always listed, those of classes only when members is set.
// The constants flag affects modules alone: for a class, the constants, shared properties and
// events appear only in its summary line, as two counts and a word.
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
    // The casts make each argument match %llu whatever integer type the view's field has. n counts
    // from 1 and serves only as the row number.
    std::printf("  %2d %-34s data %3llu  properties %2llu  methods %2llu  shared %llu/%llu  constants %llu%s\n", ++n,
                c.name.c_str(), static_cast<unsigned long long>(c.dataSize),
                static_cast<unsigned long long>(c.propertyCount), static_cast<unsigned long long>(c.methodCount),
                static_cast<unsigned long long>(c.sharedPropertyCount),
                static_cast<unsigned long long>(c.sharedMethodCount), static_cast<unsigned long long>(c.constantCount),
                c.eventCount ? "  events" : "");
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
  // Declaration errors come after the full listing and on stderr, so redirected output stays a
  // plain listing. Any one of them makes the exit status 1, which lets a script use inspect as a
  // check.
  std::vector<std::string> errors = host.DeclarationErrors();
  for (const std::string& e : errors) std::fprintf(stderr, "declaration error: %s\n", e.c_str());
  return errors.empty() ? 0 : 1;
}

// A whole decimal number in [min, max].
bool ParseInt(const char* text, long min, long max, int* value) {
  // strtol sets errno on overflow but does not clear it on success, so an old error would
  // otherwise make a good number fail.
  errno = 0;
  char* end = nullptr;
  long v = std::strtol(text, &end, 10);
  // end == text catches text with no digits, such as an empty argument, and *end catches a tail:
  // "12x" stops at the x and is refused. The range test comes before the narrowing to int, so max
  // must itself fit an int. On failure *value keeps what it had.
  if (errno != 0 || end == text || *end != '\0' || v < min || v > max) return false;
  *value = static_cast<int>(v);
  return true;
}

// A whole decimal number of at least 1.
bool ParseCount(const char* text, uint64_t* value) {
  errno = 0;
  char* end = nullptr;
  unsigned long long v = std::strtoull(text, &end, 10);
  // strtoull accepts a minus sign and wraps the result, so "-1" would come back as the largest
  // unsigned value and pass as a huge limit; the test of the first character refuses it.
  if (errno != 0 || end == text || *end != '\0' || text[0] == '-' || v < 1) return false;
  *value = v;
  return true;
}

// Makes each missing directory along the path, parents first, since mkdir makes only one level:
// "a/b" gives "a", then "a/b". On failure it stops at once and leaves mkdir's errno for the
// caller's message.
bool MakeDirectories(const std::string& path) {
  // Starting at 1 skips the leading slash of an absolute path, which would otherwise give an empty
  // first part. An empty path runs no step and counts as success.
  for (size_t i = 1; i <= path.size(); i++) {
    if (i == path.size() || path[i] == '/') {
      std::string part = path.substr(0, i);
      // EEXIST is accepted because parents usually exist already and the demo may be run again
      // into the same directory.
      if (mkdir(part.c_str(), 0777) != 0 && errno != EEXIST) return false;
    }
  }
  return true;
}

// Works through the same Convert call as the convert command, but sets only the input, output,
// proof profile and threads; the other options keep their defaults.
int Demo(th::Host& host, const std::string& plugin, const std::string& dir) {
  size_t functions = 0, constants = 0;
  for (const th::ModuleView& m : host.Modules()) {
    functions += m.methods.size();
    constants += m.constants.size();
  }
  std::printf("loaded %s: %zu interface, %zu classes, %zu module functions, %zu constants\n", plugin.c_str(),
              host.Interfaces().size(), host.Classes().size(), functions, constants);
  std::printf("(zvkhost inspect lists them)\n");

  if (!MakeDirectories(dir)) return Fail("cannot make " + dir + ": " + std::strerror(errno));
  const std::string chart = dir + "/chart.png", proofed = dir + "/chart-proof.png";
  std::string error;
  // The chart has to be on disk first, as the conversion below reads it back as its input file.
  if (!zvktool::WriteTestChart(chart, &error)) return Fail(error);

  zvktool::ConvertOptions o;
  o.input = chart;
  o.output = proofed;
  o.proof = std::string(ZVK_LCMS_SRC) + "/testbed/test1.icc";
  o.threads = zvktool::DefaultThreads();
  if (!zvktool::Convert(host, o, &error)) return Fail(error);
  std::printf("test chart: %s (sRGB)\n", chart.c_str());
  std::printf("soft proof: %s (sRGB as printed through %s, perceptual, %d threads)\n", proofed.c_str(), o.proof.c_str(),
              o.threads);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return Usage();
  const std::string command = argv[1];
  std::string plugin = ZVK_PLUGIN_PATH, demoDir = ZVK_DEMO_DIR;
  bool constants = false, members = false;
  zvktool::ConvertOptions convert;
  // Set before the arguments are read, so that --threads can replace it.
  convert.threads = zvktool::DefaultThreads();
  int positional = 0;
  for (int i = 2; i < argc; i++) {
    const char* arg = argv[i];
    // An option that needs a value but stands last matches no branch that takes one, and so ends
    // in Usage instead of reading past the arguments.
    const bool hasValue = i + 1 < argc;
    if (std::strcmp(arg, "--plugin") == 0 && hasValue) {
      plugin = argv[++i];
    } else if (command == "inspect" && std::strcmp(arg, "--constants") == 0) {
      constants = true;
    } else if (command == "inspect" && std::strcmp(arg, "--members") == 0) {
      members = true;
    } else if (command == "demo" && std::strcmp(arg, "--out") == 0 && hasValue) {
      demoDir = argv[++i];
    } else if (command == "convert" && std::strcmp(arg, "--to") == 0 && hasValue) {
      convert.to = argv[++i];
    } else if (command == "convert" && std::strcmp(arg, "--from") == 0 && hasValue) {
      convert.from = argv[++i];
    } else if (command == "convert" && std::strcmp(arg, "--proof") == 0 && hasValue) {
      convert.proof = argv[++i];
    } else if (command == "convert" && std::strcmp(arg, "--intent") == 0 && hasValue) {
      // The increment happens inside the condition, so argv[i] in the message is already the
      // refused value, not the option's name. The other numeric options work the same way.
      if (!ParseInt(argv[++i], 0, 0x7FFFFFFF, &convert.intent)) return Fail(std::string("bad intent ") + argv[i]);
    } else if (command == "convert" && std::strcmp(arg, "--threads") == 0 && hasValue) {
      if (!ParseInt(argv[++i], 1, 256, &convert.threads))
        return Fail(std::string("bad thread count ") + argv[i] + " (1 to 256)");
    } else if (command == "convert" && std::strcmp(arg, "--png-level") == 0 && hasValue) {
      if (!ParseInt(argv[++i], 0, 9, &convert.compression))
        return Fail(std::string("bad PNG level ") + argv[i] + " (0 to 9)");
    } else if (command == "convert" && std::strcmp(arg, "--max-pixels") == 0 && hasValue) {
      if (!ParseCount(argv[++i], &convert.maxPixels)) return Fail(std::string("bad pixel limit ") + argv[i]);
    } else if (command == "convert" && std::strcmp(arg, "--fast-float") == 0) {
      convert.fastFloat = true;
    } else if (command == "convert" && arg[0] != '-' && positional < 2) {
      (positional++ == 0 ? convert.input : convert.output) = arg;
    } else {
      // Also reached by an option of another command, such as inspect with --to, and by a third
      // file name. A file name that begins with a dash has to be given as ./-name.png.
      return Usage();
    }
  }
  if (command != "inspect" && command != "demo" && command != "convert") return Usage();
  // convert needs exactly two file names and a target profile; --from and --proof may be left out.
  if (command == "convert" && (positional != 2 || convert.to.empty())) return Usage();

  th::Host& host = th::Host::Get();
  // Set before LoadPlugin, so that the host already presents itself as a console application when
  // the plug-in is loaded. All argument checks are done by now, so a mistyped command loads
  // nothing.
  host.settings().app = th::AppKind::Console;
  std::string error;
  if (!host.LoadPlugin(plugin, &error)) return Fail("cannot load " + plugin + ": " + error);
  if (command == "demo") return Demo(host, plugin, demoDir);
  if (command == "convert") {
    if (!zvktool::Convert(host, convert, &error)) return Fail(error);
    return 0;
  }
  // Only inspect is left here, as other command names were refused before the plug-in was loaded.
  return Inspect(host, constants, members);
}
