// The command-line host as a user runs it: conversions of a small PNG file
// give the pixels lcms2 gives for the same profiles, the alpha of the image
// survives, the demo writes its chart, and bad input gets one line on
// stderr, a non-zero exit and no output file.
#include <dirent.h>
#include <gd.h>
#include <gtest/gtest.h>
#include <lcms2.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <string>
#include <vector>

namespace {

const std::string kTool = ZVK_TOOL_PATH;
const std::string kTestbed = std::string(ZVK_LCMS_SRC) + "/testbed/";
const std::string kMonitor = kTestbed + "ibm-t61.icc";  // RGB
const std::string kPrinter = kTestbed + "test1.icc";    // CMYK

struct Outcome {
  int status = -1;  // exit code
  std::string err;
  std::string out;
};

std::string ReadText(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), {});
}

bool Exists(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

class Tool : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/zvktool.XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
  }
  void TearDown() override { std::system(("rm -rf '" + dir_ + "'").c_str()); }

  std::string Path(const std::string& name) const { return dir_ + "/" + name; }

  Outcome RunTool(const std::vector<std::string>& args) {
    std::string command = "'" + kTool + "'";
    for (const std::string& a : args) command += " '" + a + "'";
    command += " >'" + Path("stdout") + "' 2>'" + Path("stderr") + "'";
    Outcome r;
    int status = std::system(command.c_str());
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    r.out = ReadText(Path("stdout"));
    r.err = ReadText(Path("stderr"));
    return r;
  }

  // A small image with every kind of pixel: varied colours, the extremes,
  // and some transparency.
  std::string WriteInput(int w, int h) {
    gdImagePtr im = gdImageCreateTrueColor(w, h);
    gdImageAlphaBlending(im, 0);
    gdImageSaveAlpha(im, 1);
    for (int y = 0; y < h; y++)
      for (int x = 0; x < w; x++) {
        int r = (x * 37 + y * 11) & 255, g = (x * 5 + y * 53 + 40) & 255, b = (x * 91 + y * 29 + 7) & 255;
        if (x == 0 && y == 0) r = g = b = 255;
        if (x == 1 && y == 0) r = g = b = 0;
        int alpha = (x + y) % 5 == 0 ? (x * 13) % 128 : 0;
        gdImageSetPixel(im, x, y, gdTrueColorAlpha(r, g, b, alpha));
      }
    std::string path = Path("in.png");
    FILE* f = std::fopen(path.c_str(), "wb");
    gdImagePng(im, f);
    std::fclose(f);
    gdImageDestroy(im);
    return path;
  }

  static gdImagePtr ReadPng(const std::string& path) {
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return nullptr;
    gdImagePtr im = gdImageCreateFromPng(f);
    std::fclose(f);
    return im;
  }

  std::string dir_;
};

uint32_t Crc32(const std::string& bytes) {
  uint32_t c = 0xFFFFFFFFu;
  for (unsigned char b : bytes) {
    c ^= b;
    for (int k = 0; k < 8; k++) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1)));
  }
  return ~c;
}

std::string BigEndian(uint32_t v) { return std::string{char(v >> 24), char(v >> 16), char(v >> 8), char(v)}; }

// One PNG chunk; a CRC that is off by one when `badCrc`.
std::string Chunk(const std::string& type, const std::string& data, bool badCrc = false) {
  return BigEndian(static_cast<uint32_t>(data.size())) + type + data + BigEndian(Crc32(type + data) + badCrc);
}

const std::string kSignature = "\x89PNG\r\n\x1A\n";

// A few bytes that declare a w x h RGB image.
std::string VastPng(uint32_t w, uint32_t h) {
  std::string ihdr = BigEndian(w) + BigEndian(h) + std::string{8, 2, 0, 0, 0};
  return kSignature + Chunk("IHDR", ihdr) + Chunk("IDAT", std::string(12, '\0')) + Chunk("IEND", "");
}

// A small image whose first ancillary chunk claims 2 GiB.
std::string HugeChunkPng(const std::string& type) {
  std::string ihdr = BigEndian(4) + BigEndian(3) + std::string{8, 2, 0, 0, 0};
  return kSignature + Chunk("IHDR", ihdr) + BigEndian(0x7FFFFFFF) + type + "abc";
}

