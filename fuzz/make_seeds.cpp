// Writes the project's own seed inputs of the fuzz targets: small PNG files
// of every colour type, IT8 sheets (with includes, many tables, sub-
// properties), profiles made with lcms2 that carry every kind of tag and
// every kind of LUT, and programs for the target that builds objects.  Run it by hand when the seeds should
// change, and commit what it writes:
//   build/release/fuzz/fuzz_make_seeds fuzz/corpus
#include <lcms2.h>
#include <png.h>
#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Set once by main before any writer runs; WriteFile builds each path from it.
std::string gRoot;
// Counted rather than stopping at the first error, so one seed that cannot be made does not keep
// the later ones from being written. main turns a non-zero count into exit status 1.
int gFailures = 0;

// Puts one seed in a folder per fuzz target under gRoot, replacing a file of the same name.
void WriteFile(const std::string& target, const std::string& name, const void* data, size_t size) {
  const std::string dir = gRoot + "/" + target;
  // The result is ignored because the folder exists from the second seed on. A folder that really
  // could not be made shows up as a failed fopen below.
  mkdir(dir.c_str(), 0777);
  const std::string path = dir + "/" + name;
  FILE* f = std::fopen(path.c_str(), "wb");
  // The order of the tests matters: fwrite must not see a null file. fclose is checked too, since
  // buffered bytes may reach the disk only there.
  if (f == nullptr || std::fwrite(data, 1, size, f) != size || std::fclose(f) != 0) {
    std::fprintf(stderr, "cannot write %s\n", path.c_str());
    gFailures++;
  }
}

// ---------------------------------------------------------------- pictures

struct PngSpec {
  const char* name;
  // depth is in bits per channel, or bits per index for a palette picture.
  int width, height, colorType, depth;
  bool interlaced;
  bool palette;  // with a palette of four entries and transparency for two
};

// libpng hands over the stream in many pieces, so each call appends and the vector holds the whole
// file only after png_write_end.
void WritePngTo(std::vector<uint8_t>* out, png_structp png, png_bytep data, png_size_t size) {
  (void)png;
  out->insert(out->end(), data, data + size);
}

// Encodes one picture in memory and writes it out at the end, so a libpng error leaves no
// half-written seed behind.
void WritePngSeed(const PngSpec& s) {
  std::vector<uint8_t> bytes;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  // No error callbacks were given, so libpng reports a failure by jumping back here with a
  // non-zero value. This must be set before the calls below, which may all jump.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    std::fprintf(stderr, "libpng failed on %s\n", s.name);
    gFailures++;
    return;
  }
  // The address of bytes travels as libpng's I/O pointer, because a lambda passed as a C callback
  // cannot capture it.
  png_set_write_fn(
      png, &bytes,
      [](png_structp p, png_bytep d, png_size_t n) {
        WritePngTo(static_cast<std::vector<uint8_t>*>(png_get_io_ptr(p)), p, d, n);
      },
      nullptr);
  // The header comes first: libpng checks the palette and the transparency against the colour type
  // and depth given here.
  png_set_IHDR(png, info, s.width, s.height, s.depth, s.colorType,
               s.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  if (s.palette) {
    png_color colors[4] = {{255, 0, 0}, {0, 200, 0}, {10, 20, 250}, {128, 128, 128}};
    // Alpha for the first two entries only: entry 0 is fully transparent and entry 1 about half.
    // PNG treats entries without an alpha, here 2 and 3, as opaque.
    png_byte alpha[2] = {0, 128};
    png_set_PLTE(png, info, colors, 4);
    png_set_tRNS(png, info, alpha, 2, nullptr);
  }
  png_write_info(png, info);
  const int channels = png_get_channels(png, info);
  // Rows are packed, so this is not width times channels: 9 pixels of 1 bit take 2 bytes, and 7
  // pixels of 2 bits take 14 bits, also 2 bytes.
  const size_t rowBytes = png_get_rowbytes(png, info);
  std::vector<std::vector<uint8_t>> rows(s.height, std::vector<uint8_t>(rowBytes));
  // A fixed pattern that differs by row, byte and channel count. For an RGB picture, row 1, byte 2
  // gives 37 + 106 + 3 = 146.
  for (int y = 0; y < s.height; y++)
    for (size_t i = 0; i < rowBytes; i++) rows[y][i] = static_cast<uint8_t>((y * 37 + i * 53 + channels) & 0xFF);
  // At depth 8 a byte is one index, and 0x03 keeps it within 0..3. At depth 2 a byte packs four
  // indices, and 0x55 keeps the low bit of each: 54 (0x36) becomes 0x14, the indices 0, 1, 1, 0,
  // so only the two entries with an alpha are used.
  if (s.palette)  // only indices 0..3 are in the palette
    for (auto& r : rows)
      for (auto& b : r) b &= s.depth == 8 ? 0x03 : 0x55;
  // These point into rows, which must not be resized until the image is written.
  std::vector<png_bytep> pointers;
  for (auto& r : rows) pointers.push_back(r.data());
  // Takes whole rows even for an interlaced picture; libpng splits them into the Adam7 passes
  // itself.
  png_write_image(png, pointers.data());
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  WriteFile("picture", s.name, bytes.data(), bytes.size());
}

