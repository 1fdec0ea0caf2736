// LCMS2PipelineZVK: an lcms2 pipeline, a chain of stages that Xojo code
// builds from copies of stage objects, joins, evaluates and reads back.
#include "pipeline.h"

#include <lcms2_plugin.h>

#include <cstring>
#include <utility>
#include <vector>

#include "context_arg.h"
#include "member_kit.h"
#include "stage.h"

namespace {

void Constructor(REALobject self, REALobject context, uint32_t inputChannels, uint32_t outputChannels) {
  ContextArg ctx(context);
  PipelineData* data = PipelineRecord(self);
  ReplaceHandle(data->Handle, cmsPipelineAlloc(ctx.handle(), inputChannels, outputChannels), cmsPipelineFree);
  KeepInField(data->Context, context);
  if (data->Handle == nullptr) RaiseException("OutOfMemoryException", "Failed to allocate pipeline.");
}

REALarray Stages(REALobject self) {
  cmsPipeline* pipeline = HandleOrRaise<PipelineData>(self);
  if (pipeline == nullptr) return nullptr;
  std::vector<HostRef> stages;
  for (cmsStage* s = cmsPipelineGetPtrToFirstStage(pipeline); s != nullptr; s = cmsStageNext(s)) {
    stages.push_back(HostRef::Adopt(NewStageCopy(s)));
  }
  return NewObjectArray(std::move(stages));
}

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
  if (last == nullptr || first == nullptr || cmsStageOutputChannels(last) == cmsStageInputChannels(first)) {
    appended = cmsPipelineCat(pipeline, other) ? 1 : 0;
  }
  if (copy != nullptr) cmsPipelineFree(copy);
  return appended;
}

RBBoolean InsertStage(REALobject self, RBInteger where, REALobject stage) {
  cmsPipeline* pipeline = HandleOrRaise<PipelineData>(self);
  if (pipeline == nullptr) return 0;
  cmsStage* original = HandleOf<StageData>(stage);
  if (original == nullptr) return Refuse<RBBoolean>("NilObjectException", "stage is nil");
  const auto at = static_cast<uint32_t>(where);
  if (at != cmsAT_BEGIN && at != cmsAT_END) return 0;  // lcms2 would keep nothing of the copy
  const auto place = static_cast<cmsStageLoc>(at);
  cmsStage* copy = cmsStageDup(original);
  if (copy == nullptr) return 0;
  if (cmsPipelineInsertStage(pipeline, place, copy)) return 1;
  // lcms2 leaves a stage whose channels do not fit linked in: take it out.
  cmsStage* unlinked = nullptr;
  cmsPipelineUnlinkStage(pipeline, place, &unlinked);
  if (unlinked != nullptr) cmsStageFree(unlinked);
  return 0;
}

RBBoolean SetSaveAs8bitsFlag(REALobject self, RBBoolean save8bit) {
  cmsPipeline* pipeline = HandleOrRaise<PipelineData>(self);
  if (pipeline == nullptr) return 0;
  return cmsPipelineSetSaveAs8bitsFlag(pipeline, save8bit != 0) ? 1 : 0;
}

REALobject UnlinkStage(REALobject self, RBInteger where) {
  cmsPipeline* pipeline = HandleOrRaise<PipelineData>(self);
  if (pipeline == nullptr) return nullptr;
  const auto at = static_cast<uint32_t>(where);
  if (cmsPipelineStageCount(pipeline) == 0 || (at != cmsAT_BEGIN && at != cmsAT_END)) return nullptr;
  const auto place = static_cast<cmsStageLoc>(at);
  // The object comes first, so that a stage is never unlinked with nowhere
  // to go.
  StageData* record = nullptr;
  REALobject object = NewObject<StageData>(LCMS2StageClass, &record);
  if (object == nullptr) return nullptr;
  cmsPipelineUnlinkStage(pipeline, place, &record->Handle);
  return object;
}

// lcms2 2.14 interpolates a float table of four or more inputs by flooring
// all but its last three inputs with a rounding trick, so that an input just
// below 1.0 lands on the last node and the interpolation reads one sub-table
// past the end of the table.  Such inputs reach a table from the caller or
// from the stage before it, so while a pipeline that holds such a table is
// evaluated, a guard stage stands in front of each: it gives those inputs as
// 1.0, a value lcms2 handles and one within float precision of theirs.