// Every pixel of output is lcms2's transform of the same pixel of input,
// with the same alpha (both as libgd reads them).
void ExpectConverted(gdImagePtr input, gdImagePtr output, cmsHTRANSFORM t) {
  ASSERT_EQ(gdImageSX(output), gdImageSX(input));
  ASSERT_EQ(gdImageSY(output), gdImageSY(input));
  for (int y = 0; y < gdImageSY(input); y++)
    for (int x = 0; x < gdImageSX(input); x++) {
      int p = gdImageGetTrueColorPixel(input, x, y);
      uint8_t rgb[3] = {static_cast<uint8_t>(gdTrueColorGetRed(p)), static_cast<uint8_t>(gdTrueColorGetGreen(p)),
                        static_cast<uint8_t>(gdTrueColorGetBlue(p))};
      cmsDoTransform(t, rgb, rgb, 1);
      int q = gdImageGetTrueColorPixel(output, x, y);
      ASSERT_EQ(gdTrueColorGetRed(q), rgb[0]) << x << "," << y;
      ASSERT_EQ(gdTrueColorGetGreen(q), rgb[1]) << x << "," << y;
      ASSERT_EQ(gdTrueColorGetBlue(q), rgb[2]) << x << "," << y;
      ASSERT_EQ(gdTrueColorGetAlpha(q), gdTrueColorGetAlpha(p)) << "alpha of " << x << "," << y;
    }
}

// A zlib stream holding data in stored (uncompressed) blocks.
std::string Stored(const std::string& data) {
  std::string out = "\x78\x01";
  size_t at = 0;
  do {
    const size_t n = std::min<size_t>(65535, data.size() - at);
    out += static_cast<char>(at + n == data.size());
    out += {char(n & 255), char(n >> 8), char(~n & 255), char((~n >> 8) & 255)};
    out += data.substr(at, n);
    at += n;
  } while (at < data.size());
  uint32_t a = 1, b = 0;
  for (unsigned char c : data) {
    a = (a + c) % 65521;
    b = (b + a) % 65521;
  }
  return out + BigEndian(b << 16 | a);
}

// What a PNG file can hold besides 8-bit RGB(A).
struct PngKind {
  const char* name;
  int depth, colorType, channels;
  bool interlaced;
  std::string palette, transparency;  // PLTE and tRNS contents
};

// A w x h PNG file of that kind; sample(x, y, c) gives each sample.
std::string EncodePng(const PngKind& k, int w, int h, const std::function<int(int, int, int)>& sample) {
  struct Pass {
    int x0, y0, dx, dy;
  };
  const std::vector<Pass> passes = k.interlaced
                                       ? std::vector<Pass>{{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4},
                                                           {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}}
                                       : std::vector<Pass>{{0, 0, 1, 1}};
  std::string raw;
  for (const Pass& p : passes) {
    if (p.x0 >= w || p.y0 >= h) continue;  // an empty pass is left out
    for (int y = p.y0; y < h; y += p.dy) {
      raw += '\0';  // no filter
      uint32_t bits = 0, count = 0;
      for (int x = p.x0; x < w; x += p.dx)
        for (int c = 0; c < k.channels; c++) {
          const int v = sample(x, y, c);
          if (k.depth == 16) {
            raw += {char(v >> 8), char(v & 255)};
            continue;
          }
          bits = bits << k.depth | static_cast<uint32_t>(v);
          count += k.depth;
          if (count == 8) {
            raw += static_cast<char>(bits);
            bits = count = 0;
          }
        }
      if (count) raw += static_cast<char>(bits << (8 - count));
    }
  }
  std::string ihdr =
      BigEndian(w) + BigEndian(h) + std::string{char(k.depth), char(k.colorType), 0, 0, char(k.interlaced)};
  return kSignature + Chunk("IHDR", ihdr) + (k.palette.empty() ? "" : Chunk("PLTE", k.palette)) +
         (k.transparency.empty() ? "" : Chunk("tRNS", k.transparency)) + Chunk("IDAT", Stored(raw)) + Chunk("IEND", "");
}

