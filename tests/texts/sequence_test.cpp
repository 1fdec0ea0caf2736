// Profile sequences: element counts, descriptions read as snapshots and
// written back, and their index errors.
#include <cstdio>
#include <cstring>
#include <string>

#include "texts_fixture.h"
#include "zvk_declarations.h"

namespace {

// The layout of a description's record, for swapping its ProfileID block.
struct RecordMirror {
  uint64_t AttributeFlags;
  uint32_t DeviceMfg, DeviceModel, Technology;
  REALobject ProfileID, Manufacturer, Model, Description;
};

class Sequences : public texts::TextsTest {
 protected:
  th::Value NewSequence(int64_t count) { return host.New("LCMS2SequenceZVK", {th::Nil(), th::Int(count)}); }
  th::Value Description(const th::Value& seq, int64_t index) { return host.Call(seq, "Description", {th::Int(index)}); }
  th::Value MLUWith(const std::string& text) {
    th::Value mlu = NewMLU();
    SetUnicode(mlu, "en", "US", text);
    return mlu;
  }
  // The text of an MLU object held in a description field; "<nil>" for none.
  std::string FieldText(const th::Value& description, const char* field) {
    th::Value mlu = host.Get(description, field);
    return mlu.isNil() ? "<nil>" : Text(GetUnicode(mlu, "en", "US"));
  }
  // Fields a description carries into the sequence, by the one way Xojo code
  // can set them: a description read from another sequence, then changed.
  th::Value DescriptionFrom(const th::Value& source, const std::string& manufacturer, const std::string& model,
                            const std::string& text) {
    cmsPSEQDESC& e = HandleOf<cmsSEQ>(source)->seq[0];
    PutText(e.Manufacturer, manufacturer);
    PutText(e.Model, model);
    PutText(e.Description, text);
    th::Value d = Description(source, 0);
    host.Set(d, "DeviceMfg", th::Int(0x41424344));
    host.Set(d, "DeviceModel", th::Int(0x4D4F444C));
    host.Set(d, "Technology", th::Int(cmsSigCRTDisplay));
    host.Set(d, "AttributeFlags", th::Int(cmsTransparency | cmsMatte));
    return d;
  }
  cmsMLU* MLUHandleOf(const th::Value& mlu) { return HandleOf<cmsMLU>(mlu); }
  // Puts a text into an lcms2 element as lcms2's readers do; "" for none.
  void PutText(cmsMLU*& slot, const std::string& text) {
    if (slot != nullptr) cmsMLUfree(slot);
    slot = text.empty() ? nullptr : cmsMLUdup(MLUHandleOf(MLUWith(text)));
  }
};

TEST_F(Sequences, CountsLcms2Refuses) {
  for (int64_t count : {0, 256}) {
    th::Value seq = NewSequence(count);
    EXPECT_EQ(HandleOf(seq), nullptr) << count;
    ExpectHandleIsNil(host.Get(seq, "Count"));
    ExpectHandleIsNil(Description(seq, 0));
  }
  for (int64_t count : {1, 255}) EXPECT_EQ(host.Get(NewSequence(count), "Count").asInt(), count);
}

TEST_F(Sequences, NewElementsAndIndexErrors) {
  th::Value seq = NewSequence(3);
  th::Value d = Description(seq, 0);
  ASSERT_FALSE(d.isNil());
  for (const char* field : {"DeviceMfg", "DeviceModel", "Technology", "AttributeFlags"})
    EXPECT_EQ(host.Get(d, field).asInt(), 0) << field;
  th::Value id = host.Get(d, "ProfileID");
  ASSERT_EQ(host.MemoryBlockSize(id), 16);
  EXPECT_EQ(std::string(static_cast<const char*>(host.MemoryBlockData(id)), 16), std::string(16, '\0'));
  for (const char* field : {"Manufacturer", "Model", "Description"}) EXPECT_TRUE(host.Get(d, field).isNil()) << field;

  ExpectRaised(Description(seq, 3), "OutOfBoundsException",
               "The parameter index to method Description is too big. Range is 0 to 2, but value is 3.");
  ExpectRaised(Description(seq, -1), "OutOfBoundsException",
               "The parameter index to method Description is too small. Range is 0 to 2, but value is -1.");
  ExpectRaised(host.Assign(seq, "Description", {th::Int(3)}, d), "OutOfBoundsException",
               "The parameter index to method Description is too big. Range is 0 to 2, but value is 3.");
  ExpectRaised(host.Assign(seq, "Description", {th::Int(0)}, th::Nil()), "NilObjectException",
               "The new description is nil.");
}

// What is assigned lands in lcms2's element as copies; the profile ID takes
// up to 16 bytes of the block and is zero past them.
TEST_F(Sequences, AssignedDescriptionsReachTheElement) {
  th::Value source = NewSequence(1);
  th::Value seq = NewSequence(2);
  const struct {
    std::string id, expectedId, model, text;
  } cases[] = {
      {"\x01\x02\x03\x04", std::string("\x01\x02\x03\x04") + std::string(12, '\0'), "Model \xE2\x84\xA2", "Desc"},
      {"0123456789abcdefXYZW", "0123456789abcdef", "", ""},
  };
  for (const auto& c : cases) {
    th::Value d = DescriptionFrom(source, "Maker", c.model, c.text);
    // Xojo code may hand over a block of any size; swap one into the record.
    th::Value block = host.NewMemoryBlock(static_cast<int64_t>(c.id.size()));
    std::memcpy(host.MemoryBlockData(block), c.id.data(), c.id.size());
    RecordMirror* record = static_cast<RecordMirror*>(host.Record(d));
    th::Value old = th::Value::AdoptObject(record->ProfileID);
    record->ProfileID = static_cast<REALobject>(block.Detach());
    ASSERT_TRUE(host.Assign(seq, "Description", {th::Int(1)}, d).exception() == nullptr);

    const cmsPSEQDESC& e = HandleOf<cmsSEQ>(seq)->seq[1];
    EXPECT_EQ(e.deviceMfg, host.Get(d, "DeviceMfg").asInt());
    EXPECT_EQ(e.technology, static_cast<cmsTechnologySignature>(host.Get(d, "Technology").asInt()));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(e.ProfileID.ID8), 16), c.expectedId);
    ASSERT_NE(e.Manufacturer, nullptr);
    EXPECT_NE(e.Manufacturer, MLUHandleOf(host.Get(d, "Manufacturer")));  // a copy of its own
    EXPECT_EQ(e.Model == nullptr, c.model.empty());
    EXPECT_EQ(e.Description == nullptr, c.text.empty());

