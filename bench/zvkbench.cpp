// zvkbench: what running a transform through the plug-in costs next to
// calling lcms2 directly.
//
// One process, one buffer per image: the plug-in's members are called
// through the test host's invoker, as compiled Xojo code would call them,
// and lcms2 (the bench's own copy, built from the same source) is called on
// the very same pixels.  Every row gives megapixels per second and the ratio
// to one direct cmsDoTransform over the image; the threaded rows also give
// the ratio to the same split done by hand with std::thread.  The members
// are the two-bitmap forms, so that the input stays the same from one
// call to the next.
//
// Registering fast-float cannot be undone, so without arguments the bench
// runs itself twice, with fast-float off and on, and then compares the two.
// Last comes the memory a conversion by the command-line host takes: the
// peak resident set of `zvkhost convert` on a 4096 x 4096 image, next to
// the image's own size.
//   zvkbench                       both processes, the comparison, the memory
//   zvkbench --fast-float=off|on   one process (benchmark flags pass through)
//   zvkbench --memory              the memory of a conversion only
#include <benchmark/benchmark.h>
#include <gd.h>
#include <lcms2.h>
#include <lcms2_fast_float.h>
#include <lcms2_threaded.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "testhost.h"

namespace {

const char kOpenMemory[] = "OpenProfileFromMemory(data as Memoryblock) as LCMS2ProfileZVK";
const char kCreate[] =
    "CreateTransform(InputProfile as LCMS2ProfileZVK, InputFormat as UInt32, OutputProfile as LCMS2ProfileZVK, "
    "OutputFormat as UInt32, Intent as UInt32, Flags as UInt32 = 0) as LCMS2TransformZVK";
const char kBitmapCtor[] =
    "Constructor(width as integer, height as integer, colorspace as integer, RowBytes as integer, data as "
    "memoryblock)";
const char kBitmap2[] = "Transform(inBitmap as LCMS2BitmapZVK, outBitmap as LCMS2BitmapZVK) as boolean";
const char kPtr[] = "Transform(InputBuffer as Ptr, OutputBuffer as Ptr, Size as UInt32) as boolean";
const char kBitmap2MT[] =
    "TransformMT(inBitmap as LCMS2BitmapZVK, outBitmap as LCMS2BitmapZVK, ThreadCount as Integer = 1) as boolean";

// Variants; the names are the row labels.
const char kDirect[] = "lcms2 cmsDoTransform";
const char kPluginRows[] = "Transform(bitmaps) RowBytes>0";
const char kPluginPacked[] = "Transform(bitmaps) RowBytes=0";
const char kPluginPtr[] = "Transform(Ptr, Ptr, Size)";
const char kPluginMT[] = "TransformMT(bitmaps, n)";
const char kSplit[] = "std::thread split";
const char kThreaded[] = "lcms2 threaded plug-in";

struct Format {
  const char* name;
  uint32_t type;
  uint32_t pixelBytes;
  bool cmyk;
};
const Format kFormats[] = {
    {"RGB_8", TYPE_RGB_8, 3, false},   {"RGBA_8", TYPE_RGBA_8, 4, false}, {"RGB_16", TYPE_RGB_16, 6, false},
    {"RGB_FLT", TYPE_RGB_FLT, 12, false}, {"CMYK_8", TYPE_CMYK_8, 4, true},
};
const int kSizes[] = {64, 1024, 4096};
// Without fast-float lcms2 takes 3.5 s for one 4096 x 4096 float image, so
// float images stop at 2048 x 2048 to keep the run to a few minutes.
int LargestSize(const Format& f) { return f.type == TYPE_RGB_FLT ? 2048 : 4096; }
std::vector<int> SizesOf(const Format& f) {
  std::vector<int> sizes;
  for (int s : kSizes) sizes.push_back(std::min(s, LargestSize(f)));
  return sizes;
}

bool gFastFloat = false;
bool gPluginFastFloat = false;

std::vector<uint8_t> ReadFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), {});
}

std::vector<uint8_t> Serialise(cmsHPROFILE profile) {
  cmsUInt32Number size = 0;
  cmsSaveProfileToMem(profile, nullptr, &size);
  std::vector<uint8_t> bytes(size);
  cmsSaveProfileToMem(profile, bytes.data(), &size);
  cmsCloseProfile(profile);
  return bytes;
}

