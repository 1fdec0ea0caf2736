// Contexts and the routing of lcms2's error reports to Xojo handlers.
#include <gtest/gtest.h>
#include <lcms2.h>

#include "fixtures.h"
#include "zvk_declarations.h"

namespace {

using fixtures::ProfileTest;
using fixtures::Reports;

const char kBadMagic[] =
    "not a profile at all, but long enough to hold the header of one.........."
    "......................................................................";

class Contexts : public ProfileTest {
 protected:
  th::Value OpenBad(const th::Value& context) {
    if (context.isNil()) return FromString(kBadMagic);
    return host.CallShared("LCMS2ProfileZVK", decl::LCMS2ProfileZVK::OpenProfileFromStringTHR,
                           {context, th::Str(kBadMagic, th::kNoEncoding)});
  }
};

TEST_F(Contexts, LifeCycle) {
  th::Value a = host.New("LCMS2ContextZVK", {th::Str("kept")});
  EXPECT_NE(HandleOf(a), 0);
  // The string arrives boxed in a Variant, which the context keeps.
  th::Value tag = host.Get(a, "Tag");
  ASSERT_TRUE(th::IsVariant(tag.obj()));
  EXPECT_EQ(th::VariantText(tag.obj()), "kept");
  EXPECT_EQ(host.RefCount(tag.obj()), 2);

  th::Value clone = host.Call(a, "Clone");
  ASSERT_FALSE(clone.isNil());
  EXPECT_NE(HandleOf(clone), 0);
  EXPECT_NE(HandleOf(clone), HandleOf(a));
  EXPECT_TRUE(host.Get(clone, "Tag").isNil());

  // A copy of nothing, or of a context without a handle, is a new context.
  th::Value fromNil = host.NewWith("LCMS2ContextZVK", decl::LCMS2ContextZVK::Constructor_Other, {th::Nil()});
  EXPECT_NE(HandleOf(fromNil), 0);
  th::Value empty = host.NewInstance("LCMS2ContextZVK");
  th::Value fromEmpty = host.New("LCMS2ContextZVK", {empty});
  EXPECT_NE(HandleOf(fromEmpty), 0);
  th::Value cloneOfEmpty = host.Call(empty, "Clone");
  EXPECT_NE(HandleOf(cloneOfEmpty), 0);
}

TEST_F(Contexts, GlobalHandlerGetsReportsWithoutContext) {
  th::Value handler = NewHandler();
  host.CallModule(decl::LCMS2ZVK::SetLogErrorHandler, {handler});
  EXPECT_TRUE(OpenBad(th::Nil()).isNil());
  ASSERT_FALSE(Reports().empty());
  EXPECT_EQ(Reports()[0].context, nullptr);
  EXPECT_EQ(Reports()[0].code, static_cast<uint32_t>(cmsERROR_BAD_SIGNATURE));
  EXPECT_FALSE(Reports()[0].textNil);
  EXPECT_TRUE(Reports()[0].onMainThread);
}

TEST_F(Contexts, ContextHandlerGetsTheContextObject) {
  th::Value handler = NewHandler();
  th::Value context = NewContext();
  host.CallModule(decl::LCMS2ZVK::SetLogErrorHandlerTHR, {context, handler});
  EXPECT_TRUE(OpenBad(context).isNil());
  ASSERT_FALSE(Reports().empty());
  EXPECT_EQ(Reports()[0].context, context.obj());

  // A clone inherits the context's handler and reports with itself.
  th::Value clone = host.Call(context, "Clone");
  Reports().clear();
  EXPECT_TRUE(OpenBad(clone).isNil());
  ASSERT_FALSE(Reports().empty());
  EXPECT_EQ(Reports()[0].context, clone.obj());

  // A context made afterwards from nothing has lcms2's default handler.
  th::Value fresh = NewContext();
  Reports().clear();
  EXPECT_TRUE(OpenBad(fresh).isNil());
  EXPECT_TRUE(Reports().empty());
}

TEST_F(Contexts, ReplacingAndClearingHandlers) {
  th::Value first = NewHandler();
  th::Value second = NewHandler();
  th::Value context = NewContext();
  host.CallModule(decl::LCMS2ZVK::SetLogErrorHandlerTHR, {context, first});
  EXPECT_EQ(host.RefCount(first.obj()), 2);
  host.CallModule(decl::LCMS2ZVK::SetLogErrorHandler, {second});
  // The one stored handler is replaced for every context.
  EXPECT_EQ(host.RefCount(first.obj()), 1);
  EXPECT_EQ(host.RefCount(second.obj()), 2);
  OpenBad(context);
  ASSERT_FALSE(Reports().empty());

  // Setting the stored handler again keeps it alive.
  host.CallModule(decl::LCMS2ZVK::SetLogErrorHandler, {second});
  EXPECT_EQ(host.RefCount(second.obj()), 2);

  // Clearing without a context silences the context too.
  host.CallModule(decl::LCMS2ZVK::SetLogErrorHandler, {th::Nil()});
  EXPECT_EQ(host.RefCount(second.obj()), 1);
  Reports().clear();
  OpenBad(context);
  OpenBad(th::Nil());
  EXPECT_TRUE(Reports().empty());
}

TEST_F(Contexts, HandlerThatReplacesItselfDuringAReport) {
  {
    th::Value handler = NewHandler();
    host.CallModule(decl::LCMS2ZVK::SetLogErrorHandler, {handler});
  }
  // The only reference left is the library's; clearing it from inside the
  // report must not free the object the report is running on.
  fixtures::DuringReport() = [this] { host.CallModule(decl::LCMS2ZVK::SetLogErrorHandler, {th::Nil()}); };
  OpenBad(th::Nil());
  EXPECT_EQ(Reports().size(), 1u);
  EXPECT_EQ(host.LiveObjects("TestErrorHandler"), 0u);
}

TEST_F(Contexts, ProfilesAndTransformsKeepTheirContext) {
  th::Value profile;
  th::Value transform;
  {
    th::Value context = NewContext();
    profile = host.CallShared("LCMS2ProfileZVK", "CreateSRGBProfile", {context});
    th::Value placeholder = host.New("LCMS2ProfileZVK", {context});
    EXPECT_EQ(host.Get(profile, "Context").obj(), context.obj());
    EXPECT_EQ(host.Get(placeholder, "Context").obj(), context.obj());
    transform = host.CallShared("LCMS2TransformZVK", decl::LCMS2TransformZVK::CreateTransformTHR,
                                {context, profile, th::Int(TYPE_RGB_8), profile, th::Int(TYPE_RGB_8), th::Int(0)});
    ASSERT_FALSE(transform.isNil());
    EXPECT_EQ(host.Get(transform, "Context").obj(), context.obj());
  }
  // The Xojo reference is gone; the context lives on in both records.
  EXPECT_EQ(host.LiveObjects("LCMS2ContextZVK"), 1u);
  profile = th::Value();
  EXPECT_EQ(host.LiveObjects("LCMS2ContextZVK"), 1u);
  transform = th::Value();
  EXPECT_EQ(host.LiveObjects("LCMS2ContextZVK"), 0u);
}

}  // namespace
