// Fuzz target: the objects a Xojo program makes itself, from numbers and
// blocks it got from anywhere.  The input is read as a program of steps:
// stages and CLUTs from memory blocks and arrays, matrices, tone curves of
// every kind (tabulated ones past the 32,769 entries lcms2 interpolates,
// parametric, segmented, joined, smoothed), pipelines built of them and
// evaluated, texts, dictionaries, named-colour lists and sequences filled
// through their setters, profiles made by the creators, everything written
// into a profile with the typed writers, saved and read back, and bitmaps
// over blocks of the caller's.
#include <lcms2.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz_host.h"
#include "host_arrays.h"
#include "walk.h"
#include "zvk_declarations.h"

namespace {

using th::Value;

constexpr const char* kStage = "LCMS2StageZVK";
constexpr const char* kCurve = "LCMS2ToneCurveZVK";
constexpr const char* kProfile = "LCMS2ProfileZVK";

// One input's run. Run picks up to 24 steps; each builds an object from choices read off the
// input, walks it and, for most kinds, pools it for later steps to use: a curve can become part of
// a stage, the stage part of a pipeline, and the pipeline a tag in the profile. The order and
// ranges of the reads are the format of the input, so adding, moving or resizing one changes what
// existing inputs mean.
struct Program {
  // The struct is initialised as an aggregate from a host and the choices, so these two references
  // stay first and in this order.
  th::Host& host;
  fuzzhost::Choices& c;
  fuzzhost::WalkOptions o;
  // Results of earlier steps, at most eight to a pool: Keep fills them and Pick draws from them.
  std::vector<Value> stages, curves, pipelines, texts, lists;
  // Run starts it as a placeholder and Creator may put a profile it made in its place, so tags
  // written before such a swap stay behind with the old one.
  Value profile;  // what the writers write into

  // An array of n elements, each from one call of `next`. T and `type` are given separately and
  // nothing here checks that they agree: UInt16 goes with uint16_t, Single with float.
  template <typename T>
  Value Numbers(th::ArrayType type, size_t n, T (Program::*next)()) {
    Value a = th::NewArray(type, n);
    for (size_t i = 0; i < n; i++) th::ArrayPut<T>(th::ArrayOf(a), i, (this->*next)());
    return a;
  }
  uint16_t Word() { return c.Word(); }
  // 0 to 19, as grid points of one channel in the granular CLUTs; 0 and 1, too few to interpolate
  // between, are among them.
  uint32_t Small() { return c.Below(20); }
  // The cast makes the upper half negative, 0xFFFF becoming -1, so colour arrays also get numbers
  // that no unsigned 16-bit value can hold.
  int64_t Integer() { return static_cast<int16_t>(c.Word()); }
  // Runs from -0.1 (word 0) to about 1.16 (word 65535), a little past both ends of the usual 0 to
  // 1.
  float Single() { return static_cast<float>(c.Word()) / 52000.0f - 0.1f; }
  // Two of the 256 kinds give an extreme value and read nothing more. The others read a word as
  // signed fixed point with 12 fraction bits: 0x1000 is 1.0, and the range is -8 to just under 8.
  double Double() {
    const uint8_t kind = c.Byte();
    if (kind == 0xFF) return 1e300;
    if (kind == 0xFE) return -1e-300;
    return static_cast<double>(static_cast<int16_t>(c.Word())) / 4096.0;
  }

  // A block of n bytes from the input (zeros past its end).
  Value Block(size_t n) {
    Value mb = host.NewMemoryBlock(static_cast<int64_t>(n));
    if (uint8_t* p = static_cast<uint8_t*>(host.MemoryBlockData(mb))) {
      // The copy takes the length of what came back, not n, so it can't read past the end of a
      // shorter string.
      const std::string bytes = c.Bytes(n);
      std::memcpy(p, bytes.data(), bytes.size());
    }
    return mb;
  }
  // A block of n values made by `next`, as a Xojo program fills one.
  template <typename T, typename F>
  Value BlockOf(size_t n, F next) {
    // n counts values, so the block is n * sizeof(T) bytes. With no data pointer `next` is never
    // called and the input isn't consumed.
    Value mb = host.NewMemoryBlock(static_cast<int64_t>(n * sizeof(T)));
    if (uint8_t* p = static_cast<uint8_t*>(host.MemoryBlockData(mb)))
      for (size_t i = 0; i < n; i++) {
        const T v = next();
        // Copied bytewise because the block is plain bytes with no promise of alignment for T; the
        // values end up in the machine's own byte order.
        std::memcpy(p + i * sizeof(T), &v, sizeof(T));
      }
    return mb;
  }