// The profiles of each transform, as bytes both copies of lcms2 open: sRGB
// to a matrix-shaper RGB space (Adobe RGB primaries, gamma 2.2), and
// between the two CMYK printer profiles of lcms2's test bed.
struct ProfileBytes {
  std::vector<uint8_t> srgb, adobe, printer1, printer2;
};
const ProfileBytes& Profiles() {
  static ProfileBytes* p = [] {
    auto* b = new ProfileBytes;
    b->srgb = Serialise(cmsCreate_sRGBProfile());
    cmsCIExyY d65;
    cmsWhitePointFromTemp(&d65, 6504);
    cmsCIExyYTRIPLE primaries = {{0.64, 0.33, 1}, {0.21, 0.71, 1}, {0.15, 0.06, 1}};
    cmsToneCurve* gamma = cmsBuildGamma(nullptr, 2.2);
    cmsToneCurve* curves[3] = {gamma, gamma, gamma};
    b->adobe = Serialise(cmsCreateRGBProfile(&d65, &primaries, curves));
    cmsFreeToneCurve(gamma);
    b->printer1 = ReadFile(std::string(ZVK_LCMS_SRC) + "/testbed/test1.icc");
    b->printer2 = ReadFile(std::string(ZVK_LCMS_SRC) + "/testbed/test2.icc");
    return b;
  }();
  return *p;
}

[[noreturn]] void Die(const std::string& what) {
  std::fprintf(stderr, "zvkbench: %s\n", what.c_str());
  std::exit(2);
}

th::Value Checked(th::Value v, const char* what) {
  if (v.failed()) Die(std::string(what) + ": " + v.error());
  if (v.raised()) Die(std::string(what) + ": " + v.exception()->className + " " + v.exception()->message);
  if (v.isNil()) Die(std::string(what) + " gave nil");
  return v;
}

th::Value PluginProfile(const std::vector<uint8_t>& bytes) {
  th::Host& host = th::Host::Get();
  th::Value mb = host.NewMemoryBlock(static_cast<int64_t>(bytes.size()));
  std::memcpy(host.MemoryBlockData(mb), bytes.data(), bytes.size());
  return Checked(host.CallShared("LCMS2ProfileZVK", kOpenMemory, {mb}), "OpenProfileFromMemory");
}

cmsHTRANSFORM DirectTransform(cmsContext context, const Format& f) {
  const ProfileBytes& p = Profiles();
  const std::vector<uint8_t>& in = f.cmyk ? p.printer1 : p.srgb;
  const std::vector<uint8_t>& out = f.cmyk ? p.printer2 : p.adobe;
  cmsHPROFILE hin = cmsOpenProfileFromMemTHR(context, in.data(), static_cast<cmsUInt32Number>(in.size()));
  cmsHPROFILE hout = cmsOpenProfileFromMemTHR(context, out.data(), static_cast<cmsUInt32Number>(out.size()));
  cmsHTRANSFORM t = cmsCreateTransformTHR(context, hin, f.type, hout, f.type, INTENT_PERCEPTUAL, 0);
  cmsCloseProfile(hin);
  cmsCloseProfile(hout);
  if (t == nullptr) Die(std::string("lcms2 refused the ") + f.name + " transform");
  return t;
}

// Everything one image needs, built once and kept while its rows run.  Every
// row transforms the same input block into the same output block, so the
// input never changes and each row sees the same pixels.
struct Image {
  const Format* format;
  int size;
  th::Value inBlock, outBlock, inRows, outRows, inPacked, outPacked, transform;
  uint8_t* in;
  uint8_t* out;
  uint32_t width, height, rowBytes;
  cmsHTRANSFORM direct;
  std::map<int, std::pair<cmsContext, cmsHTRANSFORM>> threaded;