void WritePictures() {
  // The odd sizes are edge cases: 9 pixels of 1 bit leave 7 padding bits in a row, and an
  // interlaced picture one row high has nothing in the Adam7 passes that start at row 1, 2 or 4.
  const PngSpec specs[] = {
      {"rgb8.png", 5, 4, PNG_COLOR_TYPE_RGB, 8, false, false},
      {"rgba8.png", 6, 3, PNG_COLOR_TYPE_RGB_ALPHA, 8, false, false},
      {"gray1.png", 9, 2, PNG_COLOR_TYPE_GRAY, 1, false, false},
      {"grayalpha16.png", 3, 3, PNG_COLOR_TYPE_GRAY_ALPHA, 16, false, false},
      {"palette2.png", 7, 5, PNG_COLOR_TYPE_PALETTE, 2, false, true},
      {"rgb16_interlaced.png", 9, 7, PNG_COLOR_TYPE_RGB, 16, true, false},
      {"pixel.png", 1, 1, PNG_COLOR_TYPE_RGB, 8, false, false},
      {"row.png", 33, 1, PNG_COLOR_TYPE_PALETTE, 8, true, true},
      // The largest the picture target reads (512 x 512 pixels), a row of
      // 65,536 pixels and a column of 4,096.
      {"rgba512.png", 512, 512, PNG_COLOR_TYPE_RGB_ALPHA, 8, false, false},
      {"row65536.png", 65536, 2, PNG_COLOR_TYPE_RGB, 8, false, false},
      {"column4096.png", 1, 4096, PNG_COLOR_TYPE_GRAY, 8, false, false},
  };
  for (const PngSpec& s : specs) WritePngSeed(s);
}

// ---------------------------------------------------------------- sheets

void WriteSheets() {
  // The plain case. The declared counts match the data: 4 fields and 2 sets make 8 values.
  const char* const simple =
      "IT8.7/2\n"
      "ORIGINATOR\t\"project seed\"\n"
      "DESCRIPTOR\t\"two patches\"\n"
      "CREATED\t\"2024-01-01\"\n"
      "NUMBER_OF_FIELDS\t4\n"
      "BEGIN_DATA_FORMAT\n"
      "SAMPLE_ID\tXYZ_X\tXYZ_Y\tXYZ_Z\n"
      "END_DATA_FORMAT\n"
      "NUMBER_OF_SETS\t2\n"
      "BEGIN_DATA\n"
      "A1\t41.24\t21.26\t1.93\n"
      "A2\t95.05\t100.0\t108.9\n"
      "END_DATA\n";
  // The second sheet type line after END_DATA starts the second table. KEYWORD declares MY_PROP
  // before its use, and the second table holds text rather than numbers.
  const char* const tables =
      "CGATS.17\n"
      "# two tables, keywords of the sheet's own and a comment\n"
      "KEYWORD\t\"MY_PROP\"\n"
      "MY_PROP\t\"a value\"\n"
      "NUMBER_OF_FIELDS\t3\n"
      "BEGIN_DATA_FORMAT\n"
      "SAMPLE_ID\tRGB_R\tLAB_L\n"
      "END_DATA_FORMAT\n"
      "NUMBER_OF_SETS\t3\n"
      "BEGIN_DATA\n"
      "1\t0\t0.5\n"
      "2\t128\t50\n"
      "3\t255\t100\n"
      "END_DATA\n"
      "CGATS.17\n"
      "NUMBER_OF_FIELDS\t2\n"
      "BEGIN_DATA_FORMAT\n"
      "SAMPLE_ID\tSAMPLE_NAME\n"
      "END_DATA_FORMAT\n"
      "NUMBER_OF_SETS\t1\n"
      "BEGIN_DATA\n"
      "p1\t\"first patch\"\n"
      "END_DATA\n";
  // Number forms for the parser: an exponent (1.5e2 is 150), a hexadecimal (0x1F is 31), a
  // negative and plain integers. There is no SAMPLE_ID column, and spaces separate the fields in
  // place of tabs.
  const char* const numbers =
      "LCMS\n"
      "NUMBER_OF_FIELDS\t3\n"
      "INDEXED\t1.5e2\n"
      "HEX\t0x1F\n"
      "BEGIN_DATA_FORMAT\n"
      "CMYK_C CMYK_M CMYK_Y\n"
      "END_DATA_FORMAT\n"
      "NUMBER_OF_SETS\t2\n"
      "BEGIN_DATA\n"
      "-1 2.5e-3 100\n"
      "7 8 9\n"
      "END_DATA\n";
  // inc.it8 is the name the IT8 target writes next to its input before loading from a file, so the
  // two must agree. MULTI holds three sub-properties, the last with an empty value. The closing
  // comment line is 65 bytes with its newline, so the 64 bytes the target takes its choices from
  // lie wholly inside it, and changing them leaves the sheet's data alone.
  const char* const includes =
      "CGATS.17\n"
      ".INCLUDE \"inc.it8\"\n"
      "KEYWORD \"MULTI\"\n"
      "MULTI \"a=1;b=two;c=\"\n"
      "NUMBER_OF_FIELDS 2\n"
      "BEGIN_DATA_FORMAT\n"
      "SAMPLE_ID RGB_R\n"
      "END_DATA_FORMAT\n"
      "NUMBER_OF_SETS 1\n"
      "BEGIN_DATA\n"
      "x 1\n"
      "END_DATA\n"
      "# trailing comment: the target's setters read their choices here\n";
  WriteFile("it8", "includes.it8", includes, std::strlen(includes));
  // Many tables and many rows, towards the parser's limits.
  std::string many;
  // The target reads the first six tables and the last two of a sheet in full. With twelve, tables
  // 6 to 9 are only selected, so both ways through its loop are taken.
  for (int t = 0; t < 12; t++) {
    many += "IT8.7/2\nNUMBER_OF_FIELDS 3\nBEGIN_DATA_FORMAT\nSAMPLE_ID LAB_L LAB_A\nEND_DATA_FORMAT\n";
    const int rows = t == 0 ? 60 : 2;
    many += "NUMBER_OF_SETS " + std::to_string(rows) + "\nBEGIN_DATA\n";
    // Each row is a name, a whole number and a negative fraction: r = 3 gives "P3 3 -3.5".
    for (int r = 0; r < rows; r++)
      many += "P" + std::to_string(r) + " " + std::to_string(r) + " -" + std::to_string(r) + ".5\n";
    many += "END_DATA\n";
  }
  WriteFile("it8", "many_tables.it8", many.data(), many.size());
  WriteFile("it8", "simple.it8", simple, std::strlen(simple));
  WriteFile("it8", "tables.it8", tables, std::strlen(tables));
  WriteFile("it8", "numbers.it8", numbers, std::strlen(numbers));
}