  // A text of the input's bytes, in an encoding the input picks.
  Value Text(size_t max) {
    // UTF-8 stands twice, so it comes up in two of eight picks. The table's length and the
    // Below(8) under it must change together.
    static const uint32_t encodings[] = {th::kUTF8,  th::kUTF8,     th::kASCII,   th::kISOLatin1,
                                         th::kUTF16, th::kMacRoman, th::kUTF16BE, th::kUTF32};
    const uint32_t encoding = encodings[c.Below(8)];
    // The bytes are only labelled with the encoding, not converted here, so label and content need
    // not match.
    return host.NewString(c.Text(max), encoding);
  }

  // Null when the pool is empty, and then no choice is read from the input. The pointer goes into
  // the vector itself, so it is good only until the next Keep on that pool, which may erase or
  // reallocate.
  const Value* Pick(const std::vector<Value>& pool) {
    return pool.empty() ? nullptr : &pool[c.Below(static_cast<uint32_t>(pool.size()))];
  }
  void Keep(std::vector<Value>* pool, Value v) {
    // Failed results end here: nil, raised and non-object values are dropped, so callers hand over
    // what they got unchecked and whatever Pick returns is an object.
    if (v.kind() != Value::Kind::Object || v.isNil() || v.raised()) return;
    // The oldest entry makes room, which bounds the memory of a run and keeps recent results in
    // play.
    if (pool->size() >= 8) pool->erase(pool->begin());
    pool->push_back(std::move(v));
  }

  // ------------------------------------------------------------ stages
  void Clut() {
    // Grid 0 to 17 and channels 0 to 9, so empty grids and stages without inputs or outputs come
    // up too.
    const uint32_t grid = c.Below(18), in = c.Below(10), out = c.Below(10);
    // grid to the power of in, the node count of a uniform table: grid 17 with 3 inputs gives
    // 4913. The loop stops once the product reaches 2^20, so it can't overflow: with 9 inputs it
    // ends after the fifth factor, at 1419857.
    uint64_t nodes = 1;
    for (uint32_t i = 0; i < in && nodes < (1u << 20); i++) nodes *= grid;
    // The values a table of this size needs, or a share of them (a short
    // block must be refused, not read past).
    const size_t want = static_cast<size_t>(std::min<uint64_t>(nodes * out, 1u << 16));
    // Either the whole amount or 0 to want + 1, so one value too many is tried as well. Because
    // want is capped at 65536, a larger table gets too little data even when the flag asks for all
    // of it.
    const size_t n = c.Flag() ? want : c.Below(static_cast<uint32_t>(want + 2));
    Value stage;
    switch (c.Below(7)) {
      case 0:
        // n counts 16-bit values and Block takes bytes, hence the factor of two.
        stage = host.CallShared(kStage, decl::LCMS2StageZVK::CreateStageWithCLut16bit_Block,
                                {th::Nil(), th::Int(grid), th::Int(in), th::Int(out), Block(n * 2)});
        break;
      case 1:
        stage = host.CallShared(
            kStage, decl::LCMS2StageZVK::CreateStageWithCLutFloat_Block,
            {th::Nil(), th::Int(grid), th::Int(in), th::Int(out), BlockOf<float>(n, [&] { return Single(); })});
        break;
      case 2: {
        // The list has a length of its own, 0 to 9, and may be shorter or longer than the number
        // of inputs.
        Value points = Numbers<uint32_t>(th::ArrayType::UInt32, c.Below(10), &Program::Small);
        // n was worked out for the uniform grid, not for these points, so the block matches the
        // table only by chance. Four bytes a value is the size of a float; the 16-bit creator gets
        // room for twice n values.
        stage = host.CallShared(kStage,
                                c.Flag() ? decl::LCMS2StageZVK::CreateStageWithCLut16bitGranular_Block
                                         : decl::LCMS2StageZVK::CreateStageWithCLutFloatGranular_Block,
                                {th::Nil(), points, th::Int(in), th::Int(out), Block(n * 4)});
        break;
      }
      // From here on the same tables come as typed arrays, whose element count is n itself instead
      // of a byte size.
      case 3:
        stage = host.CallShared(kStage, decl::LCMS2StageZVK::CreateStageWithCLut16bit_Array,
                                {th::Nil(), th::Int(grid), th::Int(in), th::Int(out),
                                 Numbers<uint16_t>(th::ArrayType::UInt16, n, &Program::Word)});
        break;
      case 4:
        stage = host.CallShared(kStage, decl::LCMS2StageZVK::CreateStageWithCLutFloat_Singles,
                                {th::Nil(), th::Int(grid), th::Int(in), th::Int(out),
                                 Numbers<float>(th::ArrayType::Single, n, &Program::Single)});
        break;
      case 5:
        stage = host.CallShared(kStage, decl::LCMS2StageZVK::CreateStageWithCLutFloat_Doubles,
                                {th::Nil(), th::Int(grid), th::Int(in), th::Int(out),
                                 Numbers<double>(th::ArrayType::Double, n, &Program::Double)});
        break;
      default: {
        Value points = Numbers<uint32_t>(th::ArrayType::UInt32, c.Below(10), &Program::Small);
        stage = host.CallShared(kStage, decl::LCMS2StageZVK::CreateStageWithCLut16bitGranular_Array,
                                {th::Nil(), points, th::Int(in), th::Int(out),
                                 Numbers<uint16_t>(th::ArrayType::UInt16, n, &Program::Word)});
        break;
      }
    }
    // Asked with the same three numbers whether or not a stage came of them, so the size
    // calculation also meets the zeros and the products beyond the cap above.
    host.CallShared(kStage, decl::LCMS2StageZVK::CubeSize_Grid, {th::Int(grid), th::Int(in), th::Int(out)});
    // Walked before the move, which leaves `stage` unusable. The other builders keep to the same
    // order.
    fuzzhost::Walk(stage, o);
    Keep(&stages, std::move(stage));
  }