TEST_F(Tool, ConversionsMatchLcms2) {
  const int w = 13, h = 7;
  struct Case {
    const char* name;
    std::vector<std::string> options;
    int intent;
    bool proof;
  } cases[] = {
      {"to a monitor", {"--to", kMonitor}, INTENT_PERCEPTUAL, false},
      {"relative, on 3 threads",
       {"--to", kMonitor, "--intent", "1", "--threads", "3"},
       INTENT_RELATIVE_COLORIMETRIC,
       false},
      {"from the monitor",
       {"--from", kMonitor, "--to", kMonitor, "--intent", "3"},
       INTENT_ABSOLUTE_COLORIMETRIC,
       false},
      {"soft proof through a printer", {"--to", kMonitor, "--proof", kPrinter}, INTENT_PERCEPTUAL, true},
  };
  const std::string in = WriteInput(w, h);
  gdImagePtr input = ReadPng(in);
  ASSERT_NE(input, nullptr);
  cmsHPROFILE srgb = cmsCreate_sRGBProfile();
  cmsHPROFILE monitor = cmsOpenProfileFromFile(kMonitor.c_str(), "r");
  cmsHPROFILE printer = cmsOpenProfileFromFile(kPrinter.c_str(), "r");
  ASSERT_TRUE(monitor && printer);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string out = Path("out.png");
    std::vector<std::string> args = {"convert", in, out};
    args.insert(args.end(), c.options.begin(), c.options.end());
    Outcome r = RunTool(args);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");

    cmsHPROFILE from = c.options[0] == "--from" ? monitor : srgb;
    cmsHTRANSFORM t = c.proof ? cmsCreateProofingTransform(from, TYPE_RGB_8, monitor, TYPE_RGB_8, printer, c.intent,
                                                           INTENT_RELATIVE_COLORIMETRIC, cmsFLAGS_SOFTPROOFING)
                              : cmsCreateTransform(from, TYPE_RGB_8, monitor, TYPE_RGB_8, c.intent, 0);
    ASSERT_NE(t, nullptr);
    gdImagePtr output = ReadPng(out);
    ASSERT_NE(output, nullptr);
    ExpectConverted(input, output, t);
    gdImageDestroy(output);
    cmsDeleteTransform(t);
  }
  gdImageDestroy(input);
  cmsCloseProfile(printer);
  cmsCloseProfile(monitor);
  cmsCloseProfile(srgb);
}

// --fast-float switches the plug-in's fast-float kernels on: the pixels
// differ from the plain conversion's, by no more than the few levels of
// the kernels' coarser grid, and the alpha is untouched.  The usage lists
// the option.
TEST_F(Tool, FastFloatAgreesWithThePlainConversion) {
  const std::string in = WriteInput(64, 48);
  for (const std::vector<std::string>& extra : {std::vector<std::string>{}, {"--threads", "3"}}) {
    SCOPED_TRACE(extra.empty() ? "one thread" : "3 threads");
    std::vector<std::string> plain = {"convert", in, Path("plain.png"), "--to", kMonitor};
    plain.insert(plain.end(), extra.begin(), extra.end());
    std::vector<std::string> fast = {"convert", in, Path("fast.png"), "--to", kMonitor, "--fast-float"};
    fast.insert(fast.end(), extra.begin(), extra.end());
    Outcome a = RunTool(plain), b = RunTool(fast);
    ASSERT_EQ(a.status, 0) << a.err;
    ASSERT_EQ(b.status, 0) << b.err;
    EXPECT_EQ(b.err, "");
    gdImagePtr p = ReadPng(Path("plain.png")), f = ReadPng(Path("fast.png"));
    ASSERT_TRUE(p && f);
    ASSERT_EQ(gdImageSX(f), gdImageSX(p));
    ASSERT_EQ(gdImageSY(f), gdImageSY(p));
    int worst = 0, differing = 0;
    for (int y = 0; y < gdImageSY(p); y++)
      for (int x = 0; x < gdImageSX(p); x++) {
        const int u = gdImageGetTrueColorPixel(p, x, y), v = gdImageGetTrueColorPixel(f, x, y);
        EXPECT_EQ(gdTrueColorGetAlpha(v), gdTrueColorGetAlpha(u)) << x << "," << y;
        for (int shift : {0, 8, 16}) {
          const int d = std::abs((u >> shift & 255) - (v >> shift & 255));
          worst = std::max(worst, d);
          differing += d != 0;
        }
      }
    EXPECT_LE(worst, 4);
    EXPECT_GT(differing, 0) << "the fast-float kernels did not take over";
    gdImageDestroy(p);
    gdImageDestroy(f);
  }

  Outcome usage = RunTool({"convert"});
  EXPECT_EQ(usage.status, 2);
  EXPECT_NE(usage.err.find("[--fast-float]"), std::string::npos) << usage.err;
  EXPECT_EQ(RunTool({"inspect", "--fast-float"}).status, 2);  // an option of convert only
}