// ---------------------------------------------------------------- profiles

void SaveProfile(cmsHPROFILE p, const char* name) {
  // Takes ownership of p and closes it on every path, so callers pass a fresh profile straight in
  // and must not use it afterwards. A null p counts as a failure, which spares them the check.
  cmsUInt32Number size = 0;
  // With no buffer, lcms2 only works out the size the profile needs.
  if (p == nullptr || !cmsSaveProfileToMem(p, nullptr, &size)) {
    std::fprintf(stderr, "lcms2 made no %s\n", name);
    gFailures++;
    if (p != nullptr) cmsCloseProfile(p);
    return;
  }
  std::vector<uint8_t> bytes(size);
  // size goes in as the room in the buffer, so it must still be what the first call gave.
  cmsSaveProfileToMem(p, bytes.data(), &size);
  cmsCloseProfile(p);
  WriteFile("profile", name, bytes.data(), size);
}

// Writes an English and a German text under one tag; the German one has a letter outside ASCII.
// cmsWriteTag keeps a copy of its own, so the text is freed here, and the same holds for the
// objects written elsewhere below.
void SetText(cmsHPROFILE p, cmsTagSignature sig, const char* text) {
  cmsMLU* mlu = cmsMLUalloc(nullptr, 2);
  cmsMLUsetASCII(mlu, "en", "US", text);
  cmsMLUsetWide(mlu, "de", "DE", L"Farbe \u00e4");
  cmsWriteTag(p, sig, mlu);
  cmsMLUfree(mlu);
}

// Declared early because KitchenSink uses it before its definition. The caller frees the result.
cmsMLU* Languages();

