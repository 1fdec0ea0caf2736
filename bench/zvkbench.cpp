// zvkbench: what the plug-in costs next to lcms2 called directly, and what
// its command-line host costs next to Pillow.
//
// Every goal compares two things measured pair by pair in this process.
// The rows that are compared with each other run as one set, in rounds:
// each round calls every row of the set once (a batch of calls of at least
// 2 ms for short ones), in a new random order, so that the two rows of a
// goal are measured moments apart under the same load.  A goal takes the
// ratio of its two rows in every round; it is met when the median of those
// ratios meets it, and "within noise" when it does not but the ratios of
// the rounds lie on both sides of it.  Each goal is printed with the
// lowest, the median and the highest of its ratios.
//
// Registering fast-float cannot be undone, but lcms2 picks a transform's
// kernels when it makes the transform: the plug-in's transforms without
// fast-float are made first, then EnableFastFloatExtensions is called and
// the others are made, so that both kinds run side by side.  The bench's
// own lcms2 keeps fast-float in a context of its own.
//
// In order: the command-line host against Pillow (both whole processes, on
// the same 4096 x 4096 photo-like PNG), the cost of loading the plug-in,
// then every image's rows: single-thread members through the test host's
// declaration dispatch and through their registered function pointer,
// lcms2 called directly, the threaded member against the same split done
// by hand and against lcms2's threaded plug-in, and memcpy of the same
// bytes on as many threads as the floor that memory bandwidth sets.  The
// last line counts the goals met, within noise and missed.
//   zvkbench [--only=REGEX]   only the parts whose names match ("convert",
//                             "load", or an image such as "RGB_8 4096")
#include <dlfcn.h>
#include <lcms2.h>
#include <lcms2_fast_float.h>
#include <lcms2_threaded.h>
#include <png.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <random>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "testhost.h"
#include "zvk_declarations.h"

namespace {

constexpr auto& kOpenMemory = decl::LCMS2ProfileZVK::OpenProfileFromMemory;
constexpr auto& kCreate = decl::LCMS2TransformZVK::CreateTransform;
constexpr auto& kBitmap2 = decl::LCMS2TransformZVK::Transform_Bitmaps;
constexpr auto& kPtr = decl::LCMS2TransformZVK::Transform_Ptr;
constexpr auto& kBitmap2MT = decl::LCMS2TransformZVK::TransformMT_Bitmaps;

// Row labels.
const char kDirect[] = "lcms2 cmsDoTransform";
const char kPluginRows[] = "Transform(bitmaps) RowBytes>0";
const char kPluginPacked[] = "Transform(bitmaps) RowBytes=0";
const char kPluginPtr[] = "Transform(Ptr, Ptr, Size)";
const char kPointerPtr[] = "Transform(Ptr, Ptr, Size) by pointer";
const char kPluginMT[] = "TransformMT(bitmaps, n)";
const char kPointerMT[] = "TransformMT(bitmaps, n) by pointer";
const char kSplit[] = "std::thread split";
const char kThreaded[] = "lcms2 threaded plug-in";
const char kMemcpy[] = "memcpy of the input";
// The plug-in's single-thread members, through the test host's dispatch.
const char* const kMembers[] = {kPluginRows, kPluginPacked, kPluginPtr};

using Clock = std::chrono::steady_clock;
double Since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

[[noreturn]] void Die(const std::string& what) {
  std::fprintf(stderr, "zvkbench: %s\n", what.c_str());
  std::exit(2);
}

std::unique_ptr<std::regex> gOnly;
bool Wanted(const std::string& part) { return !gOnly || std::regex_search(part, *gOnly); }

// ---------------------------------------------------------------- verdicts

double Quantile(std::vector<double> v, double q) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  const double at = q * double(v.size() - 1);
  const size_t below = static_cast<size_t>(at);
  const double rest = at - double(below);
  return below + 1 < v.size() ? v[below] * (1 - rest) + v[below + 1] * rest : v[below];
}

struct Spread {
  double min = 0, median = 0, max = 0;
};
Spread SpreadOf(const std::vector<double>& v) {
  Spread s;
  if (v.empty()) return s;
  s.min = *std::min_element(v.begin(), v.end());
  s.max = *std::max_element(v.begin(), v.end());
  s.median = Quantile(v, 0.5);
  return s;
}

enum class Verdict { Met, Noise, Missed };
int gCounts[3] = {0, 0, 0};
std::vector<std::string> gNotMet;  // for the summary at the end