// lcms2's rounding floor of its float interpolation.
int LcmsQuickFloor(double value) {
  const double shifted = value + 68719476736.0 * 1.5;
  int32_t halves[2];
  std::memcpy(halves, &shifted, sizeof halves);
  return halves[0] >> 16;
}

// The interpolation of a float table of four or more inputs, else NULL.
const cmsInterpParams* FlooredFloatTable(const cmsStage* stage) {
  if (cmsStageType(stage) != cmsSigCLutElemType) return nullptr;
  const auto* clut = static_cast<const _cmsStageCLutData*>(cmsStageData(stage));
  if (clut == nullptr || !clut->HasFloatValues || clut->Params == nullptr) return nullptr;
  const cmsUInt32Number inputs = clut->Params->nInputs;
  return inputs >= 4 && inputs <= MAX_INPUT_DIMENSIONS ? clut->Params : nullptr;
}

// The guard's own signature, which no lcms2 stage has.
constexpr cmsStageSignature kGuardType = static_cast<cmsStageSignature>(0x7A766B67);  // 'zvkg'

void GuardEval(const cmsFloat32Number In[], cmsFloat32Number Out[], const cmsStage* guard) {
  const auto* params = static_cast<const cmsInterpParams*>(cmsStageData(guard));
  const cmsUInt32Number n = cmsStageInputChannels(guard);
  for (cmsUInt32Number i = 0; i < n; i++) {
    cmsFloat32Number v = In[i];
    if (i + 3 < n && v > 0.0f && v < 1.0f) {
      const auto domain = static_cast<cmsFloat32Number>(params->Domain[i]);
      if (LcmsQuickFloor(v * domain) >= static_cast<int>(params->Domain[i])) v = 1.0f;
    }
    Out[i] = v;
  }
}

// Runs `evaluate` with a guard in front of every float table of four or more
// inputs.  lcms2 links stages only at either end, so the chain is rotated
// through once to put the guards in and once to take them out; the pipeline
// then holds the same stages in the same order.
template <typename Evaluate>
void Guarded(cmsPipeline* pipeline, Evaluate evaluate) {
  bool needed = false;
  for (const cmsStage* s = cmsPipelineGetPtrToFirstStage(pipeline); s != nullptr && !needed; s = cmsStageNext(s)) {
    needed = FlooredFloatTable(s) != nullptr;
  }
  if (!needed) return evaluate();
  const cmsContext context = cmsGetPipelineContextID(pipeline);
  const cmsUInt32Number count = cmsPipelineStageCount(pipeline);
  for (cmsUInt32Number k = 0; k < count; k++) {
    cmsStage* s = nullptr;
    cmsPipelineUnlinkStage(pipeline, cmsAT_BEGIN, &s);
    if (const cmsInterpParams* params = FlooredFloatTable(s)) {
      cmsStage* guard = _cmsStageAllocPlaceholder(context, kGuardType, params->nInputs, params->nInputs, GuardEval,
                                                  nullptr, nullptr, const_cast<cmsInterpParams*>(params));
      if (guard != nullptr) cmsPipelineInsertStage(pipeline, cmsAT_END, guard);
    }
    cmsPipelineInsertStage(pipeline, cmsAT_END, s);
  }
  evaluate();
  const cmsUInt32Number guarded = cmsPipelineStageCount(pipeline);
  for (cmsUInt32Number k = 0; k < guarded; k++) {
    cmsStage* s = nullptr;
    cmsPipelineUnlinkStage(pipeline, cmsAT_BEGIN, &s);
    if (cmsStageType(s) == kGuardType) {
      cmsStageFree(s);
    } else {
      cmsPipelineInsertStage(pipeline, cmsAT_END, s);
    }
  }
}