  void Matrix() {
    // 0 to 4 each, so empty and non-square matrices are included.
    const uint32_t rows = c.Below(5), cols = c.Below(5);
    // For 3 by 3 this is the right 9 or anything from 0 to 10.
    const size_t n = c.Flag() ? rows * cols : c.Below(rows * cols + 2);
    Value matrix = BlockOf<double>(n, [&] { return Double(); });
    // The offset may be absent, or have 0 to rows + 1 entries where one for each row is wanted.
    Value offset = c.Flag() ? BlockOf<double>(c.Below(rows + 2), [&] { return Double(); }) : th::Nil();
    Value stage = host.CallShared(kStage, decl::LCMS2StageZVK::CreateStageWithMatrix,
                                  {th::Nil(), th::Int(rows), th::Int(cols), matrix, offset});
    fuzzhost::Walk(stage, o);
    Keep(&stages, std::move(stage));
  }

  void CurveStage() {
    Value stage;
    // Without pooled curves only the forms that take a bare channel count are possible; that count
    // runs from -1 to 18.
    if (c.Flag() || curves.empty()) {
      stage = host.CallShared(kStage,
                              c.Flag() ? decl::LCMS2StageZVK::CreateStageWithIdentity
                                       : decl::LCMS2StageZVK::CreateStageWithToneCurves_Count,
                              {th::Nil(), th::Int(static_cast<int64_t>(c.Below(20)) - 1)});
    } else {
      // 0 to 17 curves, one more than the 16 channels lcms2 allows.
      const size_t n = c.Below(18);
      Value list = th::NewArray(th::ArrayType::Object, n);
      // The pool isn't empty on this path, so every slot gets a curve, and the same curve may
      // stand in several.
      for (size_t i = 0; i < n; i++)
        if (const Value* curve = Pick(curves)) th::ArrayPutObject(th::ArrayOf(list), i, curve->obj());
      stage = host.CallShared(kStage, decl::LCMS2StageZVK::CreateStageWithToneCurves_Curves, {th::Nil(), list});
    }
    fuzzhost::Walk(stage, o);
    Keep(&stages, std::move(stage));
  }