// One goal: the ratios of its pairs against a bound (at least, or at most).
Verdict Judge(const std::string& what, const std::vector<double>& ratios, double bound, bool atMost, const char* unit) {
  const Spread s = SpreadOf(ratios);
  const bool met = !ratios.empty() && (atMost ? s.median <= bound : s.median >= bound);
  const bool straddles = !ratios.empty() && (atMost ? s.min <= bound : s.max >= bound);
  const Verdict v = met ? Verdict::Met : straddles ? Verdict::Noise : Verdict::Missed;
  gCounts[static_cast<int>(v)]++;
  char line[400];
  std::snprintf(line, sizeof line, "%-13s %s: %.3f%s [%.3f .. %.3f over %zu pairs] (goal %s %g)",
                v == Verdict::Met     ? "met"
                : v == Verdict::Noise ? "within noise"
                                      : "MISSED",
                what.c_str(), s.median, unit, s.min, s.max, ratios.size(), atMost ? "at most" : "at least", bound);
  std::printf("%s\n", line);
  if (v != Verdict::Met) gNotMet.push_back(line);
  return v;
}

// A goal with no spread: it holds or it does not.
void JudgeExact(const std::string& what, bool holds) {
  gCounts[holds ? 0 : 2]++;
  const std::string line = std::string(holds ? "met           " : "MISSED        ") + what;
  std::printf("%s\n", line.c_str());
  if (!holds) gNotMet.push_back(line);
}

// ---------------------------------------------------------------- processes

// Runs a program (args[0] is its name) with its output dropped and waits
// for it; its wall time and peak resident set, false when it failed.  The
// child is forked, not spawned: Linux counts a spawned child's peak from
// this process's own, a forked one's from what this process holds now.
bool RunProgram(const std::string& path, std::vector<std::string> args, double* seconds, int64_t* peakBytes,
                std::string* output = nullptr) {
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  int pipeFd[2] = {-1, -1};
  if (output != nullptr && pipe(pipeFd) != 0) return false;
  std::fflush(stdout);
  const Clock::time_point start = Clock::now();
  pid_t pid = fork();
  if (pid == 0) {
    if (output != nullptr) {
      dup2(pipeFd[1], 1);
      close(pipeFd[0]);
      close(pipeFd[1]);
    } else if (std::freopen("/dev/null", "w", stdout) == nullptr) {
      _exit(127);
    }
    execv(path.c_str(), argv.data());
    _exit(127);
  }
  if (output != nullptr) {
    close(pipeFd[1]);
    char buffer[4096];
    ssize_t n;
    while ((n = read(pipeFd[0], buffer, sizeof buffer)) > 0) output->append(buffer, static_cast<size_t>(n));
    close(pipeFd[0]);
  }
  int status = 0;
  struct rusage usage {};
  const bool ok = pid > 0 && wait4(pid, &status, 0, &usage) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
  if (seconds) *seconds = Since(start);
  if (peakBytes) *peakBytes = static_cast<int64_t>(usage.ru_maxrss) * 1024;  // KiB on Linux
  return ok;
}

// ---------------------------------------------------------------- PNG files

struct PngFile {
  png_structp png = nullptr;
  png_infop info = nullptr;
  FILE* file = nullptr;
  bool writing;
  explicit PngFile(bool w) : writing(w) {}
  ~PngFile() {
    if (writing)
      png_destroy_write_struct(&png, &info);
    else
      png_destroy_read_struct(&png, &info, nullptr);
    if (file) std::fclose(file);
  }
};

// A photo-like picture: smooth light over large shapes, texture at a few
// scales, and the grain of a sensor, each row computed as it is written.
uint32_t Hash(uint32_t x) {
  x ^= x >> 16;
  x *= 0x7feb352du;
  x ^= x >> 15;
  x *= 0x846ca68bu;
  return x ^ (x >> 16);
}
double ValueNoise(double x, double y, uint32_t seed) {
  const int xi = static_cast<int>(std::floor(x)), yi = static_cast<int>(std::floor(y));
  double fx = x - xi, fy = y - yi;
  auto at = [&](int a, int b) {
    return (Hash(static_cast<uint32_t>(a) * 73856093u ^ static_cast<uint32_t>(b) * 19349663u ^ seed) & 0xFFFF) /
           65535.0;
  };
  fx = fx * fx * (3 - 2 * fx);
  fy = fy * fy * (3 - 2 * fy);
  const double top = at(xi, yi) + (at(xi + 1, yi) - at(xi, yi)) * fx;
  const double bottom = at(xi, yi + 1) + (at(xi + 1, yi + 1) - at(xi, yi + 1)) * fx;
  return top + (bottom - top) * fy;
}

