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
// The rows of one image run together, their repetitions (5 to 25, by the
// time of a call) interleaved at random, and each row counts by the median
// of all its calls: a neighbour's burst of work then slows the rows compared
// with each other alike instead of one of them, and a few slowed calls do
// not move the median.  The rows of a goal that misses run again, with
// twice the repetitions, before the miss is reported.
//
// Registering fast-float cannot be undone, so without arguments the bench
// runs itself twice, with fast-float off and on (on: lcms2's plug-in in the
// bench's lcms2 and the plug-in's EnableFastFloatExtensions), and then
// compares the two.  Last comes the memory a conversion by the command-line
// host takes: the peak resident set of `zvkhost convert` on a 4096 x 4096
// image, next to the image's own size.
//   zvkbench                       both processes, the goals, the memory
//   zvkbench --fast-float=off|on   one process (benchmark flags pass through;
//                                  --benchmark_filter=REGEX picks rows by name,
//                                  --sets=FILE runs the sets of rows a file
//                                  lists, each on its own, --rerun doubles the
//                                  repetitions)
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
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <regex>
#include <set>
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
    {"RGB_8", TYPE_RGB_8, 3, false},      {"RGBA_8", TYPE_RGBA_8, 4, false}, {"RGB_16", TYPE_RGB_16, 6, false},
    {"RGB_FLT", TYPE_RGB_FLT, 12, false}, {"CMYK_8", TYPE_CMYK_8, 4, true},
};
const int kSizes[] = {64, 1024, 4096};
// The formats fast-float does not speed up (16-bit, CMYK) or that are slow
// without it (float: 3.5 s for one 4096 x 4096 image) stop at 2048 x 2048,
// which keeps both processes, five repetitions each, to a few minutes; the
// fast-float images go up to 4096 x 4096.
int LargestSize(const Format& f) { return f.type == TYPE_RGB_8 || f.type == TYPE_RGBA_8 ? 4096 : 2048; }
std::vector<int> SizesOf(const Format& f) {
  std::vector<int> sizes;
  for (int s : kSizes) sizes.push_back(std::min(s, LargestSize(f)));
  return sizes;
}

bool gFastFloat = false;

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
  double directSeconds = 0;  // one direct call over the whole image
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
      return Checked(host.New("LCMS2BitmapZVK", {th::Int(width), th::Int(height), th::Int(cs), th::Int(rb), block}),
                     "bitmap");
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
    // first writes to a new block; the time it takes sets the repetitions.
    const auto start = std::chrono::steady_clock::now();
    cmsDoTransform(direct, in, out, width * height);
    directSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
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

// A row's name, which is also its key in the results: format|size|call|threads.
std::string RowKey(const std::string& format, int size, const char* variant, int threads) {
  return format + "|" + std::to_string(size) + "|" + variant + "|" + std::to_string(threads);
}

// The time of every call, by row name.  A row counts by the median of its
// calls over all its repetitions: a call slowed by a neighbour then moves
// the median by one place at most, where it would move the average of its
// whole repetition.
std::map<std::string, std::vector<double>> gSeconds;

