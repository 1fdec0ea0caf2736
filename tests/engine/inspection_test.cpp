// What lcms2 recorded in a transform, read back through the transform's
// read-only properties and compared with the same transform built by lcms2
// directly (its private record, from lcms2's internal header).
#include <gtest/gtest.h>
#include <lcms2.h>
#include <lcms2_internal.h>

#include <cstring>
#include <string>
#include <vector>

#include "testhost.h"
#include "zvk_declarations.h"

namespace {

using th::Value;

// Builds each transform through the host classes, reads its properties, and checks them against
// lcms2's private transform record or a known result. Profile bytes come from testbed files
// through ReadAll, which gives an empty string when a file cannot be read, or from a named-colour
// profile built in memory. Open hands the bytes to the host and Create makes the transform, while
// the field comparison also opens the same bytes with lcms2 directly. Objects read from a property
// are looked into through RecordOf, whose type must fit what the host object stores.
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

// A named-colour profile with two colours, made by lcms2 directly.
std::string NamedColorProfileBytes() {
  // The 2 only reserves room; the count that the last check reads comes from the two append calls.
  // The 4 is the number of colorants per colour, matching the CMYK colour space set below.
  cmsNAMEDCOLORLIST* colors = cmsAllocNamedColorList(nullptr, 2, 4, "PANTONE", "TCX");
  cmsHPROFILE p = cmsCreateProfilePlaceholder(nullptr);
  cmsSetProfileVersion(p, 4.3);
  cmsSetDeviceClass(p, cmsSigNamedColorClass);
  cmsSetColorSpace(p, cmsSigCmykData);
  cmsSetPCS(p, cmsSigLabData);
  cmsCIELab lab = {50, 10, -10};
  cmsUInt16Number pcs[3], colorant[4] = {2570, 5140, 7710, 10280};
  // Named colours hold Lab in the version 2 encoding even though the profile is version 4.3. L 50
  // becomes 50 * 652.8 = 32640, a 10 becomes (10 + 128) * 256 = 35328 and b -10 becomes 30208.
  cmsFloat2LabEncodedV2(pcs, &lab);
  cmsAppendNamedColor(colors, "Hazelnut 14-1315", pcs, colorant);
  lab = {40, -5, 8};
  cmsFloat2LabEncodedV2(pcs, &lab);
  cmsAppendNamedColor(colors, "Kale 18-0107", pcs, colorant);
  cmsWriteTag(p, cmsSigNamedColor2Tag, colors);
  cmsWriteTag(p, cmsSigMediaWhitePointTag, cmsD50_XYZ());
  cmsUInt32Number size = 0;
  // Without a buffer the call only reports the size needed; the second call fills a string of
  // exactly that length.
  cmsSaveProfileToMem(p, nullptr, &size);
  std::string bytes(size, '\0');
  cmsSaveProfileToMem(p, bytes.data(), &size);
  cmsCloseProfile(p);
  // cmsWriteTag stores a duplicate in the profile, so closing the profile does not release this
  // list.
  cmsFreeNamedColorList(colors);
  return bytes;
}

class Inspection : public th::HostTest {
 protected:
  Value Open(const std::string& bytes) {
    Value block = host.NewMemoryBlock(static_cast<int64_t>(bytes.size()));
    std::memcpy(host.MemoryBlockData(block), bytes.data(), bytes.size());
    return host.CallShared("LCMS2ProfileZVK", decl::LCMS2ProfileZVK::OpenProfileFromMemory, {block});
  }
  Value Create(const Value& in, uint32_t inFormat, const Value& out, uint32_t outFormat, uint32_t flags) {
    return host.CallShared(
        "LCMS2TransformZVK", "CreateTransform",
        {in, th::Int(inFormat), out, th::Int(outFormat), th::Int(INTENT_PERCEPTUAL), th::Int(flags)});
  }
  // The cast is unchecked. White points store the cmsCIEXYZ itself, while pipelines, sequences and
  // colour lists store a pointer to the lcms2 object, hence Record is then a pointer type and the
  // result is dereferenced once more.
  template <typename Record>
  Record* RecordOf(const Value& v) {
    return static_cast<Record*>(host.Record(v));
  }
  const std::string rgb = ReadAll(std::string(ZVK_LCMS_SRC) + "/testbed/ibm-t61.icc");
  const std::string cmyk = ReadAll(std::string(ZVK_LCMS_SRC) + "/testbed/test1.icc");
};

struct Case {
  const char* name;
  uint32_t inFormat, outFormat, flags;
};

TEST_F(Inspection, FieldsAgreeWithLcms2) {
  const Case cases[] = {
      {"8-bit", TYPE_RGB_8, TYPE_CMYK_8, 0},
      {"float input", TYPE_RGB_FLT, TYPE_CMYK_16, 0},
      {"gamut check without gamut profile", TYPE_RGB_8, TYPE_CMYK_8, cmsFLAGS_GAMUTCHECK},
      {"kept sequence", TYPE_RGB_16, TYPE_CMYK_16, cmsFLAGS_KEEP_SEQUENCE},
  };
  Value pin = Open(rgb), pout = Open(cmyk);
  ASSERT_FALSE(pin.isNil());
  ASSERT_FALSE(pout.isNil());
  // The direct transforms use the same bytes as the host's, so any difference comes from how the
  // properties are read and not from the profiles.
  cmsHPROFILE din = cmsOpenProfileFromMem(rgb.data(), rgb.size());
  cmsHPROFILE dout = cmsOpenProfileFromMem(cmyk.data(), cmyk.size());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Value t = Create(pin, c.inFormat, pout, c.outFormat, c.flags);
    ASSERT_FALSE(t.isNil());
    auto* direct =
        static_cast<_cmsTRANSFORM*>(cmsCreateTransform(din, c.inFormat, dout, c.outFormat, INTENT_PERCEPTUAL, c.flags));
    ASSERT_NE(direct, nullptr);
    // The comparison is with the flags in lcms2's record, not with c.flags, because lcms2 may
    // change them while it creates the transform.
    EXPECT_EQ(host.Get(t, "OriginalFlags").asInt(), direct->dwOriginalFlags);
    EXPECT_EQ(host.Get(t, "RenderingIntent").asInt(), direct->RenderingIntent);
    EXPECT_EQ(host.Get(t, "EntryColorSpace").asInt(), static_cast<uint32_t>(direct->EntryColorSpace));
    EXPECT_EQ(host.Get(t, "ExitColorSpace").asInt(), static_cast<uint32_t>(direct->ExitColorSpace));
    EXPECT_EQ(host.Get(t, "InputFormat").asInt(), c.inFormat);
    EXPECT_EQ(host.Get(t, "OutputFormat").asInt(), c.outFormat);
    EXPECT_EQ(host.Get(t, "AdaptationState").asDouble(), 0.0);
    for (const char* side : {"EntryWhitePoint", "ExitWhitePoint"}) {
      Value wp = host.Get(t, side);
      ASSERT_FALSE(wp.isNil()) << side;
      const cmsCIEXYZ& want = std::string(side) == "EntryWhitePoint" ? direct->EntryWhitePoint : direct->ExitWhitePoint;
      const cmsCIEXYZ* got = RecordOf<cmsCIEXYZ>(wp);
      // Exact equality is right here: both sides come from the same lcms2 calculation on the same
      // profiles, so no rounding tolerance is needed.
      EXPECT_EQ(got->X, want.X) << side;
      EXPECT_EQ(got->Y, want.Y) << side;
      EXPECT_EQ(got->Z, want.Z) << side;
    }
    // Two reads give two pipelines of their own with the same stages.
    Value lut1 = host.Get(t, "Lut"), lut2 = host.Get(t, "Lut");
    ASSERT_FALSE(lut1.isNil());
    EXPECT_NE(lut1.obj(), lut2.obj());
    auto* h1 = *RecordOf<cmsPipeline*>(lut1);
    auto* h2 = *RecordOf<cmsPipeline*>(lut2);
    EXPECT_NE(h1, h2);
    EXPECT_EQ(cmsPipelineStageCount(h1), cmsPipelineStageCount(direct->Lut));
    // An absent part must read as nil, not as an object around a null pointer. The same rule is
    // checked for the sequence and both colorant lists.
    EXPECT_EQ(host.Get(t, "GamutCheck").isNil(), direct->GamutCheck == nullptr);
    Value seq = host.Get(t, "Sequence");
    EXPECT_EQ(seq.isNil(), direct->Sequence == nullptr);
    if (direct->Sequence != nullptr) {
      ASSERT_FALSE(seq.isNil());
      // A kept sequence has one entry per profile in the chain, here the RGB input and the CMYK
      // output.
      EXPECT_EQ((*RecordOf<cmsSEQ*>(seq))->n, 2u);
    }
    EXPECT_EQ(host.Get(t, "InputColorant").isNil(), direct->InputColorant == nullptr);
    EXPECT_EQ(host.Get(t, "OutputColorant").isNil(), direct->OutputColorant == nullptr);
    EXPECT_TRUE(host.Get(t, "NamedColorList").isNil());
    cmsDeleteTransform(direct);
  }
  // lcms2 drops the gamut check without a gamut profile and adds NOCACHE for floats.
  Value checked = Create(pin, TYPE_RGB_8, pout, TYPE_CMYK_8, cmsFLAGS_GAMUTCHECK);
  EXPECT_EQ(host.Get(checked, "OriginalFlags").asInt() & cmsFLAGS_GAMUTCHECK, 0);
  Value floating = Create(pin, TYPE_RGB_FLT, pout, TYPE_CMYK_8, 0);
  EXPECT_NE(host.Get(floating, "OriginalFlags").asInt() & cmsFLAGS_NOCACHE, 0);
  cmsCloseProfile(din);
  cmsCloseProfile(dout);
}