  Image(const Format& f, int n) : format(&f), size(n) {
    th::Host& host = th::Host::Get();
    width = height = static_cast<uint32_t>(n);
    rowBytes = width * f.pixelBytes;
    inBlock = host.NewMemoryBlock(int64_t(rowBytes) * height);
    outBlock = host.NewMemoryBlock(int64_t(rowBytes) * height);
    in = static_cast<uint8_t*>(host.MemoryBlockData(inBlock));
    out = static_cast<uint8_t*>(host.MemoryBlockData(outBlock));
    uint32_t seed = 12345;
    if (f.type == TYPE_RGB_FLT) {
      for (size_t i = 0; i < size_t(width) * height * 3; i++) {
        seed = seed * 1664525u + 1013904223u;
        float v = float(seed >> 8) / float(1 << 24);
        std::memcpy(in + i * 4, &v, 4);
      }
    } else {
      for (size_t i = 0; i < size_t(rowBytes) * height; i++) {
        seed = seed * 1664525u + 1013904223u;
        in[i] = static_cast<uint8_t>(seed >> 24);
      }
    }
    const int64_t cs = f.cmyk ? 0x434D594B : 0x52474220;
    auto bitmap = [&](int64_t rb, const th::Value& block) {
      return Checked(
          host.New("LCMS2BitmapZVK", {th::Int(width), th::Int(height), th::Int(cs), th::Int(rb), block}), "bitmap");
    };
    inRows = bitmap(rowBytes, inBlock);
    outRows = bitmap(rowBytes, outBlock);
    inPacked = bitmap(0, inBlock);
    outPacked = bitmap(0, outBlock);
    const ProfileBytes& p = Profiles();
    th::Value pin = PluginProfile(f.cmyk ? p.printer1 : p.srgb);
    th::Value pout = PluginProfile(f.cmyk ? p.printer2 : p.adobe);
    transform = Checked(host.CallShared("LCMS2TransformZVK", kCreate,
                                        {pin, th::Int(f.type), pout, th::Int(f.type), th::Int(0), th::Int(0)}),
                        "CreateTransform");
    direct = DirectTransform(nullptr, f);
    // Touch every page of the output once, so that no row pays for the
    // first writes to a new block.
    cmsDoTransform(direct, in, out, width * height);
  }
  ~Image() {
    cmsDeleteTransform(direct);
    for (auto& [n, ct] : threaded) {
      cmsDeleteTransform(ct.second);
      cmsDeleteContext(ct.first);
    }
  }
  // The same transform in a context with lcms2's threaded plug-in.
  cmsHTRANSFORM Threaded(int n) {
    auto it = threaded.find(n);
    if (it != threaded.end()) return it->second.second;
    cmsContext ctx = cmsCreateContext(cmsThreadedExtensions(n, 0), nullptr);
    if (gFastFloat) cmsPluginTHR(ctx, cmsFastFloatExtensions());
    cmsHTRANSFORM t = DirectTransform(ctx, *format);
    threaded[n] = {ctx, t};
    return t;
  }
};

// One image at a time: the rows are registered image by image.
std::unique_ptr<Image> gImage;
Image& ImageFor(const Format& f, int size) {
  if (!gImage || gImage->format != &f || gImage->size != size) {
    gImage.reset();
    gImage = std::make_unique<Image>(f, size);
  }
  return *gImage;
}

void Run(benchmark::State& state, const Format& f, int size, const char* variant, int threads) {
  Image& im = ImageFor(f, size);
  th::Host& host = th::Host::Get();
  const uint32_t pixels = im.width * im.height;
  const uint32_t rb = im.rowBytes, plane = rb * im.height;
  uint8_t* in = im.in;
  uint8_t* out = im.out;
  if (variant == kDirect) {
    for (auto _ : state) cmsDoTransform(im.direct, in, out, pixels);
  } else if (variant == kPluginRows) {
    for (auto _ : state) host.Call(im.transform, kBitmap2, {im.inRows, im.outRows});
  } else if (variant == kPluginPacked) {
    for (auto _ : state) host.Call(im.transform, kBitmap2, {im.inPacked, im.outPacked});
  } else if (variant == kPluginPtr) {
    for (auto _ : state) host.Call(im.transform, kPtr, {th::Ptr(in), th::Ptr(out), th::Int(pixels)});
  } else if (variant == kPluginMT) {
    for (auto _ : state) host.Call(im.transform, kBitmap2MT, {im.inRows, im.outRows, th::Int(threads)});
  } else if (variant == kSplit) {
    // The split the plug-in makes: equal parts, the last takes the rest.
    const uint32_t per = im.height / threads;
    std::vector<std::thread> workers(threads);
    for (auto _ : state) {
      for (int i = 0; i < threads; i++) {
        const uint32_t first = i * per, lines = i == threads - 1 ? im.height - first : per;
        workers[i] = std::thread([&, first, lines] {
          cmsDoTransformLineStride(im.direct, in + size_t(first) * rb, out + size_t(first) * rb, im.width, lines, rb,
                                   rb, plane, plane);
        });
      }
      for (std::thread& w : workers) w.join();
    }
  } else if (variant == kThreaded) {
    cmsHTRANSFORM t = im.Threaded(threads);
    for (auto _ : state) cmsDoTransformLineStride(t, in, out, im.width, im.height, rb, rb, plane, plane);
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * pixels);
}

