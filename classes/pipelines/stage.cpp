// LCMS2StageZVK: one lcms2 pipeline stage (identity, tone curves, matrix or
// lookup table), its factories, sampling through LCMS2StageSamplerZVK and
// reading back what a stage holds.
#include "stage.h"

#include <lcms2_plugin.h>

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <vector>

#include "context_arg.h"
#include "member_kit.h"
#include "rb_allocation.h"
#include "rb_arrays.h"
#include "stage_sampler.h"
#include "tone_curve.h"

// Builds lcms2 stages for host code, lets a host object sample their tables and copies their
// contents out. The lookup-table factories go through NewUniformCLut or NewGranularCLut, which
// gather the node counts in a Grid; NewCLut then works out the table size, has a Table borrow or
// convert the caller's values, and calls lcms2. The identity, curve and matrix factories check
// their limits and call lcms2 directly. The readers fetch a stage's data through DataOf, which
// compares the stage type before casting. ReadGridPoints checks the per-input node counts and
// stands outside the namespace, so other sources can link to it.
bool ReadGridPoints(REALarray clutPoints, uint32_t inputs, const char* noMemory, std::vector<uint32_t>* points) {
  // Cleared first, so that a refusal leaves no counts from an earlier call.
  points->clear();
  if (clutPoints == nullptr) return Refuse<bool>("NilObjectException", "clutPoints array is nil");
  // The match must be exact: 3 inputs with 4 counts is refused, just as 2 counts would be.
  if (ArrayLength(clutPoints) != inputs) {
    return Refuse<bool>("OutOfBoundsException", "Number of input channels doesn't match count of clutPoints array.");
  }
  // A C++ exception must not travel into the host. Failed memory is turned into an empty list,
  // which the test below reports.
  try {
    *points = ReadArray<uint32_t>(clutPoints);
  } catch (const std::bad_alloc&) {
    points->clear();
  }
  // No counts at all is refused as lcms2 could not be given them.
  if (points->empty()) return Refuse<bool>("OutOfMemoryException", noMemory);
  return true;
}

namespace {

// ---------------------------------------------------------------- grids

// More values than any table lcms2 can hold; exact products saturate here.
constexpr uint64_t kHuge = uint64_t{1} << 40;

// The node counts of a grid: the same count on every input, or one per
// input read from clutPoints().
class Grid {
 public:
  // uniform_ counts while counts_ is empty. The granular factories pass 0 here and fill counts_
  // through ReadGranular.
  Grid(uint32_t gridPoints, uint32_t inputs) : inputs_(inputs), uniform_(gridPoints) {}

  // Reads clutPoints(); false after raising.
  static bool ReadGranular(REALarray clutPoints, uint32_t inputChan, Grid* grid) {
    return ReadGridPoints(clutPoints, inputChan, "Failed to allocate memory for clutPoints.", &grid->counts_);
  }

  // ReadGridPoints never succeeds with an empty list, so a non-empty counts_ is enough to mark a
  // granular grid.
  bool granular() const { return !counts_.empty(); }
  const cmsUInt32Number* counts() const { return counts_.data(); }

  // The value count the CubeSize methods report: the node counts multiplied
  // from the last to the first in 32 bits, 0 once a further multiplication
  // by the same count would leave 32 bits, times outputChan.
  uint32_t RuleProduct(uint32_t outputChan) const {
    // Without this exit a count of 1 would never end the loop early, and inputs_ can be any 32-bit
    // number. A uniform 0 returns in the first turn, and 2 or more soon reaches the 32-bit limit.
    if (!granular() && uniform_ == 1) return outputChan;  // the product stays 1
    uint32_t p = 1;
    for (uint32_t k = inputs_; k > 0; k--) {
      const uint32_t d = at(k - 1);
      p *= d;
      if (d == 0) return 0;
      // The test looks one factor ahead. 33 nodes on 3 inputs pass through 33, 1089 and 35937, and
      // 3 outputs make 107811. 255 nodes on 4 inputs give 4228250625, which fits in 32 bits, yet
      // the result is 0 because one more factor of 255 would not.
      if (static_cast<uint64_t>(d) * p > 0xFFFFFFFFull) return 0;
    }
    return p * outputChan;
  }

  // The exact number of values of the table: every node count multiplied,
  // times the outputs, saturating at kHuge.
  uint64_t Entries(uint32_t outputChan) const {
    // Same shortcut as in RuleProduct. The factories size their tables with this method, not with
    // RuleProduct, whose 0 can also mean a product near the limit.
    if (!granular() && uniform_ == 1) return outputChan;
    uint64_t p = outputChan;
    // Zero outputs or a zero count ends the loop with 0. 255 nodes, 4 inputs and 3 outputs give
    // 12684751875, which NewCLut then turns down as more than 32 bits can count.
    for (uint32_t k = 0; k < inputs_ && p != 0; k++) {
      p *= at(k);
      if (p > kHuge) return kHuge;
    }
    return p;
  }