// Each kind of PNG file converts as libgd reads it: grey and palette images
// as RGB, 16 bits by their high byte, transparency kept; interlaced too.
TEST_F(Tool, EveryKindOfPngConverts) {
  std::string palette, transparency;
  for (int i = 0; i < 16; i++) {
    palette += {char(i * 16), char(255 - i * 16), char(i * 7)};
    transparency += char(i * 17);
  }
  const PngKind kinds[] = {
      {"grey, 1 bit", 1, 0, 1, false, "", ""},
      {"grey, 16 bits", 16, 0, 1, false, "", ""},
      {"grey and alpha", 8, 4, 2, false, "", ""},
      {"palette of 4 bits with transparency", 4, 3, 1, false, palette, transparency},
      {"RGB, 16 bits", 16, 2, 3, false, "", ""},
      {"RGBA, interlaced", 8, 6, 4, true, "", ""},
      {"RGB, 16 bits, interlaced", 16, 2, 3, true, "", ""},
  };
  cmsHPROFILE srgb = cmsCreate_sRGBProfile(), monitor = cmsOpenProfileFromFile(kMonitor.c_str(), "r");
  cmsHTRANSFORM t = cmsCreateTransform(srgb, TYPE_RGB_8, monitor, TYPE_RGB_8, INTENT_PERCEPTUAL, 0);
  for (const PngKind& k : kinds) {
    SCOPED_TRACE(k.name);
    const int max = (1 << k.depth) - 1;
    std::ofstream(Path("kind.png"), std::ios::binary) << EncodePng(k, 11, 9, [&](int x, int y, int c) {
      return k.colorType == 3 ? (x + 2 * y) % 16 : (x * 4099 + y * 771 + c * 9001) % (max + 1);
    });
    Outcome r = RunTool({"convert", Path("kind.png"), Path("out.png"), "--to", kMonitor});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    gdImagePtr input = ReadPng(Path("kind.png")), output = ReadPng(Path("out.png"));
    ASSERT_TRUE(input && output);
    ExpectConverted(input, output, t);
    gdImageDestroy(input);
    gdImageDestroy(output);
  }
  cmsDeleteTransform(t);
  cmsCloseProfile(monitor);
  cmsCloseProfile(srgb);
}

// Wider than any picture the plug-in makes itself (the rows never become
// pictures).
TEST_F(Tool, WideImagesConvert) {
  const std::string in = WriteInput(32768, 1), out = Path("wide.png");
  Outcome r = RunTool({"convert", in, out, "--to", kMonitor});
  ASSERT_EQ(r.status, 0) << r.err;
  gdImagePtr input = ReadPng(in), output = ReadPng(out);
  ASSERT_TRUE(input && output);
  ASSERT_EQ(gdImageSX(output), 32768);
  cmsHPROFILE srgb = cmsCreate_sRGBProfile(), monitor = cmsOpenProfileFromFile(kMonitor.c_str(), "r");
  cmsHTRANSFORM t = cmsCreateTransform(srgb, TYPE_RGB_8, monitor, TYPE_RGB_8, INTENT_PERCEPTUAL, 0);
  for (int x : {0, 1, 12345, 32767}) {
    int p = gdImageGetTrueColorPixel(input, x, 0);
    uint8_t rgb[3] = {static_cast<uint8_t>(gdTrueColorGetRed(p)), static_cast<uint8_t>(gdTrueColorGetGreen(p)),
                      static_cast<uint8_t>(gdTrueColorGetBlue(p))};
    cmsDoTransform(t, rgb, rgb, 1);
    int q = gdImageGetTrueColorPixel(output, x, 0);
    EXPECT_EQ(q & 0xFFFFFF, rgb[0] << 16 | rgb[1] << 8 | rgb[2]) << x;
  }
  cmsDeleteTransform(t);
  cmsCloseProfile(monitor);
  cmsCloseProfile(srgb);
  gdImageDestroy(input);
  gdImageDestroy(output);
}