// ---------------------------------------------------------------- the table

struct Row {
  std::string format;
  int size = 0;
  std::string variant;
  int threads = 1;
  double msPerCall = 0;
  double mpps = 0;
};

std::string Key(const Row& r) { return r.format + "/" + std::to_string(r.size); }

// Collects the runs and prints them as one table, with the ratios.
class TableReporter : public benchmark::BenchmarkReporter {
 public:
  explicit TableReporter(std::string results) : results_(std::move(results)) {}

  bool ReportContext(const Context& context) override {
    std::printf("%d cores; fast-float %s in the bench's lcms2, %s in the plug-in's\n",
                context.cpu_info.num_cpus, gFastFloat ? "on" : "off",
                gPluginFastFloat ? "on" : "off");
    if (gFastFloat && !gPluginFastFloat)
      std::printf("(the plug-in has no EnableFastFloatExtensions yet: its rows run without fast-float)\n");
    std::fflush(stdout);
    return true;
  }

  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.error_occurred || run.iterations == 0 || run.run_type == Run::RT_Aggregate) continue;
      // Names are format/size/variant/threads.
      std::vector<std::string> parts;
      std::stringstream ss(run.benchmark_name());
      std::string part;
      while (std::getline(ss, part, '|')) parts.push_back(part);
      if (parts.size() < 4) continue;
      Row r;
      r.format = parts[0];
      r.size = std::stoi(parts[1]);
      r.variant = parts[2];
      r.threads = std::stoi(parts[3]);
      const double seconds = run.real_accumulated_time / double(run.iterations);
      r.msPerCall = seconds * 1e3;
      r.mpps = double(r.size) * r.size / seconds / 1e6;
      // The best of the repetitions: on a shared machine the slower ones
      // measure the neighbours, not the code.
      auto seen = index_.find(run.benchmark_name());
      if (seen == index_.end()) {
        index_[run.benchmark_name()] = rows_.size();
        rows_.push_back(r);
      } else if (r.mpps > rows_[seen->second].mpps) {
        rows_[seen->second] = r;
      }
      std::fprintf(stderr, ".");
    }
  }

  void Finalize() override {
    std::fprintf(stderr, "\n");
    std::map<std::string, double> direct;
    std::map<std::string, double> split;
    for (const Row& r : rows_) {
      if (r.variant == kDirect) direct[Key(r)] = r.mpps;
      if (r.variant == kSplit) split[Key(r) + "/" + std::to_string(r.threads)] = r.mpps;
    }
    std::printf("%-8s %-10s %-30s %3s %10s %9s %9s %9s\n", "format", "image", "member or call", "thr", "ms/call",
                "MP/s", "/direct", "/split");
    std::string last;
    for (const Row& r : rows_) {
      if (Key(r) != last && !last.empty()) std::printf("\n");
      last = Key(r);
      char image[32];
      std::snprintf(image, sizeof image, "%dx%d", r.size, r.size);
      char vsDirect[16] = "", vsSplit[16] = "";
      auto d = direct.find(Key(r));
      if (d != direct.end()) std::snprintf(vsDirect, sizeof vsDirect, "%.3f", r.mpps / d->second);
      auto s = split.find(Key(r) + "/" + std::to_string(r.threads));
      if (s != split.end() && r.variant != kSplit && (r.variant == kPluginMT || r.variant == kThreaded))
        std::snprintf(vsSplit, sizeof vsSplit, "%.3f", r.mpps / s->second);
      std::printf("%-8s %-10s %-30s %3d %10.3f %9.1f %9s %9s\n", r.format.c_str(), image, r.variant.c_str(),
                  r.threads, r.msPerCall, r.mpps, vsDirect, vsSplit);
    }
    std::fflush(stdout);
    if (!results_.empty()) {
      std::ofstream out(results_);
      out << "#plugin-fast-float|" << (gPluginFastFloat ? 1 : 0) << '\n';
      for (const Row& r : rows_)
        out << r.format << '|' << r.size << '|' << r.variant << '|' << r.threads << '|' << r.mpps << '\n';
    }
  }

  const std::vector<Row>& rows() const { return rows_; }

 private:
  std::string results_;
  std::vector<Row> rows_;
  std::map<std::string, size_t> index_;
};