  // ------------------------------------------------------------ curves
  void Curve() {
    Value curve;
    switch (c.Below(6)) {
      case 0: {
        // Up to past the 32,769 entries lcms2's 16-bit interpolation takes.
        const size_t n = c.Flag() ? c.Below(64) : 32760 + c.Below(16);
        // The long form has 32760 to 32775 entries, which puts lengths on both sides of the limit
        // within reach.
        curve = host.CallShared(kCurve, decl::LCMS2ToneCurveZVK::BuildTabulatedToneCurve_UInt16,
                                {th::Nil(), Numbers<uint16_t>(th::ArrayType::UInt16, n, &Program::Word)});
        break;
      }
      case 1:
        curve = host.CallShared(kCurve, decl::LCMS2ToneCurveZVK::BuildTabulatedToneCurve_Single,
                                {th::Nil(), Numbers<float>(th::ArrayType::Single, c.Below(70), &Program::Single)});
        break;
      case 2:
        // The type runs from -9 to 10, negative types being inverses in lcms2. The parameter
        // count, 0 to 11, is drawn without regard to the type and can exceed the ten that lcms2
        // keeps for a curve.
        curve = host.CallShared(kCurve, decl::LCMS2ToneCurveZVK::BuildParametricToneCurve,
                                {th::Nil(), th::Int(static_cast<int64_t>(c.Below(20)) - 9),
                                 Numbers<double>(th::ArrayType::Double, c.Below(12), &Program::Double)});
        break;
      case 3:
        // Zero, negative and enormous exponents are all possible here.
        curve = host.CallShared(kCurve, decl::LCMS2ToneCurveZVK::BuildGamma, {th::Nil(), th::Dbl(Double())});
        break;
      case 4: {
        const size_t n = c.Below(5);
        Value segments = th::NewArray(th::ArrayType::Object, n);
        // Keeps each segment's Value until the curve has been built, since the array is handed
        // only its obj().
        std::vector<Value> keep;
        for (size_t i = 0; i < n; i++) {
          // Half the segments have no samples. The count is fixed at construction, and the loop
          // over SampledPoints relies on it.
          const int64_t points = c.Flag() ? 0 : c.Below(40);
          Value s = host.NewWith("LCMS2CurveSegmentZVK", decl::LCMS2CurveSegmentZVK::Constructor, {th::Int(points)});
          // The slot of a segment that couldn't be made is left unset, so the list keeps its
          // length of n.
          if (s.isNil() || s.raised()) continue;
          // lcms2 takes -1e22 and 1e22 as the open ends of a curve. Otherwise both breakpoints are
          // arbitrary, so segments can overlap, leave gaps or run backwards.
          host.Set(s, "x0", th::Dbl(c.Flag() ? -1e22 : Double()));
          host.Set(s, "x1", th::Dbl(c.Flag() ? 1e22 : Double()));
          // -8 to 7, drawn apart from the sample count. Type 0 means sampled in lcms2, so a
          // sampled segment without points and a parametric one with points both occur.
          host.Set(s, "Type", th::Int(static_cast<int64_t>(c.Below(16)) - 8));
          // Ten is the full length of a segment's parameter array in lcms2; index 9 is the last.
          for (int64_t k = 0; k < 10; k++) host.Assign(s, "Params", {th::Int(k)}, th::Dbl(Double()));
          for (int64_t k = 0; k < points; k++) host.Assign(s, "SampledPoints", {th::Int(k)}, th::Dbl(Single()));
          th::ArrayPutObject(th::ArrayOf(segments), i, s.obj());
          keep.push_back(std::move(s));
        }
        curve = host.CallShared(kCurve, decl::LCMS2ToneCurveZVK::BuildSegmentedToneCurve, {th::Nil(), segments});
        break;
      }
      default: {
        // Both may be the same curve. They are null only while the pool is empty, and then the
        // step ends with nothing made. The pointers hold through the join because the pool isn't
        // touched before Keep.
        const Value* x = Pick(curves);
        const Value* y = Pick(curves);
        if (x == nullptr || y == nullptr) return;
        curve =
            host.CallShared(kCurve, decl::LCMS2ToneCurveZVK::JoinToneCurve, {th::Nil(), *x, *y, th::Int(c.Below(300))});
        break;
      }
    }
    fuzzhost::Walk(curve, o);
    // One good curve in four is smoothed, after the walk, so the walk sees the curve as it was
    // built and later steps get it as Smooth left it.
    if (!curve.isNil() && !curve.raised() && c.Below(4) == 0)
      host.Call(curve, decl::LCMS2ToneCurveZVK::Smooth, {th::Dbl(Double())});
    Keep(&curves, std::move(curve));
  }

  // ------------------------------------------------------------ pipelines
  void Pipeline() {
    Value p;
    if (c.Flag() || pipelines.empty()) {
      // 0 to 17 channels each way, from none to one above lcms2's limit of 16.
      p = host.NewWith("LCMS2PipelineZVK", decl::LCMS2PipelineZVK::Constructor,
                       {th::Nil(), th::Int(c.Below(18)), th::Int(c.Below(18))});
      if (p.isNil() || p.raised()) return;
    } else {
      // No new pipeline is constructed here: the edits go on from an earlier result, and Keep then
      // adds it to the pool once more, so pipelines can grow over several steps.
      p = *Pick(pipelines);
    }
    // Up to four edits, none of which has its outcome checked; a refused edit just leaves the next
    // one to work on the pipeline as it is.
    for (uint32_t n = c.Below(5); n > 0; n--) {
      switch (c.Below(5)) {
        // Inserting has two of the five cases, so stages tend to come in faster than they are
        // unlinked. The position runs from -1 to 2, where lcms2 knows only 0 (begin) and 1 (end).
        case 0:
        case 1:
          if (const Value* s = Pick(stages))
            host.Call(p, decl::LCMS2PipelineZVK::InsertStage, {th::Int(static_cast<int64_t>(c.Below(4)) - 1), *s});
          break;
        case 2:
          // A pipeline appended to itself doubles, and lcms2 walks the
          // whole chain for every stage it appends: a few dozen appends
          // would ask for billions of stages.  Chains stay under 256.
          if (const Value* q = Pick(pipelines)) {
            // Tested on the sum before appending: 127 and 128 stages may be joined, 128 and 128
            // may not. It holds for a pipeline picked as its own partner too, whose count is then
            // added twice.
            if (host.Get(p, "StageCount").asInt() + host.Get(*q, "StageCount").asInt() < 256)
              host.Call(p, decl::LCMS2PipelineZVK::Append, {*q});
          }
          break;
        case 3:
          // The unlinked stage is walked on its own, apart from the chain it came from, and isn't
          // pooled. The position again includes values that are neither begin nor end.
          fuzzhost::Walk(
              host.Call(p, decl::LCMS2PipelineZVK::UnlinkStage, {th::Int(static_cast<int64_t>(c.Below(4)) - 1)}), o);
          break;
        default:
          host.Call(p, decl::LCMS2PipelineZVK::SetSaveAs8bitsFlag, {th::Bool(c.Flag())});
          break;
      }
    }
    // Walked only now, so that it is seen with all the edits in place.
    fuzzhost::Walk(p, o);
    Keep(&pipelines, std::move(p));
  }