    th::Value back = Description(seq, 1);
    EXPECT_EQ(FieldText(back, "Manufacturer"), "Maker");
    EXPECT_EQ(FieldText(back, "Model"), c.model.empty() ? "<nil>" : c.model);
    EXPECT_EQ(FieldText(back, "Description"), c.text.empty() ? "<nil>" : c.text);
    EXPECT_EQ(host.Get(back, "AttributeFlags").asInt(), cmsTransparency | cmsMatte);
    EXPECT_EQ(host.Get(back, "DeviceModel").asInt(), 0x4D4F444C);
  }
}

// A description is a snapshot: changing it leaves the sequence alone until
// it is assigned back, and it stays whole after the sequence is gone.
TEST_F(Sequences, DescriptionsAreDetached) {
  th::Value seq = NewSequence(1);
  PutText(HandleOf<cmsSEQ>(seq)->seq[0].Description, "kept");
  th::Value d = Description(seq, 0);
  host.Set(d, "DeviceMfg", th::Int(7));
  EXPECT_EQ(HandleOf<cmsSEQ>(seq)->seq[0].deviceMfg, 0u);
  seq = th::Value();  // the sequence and its lcms2 elements are freed
  EXPECT_EQ(FieldText(d, "Description"), "kept");
  EXPECT_EQ(host.Get(d, "DeviceMfg").asInt(), 7);
  EXPECT_EQ(host.MemoryBlockSize(host.Get(d, "ProfileID")), 16);
}

