// Transform properties that depend on how the transform was made: the
// intent lcms2 recorded for every way of making one, and the named-colour
// list of transforms whose pipeline lcms2 optimised down to no stage at all.
#include <gtest/gtest.h>
#include <lcms2.h>
#include <lcms2_internal.h>

#include <cstring>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "host_arrays.h"
#include "testhost.h"
#include "zvk_declarations.h"

namespace {

using th::Value;

// CallShared takes a class name and a method declaration; the tests pass one of these two names
// with it.
constexpr char kProfile[] = "LCMS2ProfileZVK";
constexpr char kTransform[] = "LCMS2TransformZVK";

// Reads in pieces of up to 64 KiB until fread returns 0. A file that can't be opened gives an
// empty string and no error, so a missing testbed profile first shows at the nil checks on the
// opened profiles.
std::string ReadAll(const std::string& path) {
  std::string bytes;
  if (FILE* f = std::fopen(path.c_str(), "rb")) {
    char buffer[65536];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) bytes.append(buffer, n);
    std::fclose(f);
  }
  return bytes;
}

// lcms2's handles are plain void pointers, so a unique_ptr needs a deleter to know how to release
// one. A handle that is null, as after a failed creation, isn't passed to the deleter.
struct TransformFree {
  void operator()(void* t) const { cmsDeleteTransform(t); }
};
using Direct = std::unique_ptr<void, TransformFree>;
// A second deleter type, although profiles are void pointers too: it keeps Direct and
// DirectProfile from being mixed up, since each must be released by its own lcms2 function.
struct ProfileFree {
  void operator()(void* p) const { cmsCloseProfile(p); }
};
using DirectProfile = std::unique_ptr<void, ProfileFree>;

// The tests make each object twice, once through the host's classes and once by calling lcms2
// directly, and use the direct one as the reference. Open and OpenDirect start both sides from the
// same bytes.
class TransformFields : public th::HostTest {
 protected:
  Value Open(const std::string& bytes) {
    Value block = host.NewMemoryBlock(static_cast<int64_t>(bytes.size()));
    std::memcpy(host.MemoryBlockData(block), bytes.data(), bytes.size());
    return host.CallShared(kProfile, decl::LCMS2ProfileZVK::OpenProfileFromMemory, {block});
  }
  static DirectProfile OpenDirect(const std::string& bytes) {
    return DirectProfile(cmsOpenProfileFromMem(bytes.data(), static_cast<cmsUInt32Number>(bytes.size())));
  }
  // Takes pointers so that the caller keeps its Values and may name one more than once, as the
  // chain pin, pout, pout, pin does.
  static Value Objects(const std::vector<const Value*>& elements) {
    Value array = th::NewArray(th::ArrayType::Object, elements.size());
    for (size_t i = 0; i < elements.size(); i++) th::ArrayPutObject(th::ArrayOf(array), i, elements[i]->obj());
    return array;
  }
  // The caller must choose T to suit the array type, as nothing here checks the pair: uint8_t goes
  // with Boolean, uint32_t with UInt32, double with Double.
  template <typename T>
  static Value Numbers(th::ArrayType type, const std::vector<T>& values) {
    Value array = th::NewArray(type, values.size());
    for (size_t i = 0; i < values.size(); i++) th::ArrayPut(th::ArrayOf(array), i, values[i]);
    return array;
  }
  // Reads the field from lcms2's internal struct behind the opaque handle, so the internal header
  // must match the lcms2 that is linked. The handle must not be null; the test asserts that before
  // it calls this.
  static uint32_t RecordedIntent(const Direct& t) {
    return static_cast<const _cmsTRANSFORM*>(t.get())->RenderingIntent;
  }

  const std::string rgb = ReadAll(std::string(ZVK_LCMS_SRC) + "/testbed/ibm-t61.icc");
  const std::string cmyk = ReadAll(std::string(ZVK_LCMS_SRC) + "/testbed/test1.icc");
};