  // ------------------------------------------------------------ texts
  Value NewText() {
    // Room for 0 to 3 translations is asked for, while one to four are set below, so the object
    // may have to grow.
    Value mlu = host.NewWith("LCMS2MLUZVK", decl::LCMS2MLUZVK::Constructor, {th::Nil(), th::Int(c.Below(4))});
    if (mlu.isNil() || mlu.raised()) return th::Nil();
    for (uint32_t n = 1 + c.Below(4); n > 0; n--) {
      // Language and country codes have two letters in lcms2; up to three are asked for here, and
      // possibly none.
      Value language = Text(3), country = Text(3), text = Text(80);
      host.Call(mlu, c.Flag() ? decl::LCMS2MLUZVK::setUnicode : decl::LCMS2MLUZVK::setASCII, {language, country, text});
    }
    fuzzhost::Walk(mlu, o);
    return mlu;
  }

  // A text that couldn't be made comes back as nil, which Keep drops.
  void Texts() { Keep(&texts, NewText()); }

  void Dictionary() {
    Value dict = host.NewWith("LCMS2DictionaryZVK", decl::LCMS2DictionaryZVK::Constructor, {th::Nil()});
    if (dict.isNil() || dict.raised()) return;
    for (uint32_t n = c.Below(5); n > 0; n--) {
      // The display name and display value are optional, so each is nil by choice or because no
      // text exists yet. One text may serve as both, and for several entries.
      const Value* name = c.Flag() ? Pick(texts) : nullptr;
      const Value* value = c.Flag() ? Pick(texts) : nullptr;
      host.Call(dict, decl::LCMS2DictionaryZVK::AddEntry,
                {Text(40), Text(40), name ? *name : th::Nil(), value ? *value : th::Nil()});
    }
    fuzzhost::Walk(dict, o);
    // Written at once, as dictionaries have no pool; the later Writes step would have no way to
    // reach it.
    Write(decl::LCMS2ProfileZVK::WriteDict, cmsSigMetaTag, dict);
  }

  void NamedColors() {
    // The signature is spelled out and picks the constructor, so it has to match the declared one
    // to the letter. Up to 299 colours with 0 to 19 colorants are asked for, more than lcms2's 16
    // channels.
    Value list = host.NewWith("LCMS2NamedColorListZVK",
                              "Constructor(context as LCMS2ContextZVK, n as UInt32, ColorantCount as UInt32, Prefix as "
                              "string = \"\", Suffix as string = \"\")",
                              {th::Nil(), th::Int(c.Below(300)), th::Int(c.Below(20)), Text(40), Text(40)});
    if (list.isNil() || list.raised()) return;
    for (uint32_t n = c.Below(8); n > 0; n--) {
      switch (c.Below(3)) {
        case 0:
          host.Call(list, decl::LCMS2NamedColorListZVK::Append_Name, {Text(40)});
          break;
        case 1:
          // A PCS colour has three values; the array brings 0 to 4, each possibly negative.
          host.Call(list, decl::LCMS2NamedColorListZVK::Append_PCS,
                    {Text(40), Numbers<int64_t>(th::ArrayType::Integer, c.Below(5), &Program::Integer)});
          break;
        default:
          // The colorant array has 0 to 19 values, whatever number of colorants the list was made
          // with.
          host.Call(list, decl::LCMS2NamedColorListZVK::Append_Colorant,
                    {Text(40), Numbers<int64_t>(th::ArrayType::Integer, c.Below(5), &Program::Integer),
                     Numbers<int64_t>(th::ArrayType::Integer, c.Below(20), &Program::Integer)});
          break;
      }
    }
    fuzzhost::Walk(list, o);
    // lcms2 handles both tags as named colour lists but stores them in different formats, so one
    // list exercises either writer.
    Write(decl::LCMS2ProfileZVK::WriteNamedColorList, c.Flag() ? cmsSigNamedColor2Tag : cmsSigColorantTableTag, list);
    Keep(&lists, std::move(list));
  }