// An image of several bands of rows (about a million pixels each, the last
// one short), with alpha: every pixel is lcms2's transform of the whole
// image at once, the alpha survives, and the file's bytes are the same on
// one thread, on a few, on more than the plug-in uses and by default.
TEST_F(Tool, BandsAndThreadsLeaveTheBytesAlone) {
  const int w = 2048, h = 1100;
  const std::string in = WriteInput(w, h);
  std::string first;
  for (const char* threads : {"", "1", "3", "256"}) {
    SCOPED_TRACE(threads);
    std::vector<std::string> args = {"convert", in, Path("out.png"), "--to", kMonitor};
    if (*threads) args.insert(args.end(), {"--threads", threads});
    Outcome r = RunTool(args);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    const std::string bytes = ReadText(Path("out.png"));
    if (first.empty()) first = bytes;
    EXPECT_TRUE(bytes == first) << "the output differs";
  }
  gdImagePtr input = ReadPng(in), output = ReadPng(Path("out.png"));
  ASSERT_TRUE(input && output);
  ASSERT_EQ(gdImageSX(output), w);
  ASSERT_EQ(gdImageSY(output), h);
  std::vector<uint8_t> rgb;
  for (int y = 0; y < h; y++)
    for (int x = 0; x < w; x++) {
      const int p = gdImageGetTrueColorPixel(input, x, y);
      rgb.insert(rgb.end(), {static_cast<uint8_t>(gdTrueColorGetRed(p)), static_cast<uint8_t>(gdTrueColorGetGreen(p)),
                             static_cast<uint8_t>(gdTrueColorGetBlue(p))});
    }
  cmsHPROFILE srgb = cmsCreate_sRGBProfile(), monitor = cmsOpenProfileFromFile(kMonitor.c_str(), "r");
  cmsHTRANSFORM t = cmsCreateTransform(srgb, TYPE_RGB_8, monitor, TYPE_RGB_8, INTENT_PERCEPTUAL, 0);
  cmsDoTransform(t, rgb.data(), rgb.data(), w * h);
  int wrong = 0;
  for (int y = 0; y < h; y++)
    for (int x = 0; x < w; x++) {
      const int p = gdImageGetTrueColorPixel(input, x, y), q = gdImageGetTrueColorPixel(output, x, y);
      const uint8_t* e = &rgb[(static_cast<size_t>(y) * w + x) * 3];
      wrong += (q & 0xFFFFFF) != (e[0] << 16 | e[1] << 8 | e[2]) || gdTrueColorGetAlpha(q) != gdTrueColorGetAlpha(p);
    }
  EXPECT_EQ(wrong, 0);
  cmsDeleteTransform(t);
  cmsCloseProfile(monitor);
  cmsCloseProfile(srgb);
  gdImageDestroy(input);
  gdImageDestroy(output);
}

// --png-level picks zlib's level and changes only how the file is
// compressed: 0 stores the rows, 9 makes the smallest file of the levels.
TEST_F(Tool, PngLevelsChangeTheSizeOnly) {
  const int w = 300, h = 200;
  const std::string in = WriteInput(w, h);
  std::map<std::string, std::string> files;
  for (const char* level : {"", "0", "1", "9"}) {
    SCOPED_TRACE(level);
    const std::string out = Path(std::string("level") + level + ".png");
    std::vector<std::string> args = {"convert", in, out, "--to", kMonitor};
    if (*level) args.insert(args.end(), {"--png-level", level});
    Outcome r = RunTool(args);
    ASSERT_EQ(r.status, 0) << r.err;
    files[level] = out;
  }
  gdImagePtr reference = ReadPng(files[""]);
  ASSERT_NE(reference, nullptr);
  for (const char* level : {"0", "1", "9"}) {
    SCOPED_TRACE(level);
    gdImagePtr im = ReadPng(files[level]);
    ASSERT_NE(im, nullptr);
    int differing = 0;
    for (int y = 0; y < h; y++)
      for (int x = 0; x < w; x++)
        differing += gdImageGetTrueColorPixel(im, x, y) != gdImageGetTrueColorPixel(reference, x, y);
    EXPECT_EQ(differing, 0);
    gdImageDestroy(im);
  }
  gdImageDestroy(reference);
  const size_t stored = ReadText(files["0"]).size(), one = ReadText(files["1"]).size(),
               nine = ReadText(files["9"]).size();
  EXPECT_GT(stored, static_cast<size_t>(h) * (w * 4 + 1));  // RGBA rows and their filter bytes
  EXPECT_LT(nine, one);
  EXPECT_LT(one, stored);
}