// An RGB profile with as many kinds of tag as lcms2 writes.
cmsHPROFILE KitchenSink() {
  // Starts from a complete profile, so the tags below add to it or replace what it has.
  cmsHPROFILE p = cmsCreate_sRGBProfile();
  SetText(p, cmsSigProfileDescriptionTag, "seed with many tags");
  SetText(p, cmsSigCopyrightTag, "no copyright");
  SetText(p, cmsSigDeviceMfgDescTag, "maker");
  cmsMLU* languages = Languages();
  cmsWriteTag(p, cmsSigDeviceModelDescTag, languages);
  cmsMLUfree(languages);
  cmsCIEXYZ black = {0.01, 0.011, 0.012};
  cmsWriteTag(p, cmsSigMediaBlackPointTag, &black);
  cmsICCMeasurementConditions mc = {1, {9.5, 10, 10.8}, 2, 0.5, 2};
  cmsWriteTag(p, cmsSigMeasurementTag, &mc);
  cmsICCViewingConditions vc = {{95, 100, 108}, {19, 20, 21}, 1};
  cmsWriteTag(p, cmsSigViewingConditionsTag, &vc);
  cmsTagSignature tech = static_cast<cmsTagSignature>(cmsSigDigitalCamera);
  cmsWriteTag(p, cmsSigTechnologyTag, &tech);
  struct tm when = {};
  // struct tm counts years from 1900 and months from 0, so month 5 is June, while the day counts
  // from 1.
  when.tm_year = 120;
  when.tm_mon = 5;
  when.tm_mday = 7;
  cmsWriteTag(p, cmsSigCalibrationDateTimeTag, &when);
  cmsCIExyYTRIPLE chroma = {{0.64, 0.33, 1}, {0.30, 0.60, 1}, {0.15, 0.06, 1}};
  cmsWriteTag(p, cmsSigChromaticityTag, &chroma);
  cmsUInt8Number order[cmsMAXCHANNELS] = {2, 0, 1};
  // lcms2 counts the entries that are not 0xFF to find the number of colorants. Left at zero, the
  // unused ones would be written as colorants too; filled, only 2, 0, 1 remain.
  for (int i = 3; i < cmsMAXCHANNELS; i++) order[i] = 0xFF;
  cmsWriteTag(p, cmsSigColorantOrderTag, order);
  cmsNAMEDCOLORLIST* colorants = cmsAllocNamedColorList(nullptr, 3, 3, "", "");
  cmsUInt16Number pcs[3] = {0x8000, 0x7000, 0x6000}, dev[cmsMAXCHANNELS] = {};
  cmsAppendNamedColor(colorants, "red", pcs, dev);
  cmsAppendNamedColor(colorants, "green", pcs, dev);
  cmsAppendNamedColor(colorants, "blue", pcs, dev);
  cmsWriteTag(p, cmsSigColorantTableTag, colorants);
  cmsFreeNamedColorList(colorants);
  cmsHANDLE dict = cmsDictAlloc(nullptr);
  cmsDictAddEntry(dict, L"key", L"value", nullptr, nullptr);
  cmsDictAddEntry(dict, L"other", L"", nullptr, nullptr);
  cmsWriteTag(p, cmsSigMetaTag, dict);
  cmsDictFree(dict);
  cmsScreening screening = {};
  screening.Flag = 1;  // the printer's default screens
  screening.nChannels = 1;
  screening.Channels[0] = {60.0, 45.0, cmsSPOT_ROUND};
  cmsWriteTag(p, cmsSigScreeningTag, &screening);
  cmsFloat64Number gamma[1] = {1.8};
  cmsToneCurve* curve = cmsBuildParametricToneCurve(nullptr, 1, gamma);
  // One curve stands for all three channels. The tag copies it, so it is freed once, after its
  // last use in the UCR/BG tag.
  cmsToneCurve* vcgt[3] = {curve, curve, curve};
  cmsWriteTag(p, cmsSigVcgtTag, vcgt);
  // The structure only borrows the curve, but its description is allocated here and has to be
  // freed on its own.
  cmsUcrBg ucrbg = {curve, curve, cmsMLUalloc(nullptr, 1)};
  cmsMLUsetASCII(ucrbg.Desc, "en", "US", "ucr");
  cmsWriteTag(p, cmsSigUcrBgTag, &ucrbg);
  cmsMLUfree(ucrbg.Desc);
  cmsFreeToneCurve(curve);
  cmsSEQ* seq = cmsAllocProfileSequenceDescription(nullptr, 2);
  // The bound must match the count given at allocation. The texts put into the entries belong to
  // the sequence from here on and go with it.
  for (cmsUInt32Number i = 0; i < 2; i++) {
    seq->seq[i].deviceMfg = 0x41424344;
    seq->seq[i].Manufacturer = cmsMLUalloc(nullptr, 1);
    cmsMLUsetASCII(seq->seq[i].Manufacturer, "en", "US", "m");
    seq->seq[i].Model = cmsMLUalloc(nullptr, 1);
    cmsMLUsetASCII(seq->seq[i].Model, "en", "US", "n");
    seq->seq[i].Description = cmsMLUalloc(nullptr, 1);
    cmsMLUsetASCII(seq->seq[i].Description, "en", "US", "d");
  }
  cmsWriteTag(p, cmsSigProfileSequenceDescTag, seq);
  // The same sequence serves both tags, which store different parts of it: the first the maker,
  // model and description texts, this one the profile IDs and descriptions.
  cmsWriteTag(p, cmsSigProfileSequenceIdTag, seq);
  cmsFreeProfileSequenceDescription(seq);
  const char target[] = "CGATS.17\nNUMBER_OF_FIELDS 1\nBEGIN_DATA_FORMAT\nSAMPLE_ID\nEND_DATA_FORMAT\n";
  cmsMLU* text = cmsMLUalloc(nullptr, 1);
  cmsMLUsetASCII(text, cmsNoLanguage, cmsNoCountry, target);
  cmsWriteTag(p, cmsSigCharTargetTag, text);
  cmsMLUfree(text);
  cmsLinkTag(p, cmsSigBToA0Tag, cmsSigAToB0Tag);
  // Last on purpose: the ID is a digest of the profile's content, and a tag written after it would
  // leave it out of date.
  cmsMD5computeID(p);
  return p;
}