  void Sequence() {
    Value seq = host.NewWith("LCMS2SequenceZVK", decl::LCMS2SequenceZVK::Constructor, {th::Nil(), th::Int(c.Below(5))});
    if (seq.isNil() || seq.raised()) return;
    // Read back from the object instead of reusing the number asked for, so the indexes below
    // match what it reports.
    const int64_t count = host.Get(seq, "Count").asInt();
    for (int64_t i = 0; i < count; i++) {
      Value d = host.Call(seq, decl::LCMS2SequenceZVK::Description, {th::Int(i)});
      if (d.isNil() || d.raised()) continue;
      // Unfiltered numbers: the fields get signatures and flags that need not mean anything.
      host.Set(d, "Technology", th::Int(c.Long()));
      host.Set(d, "DeviceMfg", th::Int(c.Long()));
      host.Set(d, "AttributeFlags", th::Int(c.Long()));
      // The texts and the ID are the description's own objects, filled in
      // place.
      for (const char* field : {"Manufacturer", "Model", "Description"}) {
        Value mlu = host.Get(d, field);
        if (mlu.kind() == Value::Kind::Object && !mlu.isNil())
          host.Call(mlu, decl::LCMS2MLUZVK::setASCII, {Text(3), Text(3), Text(40)});
      }
      Value id = host.Get(d, "ProfileID");
      if (uint8_t* p = static_cast<uint8_t*>(host.MemoryBlockData(id))) {
        // An ICC profile ID has 16 bytes. The smaller of that and the block's real size limits the
        // copy, so it stays inside a shorter block.
        const std::string bytes = c.Bytes(static_cast<size_t>(std::min<int64_t>(16, host.MemoryBlockSize(id))));
        std::memcpy(p, bytes.data(), bytes.size());
      }
    }
    fuzzhost::Walk(seq, o);
    // The two tags store different parts of a description, the device fields and texts under one
    // and the IDs with their texts under the other.
    Write(decl::LCMS2ProfileZVK::WriteSequence, c.Flag() ? cmsSigProfileSequenceDescTag : cmsSigProfileSequenceIdTag,
          seq);
  }

  // ------------------------------------------------------------ profiles
  void Write(const char* writer, uint32_t tag, const Value& what) {
    // Without a profile the write is skipped, but the object has still been built and walked by
    // then.
    if (profile.isNil()) return;
    host.Call(profile, writer, {th::Int(tag), what});
  }

  void Writes() {
    // The lengths of the three tables, 7, 3 and 4, are repeated in the Below calls that index
    // them.
    static const uint32_t pipelineTags[] = {cmsSigAToB0Tag, cmsSigBToA0Tag,    cmsSigDToB0Tag, cmsSigBToD1Tag,
                                            cmsSigGamutTag, cmsSigPreview0Tag, cmsSigAToB2Tag};
    static const uint32_t curveTags[] = {cmsSigRedTRCTag, cmsSigGrayTRCTag, cmsSigBlueTRCTag};
    static const uint32_t textTags[] = {cmsSigProfileDescriptionTag, cmsSigCopyrightTag, cmsSigCharTargetTag,
                                        cmsSigDeviceMfgDescTag};
    // At most one object from each pool is written, and an empty pool skips its tag. The object
    // need not suit the tag: a pipeline may have any channel counts.
    if (const Value* p = Pick(pipelines)) Write(decl::LCMS2ProfileZVK::WritePipeline, pipelineTags[c.Below(7)], *p);
    if (const Value* t = Pick(curves)) Write(decl::LCMS2ProfileZVK::WriteToneCurve, curveTags[c.Below(3)], *t);
    if (const Value* t = Pick(texts)) Write(decl::LCMS2ProfileZVK::WriteMLU, textTags[c.Below(4)], *t);
    if (c.Flag() && profile.kind() == Value::Kind::Object) {
      // The raw tag may get any signature, even one already written, and up to 255 bytes with no
      // structure. The colorant order under it has 0 to 19 bytes, where lcms2 works with 16.
      host.Call(profile, decl::LCMS2ProfileZVK::WriteRawTag, {th::Int(c.Long()), Block(c.Below(256))});
      host.Call(profile, decl::LCMS2ProfileZVK::WriteColorantOrder, {Block(c.Below(20))});
      host.Call(profile, decl::LCMS2ProfileZVK::WriteSignature, {th::Int(cmsSigTechnologyTag), th::Int(c.Long())});
    }
  }

