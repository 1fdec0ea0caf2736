// Measurement sheets: loading, editing, saving and reloading through every
// channel, what lcms2 reports compared with lcms2 itself, and the inputs
// the sheet refuses before lcms2 could crash on them.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <functional>

#include "it8_fixture.h"

namespace {

using it8test::IT8Test;
using it8test::kSheet;
using it8test::kTwoTables;
using it8test::Oracle;

class IT8 : public IT8Test {};

// Loads the sheet, edits it, saves it through one channel and loads it
// back through the same one; the result is what lcms2 itself reads from the
// saved text, and holds the edits.
TEST_F(IT8, EditSaveAndReloadThroughFileStringAndMemory) {
  fixtures::TempDir dir;
  const std::string path = dir.File("sheet.it8");
  struct Channel {
    const char* name;
    std::function<std::string(const th::Value&)> save;
    std::function<th::Value(const std::string&)> load;
  } channels[] = {
      {"string", [&](const th::Value& s) { return Saved(s); }, [&](const std::string& t) { return Load(t); }},
      {"memory",
       [&](const th::Value& s) {
         th::Value block = Call(s, "SaveToMemory");
         return std::string(static_cast<const char*>(host.MemoryBlockData(block)),
                            static_cast<size_t>(host.MemoryBlockSize(block)));
       },
       [&](const std::string& t) { return LoadMemory(t); }},
      {"file",
       [&](const th::Value& s) {
         EXPECT_TRUE(Call(s, "SaveToFile", {th::NewFolderItem(path)}).asBool());
         return fixtures::ReadFile(path);
       },
       [&](const std::string&) { return LoadFile(path); }},
  };
  for (const Channel& channel : channels) {
    SCOPED_TRACE(channel.name);
    th::Value sheet = Load(kSheet);
    ASSERT_FALSE(sheet.isNil());
    EXPECT_EQ(Dump(sheet), Oracle(kSheet).Dump());
    EXPECT_TRUE(Call(sheet, "SetPropertyString", {th::Str("ORIGINATOR"), th::Str("edited")}).asBool());
    EXPECT_TRUE(Call(sheet, "SetDataRowColAsDouble", {th::Int(1), th::Int(1), th::Dbl(42.5)}).asBool());
    EXPECT_TRUE(Call(sheet, "SetData", {th::Str("A3"), th::Str("LAB_A"), th::Str("7")}).asBool());
    EXPECT_TRUE(Call(sheet, "SetComment", {th::Str("edited by a test")}).asBool());

    const std::string saved = channel.save(sheet);
    th::Value again = channel.load(saved);
    ASSERT_FALSE(again.isNil());
    const it8test::SheetDump dump = Dump(again);
    EXPECT_EQ(dump, Oracle(saved).Dump());
    ASSERT_EQ(dump.size(), 1u);
    EXPECT_EQ(Text(Call(again, "GetProperty", {th::Str("ORIGINATOR")})), "edited");
    EXPECT_EQ(Text(Call(again, "GetData", {th::Str("A2"), th::Str("LAB_L")})), "42.5");
    EXPECT_EQ(Call(again, "GetDataAsDouble", {th::Str("A3"), th::Str("LAB_A")}).asDouble(), 7.0);
    EXPECT_EQ(Call(again, "GetDataRowColAsDouble", {th::Int(0), th::Int(3)}).asDouble(), 2.25);
    EXPECT_EQ(Text(Call(again, "GetPropertyMulti", {th::Str("WEIGHTING_FUNCTION"), th::Str("observer")})), "2");
    EXPECT_EQ(Call(again, "GetPatchByName", {th::Str("A3")}).asInt(), 2);
    EXPECT_EQ(Call(again, "FindDataFormat", {th::Str("lab_b")}).asInt(), 3);
    EXPECT_EQ(Text(Call(again, "GetPatchName", {th::Int(1)})), "A2");
  }
}

TEST_F(IT8, ASheetBuiltFromNothingReadsBackInLcms2) {
  th::Value sheet = NewSheet();
  EXPECT_TRUE(Call(sheet, "SetSheetType", {th::Str("IT8.7/2")}).asBool());
  EXPECT_TRUE(Call(sheet, "SetPropertyDouble", {th::Str("NUMBER_OF_FIELDS"), th::Dbl(2)}).asBool());
  EXPECT_TRUE(Call(sheet, "SetPropertyDouble", {th::Str("NUMBER_OF_SETS"), th::Dbl(2)}).asBool());
  EXPECT_TRUE(Call(sheet, "SetPropertyHex", {th::Str("SERIAL"), th::Int(255)}).asBool());
  EXPECT_TRUE(Call(sheet, "SetDataFormat", {th::Int(0), th::Str("SAMPLE_ID")}).asBool());
  EXPECT_TRUE(Call(sheet, "SetDataFormat", {th::Int(1), th::Str("XYZ_Y")}).asBool());
  EXPECT_TRUE(Call(sheet, "SetData", {th::Str("P1"), th::Str("SAMPLE_ID"), th::Str("P1")}).asBool());
  EXPECT_TRUE(Call(sheet, "SetData", {th::Str("P2"), th::Str("SAMPLE_ID"), th::Str("P2")}).asBool());
  EXPECT_TRUE(Call(sheet, "SetDataAsDouble", {th::Str("P2"), th::Str("XYZ_Y"), th::Dbl(0.25)}).asBool());
  EXPECT_TRUE(Call(sheet, "SetIndexColumn", {th::Str("XYZ_Y")}).asBool());
  EXPECT_EQ(Call(sheet, "GetPatchByName", {th::Str("0.25")}).asInt(), 1);

  const std::string saved = Saved(sheet);
  Oracle oracle(saved);
  ASSERT_NE(oracle.get(), nullptr);
  EXPECT_EQ(Dump(Load(saved)), oracle.Dump());
  EXPECT_STREQ(cmsIT8GetSheetType(oracle.get()), "IT8.7/2");
  EXPECT_STREQ(cmsIT8GetProperty(oracle.get(), "SERIAL"), "255");
  EXPECT_EQ(cmsIT8GetDataDbl(oracle.get(), "P2", "XYZ_Y"), 0.25);
}

TEST_F(IT8, LoadersOnEmptyMissingAndForeignInput) {
  EXPECT_TRUE(Load("").isNil());
  EXPECT_TRUE(LoadMemory("").isNil());
  EXPECT_TRUE(Load("this is not a measurement sheet at all\n").isNil());
  EXPECT_TRUE(LoadFile("/nonexistent/sheet.it8").isNil());
  th::Value nilString = host.CallShared("LCMS2IT8ZVK", "LoadFromString", {th::Nil(), th::Nil()});
  EXPECT_TRUE(nilString.isNil());
  EXPECT_FALSE(nilString.raised());
  EXPECT_TRUE(host.CallShared("LCMS2IT8ZVK", "LoadFromMemory", {th::Nil(), th::Nil()}).isNil());
  th::Value nilFile = host.CallShared("LCMS2IT8ZVK", "LoadFromFile", {th::Nil(), th::Nil()});
  ASSERT_TRUE(nilFile.raised());
  EXPECT_EQ(nilFile.exception()->className, "NilObjectException");
  EXPECT_EQ(nilFile.exception()->message, "folderitem is nil");

  // The file is tested before the handle.
  th::Value bare = host.NewInstance("LCMS2IT8ZVK");
  th::Value save = Call(bare, "SaveToFile", {th::Nil()});
  ASSERT_TRUE(save.raised());
  EXPECT_EQ(save.exception()->message, "folderitem is nil");
  th::Value uncooked = Call(bare, "SetPropertyUncooked", {th::Str("K"), th::Nil()});
  ASSERT_TRUE(uncooked.raised());
  EXPECT_EQ(uncooked.exception()->message, "Handle is nil");
  th::Value noBlock = Call(NewSheet(), "SetPropertyUncooked", {th::Str("K"), th::Nil()});
  ASSERT_TRUE(noBlock.raised());
  EXPECT_EQ(noBlock.exception()->message, "Memoryblock is nil");
}

TEST_F(IT8, ALoadedSheetKeepsItsContext) {
  th::Value context = NewContext();
  th::Value sheet = Load(kSheet, context);
  ASSERT_FALSE(sheet.isNil());
  EXPECT_EQ(host.Get(sheet, "Context").obj(), context.obj());
  REALobject raw = context.obj();
  context = th::Value();
  EXPECT_TRUE(host.IsLive(raw));
  EXPECT_EQ(Text(Call(sheet, "GetProperty", {th::Str("DESCRIPTOR")})), "Three patches");
  sheet = th::Value();
  EXPECT_FALSE(host.IsLive(raw));
}

TEST_F(IT8, SavedTextEndsWithOneZeroAndLoadsAgain) {
  th::Value sheet = Load(kSheet);
  const std::string text = Saved(sheet);
  ASSERT_GE(text.size(), 2u);
  EXPECT_EQ(text.back(), '\0');
  EXPECT_NE(text[text.size() - 2], '\0');
  th::Value block = Call(sheet, "SaveToMemory");
  ASSERT_EQ(host.MemoryBlockSize(block), static_cast<int64_t>(text.size()));
  EXPECT_EQ(0, std::memcmp(host.MemoryBlockData(block), text.data(), text.size()));
  EXPECT_EQ(Dump(Load(text)), Dump(sheet));
}

TEST_F(IT8, ThinWrappersKeepLcms2Results) {
  th::Value sheet = NewSheet();
  EXPECT_EQ(Call(sheet, "SetTableByLabel", {th::Str("nothing"), th::Str(""), th::Str("")}).asInt(), -1);
  EXPECT_EQ(Call(sheet, "SetTable", {th::Int(5)}).asInt(), 4294967295);
  EXPECT_EQ(Call(sheet, "SetTable", {th::Int(1)}).asInt(), 1);
  EXPECT_EQ(Call(sheet, "TableCount").asInt(), 2);

  // Uncooked values stop at the block's first zero byte, or at its end.
  th::Value withZero = host.NewMemoryBlock(5);
  std::memcpy(host.MemoryBlockData(withZero), "AB\0XY", 5);
  EXPECT_TRUE(Call(sheet, "SetPropertyUncooked", {th::Str("K1"), withZero}).asBool());
  EXPECT_EQ(Text(Call(sheet, "GetProperty", {th::Str("K1")})), "AB");
  th::Value noZero = host.NewMemoryBlock(3);
  std::memcpy(host.MemoryBlockData(noZero), "XYZ", 3);
  EXPECT_TRUE(Call(sheet, "SetPropertyUncooked", {th::Str("K2"), noZero}).asBool());
  EXPECT_EQ(Text(Call(sheet, "GetProperty", {th::Str("K2")})), "XYZ");

  th::Value empty = NewSheet();
  EXPECT_EQ(Strings(Call(empty, "EnumProperties")), std::vector<std::string>());
  EXPECT_EQ(Strings(Call(empty, "EnumDataFormat")), std::vector<std::string>());
  EXPECT_TRUE(Call(empty, "GetProperty", {th::Str("ABSENT")}).isNil());
  EXPECT_EQ(Call(empty, "GetPropertyAsDouble", {th::Str("ABSENT")}).asDouble(), 0.0);
  EXPECT_FALSE(Call(empty, "SetPropertyString", {th::Str("K"), th::Str("")}).asBool());
  EXPECT_EQ(Text(Call(empty, "GetSheetType")), "CGATS.17");
}

// A keyword's sub-key names, listed as they are (lcms2 2.14 itself repeats
// the first name), and only the keyword's own even where lcms2 chains
// another keyword's entries onto them.
TEST_F(IT8, EnumPropertyMultiListsEachSubkeyOfTheKeyword) {
  th::Value sheet = Load(kSheet);
  EXPECT_EQ(Strings(Call(sheet, "EnumPropertyMulti", {th::Str("WEIGHTING_FUNCTION")})),
            (std::vector<std::string>{"name", "observer"}));
  Oracle oracle(kSheet);
  const char** names = nullptr;
  ASSERT_EQ(cmsIT8EnumPropertyMulti(oracle.get(), "WEIGHTING_FUNCTION", &names), 2u);
  EXPECT_STREQ(names[1], "name");  // the fault this member does not repeat

  th::Value built = NewSheet();
  Call(built, "SetPropertyMulti", {th::Str("K1"), th::Str("a"), th::Str("1")});
  Call(built, "SetPropertyMulti", {th::Str("K2"), th::Str("b"), th::Str("2")});
  EXPECT_EQ(Strings(Call(built, "EnumPropertyMulti", {th::Str("K1")})), std::vector<std::string>{"a"});
  EXPECT_EQ(Strings(Call(built, "EnumPropertyMulti", {th::Str("K2")})), std::vector<std::string>{"b"});
  EXPECT_EQ(Strings(Call(built, "EnumPropertyMulti", {th::Str("ABSENT")})), std::vector<std::string>());

  // lcms2 would find K2's sub-key b along K1's chain and overwrite it.
  SetHandler();
  EXPECT_FALSE(Call(built, "SetPropertyMulti", {th::Str("K1"), th::Str("B"), th::Str("3")}).asBool());
  EXPECT_EQ(Text(Call(built, "GetPropertyMulti", {th::Str("K2"), th::Str("b")})), "2");
  EXPECT_TRUE(Call(built, "SetPropertyMulti", {th::Str("K1"), th::Str("a"), th::Str("4")}).asBool());
  EXPECT_TRUE(Call(built, "SetPropertyMulti", {th::Str("K2"), th::Str("b"), th::Str("5")}).asBool());
  EXPECT_EQ(Text(Call(built, "GetPropertyMulti", {th::Str("K1"), th::Str("a")})), "4");
  EXPECT_EQ(Text(Call(built, "GetPropertyMulti", {th::Str("K2"), th::Str("b")})), "5");
  Oracle oracle2;
  cmsIT8SetPropertyMulti(oracle2.get(), "K1", "a", "1");
  cmsIT8SetPropertyMulti(oracle2.get(), "K2", "b", "2");
  cmsIT8SetPropertyMulti(oracle2.get(), "K1", "B", "3");
  EXPECT_STREQ(cmsIT8GetPropertyMulti(oracle2.get(), "K2", "b"), "3");  // the fault refused above
}

TEST_F(IT8, EverySaveLeavesTheCurrentTable) {
  fixtures::TempDir dir;
  th::Value sheet = Load(kTwoTables);
  ASSERT_EQ(Call(sheet, "TableCount").asInt(), 2);
  const std::function<void()> saves[] = {
      [&] { Call(sheet, "SaveToString"); },
      [&] { Call(sheet, "SaveToMemory"); },
      [&] { Call(sheet, "SaveToFile", {th::NewFolderItem(dir.File("t.it8"))}); },
  };
  for (const auto& save : saves) {
    Call(sheet, "SetTable", {th::Int(0)});
    save();
    EXPECT_EQ(Text(Call(sheet, "GetProperty", {th::Str("TABLE_NAME")})), "first");
  }
}

TEST_F(IT8, ResultsAreUTF8WhenTheyAreValidUTF8) {
  th::Value sheet = NewSheet();
  Call(sheet, "SetPropertyString",
       {th::Str("ORIGINATOR"), th::Str("Gr\xC3\xBC\xC3\x9F"
                                       "e")});
  Call(sheet, "SetPropertyString", {th::Str("DESCRIPTOR"), th::Str("plain")});
  th::Value utf8 = Call(sheet, "GetProperty", {th::Str("ORIGINATOR")});
  EXPECT_EQ(host.StringBytes(utf8),
            "Gr\xC3\xBC\xC3\x9F"
            "e");
  EXPECT_EQ(host.StringEncoding(utf8), th::kUTF8);
  EXPECT_EQ(host.StringEncoding(Call(sheet, "GetProperty", {th::Str("DESCRIPTOR")})), th::kASCII);
  EXPECT_EQ(host.StringEncoding(Call(sheet, "HeaderValue", {th::Str("ORIGINATOR")})), th::kUTF8);

  // A Latin-1 byte is no UTF-8: the bytes come back as they are.
  th::Value latin = LoadMemory("CGATS.17\nORIGINATOR \"caf\xE9\"\n");
  ASSERT_FALSE(latin.isNil());
  th::Value raw = Call(latin, "GetProperty", {th::Str("ORIGINATOR")});
  EXPECT_EQ(host.StringBytes(raw), "caf\xE9");
  EXPECT_EQ(host.StringEncoding(raw), th::kASCII);
}

// A format is taken when it holds exactly one conversion of a double, with
// a width and precision no wider than a double can show; the value it
// writes is what lcms2 itself writes with it.  Any other format leaves the
// one before.
TEST_F(IT8, NumberFormatsTakeOneFloatingPointConversion) {
  SetHandler();
  struct Case {
    std::string format;
    bool accepted;
  } cases[] = {
      {"%g", true},
      {"%.3f", true},
      {"%+08.2e", true},
      {"x=%G%%", true},
      {"%a", true},
      {"%lf", true},
      {"%.3lf", true},
      {"%-12.4lE", true},
      {"%lg", true},
      {"", true},
      {"%.1074f", true},
      {"%4095.2f", true},
      {"%s", false},
      {"%n", false},
      {"%d", false},
      {"%g %g", false},
      {"%Lg", false},
      {"%llf", false},
      {"%hf", false},
      {"%*g", false},
      {"%.*g", false},
      {"%", false},
      {"%.3", false},
      {"%%", false},
      {"%l", false},
      {"%.1075f", false},
      {"%4096f", false},
      {"%.999999999f", false},
      {"%999999999f", false},
      {"%.99999999999999999999f", false},
      {std::string(130, 'x') + "%g", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.format);
    th::Value sheet = NewSheet();
    Call(sheet, "DefineDblFormat", {th::Str("%.2f")});
    fixtures::Reports().clear();
    Call(sheet, "DefineDblFormat", {th::Str(c.format)});
    EXPECT_EQ(fixtures::Reports().empty(), c.accepted);
    ASSERT_TRUE(Call(sheet, "SetPropertyDouble", {th::Str("V"), th::Dbl(0.5)}).asBool());
    Oracle oracle;
    cmsIT8DefineDblFormat(oracle.get(), c.accepted ? c.format.c_str() : "%.2f");
    ASSERT_TRUE(cmsIT8SetPropertyDbl(oracle.get(), "V", 0.5));
    EXPECT_EQ(Text(Call(sheet, "GetProperty", {th::Str("V")})), it8test::Or(cmsIT8GetProperty(oracle.get(), "V")));
  }
  // The empty format writes empty values; a nil format is the empty one.
  th::Value sheet = NewSheet();
  Call(sheet, "DefineDblFormat", {th::Str("")});
  ASSERT_TRUE(Call(sheet, "SetPropertyDouble", {th::Str("V"), th::Dbl(0.5)}).asBool());
  EXPECT_TRUE(Call(sheet, "GetProperty", {th::Str("V")}).isNil());
  Call(sheet, "DefineDblFormat", {th::Nil()});
  ASSERT_TRUE(Call(sheet, "SetPropertyDouble", {th::Str("W"), th::Dbl(0.5)}).asBool());
  EXPECT_TRUE(Call(sheet, "GetProperty", {th::Str("W")}).isNil());
}

// Sheets and calls on which lcms2 2.14 reads or writes out of bounds (each
// reproduced under AddressSanitizer on this build) are refused before
// lcms2 sees them: the member gives its failure value, the context is told
// why, and the sheet is as it was.
TEST_F(IT8, InputsLcms2CannotTakeAreRefused) {
  SetHandler();
  auto sized = [&](double fields, double sets) {
    th::Value s = NewSheet();
    Call(s, "SetPropertyDouble", {th::Str("NUMBER_OF_FIELDS"), th::Dbl(fields)});
    Call(s, "SetPropertyDouble", {th::Str("NUMBER_OF_SETS"), th::Dbl(sets)});
    return s;
  };
  // A sheet whose table has data: lcms2 indexes it without a lower bound.
  auto filled = [&] {
    th::Value s = sized(2, 2);
    Call(s, "SetDataFormat", {th::Int(0), th::Str("SAMPLE_ID")});
    Call(s, "SetDataRowCol", {th::Int(1), th::Int(1), th::Str("x")});
    return s;
  };
  auto tables = [&](int count) {
    th::Value s = NewSheet();
    for (int i = 1; i < count; i++) Call(s, "SetTable", {th::Int(i)});
    return s;
  };
  // Data sections, each followed by more text: lcms2 makes a table for what
  // follows.
  auto sections = [](int count) {
    std::string text = "CGATS.17\n";
    for (int i = 0; i < count; i++) {
      text += "NUMBER_OF_FIELDS 1\nNUMBER_OF_SETS 1\nBEGIN_DATA_FORMAT\nA\nEND_DATA_FORMAT\nBEGIN_DATA\n1\nEND_DATA\n";
    }
    return text + "ORIGINATOR \"after\"\n";
  };
  struct Case {
    const char* name;
    std::function<th::Value()> call;
    th::Value failure;
  } cases[] = {
      {"negative row",
       [&] {
         return Call(filled(), "GetDataRowCol", {th::Int(-100000), th::Int(0)});
       },
       th::Nil()},
      {"column beyond 32 bits",
       [&] {
         return Call(filled(), "GetDataRowCol", {th::Int(0), th::Int(int64_t{1} << 32)});
       },
       th::Nil()},
      {"negative row as double",
       [&] {
         return Call(filled(), "GetDataRowColAsDouble", {th::Int(-100000), th::Int(0)});
       },
       th::Dbl(0)},
      {"set at a negative row",
       [&] {
         return Call(filled(), "SetDataRowCol", {th::Int(-1), th::Int(0), th::Str("x")});
       },
       th::Bool(false)},
      {"set at a negative column",
       [&] {
         return Call(filled(), "SetDataRowColAsDouble", {th::Int(0), th::Int(-1), th::Dbl(1)});
       },
       th::Bool(false)},
      {"negative patch", [&] { return Call(filled(), "GetPatchName", {th::Int(-100000)}); }, th::Nil()},
      {"negative format index",
       [&] {
         return Call(sized(2, 2), "SetDataFormat", {th::Int(-100000), th::Str("A")});
       },
       th::Bool(false)},
      {"table 255", [&] { return Call(tables(255), "SetTable", {th::Int(255)}); }, th::Int(4294967295)},
      {"label naming table 255",
       [&] {
         th::Value s = sized(2, 1);
         Call(s, "SetDataFormat", {th::Int(0), th::Str("SAMPLE_ID")});
         Call(s, "SetDataFormat", {th::Int(1), th::Str("LABEL")});
         Call(s, "SetDataRowCol", {th::Int(0), th::Int(0), th::Str("P1")});
         Call(s, "SetDataRowCol", {th::Int(0), th::Int(1), th::Str("L 255 T")});
         for (int i = 1; i < 255; i++) Call(s, "SetTable", {th::Int(i)});
         Call(s, "SetTable", {th::Int(0)});
         return Call(s, "SetTableByLabel", {th::Str("P1"), th::Str("LABEL"), th::Str("")});
       },
       th::Int(-1)},
      {"fields x sets beyond 32 bits",
       [&] {
         return Call(sized(32766, 16384), "SetDataRowCol", {th::Int(16000), th::Int(100), th::Str("x")});
       },
       th::Bool(false)},
      {"fields x sets beyond 32 bits, by name",
       [&] {
         th::Value s = sized(32766, 16384);
         Call(s, "SetDataFormat", {th::Int(0), th::Str("SAMPLE_ID")});
         return Call(s, "SetData", {th::Str("P"), th::Str("SAMPLE_ID"), th::Str("P")});
       },
       th::Bool(false)},
      {"data format beyond 32 bits",
       [&] {
         return Call(sized(536870912.0, 1), "SetDataFormat", {th::Int(5000), th::Str("A")});
       },
       th::Bool(false)},
      {"fields changed after the format",
       [&] {
         th::Value s = sized(2, 2);
         Call(s, "SetDataFormat", {th::Int(0), th::Str("A")});
         th::Value refused = Call(s, "SetPropertyDouble", {th::Str("number_of_fields"), th::Dbl(300)});
         Call(s, "SaveToString");
         return refused;
       },
       th::Bool(false)},
      {"sets changed after the data",
       [&] {
         th::Value s = sized(2, 2);
         Call(s, "SetDataRowCol", {th::Int(0), th::Int(0), th::Str("x")});
         th::Value refused = Call(s, "SetPropertyString", {th::Str("NUMBER_OF_SETS"), th::Str("3000")});
         Call(s, "SaveToString");
         return refused;
       },
       th::Bool(false)},
      {"255 data sections", [&] { return Load(sections(255)); }, th::Nil()},
      {"fields changed between format and data",
       [&] {
         std::string t =
             "CGATS.17\nNUMBER_OF_FIELDS 2\nBEGIN_DATA_FORMAT\nA B\nEND_DATA_FORMAT\n"
             "NUMBER_OF_FIELDS 400\nNUMBER_OF_SETS 1\nBEGIN_DATA\n";
         for (int i = 0; i < 400; i++) t += "1 ";
         return Load(t + "\nEND_DATA\n");
       },
       th::Nil()},
      {"fields changed after the format, then saved",
       [&] {
         th::Value s = Load(
             "CGATS.17\nNUMBER_OF_FIELDS 2\nBEGIN_DATA_FORMAT\nA B\nEND_DATA_FORMAT\n"
             "NUMBER_OF_FIELDS 400\n");
         if (!s.isNil()) Call(s, "SaveToString");
         return s;
       },
       th::Nil()},
      {"loaded fields x sets beyond 32 bits",
       [&] {
         return LoadMemory("CGATS.17\nNUMBER_OF_FIELDS 32766\nNUMBER_OF_SETS 16384.0\nBEGIN_DATA\n1\nEND_DATA\n");
       },
       th::Nil()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fixtures::Reports().clear();
    th::Value result = c.call();
    EXPECT_FALSE(result.raised());
    EXPECT_EQ(th::Describe(result), th::Describe(c.failure));
    EXPECT_TRUE(!fixtures::Reports().empty() && fixtures::Reports().back().text.rfind("IT8: ", 0) == 0);
  }

  // The sheets stay whole: the refused change left the old value.
  th::Value s = sized(2, 2);
  Call(s, "SetDataFormat", {th::Int(0), th::Str("A")});
  Call(s, "SetPropertyDouble", {th::Str("NUMBER_OF_FIELDS"), th::Dbl(300)});
  EXPECT_EQ(Text(Call(s, "GetProperty", {th::Str("NUMBER_OF_FIELDS")})), "2");
  EXPECT_EQ(Call(tables(255), "TableCount").asInt(), 255);
  // One section fewer loads, into the most tables a sheet holds.
  th::Value most = Load(sections(254));
  ASSERT_FALSE(most.isNil());
  EXPECT_EQ(Call(most, "TableCount").asInt(), 255);
}

// A sheet received as data may not read local files; a sheet in a file
// reads its includes relative to itself.
TEST_F(IT8, IncludesOnlyFromFiles) {
  SetHandler();
  fixtures::TempDir dir;
  const std::string secret = dir.File("secret.it8");
  fixtures::WriteFile(secret, "SECRET_KEY \"leaked\"\n");
  const std::string texts[] = {
      "CGATS.17\n.INCLUDE \"" + secret + "\"\n",
      "CGATS.17\nORIGINATOR \"x\"\n$include \"" + secret + "\"\n",
      "CGATS.17\n  .Include\t'" + secret + "'\n",
  };
  for (const std::string& text : texts) {
    SCOPED_TRACE(text);
    EXPECT_FALSE(Oracle(text).get() == nullptr);  // lcms2 alone would read the file
    fixtures::Reports().clear();
    EXPECT_TRUE(Load(text).isNil());
    EXPECT_TRUE(LoadMemory(text).isNil());
    ASSERT_FALSE(fixtures::Reports().empty());
    for (const auto& report : fixtures::Reports()) EXPECT_EQ(report.text.find("leaked"), std::string::npos);
  }
  // Quoted or commented, it is only text.
  th::Value quoted = Load("CGATS.17\nORIGINATOR \".INCLUDE " + secret + "\"\n# .INCLUDE \"" + secret + "\"\n");
  ASSERT_FALSE(quoted.isNil());
  EXPECT_TRUE(Call(quoted, "GetProperty", {th::Str("SECRET_KEY")}).isNil());

  fixtures::WriteFile(dir.File("part.it8"), "TABLE_NAME \"included\"\n");
  fixtures::WriteFile(dir.File("main.it8"),
                      "CGATS.17\nORIGINATOR \"main\"\n.INCLUDE \"part.it8\"\nDESCRIPTOR \"after\"\n");
  th::Value file = LoadFile(dir.File("main.it8"));
  ASSERT_FALSE(file.isNil());
  EXPECT_EQ(Text(Call(file, "GetProperty", {th::Str("TABLE_NAME")})), "included");
  EXPECT_EQ(Text(Call(file, "GetProperty", {th::Str("DESCRIPTOR")})), "after");

  // Data sections in included files count towards the limit.
  std::string section =
      "NUMBER_OF_FIELDS 1\nNUMBER_OF_SETS 1\nBEGIN_DATA_FORMAT\nA\nEND_DATA_FORMAT\nBEGIN_DATA\n1\nEND_DATA\n";
  std::string many;
  for (int i = 0; i < 200; i++) many += section;
  fixtures::WriteFile(dir.File("many.it8"), many);
  fixtures::WriteFile(dir.File("twice.it8"), "CGATS.17\n.INCLUDE \"many.it8\"\n.INCLUDE \"many.it8\"\n");
  fixtures::Reports().clear();
  EXPECT_TRUE(LoadFile(dir.File("twice.it8")).isNil());
  ASSERT_FALSE(fixtures::Reports().empty());
  fixtures::WriteFile(dir.File("once.it8"), "CGATS.17\n.INCLUDE \"many.it8\"\n");
  th::Value once = LoadFile(dir.File("once.it8"));
  ASSERT_FALSE(once.isNil());
  EXPECT_EQ(Call(once, "TableCount").asInt(), 200);
}

// The most tables a sheet holds survive a save and a load: lcms2 adds a
// table only for text after a data section, so the last section may be the
// 255th.
TEST_F(IT8, ASheetOfTheMostTablesLoadsBack) {
  th::Value sheet = NewSheet();
  for (int i = 0; i < 255; i++) {
    ASSERT_EQ(Call(sheet, "SetTable", {th::Int(i)}).asInt(), i);
    Call(sheet, "SetPropertyDouble", {th::Str("NUMBER_OF_FIELDS"), th::Dbl(2)});
    Call(sheet, "SetPropertyDouble", {th::Str("NUMBER_OF_SETS"), th::Dbl(1)});
    Call(sheet, "SetDataFormat", {th::Int(0), th::Str("SAMPLE_ID")});
    Call(sheet, "SetDataFormat", {th::Int(1), th::Str("RGB_R")});
    ASSERT_TRUE(Call(sheet, "SetDataRowCol", {th::Int(0), th::Int(0), th::Str("P" + std::to_string(i))}).asBool());
    ASSERT_TRUE(Call(sheet, "SetDataRowColAsDouble", {th::Int(0), th::Int(1), th::Dbl(i)}).asBool());
  }
  const std::string saved = Saved(sheet);
  Oracle oracle(saved);
  ASSERT_NE(oracle.get(), nullptr);
  EXPECT_EQ(cmsIT8TableCount(oracle.get()), 255u);
  th::Value again = Load(saved);
  ASSERT_FALSE(again.isNil());
  EXPECT_EQ(Dump(again), Dump(sheet));
  EXPECT_EQ(Dump(again), oracle.Dump());
  EXPECT_EQ(Saved(again), saved);
}

// A file is read as far as lcms2 reads it: from its first line, when that
// makes it a sheet, to where lcms2's reading stops, and only when it is a
// regular file (a device or a pipe may never end).  The same holds for the
// files it includes.
TEST_F(IT8, FilesAreReadOnlyAsFarAsLcms2Reads) {
  SetHandler();
  fixtures::TempDir dir;
  auto ExpectRefused = [&](const std::string& path) {
    SCOPED_TRACE(path);
    fixtures::Reports().clear();
    EXPECT_TRUE(LoadFile(path).isNil());
    ASSERT_FALSE(fixtures::Reports().empty());
    EXPECT_EQ(fixtures::Reports().back().text.rfind("IT8: ", 0), 0u) << fixtures::Reports().back().text;
  };
  ExpectRefused(dir.path());
  fixtures::WriteFile(dir.File("zero.it8"), "CGATS.17\nORIGINATOR \"x\"\n.INCLUDE \"/dev/zero\"\n");
  ExpectRefused(dir.File("zero.it8"));
  fixtures::WriteFile(dir.File("folder.it8"), "CGATS.17\n.INCLUDE \"" + dir.path() + "\"\n");
  ExpectRefused(dir.File("folder.it8"));
  ExpectRefused("/dev/zero");

  // What follows a zero byte is not read, by lcms2 nor by the check before
  // it: 255 data sections there, and a gigabyte of nothing.
  std::string text = "CGATS.17\nORIGINATOR \"before\"\n";
  text += '\0';
  for (int i = 0; i < 300; i++) {
    text += "NUMBER_OF_FIELDS 1\nNUMBER_OF_SETS 1\nBEGIN_DATA_FORMAT\nA\nEND_DATA_FORMAT\nBEGIN_DATA\n1\nEND_DATA\n";
  }
  const std::string stopped = dir.File("stopped.it8");
  fixtures::WriteFile(stopped, text);
  ASSERT_EQ(truncate(stopped.c_str(), off_t{1} << 30), 0);
  cmsHANDLE direct = cmsIT8LoadFromFile(nullptr, stopped.c_str());
  ASSERT_NE(direct, nullptr);
  th::Value sheet = LoadFile(stopped);
  ASSERT_FALSE(sheet.isNil());
  EXPECT_EQ(Text(Call(sheet, "GetProperty", {th::Str("ORIGINATOR")})), "before");
  EXPECT_EQ(Call(sheet, "TableCount").asInt(), cmsIT8TableCount(direct));
  cmsIT8Free(direct);
  fixtures::WriteFile(dir.File("includes.it8"), "CGATS.17\n.INCLUDE \"stopped.it8\"\nDESCRIPTOR \"after\"\n");
  // lcms2 ends the whole sheet at a zero byte of an included file.
  th::Value including = LoadFile(dir.File("includes.it8"));
  ASSERT_FALSE(including.isNil());
  EXPECT_EQ(Text(Call(including, "GetProperty", {th::Str("ORIGINATOR")})), "before");
  EXPECT_TRUE(Call(including, "GetProperty", {th::Str("DESCRIPTOR")}).isNil());
  // A gigabyte that is no sheet is not read beyond its first line.
  const std::string empty = dir.File("empty.it8");
  fixtures::WriteFile(empty, "");
  ASSERT_EQ(truncate(empty.c_str(), off_t{1} << 30), 0);
  fixtures::Reports().clear();
  EXPECT_TRUE(LoadFile(empty).isNil());
}

// lcms2 searches its lists of keywords and header entries from the start
// for every entry it reads, and every table's header for every label: a
// sheet of a few megabytes could keep it busy for minutes.  Such a sheet is
// refused before lcms2 reads it; sheets of the usual sizes load.
TEST_F(IT8, SheetsThatWouldKeepLcms2SearchingAreRefused) {
  SetHandler();
  auto lines = [](int n, const std::string& before, const std::string& after) {
    std::string text = "CGATS.17\n";
    for (int i = 0; i < n; i++) text += before + std::to_string(i) + after;
    return text;
  };
  auto labels = [&](int properties, int sets) {
    std::string text = lines(properties, "P", " 1\n");
    text += "NUMBER_OF_FIELDS 1\nNUMBER_OF_SETS " + std::to_string(sets) + "\nBEGIN_DATA_FORMAT\nLABEL\n";
    text += "END_DATA_FORMAT\nBEGIN_DATA\n";
    for (int i = 0; i < sets; i++) text += "x\n";
    return text + "END_DATA\n";
  };
  struct Case {
    const char* name;
    std::string text;
    bool loads;
  } cases[] = {
      {"40000 keywords", lines(40000, "KEYWORD \"K", "\"\n"), false},
      {"40000 new properties", lines(40000, "P", " 1\n"), false},
      {"40000 sample names", lines(40000, "DATA_FORMAT_IDENTIFIER \"S", "\"\n"), false},
      {"labels looked up in a long header", labels(2000, 30000), false},
      {"3000 keywords", lines(3000, "KEYWORD \"K", "\"\n"), true},
      {"3000 new properties", lines(3000, "P", " 1\n"), true},
      {"a long table of labels", labels(20, 30000), true},
      {"many known properties", lines(20000, "ORIGINATOR \"", "\"\n"), true},
      {"40000 sub-keys", lines(40000, "WEIGHTING_FUNCTION \"k", ",1\"\n"), false},
      {"the same sub-keys again and again", lines(20000, "WEIGHTING_FUNCTION \"name, D", "; observer,2\"\n"), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fixtures::Reports().clear();
    th::Value sheet = Load(c.text);
    EXPECT_EQ(sheet.isNil(), !c.loads);
    if (!c.loads) {
      ASSERT_FALSE(fixtures::Reports().empty());
      EXPECT_EQ(fixtures::Reports().back().text.rfind("IT8: ", 0), 0u);
    } else {
      EXPECT_EQ(Dump(sheet), Oracle(c.text).Dump());
    }
  }
}

}  // namespace