// Every way of making a transform, with every intent the profiles take:
// the property is the intent lcms2 recorded, that of the last profile.
TEST_F(TransformFields, RenderingIntentIsTheOneLcms2Recorded) {
  Value pin = Open(rgb), pout = Open(cmyk);
  ASSERT_FALSE(pin.isNil());
  ASSERT_FALSE(pout.isNil());
  DirectProfile din = OpenDirect(rgb), dout = OpenDirect(cmyk);
  // Holds two factories that must be given the same arguments. They run later, in the loop at the
  // end, so what they capture by reference has to live until then.
  struct Case {
    std::string what;
    std::function<Value()> make;
    std::function<Direct()> direct;
  };
  std::vector<Case> cases;
  for (uint32_t intent :
       {INTENT_PERCEPTUAL, INTENT_RELATIVE_COLORIMETRIC, INTENT_SATURATION, INTENT_ABSOLUTE_COLORIMETRIC}) {
    const std::string n = std::to_string(intent);
    // The intent is captured by value because the loop variable is gone when the lambda runs; the
    // profiles outlive the cases and can be captured by reference.
    cases.push_back({"CreateTransform, intent " + n,
                     [&, intent] {
                       return host.CallShared(kTransform, decl::LCMS2TransformZVK::CreateTransform,
                                              {pin, th::Int(TYPE_RGB_8), pout, th::Int(TYPE_CMYK_8), th::Int(intent)});
                     },
                     [&, intent] {
                       return Direct(cmsCreateTransform(din.get(), TYPE_RGB_8, dout.get(), TYPE_CMYK_8, intent, 0));
                     }});
    // RGB is input and output here, and the CMYK profile is the one proofed. Without
    // cmsFLAGS_SOFTPROOFING lcms2 would ignore that profile and make a plain transform. The last
    // intent in the chain is the proofing intent, so relative colorimetric is recorded for each of
    // the four values of intent.
    cases.push_back(
        {"CreateProofingTransform, intent " + n,
         [&, intent] {
           return host.CallShared(kTransform, decl::LCMS2TransformZVK::CreateProofingTransform,
                                  {pin, th::Int(TYPE_RGB_8), pin, th::Int(TYPE_RGB_8), pout, th::Int(intent),
                                   th::Int(INTENT_RELATIVE_COLORIMETRIC), th::Int(cmsFLAGS_SOFTPROOFING)});
         },
         [&, intent] {
           return Direct(cmsCreateProofingTransform(din.get(), TYPE_RGB_8, din.get(), TYPE_RGB_8, dout.get(), intent,
                                                    INTENT_RELATIVE_COLORIMETRIC, cmsFLAGS_SOFTPROOFING));
         }});
    // The chain runs from RGB through CMYK and back, which is why both formats are RGB. lcms2
    // applies the one intent to each of the four profiles, so it is also the last one.
    cases.push_back({"CreateMultiprofileTransform, intent " + n,
                     [&, intent] {
                       return host.CallShared(kTransform, decl::LCMS2TransformZVK::CreateMultiprofileTransform,
                                              {Objects({&pin, &pout, &pout, &pin}), th::Int(TYPE_RGB_16),
                                               th::Int(TYPE_RGB_16), th::Int(intent)});
                     },
                     [&, intent] {
                       cmsHPROFILE list[] = {din.get(), dout.get(), dout.get(), din.get()};
                       return Direct(cmsCreateMultiprofileTransform(list, 4, TYPE_RGB_16, TYPE_RGB_16, intent, 0));
                     }});
  }
  // One intent per profile: lcms2 records the last one.
  for (const std::vector<uint32_t>& intents :
       {std::vector<uint32_t>{INTENT_SATURATION, INTENT_ABSOLUTE_COLORIMETRIC},
        std::vector<uint32_t>{INTENT_ABSOLUTE_COLORIMETRIC, INTENT_PERCEPTUAL}}) {
    // The vector is copied into both lambdas, since the list it comes from ends with the loop.
    // Saturation then absolute must record absolute (3), and absolute then perceptual must record
    // perceptual (0); a property that gave the first intent would fail both.
    cases.push_back(
        {"CreateExtendedTransform, intents " + std::to_string(intents[0]) + ", " + std::to_string(intents[1]),
         [&, intents] {
           return host.CallShared(
               kTransform, decl::LCMS2TransformZVK::CreateExtendedTransform,
               {th::Nil(), Objects({&pin, &pout}), Numbers<uint8_t>(th::ArrayType::Boolean, {0, 0}),
                Numbers<uint32_t>(th::ArrayType::UInt32, intents), Numbers<double>(th::ArrayType::Double, {1.0, 1.0}),
                th::Nil(), th::Int(0), th::Int(TYPE_RGB_8), th::Int(TYPE_CMYK_8)});
         },
         [&, intents] {
           cmsHPROFILE list[] = {din.get(), dout.get()};
           cmsBool bpc[] = {0, 0};
           cmsUInt32Number in[] = {intents[0], intents[1]};
           cmsFloat64Number states[] = {1.0, 1.0};
           return Direct(
               cmsCreateExtendedTransform(nullptr, 2, list, bpc, in, states, nullptr, 0, TYPE_RGB_8, TYPE_CMYK_8, 0));
         }});
  }
  // Collects what lcms2 recorded, so that the size check after the loop shows the cases really
  // cover four different intents and a constant answer could not pass.
  std::set<uint32_t> seen;
  for (const Case& c : cases) {
    Value t = c.make();
    Direct d = c.direct();
    ASSERT_FALSE(t.isNil()) << c.what << t.error();
    ASSERT_NE(d, nullptr) << c.what;
    EXPECT_EQ(host.Get(t, "RenderingIntent").asInt(), RecordedIntent(d)) << c.what;
    seen.insert(RecordedIntent(d));
  }
  EXPECT_EQ(seen.size(), 4u) << "every intent recorded somewhere";
}