// A CMYK output profile with small CLUT tables both ways.
cmsHPROFILE SmallCmyk() {
  cmsHPROFILE p = cmsCreateProfilePlaceholder(nullptr);
  cmsSetProfileVersion(p, 2.1);  // 16-bit LUT tags, which take a bare CLUT
  cmsSetDeviceClass(p, cmsSigOutputClass);
  cmsSetColorSpace(p, cmsSigCmykData);
  cmsSetPCS(p, cmsSigLabData);
  SetText(p, cmsSigProfileDescriptionTag, "small cmyk");
  cmsWriteTag(p, cmsSigMediaWhitePointTag, cmsD50_XYZ());
  // A pipeline of a single CLUT with the given grid points per input. Four inputs at 3 points make
  // 81 nodes, three at 5 points make 125, which keeps the seed small.
  auto clut = [](int in, int out, cmsUInt32Number points) {
    cmsPipeline* lut = cmsPipelineAlloc(nullptr, in, out);
    cmsStage* stage = cmsStageAllocCLut16bit(nullptr, points, in, out, nullptr);
    cmsStageSampleCLut16bit(
        stage,
        [](const cmsUInt16Number in[], cmsUInt16Number out[], void* cargo) -> cmsInt32Number {
          // The number of outputs comes in through cargo, since a C callback cannot capture it. It
          // points at a parameter of the enclosing lambda, which outlives the sampling.
          const int n = *static_cast<int*>(cargo);
          // Each output falls as its input rises, less steeply for later ones. With inputs at
          // 0xFFFF, output 0 is 0, output 1 is 0x8000 and output 3, which reads input 0 again, is
          // 0xC000. The fourth input is never read.
          for (int i = 0; i < n; i++) out[i] = static_cast<cmsUInt16Number>(0xFFFF - in[i % 3] / (i + 1));
          return 1;
        },
        &out, 0);
    // The pipeline owns the stage from here, so freeing the pipeline frees both.
    cmsPipelineInsertStage(lut, cmsAT_END, stage);
    return lut;
  };
  cmsPipeline* a2b = clut(4, 3, 3);
  cmsPipeline* b2a = clut(3, 4, 5);
  cmsWriteTag(p, cmsSigAToB0Tag, a2b);
  cmsWriteTag(p, cmsSigBToA0Tag, b2a);
  // A link makes the second tag share the first one's data instead of storing the table twice.
  cmsLinkTag(p, cmsSigAToB1Tag, cmsSigAToB0Tag);
  cmsLinkTag(p, cmsSigBToA1Tag, cmsSigBToA0Tag);
  cmsPipelineFree(a2b);
  cmsPipelineFree(b2a);
  return p;
}

// A named colour profile of three colours.
cmsHPROFILE NamedColors() {
  cmsHPROFILE p = cmsCreateProfilePlaceholder(nullptr);
  cmsSetDeviceClass(p, cmsSigNamedColorClass);
  cmsSetColorSpace(p, cmsSigCmykData);
  cmsSetPCS(p, cmsSigLabData);
  // Four device channels, to match the CMYK colour space set above. The prefix and suffix are
  // stored once for the list and apply to each name.
  cmsNAMEDCOLORLIST* list = cmsAllocNamedColorList(nullptr, 3, 4, "pre ", " post");
  cmsUInt16Number pcs[3] = {0x8000, 0x8000, 0x8000}, dev[cmsMAXCHANNELS] = {0x1000, 0x2000, 0x3000, 0x4000};
  cmsAppendNamedColor(list, "one", pcs, dev);
  // Appending copies the values, so this changes only the colours added later: "two" and "three"
  // get the new first value, and "three" alone the new last ink.
  pcs[0] = 0x2000;
  cmsAppendNamedColor(list, "two", pcs, dev);
  dev[3] = 0xFFFF;
  cmsAppendNamedColor(list, "three", pcs, dev);
  cmsWriteTag(p, cmsSigNamedColor2Tag, list);
  cmsFreeNamedColorList(list);
  return p;
}

// A text in several languages and scripts.
cmsMLU* Languages() {
  // Five entries, one for each text below. They mix plain ASCII, accented letters, Japanese, a
  // character just past 0xFF that needs its high byte, and an empty text.
  cmsMLU* mlu = cmsMLUalloc(nullptr, 5);
  cmsMLUsetASCII(mlu, "en", "US", "colours");
  cmsMLUsetWide(mlu, "de", "DE", L"Farben \u00e4\u00f6");
  cmsMLUsetWide(mlu, "ja", "JP", L"\u8272\u5f69");
  cmsMLUsetWide(mlu, "fr", "FR", L"couleurs \u0100");
  cmsMLUsetASCII(mlu, "es", "ES", "");
  return mlu;
}

// Builds an lcms2 parametric curve; a negative type is the inverse of the positive one. The row is
// the type's magnitude modulo 8, so -4 shares row 4 and 8 takes row 0. Rows are padded with zeros
// to ten values, so a type may read more than a row lists. The caller frees the curve.
cmsToneCurve* Parametric(int type) {
  static const cmsFloat64Number params[][10] = {{2.2},
                                                {2.2, 1.1, -0.1},
                                                {2.4, 1.0, 0.0, 0.1},
                                                {2.4, 0.95, 0.05, 0.08, 0.04},
                                                {2.2, 0.9, 0.1, 0.1, 0.04, 0.01, 0.02},
                                                {1.5, 1.0, 0.1, 0.0},
                                                {1.5, 0.9, 0.1, 0.5, 0.02},
                                                {0.5, 1.2, 0.1, 0.2, 0.1}};
  return cmsBuildParametricToneCurve(nullptr, type, params[(type < 0 ? -type : type) % 8]);
}