void Run(benchmark::State& state, const Format& f, int size, const char* variant, int threads) {
  Image& im = ImageFor(f, size);
  th::Host& host = th::Host::Get();
  const uint32_t pixels = im.width * im.height;
  const uint32_t rb = im.rowBytes, plane = rb * im.height;
  uint8_t* in = im.in;
  uint8_t* out = im.out;
  std::vector<double>& seconds = gSeconds[RowKey(f.name, size, variant, threads)];
  auto measure = [&](auto&& call) {
    for (auto _ : state) {
      const auto start = std::chrono::steady_clock::now();
      call();
      seconds.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
  };
  if (variant == kDirect) {
    measure([&] { cmsDoTransform(im.direct, in, out, pixels); });
  } else if (variant == kPluginRows) {
    measure([&] { host.Call(im.transform, kBitmap2, {im.inRows, im.outRows}); });
  } else if (variant == kPluginPacked) {
    measure([&] { host.Call(im.transform, kBitmap2, {im.inPacked, im.outPacked}); });
  } else if (variant == kPluginPtr) {
    measure([&] { host.Call(im.transform, kPtr, {th::Ptr(in), th::Ptr(out), th::Int(pixels)}); });
  } else if (variant == kPluginMT) {
    measure([&] { host.Call(im.transform, kBitmap2MT, {im.inRows, im.outRows, th::Int(threads)}); });
  } else if (variant == kSplit) {
    // The split the plug-in makes: equal parts, the last takes the rest.
    const uint32_t per = im.height / threads;
    std::vector<std::thread> workers(threads);
    measure([&] {
      for (int i = 0; i < threads; i++) {
        const uint32_t first = i * per, lines = i == threads - 1 ? im.height - first : per;
        workers[i] = std::thread([&, first, lines] {
          cmsDoTransformLineStride(im.direct, in + size_t(first) * rb, out + size_t(first) * rb, im.width, lines, rb,
                                   rb, plane, plane);
        });
      }
      for (std::thread& w : workers) w.join();
    });
  } else if (variant == kThreaded) {
    cmsHTRANSFORM t = im.Threaded(threads);
    measure([&] { cmsDoTransformLineStride(t, in, out, im.width, im.height, rb, rb, plane, plane); });
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * pixels);
}

// ---------------------------------------------------------------- the rows

// The calls measured on every image, in the order of the table.
struct Variant {
  const char* name;
  int threads;
};
std::vector<int> ThreadCounts() {
  std::vector<int> counts = {1, 2, 4, 8};
  int cores = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
  if (std::find(counts.begin(), counts.end(), cores) == counts.end()) counts.push_back(cores);
  return counts;
}
std::vector<Variant> Variants() {
  std::vector<Variant> v = {{kDirect, 1}, {kPluginRows, 1}, {kPluginPacked, 1}, {kPluginPtr, 1}};
  for (int n : ThreadCounts())
    for (const char* name : {kPluginMT, kSplit, kThreaded}) v.push_back({name, n});
  return v;
}
// The plug-in's own single-thread members.
const char* const kMembers[] = {kPluginRows, kPluginPacked, kPluginPtr};

// Which rows a process runs: those matching --benchmark_filter (a regular
// expression searched in the row's name), and of those, when `only` is not
// empty, just the rows it lists; and how often.
struct Selection {
  std::unique_ptr<std::regex> filter;
  std::set<std::string> only;
  int repetitions = 0;  // --benchmark_repetitions; 0: by the time of a call
  bool rerun = false;   // --rerun: the rows of goals that missed
  bool Takes(const std::string& name) const {
    return (!filter || std::regex_search(name, *filter)) && (only.empty() || only.count(name));
  }
};

// ---------------------------------------------------------------- the table

// The value at fraction q (0 to 1) of these values in order.
double Quantile(std::vector<double> v, double q) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  const double at = q * double(v.size() - 1);
  const size_t below = static_cast<size_t>(at);
  const double rest = at - double(below);
  return below + 1 < v.size() ? v[below] * (1 - rest) + v[below + 1] * rest : v[below];
}

std::vector<std::string> SplitKey(const std::string& name) {
  std::vector<std::string> parts;
  std::stringstream ss(name);
  std::string part;
  while (std::getline(ss, part, '|')) parts.push_back(part);
  parts.resize(4);
  return parts;
}

// Medians in megapixels per second, by row name.
std::map<std::string, double> Medians() {
  std::map<std::string, double> out;
  for (const auto& [name, seconds] : gSeconds) {
    const double s = Quantile(seconds, 0.5), n = std::atof(SplitKey(name)[1].c_str());
    if (s > 0) out[name] = n * n / s / 1e6;
  }
  return out;
}