bool WritePhotoPng(const std::string& path, int n) {
  PngFile p(true);
  p.file = std::fopen(path.c_str(), "wb");
  p.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  if (!p.file || !p.png || !(p.info = png_create_info_struct(p.png))) return false;
  std::vector<uint8_t> row(static_cast<size_t>(n) * 3);
  if (setjmp(png_jmpbuf(p.png))) return false;
  png_init_io(p.png, p.file);
  png_set_compression_strategy(p.png, Z_RLE);
  png_set_filter(p.png, PNG_FILTER_TYPE_BASE, PNG_FILTER_SUB);
  png_set_IHDR(p.png, p.info, n, n, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_write_info(p.png, p.info);
  uint32_t seed = 1;
  for (int y = 0; y < n; y++) {
    for (int x = 0; x < n; x++) {
      const double u = x * 4096.0 / n, v = y * 4096.0 / n;
      const double t = ValueNoise(u / 512, v / 512, 1) * 0.6 + ValueNoise(u / 128, v / 128, 2) * 0.3 +
                       ValueNoise(u / 24, v / 24, 3) * 0.1;
      const double sky = v < 1800 ? 1.0 - v / 3000.0 : 0.0;
      double rgb[3] = {40 + 150 * t + 60 * sky, 50 + 91 * ValueNoise(u / 400 + 7, v / 400, 4) + 18 * t + 70 * sky,
                       30 + 100 * ValueNoise(u / 300, v / 300 + 3, 5) + 120 * sky};
      const double dx = u - 2600, dy = v - 2500;
      if (dx * dx + dy * dy < 700 * 700) rgb[0] = 200 - 60 * t, rgb[1] = 80 + 40 * t, rgb[2] = 60;
      for (int c = 0; c < 3; c++) {
        seed = seed * 1664525u + 1013904223u;
        const double grain = static_cast<double>((seed >> 24) & 7) - 3.5;
        row[static_cast<size_t>(x) * 3 + c] = static_cast<uint8_t>(std::clamp(rgb[c] + grain, 0.0, 255.0));
      }
    }
    png_write_row(p.png, row.data());
  }
  png_write_end(p.png, nullptr);
  return std::fclose(std::exchange(p.file, nullptr)) == 0;
}

// Whether two PNG files hold the same pixels, read row by row as 8-bit
// RGB(A); the message says where they differ.
bool SamePixels(const std::string& a, const std::string& b, std::string* why) {
  PngFile pa(false), pb(false);
  PngFile* files[2] = {&pa, &pb};
  const std::string* paths[2] = {&a, &b};
  std::vector<uint8_t> rows[2];
  png_uint_32 w[2], h[2];
  size_t bytes[2];
  for (int i = 0; i < 2; i++) {
    PngFile& p = *files[i];
    p.file = std::fopen(paths[i]->c_str(), "rb");
    p.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (!p.file || !p.png || !(p.info = png_create_info_struct(p.png))) {
      *why = "cannot read " + *paths[i];
      return false;
    }
    if (setjmp(png_jmpbuf(p.png))) {
      *why = "cannot read " + *paths[i];
      return false;
    }
    png_init_io(p.png, p.file);
    png_read_info(p.png, p.info);
    png_set_expand(p.png);
    png_set_strip_16(p.png);
    png_set_gray_to_rgb(p.png);
    png_read_update_info(p.png, p.info);
    w[i] = png_get_image_width(p.png, p.info);
    h[i] = png_get_image_height(p.png, p.info);
    bytes[i] = png_get_rowbytes(p.png, p.info);
    rows[i].resize(bytes[i]);
  }
  if (w[0] != w[1] || h[0] != h[1] || bytes[0] != bytes[1]) {
    *why = "the sizes or the channels differ";
    return false;
  }
  for (png_uint_32 y = 0; y < h[0]; y++) {
    for (int i = 0; i < 2; i++) {
      if (setjmp(png_jmpbuf(files[i]->png))) {
        *why = "cannot read " + *paths[i];
        return false;
      }
      png_read_row(files[i]->png, rows[i].data(), nullptr);
    }
    if (rows[0] != rows[1]) {
      *why = "row " + std::to_string(y) + " differs";
      return false;
    }
  }
  return true;
}

// ---------------------------------------------------------------- convert vs Pillow

const char kPython[] = "/usr/bin/python3";
const char kPillowScript[] =
    "import sys\n"
    "from PIL import Image, ImageCms\n"
    "src, dst, profile = sys.argv[1:4]\n"
    "im = Image.open(src)\n"
    "out = ImageCms.profileToProfile(im, ImageCms.createProfile('sRGB'), profile, renderingIntent=0,\n"
    "                                outputMode=im.mode)\n"
    "out.save(dst)\n";

int64_t FileSize(const std::string& path) {
  std::ifstream f(path, std::ios::binary | std::ios::ate);
  return f ? static_cast<int64_t>(f.tellg()) : -1;
}

void ConvertAgainstPillow() {
  const int size = 4096, pairs = 5;
  const double mib = 1024.0 * 1024.0, image = 3.0 * size * size;
  std::printf(
      "==== zvkhost convert against Pillow's ImageCms: the whole process, a %dx%d photo-like PNG in and out,\n"
      "     sRGB to a monitor profile, perceptual, %d pairs in random order\n",
      size, size, pairs);
  char dir[] = "/tmp/zvkbench-convert-XXXXXX";
  if (mkdtemp(dir) == nullptr) Die("cannot make a folder for the conversions");
  const std::string in = std::string(dir) + "/photo.png", ours = std::string(dir) + "/zvkhost.png",
                    theirs = std::string(dir) + "/pillow.png";
  const std::string monitor = std::string(ZVK_LCMS_SRC) + "/testbed/ibm-t61.icc";
  auto cleanup = [&] {
    for (const std::string& f : {in, ours, theirs}) unlink(f.c_str());
    rmdir(dir);
  };
  if (!WritePhotoPng(in, size)) Die("cannot write " + in);
  const std::vector<std::string> tool = {"zvkhost", "convert", in, ours, "--to", monitor};
  const std::vector<std::string> pillow = {"python3", "-c", kPillowScript, in, theirs, monitor};
  double s = 0;
  if (!RunProgram(kPython, {"python3", "-c", "import PIL.ImageCms"}, &s, nullptr)) {
    std::printf("Pillow's ImageCms is not there for %s (scripts/bootstrap installs python3-pil)\n", kPython);
    JudgeExact("zvkhost convert against Pillow: Pillow ran", false);
    cleanup();
    return;
  }
  std::mt19937 order(7);
  std::vector<double> timeRatios, memoryRatios, ourSeconds, theirSeconds, ourPeaks, theirPeaks;
  for (int i = 0; i < pairs; i++) {
    double t[2] = {0, 0};
    int64_t peak[2] = {0, 0};
    bool ok[2] = {false, false};
    const bool toolFirst = order() & 1;
    for (int k = 0; k < 2; k++) {
      const bool isTool = (k == 0) == toolFirst;
      const int slot = isTool ? 0 : 1;
      ok[slot] = isTool ? RunProgram(ZVK_TOOL_PATH, tool, &t[slot], &peak[slot])
                        : RunProgram(kPython, pillow, &t[slot], &peak[slot]);
    }
    if (!ok[0] || !ok[1]) {
      std::printf("%s failed\n", ok[0] ? "Pillow" : "zvkhost convert");
      JudgeExact("zvkhost convert against Pillow: both ran", false);
      cleanup();
      return;
    }
    ourSeconds.push_back(t[0]);
    theirSeconds.push_back(t[1]);
    ourPeaks.push_back(double(peak[0]));
    theirPeaks.push_back(double(peak[1]));
    timeRatios.push_back(t[0] / t[1]);
    memoryRatios.push_back(double(peak[0]) / double(peak[1]));
  }
  int64_t loaded = 0;
  RunProgram(ZVK_TOOL_PATH, {"zvkhost", "inspect"}, &s, &loaded);
  std::printf("%-32s %8s %12s %10s\n", "", "seconds", "peak MiB", "file MiB");
  std::printf("%-32s %8.2f %12.1f %10.1f\n", "zvkhost convert", Quantile(ourSeconds, 0.5),
              Quantile(ourPeaks, 0.5) / mib, FileSize(ours) / mib);
  std::printf("%-32s %8.2f %12.1f %10.1f\n", "Pillow (python3, ImageCms)", Quantile(theirSeconds, 0.5),
              Quantile(theirPeaks, 0.5) / mib, FileSize(theirs) / mib);
  std::printf(
      "the image itself (RGB, 8 bits a sample) %.1f MiB; zvkhost with the plug-in loaded %.1f MiB peak, so the\n"
      "conversion holds %.3f image-sized copies at its peak\n",
      image / mib, loaded / mib, (Quantile(ourPeaks, 0.5) - double(loaded)) / image);
  Judge("zvkhost convert time / Pillow's", timeRatios, 0.4, true, "");
  Judge("zvkhost convert peak memory / Pillow's", memoryRatios, 0.5, true, "");
  std::string why;
  const bool same = SamePixels(ours, theirs, &why);
  JudgeExact("zvkhost convert gives Pillow's pixels" + (same ? std::string() : " (" + why + ")"), same);
  cleanup();
}

// ---------------------------------------------------------------- loading

// In a process of its own: dlopen of the plug-in, then the test host's
// LoadPlugin (REALPluginMain registering everything, and the host reading
// what was registered); seconds of each, a line on stdout.
int LoadOnce() {
  const Clock::time_point start = Clock::now();
  void* dl = dlopen(ZVK_PLUGIN_PATH, RTLD_NOW | RTLD_LOCAL);
  const double opened = Since(start);
  if (dl == nullptr) return 1;
  std::string error;
  const Clock::time_point registering = Clock::now();
  if (!th::Host::Get().LoadPlugin(ZVK_PLUGIN_PATH, &error)) return 1;
  std::printf("%.9f %.9f\n", opened, Since(registering));
  return 0;
}

void LoadCost() {
  const int runs = 9;
  std::vector<double> opened, registered, peaks;
  for (int i = 0; i < runs; i++) {
    std::string out;
    double s = 0;
    int64_t peak = 0;
    if (!RunProgram("/proc/self/exe", {"zvkbench", "--load-once"}, &s, &peak, &out)) Die("the plug-in did not load");
    double a = 0, b = 0;
    if (std::sscanf(out.c_str(), "%lf %lf", &a, &b) != 2) Die("the load run said nothing");
    opened.push_back(a * 1e3);
    registered.push_back(b * 1e3);
    peaks.push_back(double(peak) / (1024.0 * 1024.0));
  }
  const Spread o = SpreadOf(opened), r = SpreadOf(registered), p = SpreadOf(peaks);
  std::printf("\n==== loading the plug-in (%d processes; median [lowest .. highest])\n", runs);
  std::printf("dlopen, relocations and static initialisers   %7.2f ms [%.2f .. %.2f]\n", o.median, o.min, o.max);
  std::printf("REALPluginMain and the test host's reading     %7.2f ms [%.2f .. %.2f]\n", r.median, r.min, r.max);
  std::printf("peak resident of such a process                %7.1f MiB\n", p.median);
}

// ---------------------------------------------------------------- the transforms

struct Format {
  const char* name;
  uint32_t type;
  uint32_t pixelBytes;
  bool cmyk;
  int largest;  // the largest image: the slow formats stop sooner, to keep the run short
};
const Format kFormats[] = {
    {"RGB_8", TYPE_RGB_8, 3, false, 4096},      {"RGBA_8", TYPE_RGBA_8, 4, false, 4096},
    {"RGB_16", TYPE_RGB_16, 6, false, 1024},    {"CMYK_8", TYPE_CMYK_8, 4, true, 1024},
    {"RGB_FLT", TYPE_RGB_FLT, 12, false, 1024},
};
std::vector<int> SizesOf(const Format& f) {
  std::vector<int> sizes = {64, 1024};
  if (f.largest > 1024) sizes.push_back(f.largest);
  return sizes;
}
bool IsFastFloatImage(const Format& f, int size) {
  return (f.type == TYPE_RGB_8 || f.type == TYPE_RGBA_8) && size >= 1024;
}
std::vector<int> ThreadCounts() {
  std::vector<int> counts = {1, 2, 4, 8};
  const int cores = std::clamp(static_cast<int>(std::thread::hardware_concurrency()), 1, 32);
  if (std::find(counts.begin(), counts.end(), cores) == counts.end()) counts.push_back(cores);
  return counts;
}

std::vector<uint8_t> Serialise(cmsHPROFILE profile) {
  cmsUInt32Number size = 0;
  cmsSaveProfileToMem(profile, nullptr, &size);
  std::vector<uint8_t> bytes(size);
  cmsSaveProfileToMem(profile, bytes.data(), &size);
  cmsCloseProfile(profile);
  return bytes;
}
std::vector<uint8_t> ReadFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), {});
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