// A V4 output profile with every LUT kind lcms2 writes: lutAtoBType with
// curves, matrix and CLUT; lutBtoAType; multiProcessElementType (float
// stages, segmented curves); a V2 copy holds lut8Type and lut16Type.
cmsHPROFILE EveryLut(bool v2) {
  cmsHPROFILE p = cmsCreateProfilePlaceholder(nullptr);
  // Set before any tag is written, because lcms2 picks a tag's storage type from the version at
  // that moment.
  cmsSetProfileVersion(p, v2 ? 2.1 : 4.3);
  cmsSetDeviceClass(p, cmsSigOutputClass);
  cmsSetColorSpace(p, cmsSigRgbData);
  cmsSetPCS(p, cmsSigLabData);
  cmsMLU* text = Languages();
  cmsWriteTag(p, cmsSigProfileDescriptionTag, text);
  cmsWriteTag(p, cmsSigCopyrightTag, text);
  cmsMLUfree(text);
  cmsWriteTag(p, cmsSigMediaWhitePointTag, cmsD50_XYZ());
  // Shared by the curve stages of every pipeline below. Each stage copies them, so they are freed
  // only once, at the end.
  cmsToneCurve* curves[3] = {Parametric(1), Parametric(3), Parametric(4)};
  // Row by row, with the offset added to each output: an input of (1, 1, 1) gives (1.01, 1, 0.99),
  // so values just outside 0..1 occur as well.
  const cmsFloat64Number matrix[9] = {0.9, 0.1, 0, 0.05, 0.9, 0.05, 0, 0.1, 0.9};
  const cmsFloat64Number offset[3] = {0.01, 0, -0.01};
  // lutAtoBType takes A curves, CLUT, M curves, matrix, B curves;
  // lutBtoAType the reverse; lut16Type and lut8Type curves, CLUT, curves.
  enum Kind { kAToB, kBToA, kLut16, kLut8 };
  auto build = [&](Kind kind) {
    cmsPipeline* lut = cmsPipelineAlloc(nullptr, 3, 3);
    auto curveStage = [&] {
      cmsStage* stage = cmsStageAllocToneCurves(nullptr, 3, curves);
      // lut8Type keeps its curves as tables of 256 entries; lut16Type
      // samples others to 4,096, which would make a large seed.
      if (kind == kLut8 || kind == kLut16) {
        cmsToneCurve* tables[3];
        for (int i = 0; i < 3; i++) {
          cmsUInt16Number values[256];
          // 257 spreads 0..255 over the full 16-bit range: 1 becomes 257 and 255 becomes exactly
          // 65,535.
          for (int k = 0; k < 256; k++)
            values[k] = cmsEvalToneCurve16(curves[i], static_cast<cmsUInt16Number>(k * 257));
          tables[i] = cmsBuildTabulatedToneCurve16(nullptr, 256, values);
        }
        // This stage was never put in the pipeline, so nothing else would free it.
        cmsStageFree(stage);
        stage = cmsStageAllocToneCurves(nullptr, 3, tables);
        for (cmsToneCurve* t : tables) cmsFreeToneCurve(t);
      }
      cmsPipelineInsertStage(lut, cmsAT_END, stage);
    };
    auto matrixStage = [&] {
      cmsPipelineInsertStage(lut, cmsAT_END, cmsStageAllocMatrix(nullptr, 3, 3, matrix, offset));
    };
    auto clutStage = [&] {
      cmsStage* clut = cmsStageAllocCLut16bit(nullptr, 3, 3, 3, nullptr);
      cmsStageSampleCLut16bit(
          clut,
          [](const cmsUInt16Number in[], cmsUInt16Number out[], void*) -> cmsInt32Number {
            // The first channel passes through. The other two stay around the middle: a full input
            // of 0xFFFF gives 0xBFFF in the second and 0x4001 in the third.
            out[0] = in[0];
            out[1] = static_cast<cmsUInt16Number>(0x8000 + (in[1] >> 2));
            out[2] = static_cast<cmsUInt16Number>(0x8000 - (in[2] >> 2));
            return 1;
          },
          nullptr, 0);
      cmsPipelineInsertStage(lut, cmsAT_END, clut);
    };
    // The order of these calls is what makes a pipeline writable: lcms2 matches the sequence of
    // stages against the layouts a LUT type can hold and refuses others. Each kind starts and ends
    // with curves; only the place of the matrix differs.
    curveStage();
    if (kind == kBToA) {
      matrixStage();
      curveStage();
    }
    clutStage();
    curveStage();
    if (kind == kAToB) {
      matrixStage();
      curveStage();
    }
    // Without the flag lcms2 would store this pipeline as lut16Type.
    if (kind == kLut8) cmsPipelineSetSaveAs8bitsFlag(lut, TRUE);
    return lut;
  };
  cmsPipeline* a2b0 = build(v2 ? kLut16 : kAToB);
  cmsPipeline* a2b1 = build(v2 ? kLut8 : kAToB);
  cmsPipeline* b2a0 = build(v2 ? kLut16 : kBToA);
  cmsWriteTag(p, cmsSigAToB0Tag, a2b0);
  cmsWriteTag(p, cmsSigAToB1Tag, a2b1);
  cmsWriteTag(p, cmsSigBToA0Tag, b2a0);
  // In V2 the lut8 pipeline fits both directions, having three inputs and three outputs. In V4
  // a2b1 has its stages in the A-to-B order, which lutBtoAType cannot hold, so the B-to-A one is
  // written again.
  cmsWriteTag(p, cmsSigBToA1Tag, v2 ? a2b1 : b2a0);
  cmsWriteTag(p, cmsSigPreview0Tag, b2a0);
  if (!v2) {
    // Float stages for the multi-process element tags.
    cmsPipeline* mpe = cmsPipelineAlloc(nullptr, 3, 3);
    // The segments must meet end to end: each x1 is the next x0. The outer ends of 1e22 stand for
    // infinity in lcms2.
    cmsCurveSegment segments[3] = {};
    segments[0].x0 = -1e22f;
    segments[0].x1 = 0;
    segments[0].Type = 6;
    // Type 6 is (a*x + b)^gamma + c, with gamma in Params[0] and c in Params[3]. As a and b stay
    // 0, this segment is constantly 0 and the last one constantly 1, which meet the ends of the
    // sampled part.
    segments[0].Params[0] = 1;
    segments[0].Params[3] = 0;
    cmsFloat32Number sampled[5] = {0, 0.2f, 0.5f, 0.7f, 1};
    segments[1].x0 = 0;
    segments[1].x1 = 1;
    // Type 0 marks a sampled segment. Its five points are spread evenly over 0..1, so 0.25 gives
    // 0.2; the count must match the array.
    segments[1].Type = 0;
    segments[1].nGridPoints = 5;
    segments[1].SampledPoints = sampled;
    segments[2].x0 = 1;
    segments[2].x1 = 1e22f;
    segments[2].Type = 6;
    segments[2].Params[0] = 1;
    segments[2].Params[3] = 1;
    cmsToneCurve* seg = cmsBuildSegmentedToneCurve(nullptr, 3, segments);
    cmsToneCurve* segs[3] = {seg, seg, seg};
    cmsPipelineInsertStage(mpe, cmsAT_END, cmsStageAllocToneCurves(nullptr, 3, segs));
    cmsPipelineInsertStage(mpe, cmsAT_END, cmsStageAllocMatrix(nullptr, 3, 3, matrix, offset));
    // Two grid points on each of three inputs make 8 nodes of three outputs, 24 values. The first
    // output rises with the node number, from 0 to 7/7 at i = 21; the others stay at 0.5.
    cmsFloat32Number table[2 * 2 * 2 * 3];
    for (int i = 0; i < 24; i++) table[i] = static_cast<cmsFloat32Number>(i % 3 == 0 ? (i / 3) / 7.0 : 0.5);
    cmsPipelineInsertStage(mpe, cmsAT_END, cmsStageAllocCLutFloat(nullptr, 2, 3, 3, table));
    cmsWriteTag(p, cmsSigDToB0Tag, mpe);
    cmsWriteTag(p, cmsSigBToD0Tag, mpe);
    cmsPipelineFree(mpe);
    cmsFreeToneCurve(seg);
  }
  cmsPipelineFree(a2b0);
  cmsPipelineFree(a2b1);
  cmsPipelineFree(b2a0);
  for (cmsToneCurve* c : curves) cmsFreeToneCurve(c);
  return p;
}

