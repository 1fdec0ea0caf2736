// The command-line host as a user runs it: conversions of a small PNG file
// give the pixels lcms2 gives for the same profiles, the alpha of the image
// survives, the demo writes its chart, and bad input gets one line on
// stderr, a non-zero exit and no output file.
#include <gd.h>
#include <gtest/gtest.h>
#include <lcms2.h>
#include <dirent.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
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

TEST_F(Tool, ConversionsMatchLcms2) {
  const int w = 13, h = 7;
  struct Case {
    const char* name;
    std::vector<std::string> options;
    int intent;
    bool proof;
  } cases[] = {
      {"to a monitor", {"--to", kMonitor}, INTENT_PERCEPTUAL, false},
      {"relative, on 3 threads", {"--to", kMonitor, "--intent", "1", "--threads", "3"}, INTENT_RELATIVE_COLORIMETRIC,
       false},
      {"from the monitor", {"--from", kMonitor, "--to", kMonitor, "--intent", "3"}, INTENT_ABSOLUTE_COLORIMETRIC,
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
    ASSERT_EQ(gdImageSX(output), w);
    ASSERT_EQ(gdImageSY(output), h);
    for (int y = 0; y < h; y++)
      for (int x = 0; x < w; x++) {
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
    gdImageDestroy(output);
    cmsDeleteTransform(t);
  }
  gdImageDestroy(input);
  cmsCloseProfile(printer);
  cmsCloseProfile(monitor);
  cmsCloseProfile(srgb);
}

// Wider than any picture the plug-in makes itself: the pixels go back
// through CopyToPicture into a picture of the host's.
TEST_F(Tool, ImagesWiderThanAPictureAreCopiedBack) {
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

TEST_F(Tool, BadInputIsOneLineAndNoFile) {
  const std::string in = WriteInput(4, 3), out = Path("out.png");
  {
    std::ofstream(Path("truncated.png"), std::ios::binary) << ReadText(in).substr(0, 60);
    std::ofstream(Path("truncated.icc"), std::ios::binary) << ReadText(kMonitor).substr(0, 300);
    std::ofstream(Path("empty.icc"), std::ios::binary) << "";
  }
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
      {"CMYK output", {"convert", in, out, "--to", kPrinter}, "--to"},
      {"CMYK input", {"convert", in, out, "--from", kPrinter, "--to", kMonitor}, "--from"},
      {"unknown intent", {"convert", in, out, "--to", kMonitor, "--intent", "77"}, "intent 77"},
      {"intent not a number", {"convert", in, out, "--to", kMonitor, "--intent", "1x"}, "bad intent"},
      {"no threads", {"convert", in, out, "--to", kMonitor, "--threads", "0"}, "bad thread count"},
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