TEST_F(Inspection, GamutCheckPipelineWithAGamutProfile) {
  Value pin = Open(rgb), pout = Open(cmyk);
  // The CMYK profile is passed as the proofing profile, which lcms2 also uses for the gamut check.
  // That is why the pipeline exists here, while the same flag on a plain two-profile transform is
  // dropped.
  Value t =
      host.CallShared("LCMS2TransformZVK", "CreateProofingTransform",
                      {pin, th::Int(TYPE_RGB_8), pin, th::Int(TYPE_RGB_8), pout, th::Int(INTENT_PERCEPTUAL),
                       th::Int(INTENT_RELATIVE_COLORIMETRIC), th::Int(cmsFLAGS_GAMUTCHECK | cmsFLAGS_SOFTPROOFING)});
  ASSERT_FALSE(t.isNil());
  Value gamut = host.Get(t, "GamutCheck");
  ASSERT_FALSE(gamut.isNil());
  EXPECT_GT(cmsPipelineStageCount(*RecordOf<cmsPipeline*>(gamut)), 0u);
}

TEST_F(Inspection, NullTransformAndNamedColours) {
  Value pin = Open(rgb);
  // A null transform does no colour conversion, so lcms2 builds no pipeline for it and Lut has
  // nothing to wrap.
  Value null = Create(pin, TYPE_RGB_8, pin, TYPE_RGB_8, cmsFLAGS_NULLTRANSFORM);
  ASSERT_FALSE(null.isNil());
  EXPECT_TRUE(host.Get(null, "Lut").isNil());
  EXPECT_TRUE(host.Get(null, "NamedColorList").isNil());

  Value named = Open(NamedColorProfileBytes());
  ASSERT_FALSE(named.isNil());
  Value t = Create(named, TYPE_NAMED_COLOR_INDEX, pin, TYPE_RGB_8, 0);
  ASSERT_FALSE(t.isNil());
  Value list = host.Get(t, "NamedColorList");
  ASSERT_FALSE(list.isNil());
  EXPECT_EQ(cmsNamedColorCount(*RecordOf<cmsNAMEDCOLORLIST*>(list)), 2u);
  // Each read is a copy of its own.
  Value again = host.Get(t, "NamedColorList");
  // The handles inside the records are compared, not the host objects: two objects sharing one
  // list would be different objects and still fail here.
  EXPECT_NE(*RecordOf<cmsNAMEDCOLORLIST*>(list), *RecordOf<cmsNAMEDCOLORLIST*>(again));
}

TEST_F(Inspection, NilHandleRaisesForEveryProperty) {
  const char* properties[] = {"AdaptationState", "Sequence",        "EntryColorSpace", "ExitColorSpace",
                              "OutputColorant",  "InputColorant",   "GamutCheck",      "Lut",
                              "ExitWhitePoint",  "EntryWhitePoint", "OriginalFlags",   "RenderingIntent",
                              "InputFormat",     "OutputFormat",    "NamedColorList"};
  // NewInstance gives an object that never went through CreateTransform, so its handle is nil.
  // Each property must raise before touching the handle, with exactly this class and message.
  Value t = host.NewInstance("LCMS2TransformZVK");
  for (const char* p : properties) {
    Value v = host.Get(t, p);
    // This stops the test at the first property that does not raise, since the next lines read the
    // exception through a pointer.
    ASSERT_TRUE(v.raised()) << p;
    EXPECT_EQ(v.exception()->className, "NilObjectException") << p;
    EXPECT_EQ(v.exception()->message, "Handle is nil") << p;
  }
}

}  // namespace