// A display profile whose curves are every parametric type and a table.
cmsHPROFILE EveryCurve() {
  cmsToneCurve* table = nullptr;
  cmsUInt16Number values[300];
  // The last entry is 299 * 219 = 65,481, so the table nearly fills 16 bits without wrapping.
  for (int i = 0; i < 300; i++) values[i] = static_cast<cmsUInt16Number>(i * 219);
  table = cmsBuildTabulatedToneCurve16(nullptr, 300, values);
  cmsToneCurve* rgb[3] = {Parametric(2), Parametric(5), table};
  cmsCIExyYTRIPLE primaries = {{0.64, 0.33, 1}, {0.30, 0.60, 1}, {0.15, 0.06, 1}};
  cmsHPROFILE p = cmsCreateRGBProfile(cmsD50_xyY(), &primaries, rgb);
  cmsToneCurve* more[] = {Parametric(-1), Parametric(-4), Parametric(6), Parametric(7), Parametric(8)};
  // The ICC parametric type covers only lcms2's types 1 to 5, so this type 6 curve is stored as a
  // sampled table.
  cmsWriteTag(p, cmsSigGrayTRCTag, more[2]);
  cmsToneCurve* vcgt[3] = {more[0], more[1], more[3]};
  cmsWriteTag(p, cmsSigVcgtTag, vcgt);
  for (cmsToneCurve* c : rgb) cmsFreeToneCurve(c);
  for (cmsToneCurve* c : more) cmsFreeToneCurve(c);
  return p;
}

// Device links whose pipeline is curves only (the PostScript writer
// resamples them), and the XYZ and V2 Lab profiles.
void Links() {
  cmsToneCurve* gamma = cmsBuildGamma(nullptr, 2.2);
  // The array needs one curve per channel of the colour space: three for Lab, four for CMYK. It
  // may repeat one curve, as the links keep copies.
  cmsToneCurve* three[3] = {gamma, gamma, gamma};
  SaveProfile(cmsCreateLinearizationDeviceLink(cmsSigLabData, three), "curves_link_lab.icc");
  cmsToneCurve* four[4] = {gamma, gamma, gamma, gamma};
  SaveProfile(cmsCreateLinearizationDeviceLink(cmsSigCmykData, four), "curves_link_cmyk.icc");
  cmsFreeToneCurve(gamma);
  SaveProfile(cmsCreateXYZProfile(), "xyz.icc");
  SaveProfile(cmsCreateLab2Profile(nullptr), "lab_v2.icc");
}