// libpng stops writing at a million rows unless told; the format holds more.
// (libgd does not read such a file either: its header is checked instead.)
TEST_F(Tool, MoreThanAMillionRowsConvert) {
  const int h = 1000001;
  const PngKind grey = {"grey", 8, 0, 1, false, "", ""};
  std::ofstream(Path("tall.png"), std::ios::binary) << EncodePng(grey, 1, h, [](int, int y, int) { return y & 255; });
  Outcome r = RunTool({"convert", Path("tall.png"), Path("out.png"), "--to", kMonitor});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  const std::string out = ReadText(Path("out.png"));
  ASSERT_GT(out.size(), 33u);
  EXPECT_EQ(out.substr(12, 12), "IHDR" + BigEndian(1) + BigEndian(h));
  EXPECT_EQ(out.substr(out.size() - 8, 4), "IEND");
}

TEST_F(Tool, BadInputIsOneLineAndNoFile) {
  const std::string in = WriteInput(4, 3), out = Path("out.png");
  {
    std::ofstream(Path("truncated.png"), std::ios::binary) << ReadText(in).substr(0, 60);
    std::ofstream(Path("truncated.icc"), std::ios::binary) << ReadText(kMonitor).substr(0, 300);
    std::ofstream(Path("empty.icc"), std::ios::binary) << "";
    std::ofstream(Path("vast.png"), std::ios::binary) << VastPng(30000, 30000);
    std::ofstream(Path("past32bits.png"), std::ios::binary) << VastPng(65536, 65537);
    std::ofstream(Path("tall.png"), std::ios::binary) << VastPng(1, 100000000);
    std::ofstream(Path("text.png"), std::ios::binary) << HugeChunkPng("tEXt");
    std::ofstream(Path("ztext.png"), std::ios::binary) << HugeChunkPng("zTXt");
    std::ofstream(Path("huge.icc"), std::ios::binary) << "";
  }
  ASSERT_EQ(truncate(Path("huge.icc").c_str(), 300ll << 20), 0);  // sparse: no disk used
  ASSERT_EQ(mkfifo(Path("pipe").c_str(), 0600), 0);
  struct Case {
    const char* name;
    std::vector<std::string> args;
    const char* message;  // part of the line
  } cases[] = {
      {"missing image", {"convert", Path("none.png"), out, "--to", kMonitor}, "cannot open"},
      {"not an image", {"convert", kMonitor, out, "--to", kMonitor}, "is not a PNG image"},
      {"truncated image", {"convert", Path("truncated.png"), out, "--to", kMonitor}, "not a readable PNG image"},
      {"missing profile", {"convert", in, out, "--to", Path("none.icc")}, "cannot open"},
      {"image as profile", {"convert", in, out, "--to", in}, "is not an ICC profile"},
      {"truncated profile", {"convert", in, out, "--to", Path("truncated.icc")}, "is not an ICC profile"},
      {"empty profile", {"convert", in, out, "--to", Path("empty.icc")}, "is not an ICC profile"},
      {"directory as profile", {"convert", in, out, "--to", dir_}, "cannot read"},
      // Devices and pipes would be read for ever: only regular files are read.
      {"device as image", {"convert", "/dev/zero", out, "--to", kMonitor}, "not a regular file"},
      {"device as profile", {"convert", in, out, "--to", "/dev/zero"}, "not a regular file"},
      {"pipe as image", {"convert", Path("pipe"), out, "--to", kMonitor}, "not a regular file"},
      {"profile too large", {"convert", in, out, "--to", Path("huge.icc")}, "is too large"},
      // Refused from its header, before libgd-sized allocations are made.
      {"image declares too many pixels",
       {"convert", Path("vast.png"), out, "--to", kMonitor},
       "declares 30000 x 30000 pixels, more than the limit of 400000000"},
      // Width times height past 32 bits.
      {"image declares 2^32 pixels and more",
       {"convert", Path("past32bits.png"), out, "--to", kMonitor},
       "declares 65536 x 65537 pixels, more than the limit of 400000000"},
      // Deflate makes at most 1032 bytes of one: no file holds more.
      {"image declares more than its bytes hold",
       {"convert", Path("tall.png"), out, "--to", kMonitor},
       "declares 1 x 100000000 pixels, more than its 69 bytes can hold"},
      {"the same past the pixel limit",
       {"convert", Path("past32bits.png"), out, "--to", kMonitor, "--max-pixels", "10000000000"},
       "declares 65536 x 65537 pixels, more than its 69 bytes can hold"},
      // Skipped, never allocated.
      {"a text chunk of 2 GiB", {"convert", Path("text.png"), out, "--to", kMonitor}, "not a readable PNG image"},
      {"a compressed text chunk of 2 GiB",
       {"convert", Path("ztext.png"), out, "--to", kMonitor},
       "not a readable PNG image"},
      {"pixel limit lowered", {"convert", in, out, "--to", kMonitor, "--max-pixels", "11"}, "limit of 11"},
      {"pixel limit not a number", {"convert", in, out, "--to", kMonitor, "--max-pixels", "0"}, "bad pixel limit"},
      {"CMYK output", {"convert", in, out, "--to", kPrinter}, "--to"},
      {"CMYK input", {"convert", in, out, "--from", kPrinter, "--to", kMonitor}, "--from"},
      {"unknown intent", {"convert", in, out, "--to", kMonitor, "--intent", "77"}, "intent 77"},
      {"intent not a number", {"convert", in, out, "--to", kMonitor, "--intent", "1x"}, "bad intent"},
      {"no threads", {"convert", in, out, "--to", kMonitor, "--threads", "0"}, "bad thread count"},
      {"PNG level past 9", {"convert", in, out, "--to", kMonitor, "--png-level", "10"}, "bad PNG level"},
      {"PNG level below 0", {"convert", in, out, "--to", kMonitor, "--png-level", "-1"}, "bad PNG level"},
      {"output folder missing", {"convert", in, Path("none/out.png"), "--to", kMonitor}, "cannot write"},
      {"plug-in missing", {"convert", in, out, "--to", kMonitor, "--plugin", Path("none.so")}, "cannot load"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::ofstream(out) << "old";  // a failed run leaves an existing file alone
    Outcome r = RunTool(c.args);
    EXPECT_EQ(r.status, 1);
    ASSERT_FALSE(r.err.empty());
    EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << "one line: " << r.err;
    EXPECT_EQ(r.err.rfind("zvkhost: ", 0), 0u) << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_EQ(ReadText(out), "old");
    std::remove(out.c_str());
  }

  // Nothing is written at all when there was no file before.
  Outcome r = RunTool({"convert", in, out, "--to", kPrinter});
  EXPECT_EQ(r.status, 1);
  EXPECT_FALSE(Exists(out));
  DIR* d = opendir(dir_.c_str());
  ASSERT_NE(d, nullptr);
  while (dirent* e = readdir(d)) EXPECT_EQ(std::string(e->d_name).find(".tmp"), std::string::npos) << e->d_name;
  closedir(d);

  // Usage errors: no --to, or a stray argument.
  EXPECT_EQ(RunTool({"convert", in, out}).status, 2);
  EXPECT_EQ(RunTool({"convert", in, out, "extra", "--to", kMonitor}).status, 2);
  EXPECT_EQ(RunTool({"frobnicate"}).status, 2);
  EXPECT_FALSE(Exists(out));
}

// libpng's warnings (here about an ancillary chunk with a bad CRC, which
// is dropped) do not reach stderr; the pixel limit can be raised to fit.
TEST_F(Tool, WarningsAreSilentAndTheLimitIsSettable) {
  const std::string png = ReadText(WriteInput(4, 3));
  const size_t afterHeader = kSignature.size() + 25;
  std::ofstream(Path("warn.png"), std::ios::binary)
      << png.substr(0, afterHeader) + Chunk("tEXt", std::string("Comment\0hi", 10), true) + png.substr(afterHeader);
  Outcome r = RunTool({"convert", Path("warn.png"), Path("out.png"), "--to", kMonitor, "--max-pixels", "12"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  gdImagePtr output = ReadPng(Path("out.png"));
  ASSERT_NE(output, nullptr);
  EXPECT_EQ(gdImageSX(output), 4);
  gdImageDestroy(output);
}

// An output that is a symbolic link writes the file it points to (followed
// from the link's folder), which keeps its permissions; a new file gets the
// usual ones under the umask.  Only a regular file is ever replaced.
TEST_F(Tool, OutputThroughLinksAndOnlyOverRegularFiles) {
  const std::string in = WriteInput(4, 3);
  auto isPng = [&](const std::string& path) {
    gdImagePtr im = ReadPng(path);
    bool ok = im != nullptr && gdImageSX(im) == 4;
    if (im) gdImageDestroy(im);
    return ok;
  };
  auto modeOf = [](const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0u;
  };
  auto isLink = [](const std::string& path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
  };
  std::ofstream(Path("real.png")) << "old";
  ASSERT_EQ(chmod(Path("real.png").c_str(), 0640), 0);
  ASSERT_EQ(symlink("real.png", Path("link.png").c_str()), 0);
  ASSERT_EQ(symlink("made.png", Path("dangling.png").c_str()), 0);
  const mode_t mask = umask(027);  // inherited by the tool
  Outcome a = RunTool({"convert", in, Path("link.png"), "--to", kMonitor});
  Outcome b = RunTool({"convert", in, Path("dangling.png"), "--to", kMonitor});
  umask(mask);
  ASSERT_EQ(a.status, 0) << a.err;
  ASSERT_EQ(b.status, 0) << b.err;
  EXPECT_TRUE(isLink(Path("link.png")));
  EXPECT_TRUE(isPng(Path("real.png")));
  EXPECT_EQ(modeOf(Path("real.png")), 0640u);
  EXPECT_TRUE(isLink(Path("dangling.png")));
  EXPECT_TRUE(isPng(Path("made.png")));
  EXPECT_EQ(modeOf(Path("made.png")), 0640u);  // 0666 under umask 027

  ASSERT_EQ(mkdir(Path("folder").c_str(), 0700), 0);
  ASSERT_EQ(mkfifo(Path("pipe").c_str(), 0600), 0);
  ASSERT_EQ(symlink("pipe", Path("to-pipe").c_str()), 0);
  for (const char* name : {"folder", "pipe", "to-pipe"}) {
    SCOPED_TRACE(name);
    Outcome r = RunTool({"convert", in, Path(name), "--to", kMonitor});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("not a regular file"), std::string::npos) << r.err;
  }
  struct stat st;
  EXPECT_TRUE(stat(Path("pipe").c_str(), &st) == 0 && S_ISFIFO(st.st_mode));
}

TEST_F(Tool, DemoWritesTheChartAndItsProof) {
  Outcome r = RunTool({"demo", "--out", Path("demo")});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find(Path("demo") + "/chart-proof.png"), std::string::npos) << r.out;
  gdImagePtr chart = ReadPng(Path("demo/chart.png")), proof = ReadPng(Path("demo/chart-proof.png"));
  ASSERT_TRUE(chart && proof);
  EXPECT_EQ(gdImageSX(proof), gdImageSX(chart));
  EXPECT_EQ(gdImageSY(proof), gdImageSY(chart));
  // Pure blue lies far outside the printer's gamut: the proof shows it
  // changed.
  auto at = [](gdImagePtr im, int x, int y) { return gdImageGetTrueColorPixel(im, x, y) & 0xFFFFFF; };
  int blueX = -1;
  for (int x = 0; x < gdImageSX(chart) && blueX < 0; x++)
    if (at(chart, x, gdImageSY(chart) - 1) == 0x0000FF) blueX = x;
  ASSERT_GE(blueX, 0);
  EXPECT_NE(at(proof, blueX, gdImageSY(chart) - 1), 0x0000FF);
  gdImageDestroy(chart);
  gdImageDestroy(proof);
}

}  // namespace