th::Value PluginTransform(const Format& f) {
  const ProfileBytes& p = Profiles();
  th::Value in = PluginProfile(f.cmyk ? p.printer1 : p.srgb), out = PluginProfile(f.cmyk ? p.printer2 : p.adobe);
  return Checked(th::Host::Get().CallShared("LCMS2TransformZVK", kCreate,
                                            {in, th::Int(f.type), out, th::Int(f.type), th::Int(0), th::Int(0)}),
                 "CreateTransform");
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

// The transforms of one format, with fast-float off ([0]) and on ([1]).
struct Kernels {
  th::Value plugin[2];
  cmsHTRANSFORM direct[2] = {nullptr, nullptr};
  std::map<int, cmsHTRANSFORM> threaded[2];
};
cmsContext gFastFloatContext = nullptr;
std::map<const Format*, Kernels> gKernels;

cmsHTRANSFORM Threaded(const Format& f, bool on, int n) {
  auto& made = gKernels[&f].threaded[on];
  auto it = made.find(n);
  if (it != made.end()) return it->second;
  cmsContext ctx = cmsCreateContext(cmsThreadedExtensions(n, 0), nullptr);
  if (on) cmsPluginTHR(ctx, cmsFastFloatExtensions());
  return made[n] = DirectTransform(ctx, f);
}

// The registered function of a method of LCMS2TransformZVK, called as the
// host's compiled code calls it, without the test host's dispatch.
void* MemberFunction(const char* declaration) {
  const th::ClassView* c = th::Host::Get().FindClass("LCMS2TransformZVK");
  if (c != nullptr)
    for (const th::MemberView& m : c->methods)
      if (m.declaration == declaration && m.function != nullptr) return m.function;
  Die(std::string("no registered function for ") + declaration);
}
using PtrFn = RBBoolean (*)(REALobject, void*, void*, uint32_t);
using BitmapsMTFn = RBBoolean (*)(REALobject, REALobject, REALobject, RBInteger);

// One image's buffers: every row transforms the same input block into the
// same output block.
struct Image {
  const Format* format;
  int size;
  th::Value inBlock, outBlock, inRows, outRows, inPacked, outPacked;
  uint8_t *in, *out;
  uint32_t width, height, rowBytes;

  Image(const Format& f, int n) : format(&f), size(n) {
    th::Host& host = th::Host::Get();
    width = height = static_cast<uint32_t>(n);
    rowBytes = width * f.pixelBytes;
    inBlock = host.NewMemoryBlock(int64_t(rowBytes) * height);
    outBlock = host.NewMemoryBlock(int64_t(rowBytes) * height);
    in = static_cast<uint8_t*>(host.MemoryBlockData(inBlock));
    out = static_cast<uint8_t*>(host.MemoryBlockData(outBlock));
    if (!in || !out) Die("no memory for the images");
    uint32_t seed = 12345;
    if (f.type == TYPE_RGB_FLT) {
      for (size_t i = 0; i < size_t(width) * height * 3; i++) {
        seed = seed * 1664525u + 1013904223u;
        const float v = float(seed >> 8) / float(1 << 24);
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
  }
};

// One row: a call and what each round measured of it.
struct Row {
  std::string label;  // the call
  int threads = 1;
  int setting = -1;  // fast-float off (0) or on (1); -1 for memcpy
  bool transforms = true;
  std::function<void()> call;
  int batch = 1;
  std::vector<double> seconds;  // a call's time, one a round
  double Median() const { return Quantile(seconds, 0.5); }
};

// The ratios of a to b, round by round: how many times as fast a is.
std::vector<double> Ratios(const Row& a, const Row& b) {
  std::vector<double> r;
  for (size_t i = 0; i < a.seconds.size() && i < b.seconds.size(); i++)
    if (a.seconds[i] > 0) r.push_back(b.seconds[i] / a.seconds[i]);
  return r;
}

std::mt19937 gShuffle(20240601);

// The sets of rows still to run and when they should be done: each set gets
// an equal share of the time left, so that a run ends in time on a busy
// machine too (with fewer rounds).
int gSetsLeft = 0;
Clock::time_point gDeadline;

// Runs a set of rows in rounds: each row once to warm it (and to size its
// batch), then every round all rows in a new random order.  As many rounds
// as fit in the set's share of the time left, at least 5 and at most 25.
void RunRounds(std::vector<Row>& rows) {
  const double left = std::chrono::duration<double>(gDeadline - Clock::now()).count();
  const double budget = std::max(left, 0.0) / std::max(gSetsLeft--, 1);
  double round = 0;
  for (Row& r : rows) {
    const Clock::time_point start = Clock::now();
    r.call();
    const double once = std::max(Since(start), 1e-7);
    r.batch = std::clamp(static_cast<int>(std::ceil(2e-3 / once)), 1, 10000);
    round += once * r.batch;
  }
  const int rounds = std::clamp(static_cast<int>((budget - round) / round) | 1, 5, 25);
  std::vector<size_t> order(rows.size());
  for (size_t i = 0; i < order.size(); i++) order[i] = i;
  for (int k = 0; k < rounds; k++) {
    std::shuffle(order.begin(), order.end(), gShuffle);
    for (size_t i : order) {
      Row& r = rows[i];
      const Clock::time_point start = Clock::now();
      for (int b = 0; b < r.batch; b++) r.call();
      r.seconds.push_back(Since(start) / r.batch);
    }
  }
}

const char* SettingName(int s) { return s < 0 ? "" : s ? "on" : "off"; }

void PrintRows(const Image& im, const std::vector<Row>& rows) {
  const double pixels = double(im.width) * im.height;
  for (const Row& r : rows)
    std::printf("%-8s %-10s %-38s %3d %-4s %10.3f %9.1f %6zu\n", im.format->name,
                (std::to_string(im.size) + "x" + std::to_string(im.size)).c_str(), r.label.c_str(), r.threads,
                SettingName(r.setting), r.Median() * 1e3, pixels / r.Median() / 1e6, r.seconds.size());
}

// The fastest transform of a set against memcpy of the same bytes on as
// many threads.
void PrintFloor(const Image& im, const std::vector<Row>& rows, int threads) {
  const Row* copy = nullptr;
  const Row* best = nullptr;
  for (const Row& r : rows) {
    if (!r.transforms) copy = &r;
    if (r.transforms && (best == nullptr || r.Median() < best->Median())) best = &r;
  }
  if (!copy || !best) return;
  const Spread s = SpreadOf(Ratios(*best, *copy));
  const double bytes = 2.0 * im.rowBytes * im.height;  // read and written
  std::printf(
      "    floor: memcpy %.1f GB/s read+written on %d thread%s; fastest, %s (fast-float %s), at %.3f of it "
      "[%.3f .. %.3f]\n",
      bytes / copy->Median() / 1e9, threads, threads == 1 ? "" : "s", best->label.c_str(), SettingName(best->setting),
      s.median, s.min, s.max);
}

// The work of splitting the lines of an image over n threads by hand.
template <typename Work>
void Split(uint32_t height, int n, Work&& work) {
  std::vector<std::thread> workers;
  workers.reserve(n);
  const uint32_t per = height / n;
  for (int i = 0; i < n; i++) {
    const uint32_t first = i * per, lines = i == n - 1 ? height - first : per;
    workers.emplace_back([&work, first, lines] { work(first, lines); });
  }
  for (std::thread& w : workers) w.join();
}

void RunImage(const Format& f, int size, std::vector<std::string>* smallLines) {
  th::Host& host = th::Host::Get();
  Image im(f, size);
  Kernels& k = gKernels[&f];
  const uint32_t pixels = im.width * im.height, rb = im.rowBytes, plane = rb * im.height;
  uint8_t* in = im.in;
  uint8_t* out = im.out;
  static PtrFn ptrFn = reinterpret_cast<PtrFn>(MemberFunction(kPtr));
  static BitmapsMTFn mtFn = reinterpret_cast<BitmapsMTFn>(MemberFunction(kBitmap2MT));
  const std::string image = std::string(f.name) + " " + std::to_string(size);
  const bool judged = size >= 1024;
  auto check = [](const th::Value& v) {
    if (v.failed() || v.raised() || !v.asBool()) Die("a member call failed: " + th::Describe(v));
  };

  // Single thread.
  std::vector<Row> rows;
  for (int s : {0, 1}) {
    const th::Value t = k.plugin[s];
    cmsHTRANSFORM d = k.direct[s];
    rows.push_back({kDirect, 1, s, true, [=] { cmsDoTransform(d, in, out, pixels); }});
    rows.push_back({kPluginRows, 1, s, true, [&, t] { check(host.Call(t, kBitmap2, {im.inRows, im.outRows})); }});
    rows.push_back({kPluginPacked, 1, s, true, [&, t] { check(host.Call(t, kBitmap2, {im.inPacked, im.outPacked})); }});
    rows.push_back({kPluginPtr, 1, s, true, [&, t] {
                      check(host.Call(t, kPtr, {th::Ptr(in), th::Ptr(out), th::Int(pixels)}));
                    }});
    REALobject self = t.obj();
    rows.push_back({kPointerPtr, 1, s, true, [=] {
                      if (!ptrFn(self, in, out, pixels)) Die("Transform(Ptr) by pointer failed");
                    }});
  }
  rows.push_back({kMemcpy, 1, -1, false, [=] { std::memcpy(out, in, plane); }});
  RunRounds(rows);
  std::printf("\n");
  PrintRows(im, rows);
  if (judged) PrintFloor(im, rows, 1);
  auto find = [&](const std::vector<Row>& set, const char* label, int s) -> const Row& {
    for (const Row& r : set)
      if (r.label == label && r.setting == s) return r;
    Die(std::string("no row ") + label);
  };
  if (size == 64) {
    char line[300];
    for (int s : {0, 1}) {
      std::snprintf(line, sizeof line,
                    "%-8s fast-float %-3s direct %.4f ms; Transform(Ptr) %.4f ms through the test host, %.4f ms by "
                    "pointer (%.3f of direct)",
                    f.name, SettingName(s), find(rows, kDirect, s).Median() * 1e3,
                    find(rows, kPluginPtr, s).Median() * 1e3, find(rows, kPointerPtr, s).Median() * 1e3,
                    Quantile(Ratios(find(rows, kPointerPtr, s), find(rows, kDirect, s)), 0.5));
      smallLines->push_back(line);
    }
  }
  if (judged) {
    for (int s : {0, 1})
      for (const char* m : kMembers)
        Judge(image + " fast-float " + SettingName(s) + ": " + m + " / " + kDirect,
              Ratios(find(rows, m, s), find(rows, kDirect, s)), 0.98, false, "");
    if (IsFastFloatImage(f, size))
      for (const char* m : kMembers)
        Judge(image + ": " + m + " with fast-float / without", Ratios(find(rows, m, 1), find(rows, m, 0)), 2, false,
              "");
  }

  // Threads.
  for (int n : ThreadCounts()) {
    std::vector<Row> mt;
    for (int s : {0, 1}) {
      const th::Value t = k.plugin[s];
      REALobject self = t.obj();
      cmsHTRANSFORM d = k.direct[s];
      cmsHTRANSFORM threaded = Threaded(f, s, n);
      mt.push_back({kPluginMT, n, s, true, [&, t, n] {
                      check(host.Call(t, kBitmap2MT, {im.inRows, im.outRows, th::Int(n)}));
                    }});
      REALobject inRows = im.inRows.obj(), outRows = im.outRows.obj();
      mt.push_back({kPointerMT, n, s, true, [=] {
                      if (!mtFn(self, inRows, outRows, n)) Die("TransformMT by pointer failed");
                    }});
      // The split the plug-in makes: equal parts, the last takes the rest.
      mt.push_back({kSplit, n, s, true, [=, &im] {
                      Split(im.height, n, [&](uint32_t first, uint32_t lines) {
                        cmsDoTransformLineStride(d, in + size_t(first) * rb, out + size_t(first) * rb, im.width, lines,
                                                 rb, rb, plane, plane);
                      });
                    }});
      mt.push_back({kThreaded, n, s, true, [=, &im] {
                      cmsDoTransformLineStride(threaded, in, out, im.width, im.height, rb, rb, plane, plane);
                    }});
    }
    mt.push_back({kMemcpy, n, -1, false, [=, &im] {
                    Split(im.height, n, [&](uint32_t first, uint32_t lines) {
                      std::memcpy(out + size_t(first) * rb, in + size_t(first) * rb, size_t(lines) * rb);
                    });
                  }});
    RunRounds(mt);
    PrintRows(im, mt);
    if (judged) PrintFloor(im, mt, n);
    if (size == 64 && n == ThreadCounts().back()) {
      char line[300];
      for (int s : {0, 1}) {
        std::snprintf(line, sizeof line,
                      "%-8s fast-float %-3s TransformMT on %d threads %.4f ms through the test host, %.4f ms by "
                      "pointer; the split by hand %.4f ms",
                      f.name, SettingName(s), n, find(mt, kPluginMT, s).Median() * 1e3,
                      find(mt, kPointerMT, s).Median() * 1e3, find(mt, kSplit, s).Median() * 1e3);
        smallLines->push_back(line);
      }
    }
    if (judged)
      for (int s : {0, 1}) {
        const std::string what =
            image + " fast-float " + SettingName(s) + ", " + std::to_string(n) + " threads: TransformMT";
        Judge(what + " / " + kSplit, Ratios(find(mt, kPluginMT, s), find(mt, kSplit, s)), 0.95, false, "");
        Judge(what + " / " + kThreaded, Ratios(find(mt, kPluginMT, s), find(mt, kThreaded, s)), 0.97, false, "");
      }
  }
  std::fflush(stdout);
}

void RunTransforms(Clock::time_point deadline) {
  gDeadline = deadline;
  th::Host& host = th::Host::Get();
  std::string error;
  if (!host.LoadPlugin(ZVK_PLUGIN_PATH, &error)) Die("cannot load the plug-in: " + error);
  // Every transform without fast-float first: once it is registered, the
  // transforms made later take its kernels.
  for (const Format& f : kFormats) {
    gKernels[&f].plugin[0] = PluginTransform(f);
    gKernels[&f].direct[0] = DirectTransform(nullptr, f);
  }
  th::Value r = host.CallModule("EnableFastFloatExtensions");
  if (r.failed() || r.raised()) Die("EnableFastFloatExtensions failed");
  gFastFloatContext = cmsCreateContext(cmsFastFloatExtensions(), nullptr);
  for (const Format& f : kFormats) {
    gKernels[&f].plugin[1] = PluginTransform(f);
    gKernels[&f].direct[1] = DirectTransform(gFastFloatContext, f);
  }

  std::printf(
      "\n==== transforms: the plug-in's members against lcms2 called directly on the same buffers, fast-float off "
      "and on;\n     each line of goals compares two rows of the table above it, round by round\n");
  std::printf("%-8s %-10s %-38s %3s %-4s %10s %9s %6s\n", "format", "image", "call", "thr", "ff", "ms/call", "MP/s",
              "rounds");
  std::vector<std::pair<const Format*, int>> images;
  for (const Format& f : kFormats)
    for (int size : SizesOf(f))
      if (Wanted(std::string(f.name) + " " + std::to_string(size))) images.push_back({&f, size});
  gSetsLeft = static_cast<int>(images.size() * (1 + ThreadCounts().size()));
  std::vector<std::string> smallLines;
  for (const auto& [f, size] : images) RunImage(*f, size, &smallLines);

  // A background run hands its lines to threads and waits for them to end;
  // on a small image that hand-off is most of the call, and the test host's
  // dispatch adds its own part to every call, which the rows by pointer
  // leave out.
  if (!smallLines.empty()) {
    std::printf("\n==== small images (64x64): what a call costs, by its medians\n");
    for (const std::string& line : smallLines) std::printf("%s\n", line.c_str());
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && std::string(argv[1]) == "--load-once") return LoadOnce();
  for (int i = 1; i < argc; i++) {
    const std::string a = argv[i];
    if (a.rfind("--only=", 0) == 0) {
      try {
        gOnly = std::make_unique<std::regex>(a.substr(7));
      } catch (const std::regex_error&) {
        Die("bad --only " + a.substr(7));
      }
    } else {
      Die("usage: zvkbench [--only=REGEX]");
    }
  }
  const Clock::time_point start = Clock::now();
  std::printf("zvkbench: %u cores\n\n", std::thread::hardware_concurrency());
  // The processes first, while this one is small: a forked child starts
  // its peak from what this process holds.
  if (Wanted("convert")) ConvertAgainstPillow();
  if (Wanted("load")) LoadCost();
  // The transforms take the time left of six minutes, less a margin for
  // what a set may overrun.
  RunTransforms(start + std::chrono::seconds(330));

  if (!gNotMet.empty()) {
    std::printf("\n==== goals not met\n");
    for (const std::string& line : gNotMet) std::printf("%s\n", line.c_str());
  }
  std::printf("\n%.0f s; %d goals: %d met, %d within noise, %d missed\n", Since(start),
              gCounts[0] + gCounts[1] + gCounts[2], gCounts[0], gCounts[1], gCounts[2]);
  return gCounts[2] == 0 ? 0 : 1;
}