// Evaluates the pipeline with lcms2's `eval` from the caller's `in` buffer
// into its `out` buffer, of 16-bit or float samples.
template <typename Sample>
void Evaluate(REALobject self, void* in, void* out, void (*eval)(const Sample*, Sample*, const cmsPipeline*)) {
  cmsPipeline* pipeline = HandleOrRaise<PipelineData>(self);
  if (pipeline == nullptr) return;
  if (in == nullptr) return Refuse("NilObjectException", "In Ptr is nil");
  if (out == nullptr) return Refuse("NilObjectException", "Out Ptr is nil");
  Guarded(pipeline, [&] { eval(static_cast<const Sample*>(in), static_cast<Sample*>(out), pipeline); });
}

void Eval16(REALobject self, void* in, void* out) { Evaluate(self, in, out, cmsPipelineEval16); }

void EvalFloat(REALobject self, void* in, void* out) { Evaluate(self, in, out, cmsPipelineEvalFloat); }

void EvalReverseFloat(REALobject self, void* target, void* result, void* hint) {
  cmsPipeline* pipeline = HandleOrRaise<PipelineData>(self);
  if (pipeline == nullptr) return;
  if (target == nullptr) return Refuse("NilObjectException", "Target Ptr is nil");
  if (result == nullptr) return Refuse("NilObjectException", "Result Ptr is nil");
  Guarded(pipeline, [&] {
    cmsPipelineEvalReverseFloat(static_cast<cmsFloat32Number*>(target), static_cast<cmsFloat32Number*>(result),
                                static_cast<cmsFloat32Number*>(hint), pipeline);
  });
}

// The three CheckAndRetreiveStages forms: every byref stage is cleared
// first; on a match each receives a copy of its stage.
template <size_t N>
RBBoolean CheckAndRetreive(REALobject self, const RBInteger (&types)[N], REALobject* const (&out)[N]) {
  for (REALobject* slot : out) HostRef::Adopt(std::exchange(*slot, nullptr)).Reset();
  cmsPipeline* pipeline = HandleOrRaise<PipelineData>(self);
  if (pipeline == nullptr) return 0;
  cmsStage* found[3] = {};
  // lcms2 reads each type as an int.
  auto type = [&](size_t k) { return static_cast<int>(static_cast<uint32_t>(types[k])); };
  cmsBool match;
  if constexpr (N == 1) {
    match = cmsPipelineCheckAndRetreiveStages(pipeline, 1, type(0), &found[0]);
  } else if constexpr (N == 2) {
    match = cmsPipelineCheckAndRetreiveStages(pipeline, 2, type(0), type(1), &found[0], &found[1]);
  } else {
    match = cmsPipelineCheckAndRetreiveStages(pipeline, 3, type(0), type(1), type(2), &found[0], &found[1], &found[2]);
  }
  if (!match) return 0;
  // Xojo may pass one variable for several stages: each store releases what
  // the variable holds by then.
  for (size_t k = 0; k < N; k++) KeepInField(*out[k], HostRef::Adopt(NewStageCopy(found[k])));
  return 1;
}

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

REALobject GetFirstStage(REALobject self, RBInteger) {
  cmsPipeline* pipeline = HandleOrRaise<PipelineData>(self);
  return pipeline == nullptr ? nullptr : NewStageCopy(cmsPipelineGetPtrToFirstStage(pipeline));
}

REALobject GetLastStage(REALobject self, RBInteger) {
  cmsPipeline* pipeline = HandleOrRaise<PipelineData>(self);
  return pipeline == nullptr ? nullptr : NewStageCopy(cmsPipelineGetPtrToLastStage(pipeline));
}

void PipelineDestructor(REALobject instance) {
  PipelineData* data = PipelineRecord(instance);
  FreeField(data->Handle, cmsPipelineFree);
  ReleaseField(data->Context);
}

REALproperty PipelineProperties[] = {
    ZVK_FIELD(PipelineData, Handle, "Integer"),        ZVK_FIELD(PipelineData, Context, "LCMS2ContextZVK"),
    ZVK_PROPERTY_READONLY(InputChannels, "UInt32"),    ZVK_PROPERTY_READONLY(OutputChannels, "UInt32"),
    ZVK_PROPERTY_READONLY(StageCount, "UInt32"),       ZVK_PROPERTY_READONLY(FirstStage, "LCMS2StageZVK"),
    ZVK_PROPERTY_READONLY(LastStage, "LCMS2StageZVK"),
};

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