// The table, rows in the order given: the median call, and how far apart
// the middle half of the calls lies (interquartile range over the median).
void PrintTable(const std::vector<std::string>& order) {
  const std::map<std::string, double> mpps = Medians();
  std::printf("%-8s %-10s %-30s %3s %10s %9s %6s %6s %9s %9s\n", "format", "image", "member or call", "thr", "ms/call",
              "MP/s", "calls", "iqr", "/direct", "/split");
  std::string lastImage;
  for (const std::string& name : order) {
    auto it = gSeconds.find(name);
    if (it == gSeconds.end() || !mpps.count(name)) continue;
    const std::vector<std::string> p = SplitKey(name);
    const std::string image = p[0] + "|" + p[1];
    if (image != lastImage && !lastImage.empty()) std::printf("\n");
    lastImage = image;
    const double median = Quantile(it->second, 0.5);
    const double iqr = Quantile(it->second, 0.75) - Quantile(it->second, 0.25);
    auto ratio = [&](const char* variant, const std::string& threads) {
      auto other = mpps.find(image + "|" + variant + "|" + threads);
      char buf[16] = "";
      if (other != mpps.end()) std::snprintf(buf, sizeof buf, "%.3f", mpps.at(name) / other->second);
      return std::string(buf);
    };
    const bool threaded = p[2] == kPluginMT || p[2] == kThreaded;
    char size[32];
    std::snprintf(size, sizeof size, "%sx%s", p[1].c_str(), p[1].c_str());
    std::printf("%-8s %-10s %-30s %3s %10.3f %9.1f %6zu %5.1f%% %9s %9s\n", p[0].c_str(), size, p[2].c_str(),
                p[3].c_str(), median * 1e3, mpps.at(name), it->second.size(), iqr / median * 100,
                ratio(kDirect, "1").c_str(), threaded ? ratio(kSplit, p[3]).c_str() : "");
  }
  std::fflush(stdout);
}

// Says what the process measures, once, and a dot for every row done.
class ProgressReporter : public benchmark::BenchmarkReporter {
 public:
  bool ReportContext(const Context& context) override {
    if (!contextShown_)
      std::printf("%d cores; fast-float %s; %s\n", context.cpu_info.num_cpus,
                  gFastFloat ? "on in the bench's lcms2 and in the plug-in's" : "off",
                  "repetitions interleaved at random; the median of all calls");
    contextShown_ = true;
    std::fflush(stdout);
    return true;
  }
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs)
      if (run.run_type != Run::RT_Aggregate) std::fprintf(stderr, ".");
  }

 private:
  bool contextShown_ = false;
};

// How many repetitions a row runs: `forced` when the command line gives
// --benchmark_repetitions, else by the time of one call over the image,
// from 5 for calls of 50 ms and more to 25 for calls of 10 ms and less, so
// that each row takes about a quarter of a second or five calls.  A row
// of short calls is then cut into many short slots of time (a repetition
// lasts 5 ms or one call), spread over the whole run of its image, so that
// a neighbour's burst of work falls on the rows alike.  Twice as many for
// a re-run.
int Repetitions(double callSeconds, int forced, bool rerun) {
  const int n = forced > 0 ? forced : std::clamp(static_cast<int>(0.25 / std::max(callSeconds, 1e-3)), 5, 25);
  return rerun ? 2 * n : n;
}

// Registers the selected rows of one image; how many there are.  The image
// is made first, to time a call.
int RegisterImage(const Format& f, int size, const Selection& selection, std::vector<std::string>* order) {
  std::vector<Variant> rows;
  for (const Variant& v : Variants())
    if (selection.Takes(RowKey(f.name, size, v.name, v.threads))) rows.push_back(v);
  if (rows.empty()) return 0;
  const int repetitions = Repetitions(ImageFor(f, size).directSeconds, selection.repetitions, selection.rerun);
  for (const Variant& v : rows) {
    const std::string name = RowKey(f.name, size, v.name, v.threads);
    const char* variant = v.name;
    const int threads = v.threads;
    benchmark::RegisterBenchmark(
        name.c_str(), [&f, size, variant, threads](benchmark::State& s) { Run(s, f, size, variant, threads); })
        ->UseRealTime()
        ->MinTime(0.005)
        ->Repetitions(repetitions);
    order->push_back(name);
  }
  return static_cast<int>(rows.size());
}

// Fast-float goes into the bench's lcms2 directly, and into the plug-in's
// own copy through its module function, as Xojo code switches it on.
void SwitchFastFloat() {
  cmsPlugin(cmsFastFloatExtensions());
  th::Value r = th::Host::Get().CallModule("EnableFastFloatExtensions");
  if (r.failed() || r.raised()) Die("EnableFastFloatExtensions failed: " + r.error());
}

std::vector<std::string> SplitTabs(const std::string& line) {
  std::vector<std::string> fields;
  std::stringstream ss(line);
  for (std::string field; std::getline(ss, field, '\t');) fields.push_back(field);
  return fields;
}