// lcms2 optimises an identity down to a pipeline without stages, and then
// reads the first stage it does not have when asked for the named-colour
// list: the property gives nil for each of them.
TEST_F(TransformFields, NamedColorListOfAPipelineWithoutStages) {
  // Pairs the host's method name with the lcms2 function that makes the same profile. Each format
  // is used for input and output alike, which makes the transform an identity.
  struct Space {
    const char* what;
    const char* creator;
    std::function<cmsHPROFILE()> direct;
    std::vector<uint32_t> formats;
  };
  const Space spaces[] = {
      {"Lab v4",
       "CreateLab4Profile",
       [] { return cmsCreateLab4Profile(nullptr); },
       {TYPE_Lab_16, TYPE_Lab_DBL, TYPE_Lab_FLT}},
      {"Lab v2",
       "CreateLab2Profile",
       [] { return cmsCreateLab2Profile(nullptr); },
       {TYPE_Lab_16, TYPE_Lab_DBL, TYPE_Lab_FLT}},
      {"XYZ", "CreateXYZProfile", [] { return cmsCreateXYZProfile(); }, {TYPE_XYZ_16, TYPE_XYZ_DBL, TYPE_XYZ_FLT}},
  };
  for (const Space& s : spaces) {
    Value profile = host.CallShared(kProfile, s.creator, {});
    ASSERT_FALSE(profile.isNil()) << s.what;
    DirectProfile direct(s.direct());
    for (uint32_t format : s.formats) {
      SCOPED_TRACE(::testing::Message() << s.what << " format 0x" << std::hex << format);
      // The case itself: lcms2 leaves no stage.
      Direct d(cmsCreateTransform(direct.get(), format, direct.get(), format, INTENT_PERCEPTUAL, 0));
      ASSERT_NE(d, nullptr);
      // Confirms the premise on a direct transform with the same arguments. An lcms2 that kept a
      // stage would fail here, instead of letting the nil check below pass without reaching the
      // case.
      ASSERT_EQ(cmsPipelineStageCount(static_cast<const _cmsTRANSFORM*>(d.get())->Lut), 0u);

      Value t = host.CallShared(kTransform, decl::LCMS2TransformZVK::CreateTransform,
                                {profile, th::Int(format), profile, th::Int(format), th::Int(INTENT_PERCEPTUAL)});
      ASSERT_FALSE(t.isNil());
      Value list = host.Get(t, "NamedColorList");
      // Nil has to be an ordinary answer, so an exception with a nil result is a failure too.
      EXPECT_FALSE(list.raised());
      EXPECT_TRUE(list.isNil());
    }
  }
}

}  // namespace