std::vector<int> ThreadCounts() {
  std::vector<int> counts = {1, 2, 4, 8};
  int cores = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
  if (std::find(counts.begin(), counts.end(), cores) == counts.end()) counts.push_back(cores);
  return counts;
}

void Register() {
  for (const Format& f : kFormats) {
    for (int size : SizesOf(f)) {
      auto add = [&](const char* variant, int threads) {
        std::string name = std::string(f.name) + "|" + std::to_string(size) + "|" + variant + "|" +
                           std::to_string(threads);
        benchmark::RegisterBenchmark(name.c_str(), [&f, size, variant, threads](benchmark::State& s) {
          Run(s, f, size, variant, threads);
        })->UseRealTime()->MinTime(0.05)->Repetitions(3);
      };
      add(kDirect, 1);
      add(kPluginRows, 1);
      add(kPluginPacked, 1);
      add(kPluginPtr, 1);
      for (int n : ThreadCounts()) {
        add(kPluginMT, n);
        add(kSplit, n);
        add(kThreaded, n);
      }
    }
  }
}

// Fast-float goes into the bench's lcms2 directly, and into the plug-in's
// own copy through its module function where it has one.
void SwitchFastFloat() {
  cmsPlugin(cmsFastFloatExtensions());
  th::Host& host = th::Host::Get();
  for (const th::ModuleView& m : host.Modules())
    for (const th::MemberView& method : m.methods)
      if (method.name == "EnableFastFloatExtensions") {
        th::Value r = host.CallModule(method.declaration);
        gPluginFastFloat = !r.failed() && !r.raised();
        return;
      }
}

int RunOne(int argc, char** argv, const std::string& results) {
  th::Host& host = th::Host::Get();
  std::string error;
  if (!host.LoadPlugin(ZVK_PLUGIN_PATH, &error)) Die("cannot load the plug-in: " + error);
  if (gFastFloat) SwitchFastFloat();
  Register();
  benchmark::Initialize(&argc, argv);
  TableReporter reporter(results);
  benchmark::RunSpecifiedBenchmarks(&reporter);
  gImage.reset();
  benchmark::Shutdown();
  return 0;
}

std::map<std::string, double> ReadResults(const std::string& path) {
  std::map<std::string, double> out;
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    size_t cut = line.rfind('|');
    if (cut != std::string::npos) out[line.substr(0, cut)] = std::stod(line.substr(cut + 1));
  }
  return out;
}

// Runs a program with these arguments (args[0] is its name) and waits for
// it; true when it exited with 0.  `quiet` drops its output; `usage`, when
// given, receives what it used.
bool RunProgram(const char* path, std::vector<std::string> args, bool quiet, struct rusage* usage) {
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::fflush(stdout);
  pid_t pid = fork();
  if (pid == 0) {
    if (quiet && std::freopen("/dev/null", "w", stdout) == nullptr) _exit(127);
    execv(path, argv.data());
    _exit(127);
  }
  int status = 0;
  struct rusage ignored {};
  return pid > 0 && wait4(pid, &status, 0, usage ? usage : &ignored) == pid && WIFEXITED(status) &&
         WEXITSTATUS(status) == 0;
}

// Runs this program again with one fast-float setting; false when it failed.
bool RunChild(const char* self, const std::string& mode, const std::string& results,
              const std::vector<std::string>& passThrough) {
  std::vector<std::string> args = {self, "--fast-float=" + mode, "--results=" + results};
  args.insert(args.end(), passThrough.begin(), passThrough.end());
  return RunProgram("/proc/self/exe", args, false, nullptr);
}

std::string RowKey(const std::string& format, int size, const char* variant, int threads) {
  return format + "|" + std::to_string(size) + "|" + variant + "|" + std::to_string(threads);
}