// The sets of rows to re-run, one a line, their names apart by tabs.
std::vector<std::vector<std::string>> ReadSets(const std::string& path) {
  std::vector<std::vector<std::string>> sets;
  std::ifstream in(path);
  for (std::string line; std::getline(in, line);)
    if (!line.empty()) sets.push_back(SplitTabs(line));
  return sets;
}

// Runs each set of rows (a goal's two rows, or one) on its own, its rows
// interleaved with each other only, and writes a line for it: the names,
// then the medians in MP/s, all apart by tabs.
void RunSets(const std::vector<std::vector<std::string>>& sets, const Selection& selection, std::ostream& out,
             benchmark::BenchmarkReporter* reporter) {
  for (const Format& f : kFormats)
    for (int size : SizesOf(f)) {
      const std::string image = std::string(f.name) + "|" + std::to_string(size) + "|";
      for (const std::vector<std::string>& set : sets) {
        if (set.empty() || set[0].rfind(image, 0) != 0) continue;
        Selection one;
        one.only.insert(set.begin(), set.end());
        one.repetitions = selection.repetitions;
        one.rerun = selection.rerun;
        benchmark::ClearRegisteredBenchmarks();
        gSeconds.clear();
        std::vector<std::string> order;
        if (RegisterImage(f, size, one, &order) == 0) continue;
        benchmark::RunSpecifiedBenchmarks(reporter);
        const std::map<std::string, double> mpps = Medians();
        for (const std::string& row : set) out << row << '\t';
        for (const std::string& row : set) out << (mpps.count(row) ? mpps.at(row) : 0.0) << '\t';
        out << '\n';
      }
      gImage.reset();
    }
}

// One process, one fast-float setting.  Each image's rows run as one set
// whose repetitions Google Benchmark interleaves at random, so that the rows
// compared with each other share the machine's load alike; the image is then
// freed before the next one is made.
int RunOne(std::vector<char*> args, const Selection& selection, const std::string& results,
           const std::string& setsFile) {
  th::Host& host = th::Host::Get();
  std::string error;
  if (!host.LoadPlugin(ZVK_PLUGIN_PATH, &error)) Die("cannot load the plug-in: " + error);
  if (gFastFloat) SwitchFastFloat();
  int argc = static_cast<int>(args.size());
  args.push_back(nullptr);
  benchmark::Initialize(&argc, args.data());
  ProgressReporter reporter;
  if (!setsFile.empty()) {
    std::ofstream out(results);
    RunSets(ReadSets(setsFile), selection, out, &reporter);
    std::fprintf(stderr, "\n");
    benchmark::Shutdown();
    return 0;
  }
  std::vector<std::string> order;
  for (const Format& f : kFormats)
    for (int size : SizesOf(f)) {
      benchmark::ClearRegisteredBenchmarks();
      if (RegisterImage(f, size, selection, &order) == 0) continue;
      benchmark::RunSpecifiedBenchmarks(&reporter);
      gImage.reset();
    }
  std::fprintf(stderr, "\n");
  PrintTable(order);
  if (!results.empty()) {
    std::ofstream out(results);
    for (const auto& [name, mpps] : Medians()) out << name << '|' << mpps << '\n';
  }
  benchmark::Shutdown();
  return 0;
}

using Results = std::map<std::string, double>;  // MP/s by row name