// A profile whose dictionary entries carry display texts in several
// languages, with a sequence of three descriptions.
cmsHPROFILE Texts() {
  cmsHPROFILE p = cmsCreateLab4Profile(nullptr);
  // Lives to the end of the function: the dictionary and the tags copy it.
  cmsMLU* mlu = Languages();
  cmsHANDLE dict = cmsDictAlloc(nullptr);
  // The entries cover the cases of display name and value: both, only the name, only the value.
  cmsDictAddEntry(dict, L"name", L"value", mlu, mlu);
  cmsDictAddEntry(dict, L"only display name", L"", mlu, nullptr);
  cmsDictAddEntry(dict, L"\u8272", L"\u00e4", nullptr, mlu);
  cmsWriteTag(p, cmsSigMetaTag, dict);
  cmsDictFree(dict);
  cmsSEQ* seq = cmsAllocProfileSequenceDescription(nullptr, 3);
  for (cmsUInt32Number i = 0; i < 3; i++) {
    seq->seq[i].deviceMfg = 0x41424344 + i;
    seq->seq[i].technology = cmsSigInkJetPrinter;
    seq->seq[i].attributes = i;
    // Gives each description a different profile ID, so the entries can be told apart in the ID
    // tag.
    seq->seq[i].ProfileID.ID32[0] = i;
    // Duplicates, because the sequence frees the texts of its entries. Sharing mlu itself would
    // free it many times over.
    seq->seq[i].Manufacturer = cmsMLUdup(mlu);
    seq->seq[i].Model = cmsMLUdup(mlu);
    seq->seq[i].Description = cmsMLUdup(mlu);
  }
  cmsWriteTag(p, cmsSigProfileSequenceDescTag, seq);
  cmsWriteTag(p, cmsSigProfileSequenceIdTag, seq);
  cmsFreeProfileSequenceDescription(seq);
  cmsWriteTag(p, cmsSigProfileDescriptionTag, mlu);
  cmsWriteTag(p, cmsSigDeviceModelDescTag, mlu);
  cmsWriteTag(p, cmsSigViewingCondDescTag, mlu);
  cmsMLUfree(mlu);
  return p;
}

// Programs for the target that builds objects: byte strings of a fixed
// pseudo-random sequence, of several lengths.
void WritePrograms() {
  // Never reset between programs, so two of the same length still differ. A fixed start gives the
  // same files on each run.
  uint32_t x = 12345;
  for (int n = 0; n < 8; n++) {
    // Lengths double from 64 to 1,024 bytes and start over: n = 4 gives 1,024 and n = 5 gives 64
    // again.
    std::vector<uint8_t> bytes(64u << (n % 5));
    for (uint8_t& b : bytes) {
      x = x * 1103515245u + 12345u;
      // Takes bits 16 to 23, as the low bits of such a generator repeat after a few steps. The
      // first byte is 220.
      b = static_cast<uint8_t>(x >> 16);
    }
    WriteFile("create", "program" + std::to_string(n) + ".bin", bytes.data(), bytes.size());
  }
}

// SaveProfile closes each profile made here; only the gamma curve is left to free.
void WriteProfiles() {
  SaveProfile(EveryLut(false), "every_lut_v4.icc");
  SaveProfile(EveryLut(true), "every_lut_v2.icc");
  SaveProfile(EveryCurve(), "every_curve.icc");
  SaveProfile(Texts(), "texts.icc");
  Links();
  SaveProfile(KitchenSink(), "kitchen_sink.icc");
  SaveProfile(SmallCmyk(), "small_cmyk.icc");
  SaveProfile(NamedColors(), "named_colors.icc");
  cmsToneCurve* gamma = cmsBuildGamma(nullptr, 2.2);
  cmsHPROFILE gray = cmsCreateGrayProfile(cmsD50_xyY(), gamma);
  // Has to come before saving, as the version decides how the header and tags are written.
  cmsSetProfileVersion(gray, 2.1);
  SaveProfile(gray, "gray_v2.icc");
  cmsFreeToneCurve(gamma);
  SaveProfile(cmsCreateLab4Profile(nullptr), "lab_v4.icc");
  SaveProfile(cmsCreateBCHSWabstractProfile(5, 0.9, 1.1, 10, 1.2, 5000, 6500), "bchsw_abstract.icc");
}

}  // namespace

int main(int argc, char** argv) {
  // Status 2 marks a wrong call, apart from status 1 for seeds that could not be written.
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s corpus-folder\n", argv[0]);
    return 2;
  }
  gRoot = argv[1];
  // lcms2 reports nothing by default. The messages are only printed; the exit status follows
  // gFailures alone, so a tag lcms2 refuses shows up here and nowhere else.
  cmsSetLogErrorHandler(
      [](cmsContext, cmsUInt32Number, const char* text) { std::fprintf(stderr, "lcms2: %s\n", text); });
  // Makes only the last level of the path, so the parent folder must exist. It has to come before
  // the writers, which make one folder each below it.
  mkdir(gRoot.c_str(), 0777);
  WritePictures();
  WriteSheets();
  WriteProfiles();
  WritePrograms();
  return gFailures == 0 ? 0 : 1;
}
