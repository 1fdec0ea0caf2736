// LCMS2PipelineZVK: an lcms2 pipeline, a chain of stages that Xojo code
// builds from copies of stage objects, joins, evaluates and reads back.
#include "pipeline.h"

#include <utility>
#include <vector>

#include "context_arg.h"
#include "member_kit.h"
#include "stage.h"

namespace {

// Wraps an lcms2 pipeline as a host object whose record holds the pipeline handle and a reference
// to its context. Stages cross the border as copies in both directions, so host stage objects and
// the pipeline never share one; UnlinkStage is the exception, as it hands the stage itself over.
// Methods first fetch the handle and give up with nil, 0 or no action when there is none. Changes
// that lcms2 would leave half done are refused beforehand or undone, so a failed Append or
// InsertStage keeps the chain as it was.
void Constructor(REALobject self, REALobject context, uint32_t inputChannels, uint32_t outputChannels) {
  ContextArg ctx(context);
  PipelineData* data = PipelineRecord(self);
  ReplaceHandle(data->Handle, cmsPipelineAlloc(ctx.handle(), inputChannels, outputChannels), cmsPipelineFree);
  // The pipeline remembers its lcms2 context and is freed through it, so the context object has to
  // live at least as long as this record.
  KeepInField(data->Context, context);
  // lcms2 also answers NULL for a channel count of 16 or more, so this exception does not always
  // mean that memory ran out.
  if (data->Handle == nullptr) RaiseException("OutOfMemoryException", "Failed to allocate pipeline.");
}

REALarray Stages(REALobject self) {
  cmsPipeline* pipeline = HandleOrRaise<PipelineData>(self);
  if (pipeline == nullptr) return nullptr;
  std::vector<HostRef> stages;
  // Follows the links from input to output, so array order is evaluation order. An empty pipeline
  // skips the loop and gives an empty array.
  for (cmsStage* s = cmsPipelineGetPtrToFirstStage(pipeline); s != nullptr; s = cmsStageNext(s)) {
    stages.push_back(HostRef::Adopt(NewStageCopy(s)));
  }
  return NewObjectArray(std::move(stages));
}

// Adds copies of p's stages at the end, leaving p unchanged. False means that nothing was joined,
// either for lack of memory or because the channels do not meet.
RBBoolean Append(REALobject self, REALobject p) {
  cmsPipeline* pipeline = HandleOrRaise<PipelineData>(self);
  if (pipeline == nullptr) return 0;
  cmsPipeline* other = HandleOf<PipelineData>(p);
  if (other == nullptr) return Refuse<RBBoolean>("NilObjectException", "pipeline is nil");
  // lcms2 appends a pipeline to itself forever: append a copy of it instead.
  cmsPipeline* copy = nullptr;
  if (other == pipeline) {
    copy = cmsPipelineDup(pipeline);
    if (copy == nullptr) return 0;
    other = copy;
  }
  // lcms2 refuses stages whose channels do not follow on only after linking
  // them; such a chain is refused before it is changed.
  cmsStage* last = cmsPipelineGetPtrToLastStage(pipeline);
  cmsStage* first = cmsPipelineGetPtrToFirstStage(other);
  RBBoolean appended = 0;
  // A chain ending in 3 outputs cannot take a stage with 4 inputs. If one side has no stages there
  // is nothing to compare; if both are empty, lcms2 takes over the channel counts of the other
  // pipeline.
  if (last == nullptr || first == nullptr || cmsStageOutputChannels(last) == cmsStageInputChannels(first)) {
    appended = cmsPipelineCat(pipeline, other) ? 1 : 0;
  }
  // The join duplicated the stages, so the temporary copy still owns its own and must be freed
  // whether or not the join worked.
  if (copy != nullptr) cmsPipelineFree(copy);
  return appended;
}

RBBoolean InsertStage(REALobject self, RBInteger where, REALobject stage) {
  cmsPipeline* pipeline = HandleOrRaise<PipelineData>(self);
  if (pipeline == nullptr) return 0;
  cmsStage* original = HandleOf<StageData>(stage);
  if (original == nullptr) return Refuse<RBBoolean>("NilObjectException", "stage is nil");
  // Keeps the low 32 bits, so -1 becomes 4294967295 and is refused by the next test.
  const auto at = static_cast<uint32_t>(where);
  if (at != cmsAT_BEGIN && at != cmsAT_END) return 0;  // lcms2 would keep nothing of the copy
  const auto place = static_cast<cmsStageLoc>(at);
  // A pipeline frees the stages linked into it, and the host object frees its own. Linking the
  // original would have both free the same stage.
  cmsStage* copy = cmsStageDup(original);
  if (copy == nullptr) return 0;
  if (cmsPipelineInsertStage(pipeline, place, copy)) return 1;
  // lcms2 leaves a stage whose channels do not fit linked in: take it out.
  cmsStage* unlinked = nullptr;
  // The failed stage sits at the very end it was inserted at, so unlinking at the same place
  // removes exactly that one, and lcms2 works out the pipeline's channels again from the stages
  // left.
  cmsPipelineUnlinkStage(pipeline, place, &unlinked);
  if (unlinked != nullptr) cmsStageFree(unlinked);
  return 0;
}

RBBoolean SetSaveAs8bitsFlag(REALobject self, RBBoolean save8bit) {
  cmsPipeline* pipeline = HandleOrRaise<PipelineData>(self);
  if (pipeline == nullptr) return 0;
  // lcms2 returns the flag's previous value, so the Boolean tells what was set before and not
  // whether the call worked.
  return cmsPipelineSetSaveAs8bitsFlag(pipeline, save8bit != 0) ? 1 : 0;
}

REALobject UnlinkStage(REALobject self, RBInteger where) {
  cmsPipeline* pipeline = HandleOrRaise<PipelineData>(self);
  if (pipeline == nullptr) return nullptr;
  const auto at = static_cast<uint32_t>(where);
  // With no stage to take, or a place that is neither begin nor end, the answer is nil and no
  // exception is raised.
  if (cmsPipelineStageCount(pipeline) == 0 || (at != cmsAT_BEGIN && at != cmsAT_END)) return nullptr;
  const auto place = static_cast<cmsStageLoc>(at);
  // The object comes first, so that a stage is never unlinked with nowhere
  // to go.
  StageData* record = nullptr;
  REALobject object = NewObject<StageData>(LCMS2StageClass, &record);
  if (object == nullptr) return nullptr;
  // lcms2 writes the unlinked stage straight into the new record, which owns it from then on; no
  // copy is made.
  cmsPipelineUnlinkStage(pipeline, place, &record->Handle);
  return object;
}

// Evaluates the pipeline with lcms2's `eval` from the caller's `in` buffer
// into its `out` buffer, of 16-bit or float samples.
template <typename Sample>
void Evaluate(REALobject self, void* in, void* out, void (*eval)(const Sample*, Sample*, const cmsPipeline*)) {
  cmsPipeline* pipeline = HandleOrRaise<PipelineData>(self);
  if (pipeline == nullptr) return;
  if (in == nullptr) return Refuse("NilObjectException", "In Ptr is nil");
  if (out == nullptr) return Refuse("NilObjectException", "Out Ptr is nil");
  // A Ptr carries no size, so the caller must provide one sample per input channel in `in` and one
  // per output channel in `out`. For 3 channels that is 6 bytes of 16-bit samples or 12 bytes of
  // floats.
  eval(static_cast<const Sample*>(in), static_cast<Sample*>(out), pipeline);
}

void Eval16(REALobject self, void* in, void* out) { Evaluate(self, in, out, cmsPipelineEval16); }

void EvalFloat(REALobject self, void* in, void* out) { Evaluate(self, in, out, cmsPipelineEvalFloat); }

// Searches step by step for the input whose output is Target, starting from Hint, or from lcms2's
// own starting point when Hint is nil. lcms2 does this for 3 or 4 inputs and 3 outputs; with 4
// inputs the fourth is fixed and read from Target's fourth value. For other shapes Result keeps
// its old contents.
void EvalReverseFloat(REALobject self, void* target, void* result, void* hint) {
  cmsPipeline* pipeline = HandleOrRaise<PipelineData>(self);
  if (pipeline == nullptr) return;
  if (target == nullptr) return Refuse("NilObjectException", "Target Ptr is nil");
  if (result == nullptr) return Refuse("NilObjectException", "Result Ptr is nil");
  cmsPipelineEvalReverseFloat(static_cast<cmsFloat32Number*>(target), static_cast<cmsFloat32Number*>(result),
                              static_cast<cmsFloat32Number*>(hint), pipeline);
}

// The three CheckAndRetreiveStages forms: every byref stage is cleared
// first; on a match each receives a copy of its stage.
template <size_t N>
RBBoolean CheckAndRetreive(REALobject self, const RBInteger (&types)[N], REALobject* const (&out)[N]) {
  // Each variable is set to nil before its old object is released, so a variable passed twice is
  // already nil on the second turn and is not released again.
  for (REALobject* slot : out) HostRef::Adopt(std::exchange(*slot, nullptr)).Reset();
  cmsPipeline* pipeline = HandleOrRaise<PipelineData>(self);
  if (pipeline == nullptr) return 0;
  cmsStage* found[3] = {};
  // lcms2 reads each type as an int.
  auto type = [&](size_t k) { return static_cast<int>(static_cast<uint32_t>(types[k])); };
  // The lcms2 function is variadic: it reads the count, then that many types, then that many
  // pointers, so order and number must agree. It matches when the pipeline has exactly these
  // stages in this order. The stages found still belong to the pipeline.
  cmsBool match;
  if constexpr (N == 1) {
    match = cmsPipelineCheckAndRetreiveStages(pipeline, 1, type(0), &found[0]);
  } else if constexpr (N == 2) {
    match = cmsPipelineCheckAndRetreiveStages(pipeline, 2, type(0), type(1), &found[0], &found[1]);
  } else {
    match = cmsPipelineCheckAndRetreiveStages(pipeline, 3, type(0), type(1), type(2), &found[0], &found[1], &found[2]);
  }
  // After a mismatch the byref variables stay nil, as they were cleared above.
  if (!match) return 0;
  // Xojo may pass one variable for several stages: each store releases what
  // the variable holds by then.
  for (size_t k = 0; k < N; k++) KeepInField(*out[k], HostRef::Adopt(NewStageCopy(found[k])));
  return 1;
}

// Xojo sees one overloaded method; these entry points of fixed length turn their arguments into
// arrays, from which the template takes N.
RBBoolean CheckAndRetreiveStages_1(REALobject self, RBInteger type1, REALobject* stage1) {
  return CheckAndRetreive<1>(self, {type1}, {stage1});
}

RBBoolean CheckAndRetreiveStages_2(REALobject self, RBInteger type1, RBInteger type2, REALobject* stage1,
                                   REALobject* stage2) {
  return CheckAndRetreive<2>(self, {type1, type2}, {stage1, stage2});
}

RBBoolean CheckAndRetreiveStages_3(REALobject self, RBInteger type1, RBInteger type2, RBInteger type3,
                                   REALobject* stage1, REALobject* stage2, REALobject* stage3) {
  return CheckAndRetreive<3>(self, {type1, type2, type3}, {stage1, stage2, stage3});
}

uint32_t GetInputChannels(REALobject self, RBInteger) {
  cmsPipeline* pipeline = HandleOrRaise<PipelineData>(self);
  return pipeline == nullptr ? 0 : cmsPipelineInputChannels(pipeline);
}

uint32_t GetOutputChannels(REALobject self, RBInteger) {
  cmsPipeline* pipeline = HandleOrRaise<PipelineData>(self);
  return pipeline == nullptr ? 0 : cmsPipelineOutputChannels(pipeline);
}

uint32_t GetStageCount(REALobject self, RBInteger) {
  cmsPipeline* pipeline = HandleOrRaise<PipelineData>(self);
  return pipeline == nullptr ? 0 : cmsPipelineStageCount(pipeline);
}

// An empty pipeline gives nil. Otherwise the object holds a copy, and sampling or changing it does
// not touch the pipeline.
REALobject GetFirstStage(REALobject self, RBInteger) {
  cmsPipeline* pipeline = HandleOrRaise<PipelineData>(self);
  return pipeline == nullptr ? nullptr : NewStageCopy(cmsPipelineGetPtrToFirstStage(pipeline));
}

REALobject GetLastStage(REALobject self, RBInteger) {
  cmsPipeline* pipeline = HandleOrRaise<PipelineData>(self);
  return pipeline == nullptr ? nullptr : NewStageCopy(cmsPipelineGetPtrToLastStage(pipeline));
}

// The pipeline goes first, while its context is still held.
void PipelineDestructor(REALobject instance) {
  PipelineData* data = PipelineRecord(instance);
  FreeField(data->Handle, cmsPipelineFree);
  ReleaseField(data->Context);
}

// Handle and Context are read from the record, the others from the getters above. FirstStage and
// LastStage make a new object on each read, so two reads do not give the same one.
REALproperty PipelineProperties[] = {
    ZVK_FIELD(PipelineData, Handle, "Integer"),        ZVK_FIELD(PipelineData, Context, "LCMS2ContextZVK"),
    ZVK_PROPERTY_READONLY(InputChannels, "UInt32"),    ZVK_PROPERTY_READONLY(OutputChannels, "UInt32"),
    ZVK_PROPERTY_READONLY(StageCount, "UInt32"),       ZVK_PROPERTY_READONLY(FirstStage, "LCMS2StageZVK"),
    ZVK_PROPERTY_READONLY(LastStage, "LCMS2StageZVK"),
};

// The declaration text tells Xojo how to call the C++ function, so its parameters must match that
// function's in order and type, leaving out self. The suffix picks the function behind an
// overloaded name.
REALmethodDefinition PipelineMethods[] = {
    ZVK_METHOD(Constructor, ,
               "Constructor(context as LCMS2ContextZVK, InputChannels as UInt32, OutputChannels as UInt32)"),
    ZVK_METHOD(Stages, , "Stages as LCMS2StageZVK()"),
    ZVK_METHOD(Append, , "Append(p as LCMS2PipelineZVK) as Boolean"),
    ZVK_METHOD(InsertStage, , "InsertStage(where as integer, stage as LCMS2StageZVK) as boolean"),
    ZVK_METHOD(SetSaveAs8bitsFlag, , "SetSaveAs8bitsFlag(save8bit as boolean) as Boolean"),
    ZVK_METHOD(UnlinkStage, , "UnlinkStage(where as integer) as LCMS2StageZVK"),
    ZVK_METHOD(Eval16, , "Eval16(In as Ptr, Out as Ptr)"),
    ZVK_METHOD(EvalFloat, , "EvalFloat(In as Ptr, Out as Ptr)"),
    ZVK_METHOD(EvalReverseFloat, , "EvalReverseFloat(Target as Ptr, Result as Ptr, Hint as Ptr)"),
    ZVK_METHOD(CheckAndRetreiveStages, _1,
               "CheckAndRetreiveStages(type1 as Integer, byref stage1 as LCMS2StageZVK) as Boolean"),
    ZVK_METHOD(CheckAndRetreiveStages, _2,
               "CheckAndRetreiveStages(type1 as Integer, type2 as Integer, byref stage1 as LCMS2StageZVK, byref "
               "stage2 as LCMS2StageZVK) as Boolean"),
    ZVK_METHOD(CheckAndRetreiveStages, _3,
               "CheckAndRetreiveStages(type1 as Integer, type2 as Integer, type3 as Integer, byref stage1 as "
               "LCMS2StageZVK, byref stage2 as LCMS2StageZVK, byref stage3 as LCMS2StageZVK) as Boolean"),
};

// These must equal lcms2's cmsAT_BEGIN and cmsAT_END, which InsertStage and UnlinkStage compare
// with.
REALconstant PipelineConstants[] = {
    ZVK_CONSTANT_ROW("kAtBegin = 0"),
    ZVK_CONSTANT_ROW("kAtEnd = 1"),
};

}  // namespace

REALobject NewPipelineObject(cmsPipeline* pipeline) {
  return NewWrapped<PipelineData>(LCMS2PipelineClass, pipeline, cmsPipelineFree);
}

REALobject NewPipelineCopy(const cmsPipeline* pipeline) {
  return pipeline == nullptr ? nullptr : NewPipelineObject(cmsPipelineDup(pipeline));
}

REALclassDefinition LCMS2PipelineClass = ClassBuilder::For<PipelineData>(PipelineDestructor)
                                             .Properties(PipelineProperties)
                                             .Methods(PipelineMethods)
                                             .Constants(PipelineConstants);