// The goals, checked on the images of 1024 x 1024 and more.
void Summarise(const std::map<std::string, double>& off, const std::map<std::string, double>& on) {
  std::printf("\n==== fast-float: MP/s without and with it, single thread\n");
  std::printf("%-8s %-10s %-30s %9s %9s %8s\n", "format", "image", "member or call", "off", "on", "on/off");
  for (const Format& f : kFormats)
    for (int size : SizesOf(f))
      for (const char* v : {kDirect, kPluginPacked}) {
        std::string key = RowKey(f.name, size, v, 1);
        if (!off.count(key) || !on.count(key)) continue;
        char image[32];
        std::snprintf(image, sizeof image, "%dx%d", size, size);
        std::printf("%-8s %-10s %-30s %9.1f %9.1f %8.2f\n", f.name, image, v, off.at(key), on.at(key),
                    on.at(key) / off.at(key));
      }

  // A background run waits in 1 ms sleeps, so no MT call returns sooner
  // than about a millisecond: on small images that is the whole cost.
  std::printf("\n==== the wait of a background run, 64x64 images (fast-float off)\n");
  for (const Format& f : kFormats) {
    auto ms = [&](const char* v, int n) {
      auto it = off.find(RowKey(f.name, 64, v, n));
      return it == off.end() || it->second <= 0 ? 0.0 : 64.0 * 64.0 / (it->second * 1e6) * 1e3;
    };
    std::printf("%-8s direct %.3f ms; TransformMT 1 thread %.3f ms, %d threads %.3f ms\n", f.name, ms(kDirect, 1),
                ms(kPluginMT, 1), ThreadCounts().back(), ms(kPluginMT, ThreadCounts().back()));
  }

  std::printf("\n==== goals (images of 1024x1024 and more)\n");
  int missed = 0;
  auto check = [&](bool ok, const std::string& what) {
    if (!ok) {
      missed++;
      std::printf("MISSED  %s\n", what.c_str());
    }
  };
  for (const auto* results : {&off, &on}) {
    const char* mode = results == &off ? "fast-float off" : "fast-float on";
    if (results == &on && !(on.count("#plugin-fast-float") && on.at("#plugin-fast-float") > 0)) {
      std::printf("(fast-float on: not compared, the plug-in's own lcms2 runs without it)\n");
      continue;
    }
    for (const Format& f : kFormats)
      for (int size : SizesOf(f)) {
        if (size < 1024) continue;
        auto get = [&](const char* v, int n) {
          auto it = results->find(RowKey(f.name, size, v, n));
          return it == results->end() ? 0.0 : it->second;
        };
        const double direct = get(kDirect, 1);
        if (direct <= 0) continue;
        char buf[256];
        for (const char* v : {kPluginRows, kPluginPacked, kPluginPtr}) {
          std::snprintf(buf, sizeof buf, "%s %s %d: %s at %.3f of direct (goal 0.98)", mode, f.name, size, v,
                        get(v, 1) / direct);
          check(get(v, 1) >= 0.98 * direct, buf);
        }
        for (int n : ThreadCounts()) {
          const double mt = get(kPluginMT, n), split = get(kSplit, n), thr = get(kThreaded, n);
          std::snprintf(buf, sizeof buf, "%s %s %d, %d threads: TransformMT at %.3f of the std::thread split (goal 0.95)",
                        mode, f.name, size, n, mt / split);
          check(mt >= 0.95 * split, buf);
          std::snprintf(buf, sizeof buf, "%s %s %d, %d threads: TransformMT at %.3f of lcms2's threaded plug-in (goal > 1)",
                        mode, f.name, size, n, mt / thr);
          check(mt > thr, buf);
        }
      }
  }
  for (const char* name : {"RGB_8", "RGBA_8"})
    for (int size : kSizes) {
      if (size < 1024) continue;
      std::string key = RowKey(name, size, kDirect, 1);
      if (!off.count(key) || !on.count(key)) continue;
      char buf[200];
      std::snprintf(buf, sizeof buf, "%s %d: fast-float speeds lcms2 up %.2f times (goal 2)", name, size,
                    on.at(key) / off.at(key));
      check(on.at(key) >= 2 * off.at(key), buf);
    }
  std::printf(missed ? "%d goals missed\n" : "every goal met\n", missed);
}

// ---------------------------------------------------------------- memory

// Runs the command-line host with these arguments, its output dropped; its
// peak resident set in bytes, or -1 when it failed.  (Linux carries the
// peak of the forking process over into the child, so this process keeps
// no image of its own.)
int64_t PeakOfTool(const std::vector<std::string>& toolArgs) {
  std::vector<std::string> args = {ZVK_TOOL_PATH};
  args.insert(args.end(), toolArgs.begin(), toolArgs.end());
  struct rusage usage {};
  if (!RunProgram(ZVK_TOOL_PATH, args, true, &usage)) return -1;
  return static_cast<int64_t>(usage.ru_maxrss) * 1024;  // KiB on Linux
}

