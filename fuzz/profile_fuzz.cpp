// Fuzz target: an ICC profile from anywhere, opened and read through the
// plug-in's registered members the way a Xojo program reads a user's file:
// from a MemoryBlock, a string or a file, every property, every tag through
// every reader, and everything a reader gives back walked to the end (texts
// in every language, dictionary entries, sequence descriptions, named
// colours, pipelines and their stages evaluated, tone curves evaluated and
// reversed).  What was read is written again with the typed writers into a
// new profile, raw tags and links are added, and both profiles are saved and
// opened again.  No transform is built here (see transform_fuzz.cpp), so that
// reading stays fast enough to fuzz deeply.
#include <lcms2.h>

#include <cstdint>
#include <vector>

#include "fuzz_host.h"
#include "host_folderitem.h"
#include "walk.h"
#include "zvk_declarations.h"

namespace {

using th::Value;

constexpr const char* kProfile = "LCMS2ProfileZVK";

// Readers that take a tag signature, each with the writer that takes what
// it gives; each reader is tried on every tag the profile has, so that a
// reader handed a tag of another type is exercised as well as the right one.
struct TagReader {
  const char* read;
  const char* write;
};
const TagReader kTagReaders[] = {
    {decl::LCMS2ProfileZVK::ReadPipeline, decl::LCMS2ProfileZVK::WritePipeline},
    {decl::LCMS2ProfileZVK::ReadCIEXYZ, decl::LCMS2ProfileZVK::WriteCIEXYZ},
    {decl::LCMS2ProfileZVK::ReadToneCurve, decl::LCMS2ProfileZVK::WriteToneCurve},
    {decl::LCMS2ProfileZVK::ReadDate, decl::LCMS2ProfileZVK::WriteDate},
    {decl::LCMS2ProfileZVK::ReadMLU, decl::LCMS2ProfileZVK::WriteMLU},
    {decl::LCMS2ProfileZVK::ReadNamedColorList, decl::LCMS2ProfileZVK::WriteNamedColorList},
    {decl::LCMS2ProfileZVK::ReadSignature, decl::LCMS2ProfileZVK::WriteSignature},
    {decl::LCMS2ProfileZVK::ReadICCData, decl::LCMS2ProfileZVK::WriteICCData},
    {decl::LCMS2ProfileZVK::ReadSequence, decl::LCMS2ProfileZVK::WriteSequence},
    {decl::LCMS2ProfileZVK::ReadDict, decl::LCMS2ProfileZVK::WriteDict},
};

// Readers of the tags that have one fixed signature, with their writers.
const TagReader kFixedTagReaders[] = {
    {decl::LCMS2ProfileZVK::ReadChromaticAdaptation, decl::LCMS2ProfileZVK::WriteChromaticAdaptation_Rows},
    {decl::LCMS2ProfileZVK::ReadChromaticity, decl::LCMS2ProfileZVK::WriteChromaticity},
    {decl::LCMS2ProfileZVK::ReadColorantOrder, decl::LCMS2ProfileZVK::WriteColorantOrder},
    {decl::LCMS2ProfileZVK::ReadICCMeasurementConditions, decl::LCMS2ProfileZVK::WriteICCMeasurementConditions},
    {decl::LCMS2ProfileZVK::ReadScreening, decl::LCMS2ProfileZVK::WriteScreening},
    {decl::LCMS2ProfileZVK::ReadUcrBg, decl::LCMS2ProfileZVK::WriteUcrBg},
    {decl::LCMS2ProfileZVK::ReadICCViewingConditions, decl::LCMS2ProfileZVK::WriteICCViewingConditions},
};

std::vector<int64_t> TagList(th::Host& host, const Value& profile) {
  const int64_t count = host.Get(profile, "TagCount").asInt();
  std::vector<int64_t> tags;
  for (int64_t i = -1; i <= count; i++) {
    Value sig = host.Call(profile, decl::LCMS2ProfileZVK::TagSignature, {th::Int(i)});
    if (i >= 0 && i < count && sig.kind() == Value::Kind::Int) tags.push_back(sig.asInt());
  }
  return tags;
}

// Every tag through the Variant reader, whose result is walked to the end,
// and through typed readers, whose result is written into `copy`; then the
// tag table's other members.  Each call costs the test host tens of
// microseconds, so a tag meets one typed reader per input (picked by the
// input, so that every pairing of tag and reader is reached across inputs,
// a reader handed a tag of another type as well as the right one) unless
// `everyReader`.  Raw reads come last, after the cooked ones, as an app that
// mixes both on one tag would.
void ReadTags(th::Host& host, const Value& profile, const Value& copy, fuzzhost::WalkOptions& o, uint8_t pick,
              bool everyReader) {
  const std::vector<int64_t> tags = TagList(host, profile);
  constexpr size_t kReaders = sizeof kTagReaders / sizeof kTagReaders[0];
  for (size_t t = 0; t < tags.size(); t++) {
    const int64_t tag = tags[t];
    Value cooked = host.Call(profile, decl::LCMS2ProfileZVK::ReadTag, {th::Int(tag)});
    fuzzhost::Walk(cooked, o);
    for (size_t k = 0; k < kReaders; k++) {
      if (!everyReader && k != (t + pick) % kReaders) continue;
      const TagReader& r = kTagReaders[k];
      Value got = host.Call(profile, r.read, {th::Int(tag)});
      fuzzhost::Walk(got, o);
      if (!got.isNil() && !got.raised()) host.Call(copy, r.write, {th::Int(tag), got});
    }
    if (t % 4 == pick % 4) {
      host.Call(profile, decl::LCMS2ProfileZVK::IsTag, {th::Int(tag)});
      host.Call(profile, decl::LCMS2ProfileZVK::TagLinkedTo, {th::Int(tag)});
    }
  }
  constexpr size_t kFixed = sizeof kFixedTagReaders / sizeof kFixedTagReaders[0];
  for (size_t k = 0; k < kFixed; k++) {
    if (!everyReader && k % 3 != pick % 3) continue;
    const TagReader& r = kFixedTagReaders[k];
    Value got = host.Call(profile, r.read);
    fuzzhost::Walk(got, o);
    if (!got.isNil() && !got.raised()) host.Call(copy, r.write, {got});
  }
  for (size_t t = 0; t < tags.size(); t++) {
    if (!everyReader && t % 4 != pick % 4) continue;
    Value raw = host.Call(profile, decl::LCMS2ProfileZVK::ReadRawTag, {th::Int(tags[t])});
    // The raw bytes under a signature of another tag of the copy, read back
    // cooked there: a tag's bytes where lcms2 expects another kind.
    if (!raw.isNil() && !raw.raised()) {
      const int64_t other = tags[(t + pick) % tags.size()] ^ (pick & 1);
      host.Call(copy, decl::LCMS2ProfileZVK::WriteRawTag, {th::Int(other), raw});
      fuzzhost::Walk(host.Call(copy, decl::LCMS2ProfileZVK::ReadTag, {th::Int(other)}), o);
    }
  }
}

// Links added to the profile, then read through every reader: a link to a
// tag of another kind, to a missing tag and to itself.
void Links(th::Host& host, const Value& profile, fuzzhost::Choices& c, fuzzhost::WalkOptions& o) {
  const std::vector<int64_t> tags = TagList(host, profile);
  if (tags.empty()) return;
  const int64_t from = c.Flag() ? int64_t{c.Long()} : tags[c.Below(static_cast<uint32_t>(tags.size()))];
  const int64_t to = c.Flag() ? int64_t{c.Long()} : tags[c.Below(static_cast<uint32_t>(tags.size()))];
  host.Call(profile, decl::LCMS2ProfileZVK::LinkTag, {th::Int(from), th::Int(to)});
  host.Call(profile, decl::LCMS2ProfileZVK::TagLinkedTo, {th::Int(from)});
  for (const TagReader& r : kTagReaders) fuzzhost::Walk(host.Call(profile, r.read, {th::Int(from)}), o);
  fuzzhost::Walk(host.Call(profile, decl::LCMS2ProfileZVK::ReadTag, {th::Int(to)}), o);
}

// The header queries that cost nothing, with every intent and direction and
// a few out of range (a share of them per input, picked by the input).
void Query(th::Host& host, const Value& profile, uint8_t pick) {
  const int64_t intents[] = {0, 1, 2, 3, 15, -1};
  for (int64_t direction : {0, 1, 2, 3}) {
    const int64_t intent = intents[(pick + direction) % 6];
    host.Call(profile, decl::LCMS2ProfileZVK::IsIntentSupported, {th::Int(intent), th::Int(direction)});
    host.Call(profile, decl::LCMS2ProfileZVK::IsCLUT, {th::Int(intent), th::Int(direction)});
  }
  const char* const languages[] = {"en", "", "xyz", "de"};
  for (int64_t info : {0, 1, 2, 3, 4}) {
    const char* language = languages[(pick + info) % 4];
    host.Call(profile, decl::LCMS2ProfileZVK::GetProfileInfo,
              {th::Int(info), th::Str(language), th::Str(language[0] != '\0' ? "US" : "")});
  }
  const int64_t bytes[] = {0, 1, 2, 3, 4, 8};
  const bool isFloat = pick & 1;
  host.Call(profile, decl::LCMS2ProfileZVK::FormatterForPCS, {th::Int(bytes[pick % 6]), th::Bool(isFloat)});
  host.Call(profile, decl::LCMS2ProfileZVK::FormatterForColorspace,
            {th::Int(bytes[(pick / 6) % 6]), th::Bool(isFloat)});
  const int64_t bits[] = {8, 16, 32, 0};
  host.Call(profile, decl::LCMS2ProfileZVK::FormatterForBitmap, {th::Int(bits[pick % 4])});
}

// The profile as a Xojo program gets it: from a MemoryBlock, a string, or
// a file through the shared opener or the constructor.
Value Open(th::Host& host, const uint8_t* data, size_t size, int route) {
  switch (route) {
    case 0:
      return host.CallShared(kProfile, decl::LCMS2ProfileZVK::OpenProfileFromMemory, {fuzzhost::Block(data, size)});
    case 1:
      return host.CallShared(kProfile, decl::LCMS2ProfileZVK::OpenProfileFromStringTHR,
                             {th::Nil(), th::Str(std::string_view(reinterpret_cast<const char*>(data), size))});
    default: {
      const std::string path = fuzzhost::WriteTempFile("input.icc", data, size);
      if (path.empty()) return th::Nil();
      if (route == 2)
        return host.CallShared(kProfile, decl::LCMS2ProfileZVK::OpenProfileFromFile,
                               {th::NewFolderItem(path), th::Bool(false)});
      Value p =
          host.NewWith(kProfile, decl::LCMS2ProfileZVK::Constructor_File, {th::NewFolderItem(path), th::Bool(false)});
      // A constructor that fails still gives the object; only a profile
      // with a handle is one to read.
      if (!p.isNil() && host.Get(p, "Handle").asInt() == 0) return th::Nil();
      return p;
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  th::Host& host = fuzzhost::Host();
  fuzzhost::Ledger ledger;
  // The choices come from the input's end, past the profile's own bytes, so
  // that the fuzzer can turn them without breaking the profile.
  const size_t tail = std::min<size_t>(size, 16);
  fuzzhost::Choices c(data + size - tail, tail);
  const uint8_t route = c.Byte();
  fuzzhost::WalkOptions o;
  o.probe16 = c.Word();
  o.probeFloat = static_cast<float>(c.Word()) / 65535.0f * 1.25f - 0.125f;
  o.reverseSamples = static_cast<int64_t>(c.Below(300)) - 2;
  o.fullReverse = (route & 0x80) != 0;
  // Saving to a file syncs it to the disk, and the full reversal samples a
  // curve 4,096 times: both cost as much as the rest of an input, so when
  // fuzzing they come with one input in sixteen.
  bool toFile = (route & 0x40) != 0;
  if (!fuzzhost::Replaying()) {
    const uint8_t spread = c.Byte();
    o.items = 4 + (spread & 7);
    o.deep = 6;
    o.stride = 1 + (spread >> 3) % 4;
    o.phase = spread >> 5;
    o.reversals = 2;
    const uint8_t rare = c.Byte();
    o.fullReverse = o.fullReverse && (rare & 0x0F) == 0;
    toFile = toFile && (rare & 0xF0) == 0;
  }
  Value profile = Open(host, data, size, (route >> 2) & 3);
  if (profile.isNil()) return 0;
  fuzzhost::ReadEveryProperty(profile, kProfile);
  fuzzhost::Walk(host.Get(profile, "HeaderCreationDateTime"), o);
  Value copy = host.CallShared(kProfile, decl::LCMS2ProfileZVK::CreateProfilePlaceholder, {th::Nil()});
  const uint8_t pick = c.Byte();
  // Replaying a corpus as a test, every reader meets every tag.
  ReadTags(host, profile, copy, o, pick, fuzzhost::Replaying());
  Query(host, profile, pick);
  Links(host, profile, c, o);
  // Both saved and opened again, as an app that embeds the profile would.
  // (When fuzzing, one of the two is opened again per input.)
  for (const Value* p : {&profile, &copy}) {
    Value saved = host.Call(*p, decl::LCMS2ProfileZVK::SaveProfileToString);
    if (saved.kind() != Value::Kind::String) continue;
    if (!fuzzhost::Replaying() && (p == &copy) != ((pick & 0x10) != 0)) continue;
    Value again = host.CallShared(kProfile, decl::LCMS2ProfileZVK::OpenProfileFromString, {saved});
    if (again.isNil()) continue;
    fuzzhost::ReadEveryProperty(again, kProfile);
  }
  if (toFile) {
    host.Call(copy, decl::LCMS2ProfileZVK::SaveProfileToMemory);
    host.Call(profile, decl::LCMS2ProfileZVK::SaveProfileToFile,
              {th::NewFolderItem(fuzzhost::TempDir() + "/saved.icc")});
  }
  return 0;
}