  // The profile saved and opened again, and every tag read back.
  void Reload() {
    if (profile.isNil()) return;
    // Saving may fail on what the steps put in; the run then ends without a second profile.
    Value saved = host.Call(profile, decl::LCMS2ProfileZVK::SaveProfileToMemory);
    if (saved.isNil() || saved.raised()) return;
    Value again = host.CallShared(kProfile, decl::LCMS2ProfileZVK::OpenProfileFromMemory, {saved});
    if (again.isNil()) return;
    fuzzhost::ReadEveryProperty(again, kProfile);
    // Counted on the reopened profile, so only tags that survived saving are read, each by the
    // signature found at its index.
    const int64_t count = host.Get(again, "TagCount").asInt();
    for (int64_t i = 0; i < count; i++) {
      Value sig = host.Call(again, decl::LCMS2ProfileZVK::TagSignature, {th::Int(i)});
      fuzzhost::Walk(host.Call(again, decl::LCMS2ProfileZVK::ReadTag, {sig}), o);
    }
  }

  Value Point() {
    Value p = host.New("LCMS2CIExyYZVK");
    if (!p.isNil() && !p.raised()) {
      // Nothing ties the three to real chromaticities. y can be 0, by which the conversion from
      // xyY to XYZ divides.
      host.Set(p, "x", th::Dbl(Double()));
      host.Set(p, "y", th::Dbl(Double()));
      host.Set(p, "Y", th::Dbl(Double()));
    }
    return p;
  }

  Value CurveList(size_t n) {
    // Unlike in CurveStage the pool may be empty here, and then the list keeps its n slots unset.
    Value list = th::NewArray(th::ArrayType::Object, n);
    for (size_t i = 0; i < n; i++)
      if (const Value* curve = Pick(curves)) th::ArrayPutObject(th::ArrayOf(list), i, curve->obj());
    return list;
  }

  void Creator() {
    // The Below(8) calls depend on this table's length. Only some of the spaces have as many
    // channels as the curve list drawn next to them.
    static const uint32_t spaces[] = {cmsSigRgbData,  cmsSigCmykData,    cmsSigGrayData, cmsSigLabData,
                                      cmsSigMCH8Data, cmsSig15colorData, cmsSigXYZData,  0x12345678};
    Value made;
    switch (c.Below(6)) {
      case 0:
        // 0 to 16 curves, not matched to the space: CMYK would want four.
        made = host.CallShared(kProfile, decl::LCMS2ProfileZVK::CreateLinearizationDeviceLink,
                               {th::Nil(), th::Int(spaces[c.Below(8)]), CurveList(c.Below(17))});
        break;
      case 1: {
        // The primaries stay as the constructor left them; only the white point and the curves
        // vary. An RGB profile needs three curves and gets 0 to 4.
        Value primaries = host.New("LCMS2CIExyYTripleZVK");
        made = host.CallShared(kProfile, decl::LCMS2ProfileZVK::CreateRGBProfile,
                               {th::Nil(), Point(), primaries, CurveList(c.Below(5))});
        break;
      }
      case 2: {
        const Value* curve = Pick(curves);
        made = host.CallShared(kProfile, decl::LCMS2ProfileZVK::CreateGrayProfile,
                               {th::Nil(), Point(), curve ? *curve : th::Nil()});
        break;
      }
      case 3:
        // Ink limits are percentages, up to 400 for four inks. Apart from the two extreme values,
        // this gives -800 to just under 800.
        made = host.CallShared(kProfile, decl::LCMS2ProfileZVK::CreateInkLimitingDeviceLink,
                               {th::Nil(), th::Int(spaces[c.Below(8)]), th::Dbl(Double() * 100)});
        break;
      case 4:
        made = host.CallShared(kProfile, decl::LCMS2ProfileZVK::CreateBCHSWabstractProfile,
                               {th::Nil(), th::Int(c.Below(12)), th::Dbl(Double()), th::Dbl(Double()),
                                th::Dbl(Double()), th::Dbl(Double()), th::Int(c.Word()), th::Int(c.Word())});
        break;
      default:
        // The version and the white point are chosen separately. In lcms2 a null white point
        // stands for D50.
        made = host.CallShared(
            kProfile, c.Flag() ? decl::LCMS2ProfileZVK::CreateLab2Profile : decl::LCMS2ProfileZVK::CreateLab4Profile,
            {th::Nil(), c.Flag() ? Point() : th::Nil()});
        break;
    }
    if (made.isNil() || made.raised()) return;
    // Read before the move below, which may turn `made` into the target of later writes.
    fuzzhost::ReadEveryProperty(made, kProfile);
    // The next writes go into what was made.
    if (c.Flag()) profile = std::move(made);
  }