 private:
  // counts_[k] is in range for k below inputs_ because ReadGridPoints insisted on one count per
  // input.
  uint32_t at(uint32_t k) const { return granular() ? counts_[k] : uniform_; }
  uint32_t inputs_;
  uint32_t uniform_;
  std::vector<uint32_t> counts_;
};

// ---------------------------------------------------------------- tables

// What a CLUT factory was given as its table.
enum class Source { None, Array, Block };

void RaiseArrayTooSmall(uint64_t need, RBInteger got) {
  char message[160];
  // The cast to int64_t makes the last argument fit PRId64 whatever the width of RBInteger. A text
  // longer than the buffer would be cut, not overrun it.
  std::snprintf(message, sizeof message,
                "Array passed is too small. Need %" PRIu64 " values, but only got %" PRId64 " values.", need,
                static_cast<int64_t>(got));
  RaiseException("OutOfBoundsException", message);
}

void RaiseBlockTooSmall(uint64_t needBytes, uint64_t values, RBInteger got) {
  char message[200];
  std::snprintf(message, sizeof message,
                "Memoryblock passed is too small. Need %" PRIu64 " bytes for %" PRIu64 " values, but only got %" PRId64
                " bytes.",
                needBytes, values, static_cast<int64_t>(got));
  RaiseException("OutOfBoundsException", message);
}

// A block's data, after checking that it holds `values` values of `width`
// bytes; a block of unknown (negative) size is taken as it is.  False after
// raising.
bool BlockHolds(REALmemoryBlock block, uint64_t values, uint64_t width) {
  const RBInteger size = REALMemoryBlockGetSize(block);
  // The sign is tested first, since a negative size cast to uint64_t would look enormous. 107811
  // values of 2 bytes need 215622 bytes.
  if (size >= 0 && static_cast<uint64_t>(size) < values * width) {
    RaiseBlockTooSmall(values * width, values, size);
    return false;
  }
  return true;
}

// The table handed to lcms2: the array's own storage, a converted copy, a
// block's data, or none.
template <typename T>
class Table {
 public:
  Table() = default;
  // Frees the converted copy alone. Storage borrowed from an array or a block is reached through
  // table_ and stays with its owner.
  ~Table() { std::free(copy_); }
  // A copied Table would hold the same copy_ and free it a second time.
  Table(const Table&) = delete;
  Table& operator=(const Table&) = delete;
  const T* get() const { return table_; }

  // The first `needed` values of a host array whose elements are `Element`.
  // False after raising.
  template <typename Element>
  bool FromArray(REALarray array, uint64_t needed) {
    // The upper bound is one less than the count: -1 for an empty array gives 0, the same as a nil
    // array.
    const RBInteger count = array == nullptr ? 0 : REALGetArrayUBound(array) + 1;
    if (count <= 0) return true;  // no table: all entries zero
    // A longer array is accepted and its surplus ignored; a shorter one raises, as lcms2 would
    // read beyond it.
    if (needed > static_cast<uint64_t>(count)) {
      RaiseArrayTooSmall(needed, count);
      return false;
    }
    if (needed == 0) return true;  // lcms2 refuses the grid
    // With equal element types the array's storage can serve directly. If the host gives no
    // pointer, control falls through to the copying path. Borrowing is enough because lcms2 makes
    // its own copy of the table when it builds the stage.
    if (std::is_same<T, Element>::value) {
      if (void* storage = REALArrayStorage(array)) {
        table_ = static_cast<const T*>(storage);
        return true;
      }
    }
    // Reached for arrays of another element type, such as Double values for a Single table, or
    // when the storage is not available.
    copy_ = static_cast<T*>(AllocateZeroed(static_cast<size_t>(needed), sizeof(T)));
    if (copy_ == nullptr) {
      RaiseException("OutOfMemoryException", "Failed to allocate memory for the table values.");
      return false;
    }
    for (uint64_t i = 0; i < needed; i++) {
      // Elements are converted one by one; a Double is narrowed to Single precision here.
      copy_[i] = static_cast<T>(ArrayElement<Element>::Read(array, static_cast<RBInteger>(i)));
    }
    table_ = copy_;
    return true;
  }

  bool FromBlock(REALmemoryBlock block, uint64_t needed) {
    // A nil block means the same as an empty array: no table, so the stage starts with zeros.
    if (block == nullptr) return true;
    if (!BlockHolds(block, needed, sizeof(T))) return false;
    // The bytes are taken as they lie, so the block must hold values of type T in the machine's
    // byte order.
    table_ = static_cast<const T*>(REALMemoryBlockGetPtr(block));
    return true;
  }