// An image of noise with some transparency, so that the alpha plane is
// part of the conversion too.  Written by a child process, see PeakOfTool.
bool WriteNoisePng(const std::string& path, int size) {
  std::fflush(stdout);
  pid_t pid = fork();
  if (pid != 0) {
    int status = 0;
    return pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
  }
  gdImagePtr im = gdImageCreateTrueColor(size, size);
  if (im == nullptr) _exit(1);
  gdImageAlphaBlending(im, 0);
  gdImageSaveAlpha(im, 1);
  uint32_t seed = 1;
  for (int y = 0; y < size; y++)
    for (int x = 0; x < size; x++) {
      seed = seed * 1664525u + 1013904223u;
      im->tpixels[y][x] = static_cast<int>((seed >> 8) & 0xFFFFFF) | ((x + y) % 7 == 0 ? 0x20 << 24 : 0);
    }
  FILE* f = std::fopen(path.c_str(), "wb");
  if (f != nullptr) gdImagePngEx(im, f, 1);
  _exit(f != nullptr && std::fclose(f) == 0 ? 0 : 1);
}

int MeasureConversionMemory() {
  const int size = 4096;
  char dir[] = "/tmp/zvkbench-memory-XXXXXX";
  if (mkdtemp(dir) == nullptr) Die("cannot make a folder for the memory run");
  const std::string in = std::string(dir) + "/in.png", out = std::string(dir) + "/out.png";
  const std::string monitor = std::string(ZVK_LCMS_SRC) + "/testbed/ibm-t61.icc";
  const double mib = 1024.0 * 1024.0, image = 4.0 * size * size;
  std::printf("\n==== memory: zvkhost convert of a %dx%d image with alpha, sRGB to a monitor profile\n", size, size);
  bool ok = WriteNoisePng(in, size);
  const int64_t loaded = ok ? PeakOfTool({"inspect"}) : -1;
  const int64_t peak = loaded >= 0 ? PeakOfTool({"convert", in, out, "--to", monitor, "--threads", "4"}) : -1;
  unlink(in.c_str());
  unlink(out.c_str());
  rmdir(dir);
  if (peak < 0) {
    std::printf("the conversion did not run\n");
    return 1;
  }
  const double copies = (peak - loaded) / image;
  std::printf("image itself (RGBA, 8 bits a sample)  %8.1f MiB\n", image / mib);
  std::printf("zvkhost with the plug-in loaded       %8.1f MiB peak resident\n", loaded / mib);
  std::printf("zvkhost convert                       %8.1f MiB peak resident, %.1f MiB above the loaded plug-in\n",
              peak / mib, (peak - loaded) / mib);
  std::printf("%s  %.2f image-sized copies at the peak (goal: at most 3)\n", copies <= 3.0 ? "met   " : "MISSED",
              copies);
  return copies <= 3.0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && std::string(argv[1]) == "--memory") return MeasureConversionMemory();
  std::string mode, results;
  std::vector<std::string> passThrough;
  std::vector<char*> rest = {argv[0]};
  for (int i = 1; i < argc; i++) {
    std::string a = argv[i];
    if (a.rfind("--fast-float=", 0) == 0) {
      mode = a.substr(13);
    } else if (a.rfind("--results=", 0) == 0) {
      results = a.substr(10);
    } else {
      passThrough.push_back(a);
      rest.push_back(argv[i]);
    }
  }
  if (!mode.empty()) {
    gFastFloat = mode == "on";
    int n = static_cast<int>(rest.size());
    rest.push_back(nullptr);
    return RunOne(n, rest.data(), results);
  }

  char offPath[] = "/tmp/zvkbench-off-XXXXXX", onPath[] = "/tmp/zvkbench-on-XXXXXX";
  int a = mkstemp(offPath), b = mkstemp(onPath);
  if (a < 0 || b < 0) Die("cannot make result files");
  close(a);
  close(b);
  std::printf("==== fast-float off\n");
  bool ok = RunChild(argv[0], "off", offPath, passThrough);
  std::printf("\n==== fast-float on\n");
  ok = RunChild(argv[0], "on", onPath, passThrough) && ok;
  if (ok) Summarise(ReadResults(offPath), ReadResults(onPath));
  unlink(offPath);
  unlink(onPath);
  ok = MeasureConversionMemory() == 0 && ok;
  return ok ? 0 : 1;
}