// Technology is a UInt32 like the signatures beside it.  lcms2 declares it
// as an enumeration, but Xojo code and profiles put any 32-bit value there,
// and every one comes back as it went in.
TEST_F(Sequences, TechnologyKeepsEveryThirtyTwoBitValue) {
  th::Value source = NewSequence(1);
  th::Value seq = NewSequence(1);
  for (uint32_t technology : {0xFFFFFFFFu, 0x80000001u, 0x7FFFFFFFu, uint32_t{cmsSigCRTDisplay}, 0u}) {
    th::Value d = Description(source, 0);
    host.Set(d, "Technology", th::Int(technology));
    ASSERT_EQ(host.Assign(seq, "Description", {th::Int(0)}, d).exception(), nullptr);
    uint32_t stored = 0;
    std::memcpy(&stored, &HandleOf<cmsSEQ>(seq)->seq[0].technology, sizeof stored);
    EXPECT_EQ(stored, technology);
    EXPECT_EQ(static_cast<uint32_t>(host.Get(Description(seq, 0), "Technology").asInt()), technology);
  }

  // A 'pseq' tag whose elements carry technologies beyond lcms2's list.
  const std::string path =
      std::string(ZVK_SOURCE_DIR) + "/fuzz/regressions/profile/sequence_technology_beyond_enumeration.icc";
  std::string bytes;
  {
    FILE* f = std::fopen(path.c_str(), "rb");
    ASSERT_NE(f, nullptr) << path;
    char buffer[4096];
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, f)) > 0;) bytes.append(buffer, n);
    std::fclose(f);
  }
  th::Value profile = host.CallShared("LCMS2ProfileZVK", decl::LCMS2ProfileZVK::OpenProfileFromString,
                                      {th::Str(bytes, th::kNoEncoding)});
  ASSERT_FALSE(profile.isNil());
  th::Value read = host.Call(profile, "ReadSequence", {th::Int(cmsSigProfileSequenceDescTag)});
  ASSERT_FALSE(read.isNil());
  ASSERT_EQ(host.Get(read, "Count").asInt(), 2);
  const uint32_t expected[] = {0x80000001u, 0xFFFFFFFFu};
  for (int i = 0; i < 2; i++) {
    th::Value d = Description(read, i);
    EXPECT_EQ(static_cast<uint32_t>(host.Get(d, "Technology").asInt()), expected[i]) << i;
    EXPECT_EQ(host.Get(d, "DeviceMfg").asInt(), 0x41434D45) << i;
    EXPECT_EQ(FieldText(d, "Model"), "model") << i;  // a 'pseq' carries maker and model texts
  }
}

}  // namespace

namespace {

// The profile ID is replaced whole: what a shorter block (or none) does not
// cover is zero, also where the element held an ID of sixteen bytes before.
TEST_F(Sequences, AShorterProfileIDReplacesALongerOne) {
  th::Value seq = NewSequence(1);
  const std::string full = "ABCDEFGHIJKLMNOP";
  const struct {
    const char* what;
    bool block;
    std::string id, expected;
  } cases[] = {
      {"four bytes", true, "\x01\x02\x03\x04", std::string("\x01\x02\x03\x04") + std::string(12, '\0')},
      {"an empty block", true, "", std::string(16, '\0')},
      {"no block", false, "", std::string(16, '\0')},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The element holds sixteen bytes of an ID first.
    th::Value d = Description(seq, 0);
    std::memcpy(host.MemoryBlockData(host.Get(d, "ProfileID")), full.data(), 16);
    ASSERT_TRUE(host.Assign(seq, "Description", {th::Int(0)}, d).exception() == nullptr);
    ASSERT_EQ(std::string(reinterpret_cast<const char*>(HandleOf<cmsSEQ>(seq)->seq[0].ProfileID.ID8), 16), full);

    RecordMirror* record = static_cast<RecordMirror*>(host.Record(d));
    th::Value old = th::Value::AdoptObject(record->ProfileID);
    record->ProfileID = nullptr;
    if (c.block) {
      th::Value block = host.NewMemoryBlock(static_cast<int64_t>(c.id.size()));
      if (!c.id.empty()) std::memcpy(host.MemoryBlockData(block), c.id.data(), c.id.size());
      record->ProfileID = static_cast<REALobject>(block.Detach());
    }
    ASSERT_TRUE(host.Assign(seq, "Description", {th::Int(0)}, d).exception() == nullptr);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(HandleOf<cmsSEQ>(seq)->seq[0].ProfileID.ID8), 16), c.expected);
    th::Value back = host.Get(Description(seq, 0), "ProfileID");
    EXPECT_EQ(std::string(static_cast<const char*>(host.MemoryBlockData(back)), 16), c.expected);
  }
}

}  // namespace