 private:
  const T* table_ = nullptr;
  T* copy_ = nullptr;
};

// One CLUT factory: the grid and the table are gathered and checked, then
// lcms2 builds the stage.
template <typename T, typename Element = T>
REALobject NewCLut(const ContextArg& ctx, const Grid& grid, uint32_t gridPoints, uint32_t inputChan,
                   uint32_t outputChan, Source source, void* tableArgument) {
  // The table checks come before the limits below. A table that is too small therefore raises an
  // exception, while a grid beyond the limits quietly gives nil.
  const uint64_t entries = grid.Entries(outputChan);
  // Must live until lcms2 has built the stage, as it may own the converted copy that lcms2 reads
  // from.
  Table<T> table;
  if (source == Source::Array && !table.template FromArray<Element>(static_cast<REALarray>(tableArgument), entries)) {
    return nullptr;
  }
  if (source == Source::Block && !table.FromBlock(static_cast<REALmemoryBlock>(tableArgument), entries)) {
    return nullptr;
  }
  // lcms2 evaluates through buffers of 128 channels and counts a table's
  // values in 32 bits.
  if (outputChan > kMaxStageChannels || entries > 0xFFFFFFFFull) return nullptr;
  cmsStage* stage;
  // T decides at compile time between lcms2's 16-bit and float functions, and the grid decides at
  // run time between one node count and one per input. gridPoints is not used for a granular grid.
  if constexpr (std::is_same<T, cmsUInt16Number>::value) {
    stage = grid.granular()
                ? cmsStageAllocCLut16bitGranular(ctx.handle(), grid.counts(), inputChan, outputChan, table.get())
                : cmsStageAllocCLut16bit(ctx.handle(), gridPoints, inputChan, outputChan, table.get());
  } else {
    stage = grid.granular()
                ? cmsStageAllocCLutFloatGranular(ctx.handle(), grid.counts(), inputChan, outputChan, table.get())
                : cmsStageAllocCLutFloat(ctx.handle(), gridPoints, inputChan, outputChan, table.get());
  }
  // When lcms2 refuses the arguments, stage is NULL and the caller gets nil.
  return NewStageObject(stage);
}

// T is the type lcms2 stores, Element the type of the host array's elements. They differ for
// Double arrays; for blocks and empty tables Element plays no part.
template <typename T, typename Element = T>
REALobject NewUniformCLut(REALobject context, uint32_t gridPoints, uint32_t inputChan, uint32_t outputChan,
                          Source source, void* table) {
  ContextArg ctx(context);
  Grid grid(gridPoints, inputChan);
  return NewCLut<T, Element>(ctx, grid, gridPoints, inputChan, outputChan, source, table);
}

template <typename T, typename Element = T>
REALobject NewGranularCLut(REALobject context, REALarray clutPoints, uint32_t inputChan, uint32_t outputChan,
                           Source source, void* table) {
  ContextArg ctx(context);
  Grid grid(0, inputChan);
  // ReadGranular has already raised the exception, so returning nil is enough.
  if (!Grid::ReadGranular(clutPoints, inputChan, &grid)) return nullptr;
  return NewCLut<T, Element>(ctx, grid, 0, inputChan, outputChan, source, table);
}

// ---------------------------------------------------------------- CubeSize

uint32_t CubeSize_Points(REALarray clutPoints, uint32_t inputChan, uint32_t outputChan) {
  // The 0 stands in for a uniform count until ReadGranular fills in the real ones. A refused array
  // raises and gives 0.
  Grid grid(0, inputChan);
  if (!Grid::ReadGranular(clutPoints, inputChan, &grid)) return 0;
  return grid.RuleProduct(outputChan);
}

// Uses the same rule for an even grid: 33 points, 3 inputs and 3 outputs give 107811. No context
// or stage is needed.
uint32_t CubeSize_Grid(uint32_t gridPoints, uint32_t inputChan, uint32_t outputChan) {
  return Grid(gridPoints, inputChan).RuleProduct(outputChan);
}

// ---------------------------------------------------------------- factories

REALobject CreateStageWithIdentity(REALobject context, uint32_t channels) {
  ContextArg ctx(context);
  // Too many channels give nil without an exception.
  if (channels > kMaxStageChannels) return nullptr;
  return NewStageObject(cmsStageAllocIdentity(ctx.handle(), channels));
}

REALobject CreateStageWithToneCurves_Count(REALobject context, RBInteger channelCount) {
  ContextArg ctx(context);
  // A negative count wraps to a very large one, -1 to 4294967295, and is caught by the limit on
  // the next line.
  const uint32_t channels = static_cast<uint32_t>(channelCount);
  if (channels > kMaxStageChannels) return nullptr;
  // Without curves lcms2 gives each channel a curve of gamma 1.0, so the stage passes values on
  // unchanged.
  return NewStageObject(cmsStageAllocToneCurves(ctx.handle(), channels, nullptr));
}

REALobject CreateStageWithToneCurves_Curves(REALobject context, REALarray channels) {
  ContextArg ctx(context);
  // lcms2 copies the curves of at most 15 channels; the array holds the
  // objects for the call.
  std::vector<cmsToneCurve*> curves = ToneCurveHandles(channels, 15);
  // One missing curve makes the whole stage nil; no shorter stage is built from the others.
  for (const cmsToneCurve* curve : curves) {
    if (curve == nullptr) return nullptr;  // lcms2 cannot copy a missing curve
  }
  return NewStageObject(
      cmsStageAllocToneCurves(ctx.handle(), static_cast<cmsUInt32Number>(curves.size()), curves.data()));
}

REALobject CreateStageWithMatrix(REALobject context, uint32_t rows, uint32_t cols, REALmemoryBlock matrix,
                                 REALmemoryBlock offset) {
  ContextArg ctx(context);
  // A nil block and a block without data are treated alike: the matrix is required, so both raise.
  const void* values = matrix == nullptr ? nullptr : REALMemoryBlockGetPtr(matrix);
  if (values == nullptr) return Refuse<REALobject>("NilObjectException", "Matrix Memoryblock is nil");
  // The offset is optional. A null pointer tells lcms2 that there is none, and MatrixOffsets then
  // gives nil for the stage.
  const void* offsets = offset == nullptr ? nullptr : REALMemoryBlockGetPtr(offset);
  // lcms2 reads Rows x Cols Doubles from the matrix and Rows from the offsets.
  if (!BlockHolds(matrix, uint64_t{rows} * cols, sizeof(double))) return nullptr;
  // A 3 x 3 matrix needs 9 Doubles or 72 bytes, its offsets 3 Doubles or 24 bytes.
  if (offsets != nullptr && !BlockHolds(offset, rows, sizeof(double))) return nullptr;
  if (rows > kMaxStageChannels || cols > kMaxStageChannels) return nullptr;
  // Cols is the number of input channels and Rows that of output channels. Values lie row after
  // row, so the first Cols of them produce the first output.
  return NewStageObject(cmsStageAllocMatrix(ctx.handle(), rows, cols, static_cast<const cmsFloat64Number*>(values),
                                            static_cast<const cmsFloat64Number*>(offsets)));
}

REALobject CreateStageWithCLut16bit_Array(REALobject context, uint32_t gridPoints, uint32_t inputChan,
                                          uint32_t outputChan, REALarray values) {
  return NewUniformCLut<cmsUInt16Number>(context, gridPoints, inputChan, outputChan, Source::Array, values);
}

REALobject CreateStageWithCLutFloat_Doubles(REALobject context, uint32_t gridPoints, uint32_t inputChan,
                                            uint32_t outputChan, REALarray values) {
  // Here table and array types differ: lcms2 stores Single, the array holds Double, so the values
  // pass through a converted copy.
  return NewUniformCLut<cmsFloat32Number, double>(context, gridPoints, inputChan, outputChan, Source::Array, values);
}

REALobject CreateStageWithCLutFloat_Singles(REALobject context, uint32_t gridPoints, uint32_t inputChan,
                                            uint32_t outputChan, REALarray values) {
  return NewUniformCLut<cmsFloat32Number>(context, gridPoints, inputChan, outputChan, Source::Array, values);
}

// The block needs 2 bytes for each value, against 4 in the float form.
REALobject CreateStageWithCLut16bit_Block(REALobject context, uint32_t gridPoints, uint32_t inputChan,
                                          uint32_t outputChan, REALmemoryBlock table) {
  return NewUniformCLut<cmsUInt16Number>(context, gridPoints, inputChan, outputChan, Source::Block, table);
}

REALobject CreateStageWithCLutFloat_Block(REALobject context, uint32_t gridPoints, uint32_t inputChan,
                                          uint32_t outputChan, REALmemoryBlock table) {
  return NewUniformCLut<cmsFloat32Number>(context, gridPoints, inputChan, outputChan, Source::Block, table);
}

// The table starts with zeros in it. SampleCLut16bit can then fill it node by node.
REALobject CreateStageWithCLut16bit_Empty(REALobject context, uint32_t gridPoints, uint32_t inputChan,
                                          uint32_t outputChan) {
  return NewUniformCLut<cmsUInt16Number>(context, gridPoints, inputChan, outputChan, Source::None, nullptr);
}

REALobject CreateStageWithCLutFloat_Empty(REALobject context, uint32_t gridPoints, uint32_t inputChan,
                                          uint32_t outputChan) {
  return NewUniformCLut<cmsFloat32Number>(context, gridPoints, inputChan, outputChan, Source::None, nullptr);
}

// The node counts may differ per input: 17, 33 and 9 nodes with 3 outputs need 17 * 33 * 9 * 3 =
// 15147 values.
REALobject CreateStageWithCLut16bitGranular_Array(REALobject context, REALarray clutPoints, uint32_t inputChan,
                                                  uint32_t outputChan, REALarray values) {
  return NewGranularCLut<cmsUInt16Number>(context, clutPoints, inputChan, outputChan, Source::Array, values);
}

REALobject CreateStageWithCLutFloatGranular_Array(REALobject context, REALarray clutPoints, uint32_t inputChan,
                                                  uint32_t outputChan, REALarray values) {
  return NewGranularCLut<cmsFloat32Number>(context, clutPoints, inputChan, outputChan, Source::Array, values);
}

REALobject CreateStageWithCLut16bitGranular_Block(REALobject context, REALarray clutPoints, uint32_t inputChan,
                                                  uint32_t outputChan, REALmemoryBlock table) {
  return NewGranularCLut<cmsUInt16Number>(context, clutPoints, inputChan, outputChan, Source::Block, table);
}

REALobject CreateStageWithCLutFloatGranular_Block(REALobject context, REALarray clutPoints, uint32_t inputChan,
                                                  uint32_t outputChan, REALmemoryBlock table) {
  return NewGranularCLut<cmsFloat32Number>(context, clutPoints, inputChan, outputChan, Source::Block, table);
}

// With zeros in the table, clutPoints() alone decides the stage's size.
REALobject CreateStageWithCLut16bitGranular_Empty(REALobject context, REALarray clutPoints, uint32_t inputChan,
                                                  uint32_t outputChan) {
  return NewGranularCLut<cmsUInt16Number>(context, clutPoints, inputChan, outputChan, Source::None, nullptr);
}

REALobject CreateStageWithCLutFloatGranular_Empty(REALobject context, REALarray clutPoints, uint32_t inputChan,
                                                  uint32_t outputChan) {
  return NewGranularCLut<cmsFloat32Number>(context, clutPoints, inputChan, outputChan, Source::None, nullptr);
}

// ---------------------------------------------------------------- reading a stage

// The stage's data when the stage has type `type`, else NULL.
template <typename Data>
const Data* DataOf(cmsStage* stage, cmsStageSignature type) {
  // cmsStageData returns an untyped pointer, so the cast is right only once the type has matched.
  // Accepting a null stage lets callers pass on the result of HandleOrRaise unchecked.
  if (stage == nullptr || cmsStageType(stage) != type) return nullptr;
  return static_cast<const Data*>(cmsStageData(stage));
}

const _cmsStageCLutData* CLut(cmsStage* stage) { return DataOf<_cmsStageCLutData>(stage, cmsSigCLutElemType); }

// Gives NULL for a stage that is no lookup table, which the getters built on it report as 0 or
// nil.
const cmsInterpParams* CLutParams(cmsStage* stage) {
  const _cmsStageCLutData* clut = CLut(stage);
  return clut == nullptr ? nullptr : clut->Params;
}

RBInteger GetCLutEntries(REALobject self, RBInteger) {
  const _cmsStageCLutData* clut = CLut(HandleOrRaise<StageData>(self));
  // Counts values, not nodes: 33 nodes on 3 inputs with 3 outputs give 107811.
  return clut == nullptr ? 0 : clut->nEntries;
}

RBBoolean GetCLutHasFloatValues(REALobject self, RBInteger) {
  const _cmsStageCLutData* clut = CLut(HandleOrRaise<StageData>(self));
  // && binds tighter than ?:, so a missing table gives 0. False therefore means either 16-bit
  // values or a stage without a lookup table.
  return clut != nullptr && clut->HasFloatValues ? 1 : 0;
}

uint32_t GetInputChannels(REALobject self, RBInteger) {
  cmsStage* stage = HandleOrRaise<StageData>(self);
  return stage == nullptr ? 0 : cmsStageInputChannels(stage);
}

uint32_t GetOutputChannels(REALobject self, RBInteger) {
  cmsStage* stage = HandleOrRaise<StageData>(self);
  return stage == nullptr ? 0 : cmsStageOutputChannels(stage);
}

uint32_t GetType(REALobject self, RBInteger) {
  cmsStage* stage = HandleOrRaise<StageData>(self);
  // The value is a four-byte signature, which the module's TagString can turn into text.
  return stage == nullptr ? 0 : cmsStageType(stage);
}

void* GetData(REALobject self, RBInteger) {
  cmsStage* stage = HandleOrRaise<StageData>(self);
  // The pointer leads into memory the stage owns. It must not be freed and ends with the stage;
  // what it points to depends on Type.
  return stage == nullptr ? nullptr : cmsStageData(stage);
}

REALobject GetNextItem(REALobject self, RBInteger) {
  cmsStage* stage = HandleOrRaise<StageData>(self);
  // A stage from a factory or from cmsStageDup is linked to no other, so for it cmsStageNext gives
  // NULL and the result is nil.
  return stage == nullptr ? nullptr : NewStageCopy(cmsStageNext(stage));
}

RBInteger GetCLutParamsInputs(REALobject self, RBInteger) {
  const cmsInterpParams* p = CLutParams(HandleOrRaise<StageData>(self));
  return p == nullptr ? 0 : p->nInputs;
}

RBInteger GetCLutParamsOutputs(REALobject self, RBInteger) {
  const cmsInterpParams* p = CLutParams(HandleOrRaise<StageData>(self));
  return p == nullptr ? 0 : p->nOutputs;
}

// The table of a CLUT stage when it holds values of the kind asked for; the
// other kind is half or twice as wide and would be read past its end.
const _cmsStageCLutData* CLutOfKind(cmsStage* stage, bool floatValues) {
  const _cmsStageCLutData* clut = CLut(stage);
  // Tab is a union of the two pointer kinds, so testing Tab.T also covers a missing float table.
  if (clut == nullptr || clut->Tab.T == nullptr || (clut->HasFloatValues != 0) != floatValues) return nullptr;
  return clut;
}

REALarray CLutUInt16Values(REALobject self) {
  const _cmsStageCLutData* clut = CLutOfKind(HandleOrRaise<StageData>(self), false);
  if (clut == nullptr) return nullptr;
  // In lcms2's order the outputs of one node lie together and the last input changes fastest:
  // after node (0,0,0) comes (0,0,1).
  return NewUInt16Array(clut->Tab.T, clut->nEntries);
}

REALarray CLutFloatValues(REALobject self) {
  const _cmsStageCLutData* clut = CLutOfKind(HandleOrRaise<StageData>(self), true);
  if (clut == nullptr) return nullptr;
  std::vector<double> values;
  // Widening to Double takes twice the table's memory. If that fails the host gets its own
  // exception in place of a C++ one.
  try {
    values.assign(clut->Tab.TFloat, clut->Tab.TFloat + clut->nEntries);
  } catch (const std::bad_alloc&) {
    return Refuse<REALarray>("OutOfMemoryException", "Failed to allocate memory for the table values.");
  }
  return NewDoubleArray(values);
}

const _cmsStageMatrixData* Matrix(cmsStage* stage) { return DataOf<_cmsStageMatrixData>(stage, cmsSigMatrixElemType); }

REALarray MatrixOffsets(REALobject self) {
  cmsStage* stage = HandleOrRaise<StageData>(self);
  const _cmsStageMatrixData* m = Matrix(stage);
  // nil tells a matrix without offsets, or another kind of stage, from a matrix whose offsets are
  // zeros.
  if (m == nullptr || m->Offset == nullptr) return nullptr;
  // There is one offset per output, matching Rows in CreateStageWithMatrix.
  return NewDoubleArray(m->Offset, cmsStageOutputChannels(stage));
}

REALarray MatrixValues(REALobject self) {
  cmsStage* stage = HandleOrRaise<StageData>(self);
  const _cmsStageMatrixData* m = Matrix(stage);
  if (m == nullptr || m->Double == nullptr) return nullptr;
  // The order is that of CreateStageWithMatrix, row after row; 3 inputs and 3 outputs give 9
  // values.
  return NewDoubleArray(m->Double, cmsStageInputChannels(stage) * cmsStageOutputChannels(stage));
}

REALarray ToneCurves(REALobject self) {
  cmsStage* stage = HandleOrRaise<StageData>(self);
  if (stage == nullptr) return nullptr;
  const auto* set = DataOf<_cmsStageToneCurvesData>(stage, cmsSigCurveSetElemType);
  std::vector<HostRef> curves;
  // A stage of another type leaves set NULL and gives an empty array, whereas a missing handle
  // gives nil above.
  for (cmsUInt32Number i = 0; set != nullptr && set->TheCurves != nullptr && i < set->nCurves; i++) {
    curves.push_back(HostRef::Adopt(NewToneCurveCopy(set->TheCurves[i])));
  }
  return NewObjectArray(std::move(curves));
}

// Both sampling methods: a CLUT of the sampler's kind, the sampler prepared
// for this stage, then lcms2's walk over the table.  A table lcms2 does not
// walk (more outputs than its node buffer holds) leaves the sampler as it
// was: a handler sampling it during another walk must not change the
// counts the rest of that walk is told.
template <typename Walk, typename Sampler>
RBBoolean SampleCLut(REALobject self, REALobject sampler, RBInteger flags, bool floatValues, SamplerEvent event,
                     Walk walk, Sampler callback) {
  cmsStage* stage = HandleOrRaise<StageData>(self);
  const _cmsStageCLutData* clut = CLutOfKind(stage, floatValues);
  // A table of the other kind, a stage without a table or a nil sampler gives False and raises
  // nothing here.
  if (clut == nullptr || clut->Params == nullptr || sampler == nullptr) return 0;
  const cmsUInt32Number inputs = clut->Params->nInputs, outputs = clut->Params->nOutputs;
  // These are lcms2's own conditions for walking a table, tested here so that PrepareSampler runs
  // only when the walk will really start.
  if (inputs == 0 || inputs > MAX_INPUT_DIMENSIONS || outputs == 0 || outputs >= kMaxStageChannels) return 0;
  // Must come before the walk, because the callback relies on the event and channel counts set
  // here.
  PrepareSampler(sampler, event, cmsStageInputChannels(stage), cmsStageOutputChannels(stage));
  // lcms2 calls the callback once per node, passing the sampler along. Each node is written back
  // as soon as its call returns, unless the inspect flag is set. If the callback stops the walk
  // the result is False, but the nodes already visited keep their new values.
  return walk(stage, callback, sampler, static_cast<cmsUInt32Number>(flags)) ? 1 : 0;
}

RBBoolean SampleCLut16bit(REALobject self, REALobject sampler, RBInteger flags) {
  // The kind flag, event, walk and callback must all be of the 16-bit kind, since table and
  // callback exchange raw sample pointers.
  return SampleCLut(self, sampler, flags, false, kSamplerIntegerEvent, cmsStageSampleCLut16bit, mycmsSAMPLER16);
}

RBBoolean SampleCLutFloat(REALobject self, REALobject sampler, RBInteger flags) {
  return SampleCLut(self, sampler, flags, true, kSamplerFloatEvent, cmsStageSampleCLutFloat, mycmsSAMPLERFLOAT);
}

REALarray CLutParamsSamples(REALobject self) {
  const cmsInterpParams* p = CLutParams(HandleOrRaise<StageData>(self));
  if (p == nullptr) return nullptr;
  // nSamples is an array of MAX_INPUT_DIMENSIONS elements, so the smaller count keeps the read
  // inside it. A 33-node table with 3 inputs gives 33, 33, 33.
  return NewUInt32Array(p->nSamples, std::min<cmsUInt32Number>(p->nInputs, MAX_INPUT_DIMENSIONS));
}

// ---------------------------------------------------------------- registration

void StageDestructor(REALobject instance) {
  StageData* data = StageRecord(instance);
  // The handles this code stores are factory results, copies or unlinked stages, so freeing one
  // takes nothing away from a pipeline.
  FreeField(data->Handle, cmsStageFree);
}

// Handle is a field of the record; the rest are worked out by the getters at each read. NextItem
// makes a new object each time, and Data hands out a bare pointer.
REALproperty StageProperties[] = {
    ZVK_FIELD(StageData, Handle, "Integer"),
    ZVK_PROPERTY_READONLY(CLutEntries, "Integer"),
    ZVK_PROPERTY_READONLY(CLutHasFloatValues, "Boolean"),
    ZVK_PROPERTY_READONLY(InputChannels, "UInt32"),
    ZVK_PROPERTY_READONLY(OutputChannels, "UInt32"),
    ZVK_PROPERTY_READONLY(Type, "UInt32"),
    ZVK_PROPERTY_READONLY(Data, "Ptr"),
    ZVK_PROPERTY_READONLY(NextItem, "LCMS2StageZVK"),
    ZVK_PROPERTY_READONLY(CLutParamsInputs, "Integer"),
    ZVK_PROPERTY_READONLY(CLutParamsOutputs, "Integer"),
};

REALmethodDefinition StageMethods[] = {
    ZVK_METHOD(CLutUInt16Values, , "CLutUInt16Values as UInt16()"),
    ZVK_METHOD(CLutFloatValues, , "CLutFloatValues as double()"),
    ZVK_METHOD(MatrixOffsets, , "MatrixOffsets as double()"),
    ZVK_METHOD(MatrixValues, , "MatrixValues as double()"),
    ZVK_METHOD(ToneCurves, , "ToneCurves as LCMS2ToneCurveZVK()"),
    ZVK_METHOD(SampleCLut16bit, , "SampleCLut16bit(sampler as LCMS2StageSamplerZVK, Flags as integer = 0) as boolean"),
    ZVK_METHOD(SampleCLutFloat, , "SampleCLutFloat(sampler as LCMS2StageSamplerZVK, Flags as integer = 0) as boolean"),
    ZVK_METHOD(CLutParamsSamples, , "CLutParamsSamples as UInt32()"),
};

// Equal to lcms2's SAMPLER_INSPECT: passed as Flags, it lets a sampler see the nodes while the
// table stays unchanged.
REALconstant StageConstants[] = {
    ZVK_CONSTANT_ROW("kSamplerInspect = &h01000000"),
};

// Overloads share a Xojo name and are told apart by their parameter types; the suffix names the
// C++ function. With the default outputChan of 1, CubeSize gives the number of nodes, 35937 for 33
// points and 3 inputs.
REALmethodDefinition StageSharedMethods[] = {
    ZVK_SHARED(CubeSize, _Points,
               "CubeSize(clutPoints() as UInt32, inputChan as UInt32, outputChan as UInt32 = 1) as UInt32"),
    ZVK_SHARED(CubeSize, _Grid,
               "CubeSize(GridPoints as UInt32, inputChan as UInt32, outputChan as UInt32 = 1) as UInt32"),
    ZVK_SHARED(CreateStageWithIdentity, ,
               "CreateStageWithIdentity(Context as LCMS2ContextZVK, Channels as UInt32) as LCMS2StageZVK"),
    ZVK_SHARED(CreateStageWithToneCurves, _Count,
               "CreateStageWithToneCurves(Context as LCMS2ContextZVK, ChannelCount as Integer) as LCMS2StageZVK"),
    ZVK_SHARED(CreateStageWithToneCurves, _Curves,
               "CreateStageWithToneCurves(Context as LCMS2ContextZVK, Channels() as LCMS2ToneCurveZVK) as "
               "LCMS2StageZVK"),
    ZVK_SHARED(CreateStageWithMatrix, ,
               "CreateStageWithMatrix(Context as LCMS2ContextZVK, Rows as UInt32, Cols as UInt32, Matrix as "
               "Memoryblock, Offset as Memoryblock = nil) as LCMS2StageZVK"),
    ZVK_SHARED(CreateStageWithCLut16bit, _Array,
               "CreateStageWithCLut16bit(Context as LCMS2ContextZVK, GridPoints as UInt32, inputChan as UInt32, "
               "outputChan as UInt32, values() as UInt16) as LCMS2StageZVK"),
    ZVK_SHARED(CreateStageWithCLutFloat, _Doubles,
               "CreateStageWithCLutFloat(Context as LCMS2ContextZVK, GridPoints as UInt32, inputChan as UInt32, "
               "outputChan as UInt32, values() as double) as LCMS2StageZVK"),
    ZVK_SHARED(CreateStageWithCLutFloat, _Singles,
               "CreateStageWithCLutFloat(Context as LCMS2ContextZVK, GridPoints as UInt32, inputChan as UInt32, "
               "outputChan as UInt32, values() as single) as LCMS2StageZVK"),
    ZVK_SHARED(CreateStageWithCLut16bit, _Block,
               "CreateStageWithCLut16bit(Context as LCMS2ContextZVK, GridPoints as UInt32, inputChan as UInt32, "
               "outputChan as UInt32, TableUInt16 as Memoryblock) as LCMS2StageZVK"),
    ZVK_SHARED(CreateStageWithCLutFloat, _Block,
               "CreateStageWithCLutFloat(Context as LCMS2ContextZVK, GridPoints as UInt32, inputChan as UInt32, "
               "outputChan as UInt32, TableSingle as Memoryblock) as LCMS2StageZVK"),
    ZVK_SHARED(CreateStageWithCLut16bit, _Empty,
               "CreateStageWithCLut16bit(Context as LCMS2ContextZVK, GridPoints as UInt32, inputChan as UInt32, "
               "outputChan as UInt32) as LCMS2StageZVK"),
    ZVK_SHARED(CreateStageWithCLutFloat, _Empty,
               "CreateStageWithCLutFloat(Context as LCMS2ContextZVK, GridPoints as UInt32, inputChan as UInt32, "
               "outputChan as UInt32) as LCMS2StageZVK"),
    ZVK_SHARED(CreateStageWithCLut16bitGranular, _Array,
               "CreateStageWithCLut16bitGranular(Context as LCMS2ContextZVK, clutPoints() as UInt32, inputChan as "
               "UInt32, outputChan as UInt32, TableUInt16() as UInt16) as LCMS2StageZVK"),
    ZVK_SHARED(CreateStageWithCLutFloatGranular, _Array,
               "CreateStageWithCLutFloatGranular(Context as LCMS2ContextZVK, clutPoints() as UInt32, inputChan as "
               "UInt32, outputChan as UInt32, TableSingle() as Single) as LCMS2StageZVK"),
    ZVK_SHARED(CreateStageWithCLut16bitGranular, _Block,
               "CreateStageWithCLut16bitGranular(Context as LCMS2ContextZVK, clutPoints() as UInt32, inputChan as "
               "UInt32, outputChan as UInt32, TableUInt16 as Memoryblock) as LCMS2StageZVK"),
    ZVK_SHARED(CreateStageWithCLutFloatGranular, _Block,
               "CreateStageWithCLutFloatGranular(Context as LCMS2ContextZVK, clutPoints() as UInt32, inputChan as "
               "UInt32, outputChan as UInt32, TableSingle as Memoryblock) as LCMS2StageZVK"),
    ZVK_SHARED(CreateStageWithCLut16bitGranular, _Empty,
               "CreateStageWithCLut16bitGranular(Context as LCMS2ContextZVK, clutPoints() as UInt32, inputChan as "
               "UInt32, outputChan as UInt32) as LCMS2StageZVK"),
    ZVK_SHARED(CreateStageWithCLutFloatGranular, _Empty,
               "CreateStageWithCLutFloatGranular(Context as LCMS2ContextZVK, clutPoints() as UInt32, inputChan as "
               "UInt32, outputChan as UInt32) as LCMS2StageZVK"),
};

}  // namespace

// Ownership of the stage passes to the new object, so a caller must not free it afterwards;
// cmsStageFree goes along as the way to dispose of it.
REALobject NewStageObject(cmsStage* stage) { return NewWrapped<StageData>(LCMS2StageClass, stage, cmsStageFree); }

REALobject NewStageCopy(const cmsStage* stage) {
  // cmsStageDup takes a non-const pointer though it just reads the stage, hence the cast. A failed
  // duplicate is NULL and ends up as nil.
  return stage == nullptr ? nullptr : NewStageObject(cmsStageDup(const_cast<cmsStage*>(stage)));
}

REALclassDefinition LCMS2StageClass = ClassBuilder::For<StageData>(StageDestructor)
                                          .Properties(StageProperties)
                                          .Methods(StageMethods)
                                          .Constants(StageConstants)
                                          .SharedMethods(StageSharedMethods);
