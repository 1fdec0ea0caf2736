// The check of lcms2's sheet layout: a layout that does not match what the
// check expects gives no views, and the views come back once it matches.
#include "it8_layout.h"

#include <gtest/gtest.h>

#include <functional>

#include "bridge_fixture.h"
#include "fixtures.h"
#include "it8.h"
#include "rb_host.h"

namespace {

// The test runs the layout check with right and wrong expectations and looks at which views still
// give a result. The outcome of the last RunCheck is kept outside the fixture and governs the view
// calls that follow it. Views asks for every result on one small sheet and reduces each to a bool,
// so a whole outcome compares as one vector.
class IT8Layout : public bridge_test::BridgeTest {
 protected:
  void SetUp() override {
    bridge_test::BridgeTest::SetUp();
    RememberHostThread();
    sheet_ = cmsIT8Alloc(nullptr);
    // The entry needs a sub-key: with a plain one, KEY would be no dictionary and some views would
    // give nothing even when the check passes.
    cmsIT8SetPropertyMulti(sheet_, "KEY", "A", "1");
  }
  void TearDown() override {
    // Restores the default expectation, so that a test that stops halfway does not leave the views
    // switched off for the next.
    it8layout::RunCheck(it8layout::Expectation());
    cmsIT8Free(sheet_);
    bridge_test::BridgeTest::TearDown();
  }
  // Whether each view gives something.
  std::vector<bool> Views() {
    th::Value values[] = {
        th::Value::AdoptObject(it8views::SubDictionaryOf(sheet_, "KEY")),
        th::Value::AdoptObject(it8views::HeadersOf(sheet_)),
        th::Value::AdoptString(it8views::ValueOf(sheet_, "KEY")),
        th::Value::AdoptObject(reinterpret_cast<REALobject>(it8views::HeaderListOf(sheet_))),
        th::Value::AdoptObject(reinterpret_cast<REALobject>(it8views::ValidKeywordsOf(sheet_))),
        th::Value::AdoptObject(reinterpret_cast<REALobject>(it8views::ValidSampleIDsOf(sheet_))),
    };
    // Six results count as given when they are not nil; the two bools appended below make eight,
    // the size of all and none.
    std::vector<bool> given;
    for (const th::Value& v : values) given.push_back(!v.isNil());
    given.push_back(it8views::IsDictionaryOf(sheet_, "KEY"));
    std::vector<const char*> names;
    given.push_back(SubkeyNames(sheet_, "KEY", &names));
    return given;
  }
  cmsHANDLE sheet_ = nullptr;
};

TEST_F(IT8Layout, AnyWrongExpectationGivesNoViews) {
  const std::vector<bool> all(8, true), none(8, false);
  // Shows first that the views work, so that a later none can only come from the changed
  // expectation.
  ASSERT_TRUE(it8layout::RunCheck(it8layout::Expectation()));
  EXPECT_EQ(Views(), all);

  using E = it8layout::Expectation;
  const std::function<void(E&)> wrong[] = {
      [](E& e) { e.version = 2150; },
      [](E& e) { e.keywordCount = 27; },
      [](E& e) { e.firstKeyword = "NUMBER_OF_SETS"; },
      [](E& e) { e.sampleIdCount = 40; },
      [](E& e) { e.firstSampleId = "STRING"; },
      [](E& e) { e.doubleFormat = "%g"; },
  };
  for (const auto& change : wrong) {
    // A fresh expectation each time, so one wrong field alone must fail the check.
    E expected;
    change(expected);
    EXPECT_FALSE(it8layout::RunCheck(expected));
    EXPECT_EQ(Views(), none);
    // A failed check must not be final: the default expectation brings the views back, and the
    // next change starts from working ones.
    ASSERT_TRUE(it8layout::RunCheck(E()));
    EXPECT_EQ(Views(), all);
  }
}

}  // namespace