  // ------------------------------------------------------------ bitmaps
  void Bitmap() {
    // -2 to 67, so negative and empty sizes are tried.
    const int64_t w = static_cast<int64_t>(c.Below(70)) - 2, h = static_cast<int64_t>(c.Below(70)) - 2;
    // Either four bytes for each pixel, negative when the width is, or -4 to 295 with no relation
    // to width or colour space.
    const int64_t rowBytes = c.Flag() ? w * 4 : static_cast<int64_t>(c.Below(300)) - 4;
    static const uint32_t spaces[] = {cmsSigRgbData, cmsSigCmykData, cmsSigGrayData, cmsSigLabData, 0};
    const uint32_t space = spaces[c.Below(5)];
    // A block of the caller's: inside a larger one, sized by the input.
    const int64_t need = std::max<int64_t>(0, rowBytes) * std::max<int64_t>(0, h);
    // The 64 spare bytes keep the inner block inside this one: the offset is at most 63 and the
    // size at most need, so the end comes to need + 63 at most.
    Value outer = host.NewMemoryBlock(need + 64);
    const int64_t offset = c.Below(64);
    // Half the blocks have exactly the bytes the rows take; the others have 0 to need, often too
    // few for the stated geometry.
    const int64_t size = c.Flag() ? need : c.Below(static_cast<uint32_t>(need + 1));
    Value block = host.NewMemoryBlockOver(outer, offset, size);
    // The module function and the constructor get the same arguments, so both ways in meet the
    // same mismatched sizes.
    Value bitmap = c.Flag() ? host.CallModule(decl::LCMS2ZVK::NewBitmap_Data,
                                              {th::Int(w), th::Int(h), th::Int(space), th::Int(rowBytes), block})
                            : host.NewWith("LCMS2BitmapZVK", decl::LCMS2BitmapZVK::Constructor_Data,
                                           {th::Int(w), th::Int(h), th::Int(space), th::Int(rowBytes), block});
    if (bitmap.isNil() || bitmap.raised()) return;
    fuzzhost::ReadEveryProperty(bitmap, "LCMS2BitmapZVK");
    host.Call(bitmap, "Invert");
    host.Call(bitmap, decl::LCMS2BitmapZVK::Picture, {th::Bool(c.Flag())});
    // Fields a Xojo program may set to anything, then used again.
    host.Set(bitmap, c.Flag() ? "Width" : "RowBytes", th::Int(static_cast<int64_t>(c.Below(200)) - 2));
    // Width or RowBytes was just set to something from -2 to 197 without changing the block, so
    // these calls meet a geometry that may no longer fit the memory.
    host.Call(bitmap, "Invert");
    host.Call(bitmap, decl::LCMS2BitmapZVK::Picture, {th::Bool(false)});
  }

  void Run() {
    // Made before the steps, because several of them write into it as they go.
    profile = host.CallShared(kProfile, decl::LCMS2ProfileZVK::CreateProfilePlaceholder, {th::Nil()});
    // Ends after 24 steps or when the input is used up, which bounds the time of a run.
    for (int step = 0; step < 24 && c.left() > 0; step++) {
      // Of 14 cases, CLUTs, curves and pipelines have two each, being what other steps and the
      // final writes build on; the default takes 13.
      switch (c.Below(14)) {
        case 0:
        case 1:
          Clut();
          break;
        case 2:
          Matrix();
          break;
        case 3:
          CurveStage();
          break;
        case 4:
        case 5:
          Curve();
          break;
        case 6:
        case 7:
          Pipeline();
          break;
        case 8:
          Texts();
          break;
        case 9:
          Dictionary();
          break;
        case 10:
          NamedColors();
          break;
        case 11:
          Sequence();
          break;
        case 12:
          Creator();
          break;
        default:
          Bitmap();
          break;
      }
    }
    // After the loop, when the pools are as full as they get, and before Reload, which can only
    // read back what has been written.
    Writes();
    Reload();
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  th::Host& host = fuzzhost::Host();
  // Declared before the program, so it is destroyed after it, when the pools and the profile have
  // already let go of their objects.
  fuzzhost::Ledger ledger;
  fuzzhost::Choices c(data, size);
  Program p{host, c};
  // The two probe values take the first words of the input, ahead of any step. The walks use them
  // through the options; the float one is scaled to 0 to 1.
  p.o.probe16 = c.Word();
  p.o.probeFloat = static_cast<float>(c.Word()) / 65535.0f;
  p.Run();
  return 0;
}