Results ReadResults(const std::string& path) {
  Results out;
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

// A file of this process's own, removed when it goes out of scope.
struct TempFile {
  std::string path;
  explicit TempFile(const char* stem) {
    std::string pattern = std::string("/tmp/zvkbench-") + stem + "-XXXXXX";
    int fd = mkstemp(pattern.data());
    if (fd < 0) Die("cannot make a temporary file");
    close(fd);
    path = pattern;
  }
  ~TempFile() { unlink(path.c_str()); }
};

// Runs this program again with one fast-float setting and hands the file
// of what it measured to `read`; false when it failed.
bool RunChild(bool on, const std::vector<std::string>& extra, const std::vector<std::string>& passThrough,
              const std::function<void(const std::string&)>& read) {
  TempFile file(on ? "on" : "off");
  std::vector<std::string> args = {"zvkbench", std::string("--fast-float=") + (on ? "on" : "off"),
                                   "--results=" + file.path};
  args.insert(args.end(), extra.begin(), extra.end());
  args.insert(args.end(), passThrough.begin(), passThrough.end());
  if (!RunProgram("/proc/self/exe", args, false, nullptr)) return false;
  read(file.path);
  return true;
}

// ---------------------------------------------------------------- the goals

// One goal: the row `a` measures at least `factor` times the row `b` (more
// than that when `strict`), each row from the process with fast-float off or
// on.  Rows of one process were interleaved with each other.
struct Goal {
  std::string what;  // "RGB_8 4096: Transform(Ptr, Ptr, Size)"
  std::string unit;  // what the ratio is of: " of direct"
  bool aOn;
  std::string a;
  bool bOn;
  std::string b;
  double factor;
  bool strict;
  bool fastFloat;  // one of the fast-float goals, always listed
};

bool Met(const Goal& g, double ratio) { return g.strict ? ratio > g.factor : ratio >= g.factor; }

struct Measured {
  Results off, on;
  const Results& Of(bool on_) const { return on_ ? on : off; }
  bool Has(const Goal& g) const { return Of(g.aOn).count(g.a) && Of(g.bOn).count(g.b); }
  double Ratio(const Goal& g) const { return Of(g.aOn).at(g.a) / Of(g.bOn).at(g.b); }
};

std::string Text(const Goal& g, double ratio) {
  char buf[256];
  std::snprintf(buf, sizeof buf, "%s: %.3f%s (goal %s%g)", g.what.c_str(), ratio, g.unit.c_str(), g.strict ? "> " : "",
                g.factor);
  return buf;
}

bool IsFastFloatImage(const Format& f, int size) {
  return (f.type == TYPE_RGB_8 || f.type == TYPE_RGBA_8) && (size == 1024 || size == 4096);
}

std::vector<Goal> Goals() {
  std::vector<Goal> goals;
  auto image = [](const Format& f, int size, bool on) {
    return std::string(on ? "fast-float on " : "fast-float off ") + f.name + " " + std::to_string(size);
  };
  // Fast-float: lcms2 and every member of the plug-in at least twice as
  // fast with it as without it, and the members within 2% of lcms2 with
  // fast-float called directly.
  for (const Format& f : kFormats)
    for (int size : SizesOf(f)) {
      if (!IsFastFloatImage(f, size)) continue;
      const std::string direct = RowKey(f.name, size, kDirect, 1);
      const std::string name = std::string(f.name) + " " + std::to_string(size);
      goals.push_back(
          {name + ": " + kDirect, " times as fast as without fast-float", true, direct, false, direct, 2, false, true});
      for (const char* m : kMembers) {
        const std::string row = RowKey(f.name, size, m, 1);
        goals.push_back(
            {name + ": " + m, " times as fast as without fast-float", true, row, false, row, 2, false, true});
        goals.push_back(
            {name + ": " + m, " of lcms2 with fast-float called directly", true, row, true, direct, 0.98, false, true});
      }
    }
  // The members against lcms2 called directly, and the threaded member
  // against the same split done by hand and against lcms2's threaded
  // plug-in, on the images of 1024 x 1024 and more.
  for (bool on : {false, true})
    for (const Format& f : kFormats)
      for (int size : SizesOf(f)) {
        if (size < 1024) continue;
        const std::string direct = RowKey(f.name, size, kDirect, 1);
        if (!(on && IsFastFloatImage(f, size)))
          for (const char* m : kMembers)
            goals.push_back({image(f, size, on) + ": " + m, " of direct", on, RowKey(f.name, size, m, 1), on, direct,
                             0.98, false, false});
        for (int n : ThreadCounts()) {
          const std::string mt = RowKey(f.name, size, kPluginMT, n);
          const std::string what = image(f, size, on) + ", " + std::to_string(n) + " threads: TransformMT";
          goals.push_back(
              {what, " of the std::thread split", on, mt, on, RowKey(f.name, size, kSplit, n), 0.95, false, false});
          goals.push_back(
              {what, " of lcms2's threaded plug-in", on, mt, on, RowKey(f.name, size, kThreaded, n), 1, true, false});
        }
      }
  return goals;
}

void PrintFastFloat(const Measured& m) {
  std::printf(
      "\n==== fast-float: the plug-in with EnableFastFloatExtensions against lcms2 with the fast-float\n"
      "     plug-in called directly, single thread (MP/s, medians)\n");
  std::printf("%-8s %-10s %-30s %9s %9s %8s %11s\n", "format", "image", "member or call", "off", "on", "on/off",
              "on/direct");
  for (const Format& f : kFormats)
    for (int size : SizesOf(f)) {
      if (size < 1024) continue;
      const std::string direct = RowKey(f.name, size, kDirect, 1);
      // On the fast-float images every member, elsewhere the packed one.
      std::vector<const char*> calls = {kDirect};
      if (IsFastFloatImage(f, size))
        calls.insert(calls.end(), std::begin(kMembers), std::end(kMembers));
      else
        calls.push_back(kPluginPacked);
      for (const char* v : calls) {
        const std::string key = RowKey(f.name, size, v, 1);
        if (!m.off.count(key) || !m.on.count(key) || !m.on.count(direct)) continue;
        char image[32];
        std::snprintf(image, sizeof image, "%dx%d", size, size);
        std::printf("%-8s %-10s %-30s %9.1f %9.1f %8.2f %11.3f\n", f.name, image, v, m.off.at(key), m.on.at(key),
                    m.on.at(key) / m.off.at(key), m.on.at(key) / m.on.at(direct));
      }
    }
}

// A background run waits in 1 ms sleeps, so no MT call returns sooner
// than about a millisecond: on small images that is the whole cost.
void PrintWait(const Measured& m) {
  std::printf("\n==== the wait of a background run, 64x64 images (fast-float off)\n");
  for (const Format& f : kFormats) {
    auto ms = [&](const char* v, int n) {
      auto it = m.off.find(RowKey(f.name, 64, v, n));
      return it == m.off.end() || it->second <= 0 ? 0.0 : 64.0 * 64.0 / (it->second * 1e6) * 1e3;
    };
    std::printf("%-8s direct %.3f ms; TransformMT 1 thread %.3f ms, %d threads %.3f ms\n", f.name, ms(kDirect, 1),
                ms(kPluginMT, 1), ThreadCounts().back(), ms(kPluginMT, ThreadCounts().back()));
  }
}

// Checks every goal.  A goal that misses runs once more: its two rows on
// their own, interleaved with each other only and with twice the
// repetitions (the two rows of a goal between the processes, fast-float
// off against on, each in its process), and only a goal that misses again
// is reported as missed.  False when a process failed.
bool CheckGoals(const Measured& m, const std::vector<std::string>& passThrough) {
  std::vector<Goal> goals;
  for (const Goal& g : Goals())
    if (m.Has(g)) goals.push_back(g);
  std::map<size_t, double> first, again;       // the ratios of the goals that missed
  std::set<std::vector<std::string>> sets[2];  // what runs again, by fast-float setting
  for (size_t i = 0; i < goals.size(); i++) {
    const Goal& g = goals[i];
    if (Met(g, m.Ratio(g))) continue;
    first[i] = m.Ratio(g);
    if (g.aOn == g.bOn) {
      sets[g.aOn].insert({g.a, g.b});
    } else {
      sets[g.aOn].insert({g.a});
      sets[g.bOn].insert({g.b});
    }
  }
  // MP/s of each set's rows, by fast-float setting and set.
  std::map<std::vector<std::string>, std::vector<double>> rerun[2];
  bool ok = true;
  for (bool on : {false, true}) {
    if (sets[on].empty()) continue;
    std::printf("\n==== fast-float %s: %zu set%s of rows of the goals that missed, once more\n", on ? "on" : "off",
                sets[on].size(), sets[on].size() == 1 ? "" : "s");
    TempFile list("sets");
    {
      std::ofstream out(list.path);
      for (const std::vector<std::string>& set : sets[on]) {
        for (size_t k = 0; k < set.size(); k++) out << (k ? "\t" : "") << set[k];
        out << '\n';
      }
    }
    ok = RunChild(on, {"--sets=" + list.path, "--rerun"}, passThrough,
                  [&](const std::string& path) {
                    std::ifstream in(path);
                    for (std::string line; std::getline(in, line);) {
                      const std::vector<std::string> fields = SplitTabs(line);
                      const size_t n = fields.size() / 2;
                      std::vector<double> mpps;
                      for (size_t k = n; k < 2 * n; k++) mpps.push_back(std::atof(fields[k].c_str()));
                      rerun[on][std::vector<std::string>(fields.begin(), fields.begin() + n)] = mpps;
                    }
                  }) &&
         ok;
  }
  for (const auto& [i, ratio] : first) {
    const Goal& g = goals[i];
    if (g.aOn == g.bOn) {
      auto it = rerun[g.aOn].find({g.a, g.b});
      if (it != rerun[g.aOn].end() && it->second[1] > 0) again[i] = it->second[0] / it->second[1];
    } else {
      auto a = rerun[g.aOn].find({g.a}), b = rerun[g.bOn].find({g.b});
      if (a != rerun[g.aOn].end() && b != rerun[g.bOn].end() && b->second[0] > 0)
        again[i] = a->second[0] / b->second[0];
    }
  }

  // A goal met on the first run is listed with that run's ratio.
  int missed = 0, fastFloat = 0;
  auto line = [&](size_t i) {
    const Goal& g = goals[i];
    const bool rerunHere = first.count(i) > 0;
    const double ratio = !rerunHere ? m.Ratio(g) : again.count(i) ? again.at(i) : first.at(i);
    const bool met = Met(g, ratio);
    missed += !met;
    std::string text = (met ? "met     " : "MISSED  ") + Text(g, ratio);
    if (rerunHere) {
      char buf[64];
      std::snprintf(buf, sizeof buf, "; %.3f before the re-run", first.at(i));
      text += buf;
    }
    return std::make_pair(met, text);
  };
  std::printf("\n==== fast-float goals (RGB_8 and RGBA_8, 1024x1024 and 4096x4096)\n");
  for (size_t i = 0; i < goals.size(); i++)
    if (goals[i].fastFloat) {
      fastFloat++;
      std::printf("%s\n", line(i).second.c_str());
    }
  std::printf("\n==== other goals (images of 1024x1024 and more): those missed\n");
  for (size_t i = 0; i < goals.size(); i++)
    if (!goals[i].fastFloat && first.count(i)) {
      const auto [met, text] = line(i);
      if (!met) std::printf("%s\n", text.c_str());
    }
  std::printf("%zu goals (%d of fast-float); %zu missed on the first run, %zu of them met when re-run; ", goals.size(),
              fastFloat, first.size(), first.size() - missed);
  std::printf(missed ? "%d goals missed\n" : "every goal met\n", missed);
  return ok;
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
  std::string mode, results, sets, filter;
  int repetitions = 0;
  bool rerun = false;
  std::vector<std::string> passThrough;
  // Random interleaving for every process, unless the command line says
  // otherwise later.
  std::vector<char*> rest = {argv[0], const_cast<char*>("--benchmark_enable_random_interleaving=true")};
  for (int i = 1; i < argc; i++) {
    std::string a = argv[i];
    if (a.rfind("--fast-float=", 0) == 0) {
      mode = a.substr(13);
    } else if (a.rfind("--results=", 0) == 0) {
      results = a.substr(10);
    } else if (a.rfind("--sets=", 0) == 0) {
      sets = a.substr(7);
    } else if (a == "--rerun") {
      rerun = true;
    } else {
      if (a.rfind("--benchmark_filter=", 0) == 0)
        filter = a.substr(19);
      else
        rest.push_back(argv[i]);
      if (a.rfind("--benchmark_repetitions=", 0) == 0) repetitions = std::max(1, std::atoi(a.c_str() + 24));
      passThrough.push_back(a);
    }
  }
  if (!mode.empty()) {
    if (mode != "on" && mode != "off") Die("--fast-float takes on or off");
    gFastFloat = mode == "on";
    Selection selection;
    try {
      if (!filter.empty()) selection.filter = std::make_unique<std::regex>(filter);
    } catch (const std::regex_error&) {
      Die("bad --benchmark_filter " + filter);
    }
    selection.repetitions = repetitions;
    selection.rerun = rerun;
    return RunOne(rest, selection, results, sets);
  }

  Measured m;
  std::printf("==== fast-float off\n");
  bool ok = RunChild(false, {}, passThrough, [&](const std::string& path) { m.off = ReadResults(path); });
  std::printf("\n==== fast-float on\n");
  ok = RunChild(true, {}, passThrough, [&](const std::string& path) { m.on = ReadResults(path); }) && ok;
  if (ok) {
    PrintFastFloat(m);
    PrintWait(m);
    ok = CheckGoals(m, passThrough);
  }
  ok = MeasureConversionMemory() == 0 && ok;
  return ok ? 0 : 1;
}
