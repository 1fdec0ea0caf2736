// The host class MemoryBlock: a zero-filled byte block of exactly the size
// asked for (so that AddressSanitizer sees overruns), with switches for a
// failing and a short allocation.  A block can also lie over part of
// another, as a MemoryBlock that Xojo code makes from a Ptr does.
#include <cstdlib>

#include "internal.h"

namespace th::detail {
namespace {

// The `over` field decides who owns `data`. While it is nil, the bytes are a heap block this
// record must free; otherwise `data` points into the bytes of `over`, which holds a counted
// reference, and must not be freed. AllocObject zeroes the record, so a new block starts with null
// data, size 0 and nil `over`.
struct MemoryBlockRecord {
  void* data;
  int64_t size;
  REALobject over;  // the block whose bytes a Ptr-based block shows, or nil
};

const ClassInfo* MemoryBlockClass() {
  static const ClassInfo* c = FindClassInfo("MemoryBlock");
  return c;
}

// CheckObject stays silent on nil but reports a wrong handle itself, so only nil and a wrong class
// are reported here. Callers must stop when this returns null.
MemoryBlockRecord* BlockOf(REALobject o, const char* service) {
  ObjHeader* h = CheckObject(o, service);
  if (!h) {
    if (!o) Violation(std::string(service) + ": nil MemoryBlock " + S().Where());
    return nullptr;
  }
  if (!h->cls->IsA(MemoryBlockClass())) {
    Violation(std::string(service) + ": object of class " + h->cls->name + " is not a MemoryBlock " + S().Where());
    return nullptr;
  }
  return reinterpret_cast<MemoryBlockRecord*>(RecordOf(o));
}

// `fails`: this allocation is the one FailAllocation picked.
void Allocate(MemoryBlockRecord* r, int64_t bytes, bool fails = false) {
  std::free(r->data);
  r->data = nullptr;
  r->size = 0;
  MemoryBlockMode mode = S().settings.memoryBlock;
  // A failed allocation leaves null data and size 0 and records no violation.
  if (mode == MemoryBlockMode::Fail || fails) return;
  int64_t n = bytes;
  // In short mode a request for 16 bytes gives 15, and `size` says 15 too. A request for 0 stays
  // 0.
  if (mode == MemoryBlockMode::Short && n > 0) n -= 1;
  r->data = std::calloc(static_cast<size_t>(n), 1);
  // calloc may return null for 0 bytes, which does not count as a failure.
  if (!r->data && n > 0) return;
  r->size = n;
}

void Constructor(REALobject o, RBInteger bytes) {
  ServiceScope scope("MemoryBlock.Constructor");
  MemoryBlockRecord* r = BlockOf(o, scope.name());
  if (!r) return;
  if (bytes < 0) {
    Violation("MemoryBlock.Constructor: negative size " + std::to_string(bytes));
    return;
  }
  Allocate(r, bytes, AllocationFails(scope.name()));
}

void SetSize(REALobject o, uint64_t, RBInteger bytes) {
  ServiceScope scope("MemoryBlock.Size");
  MemoryBlockRecord* r = BlockOf(o, scope.name());
  if (!r) return;
  if (bytes < 0) {
    Violation("MemoryBlock.Size: negative size " + std::to_string(bytes));
    return;
  }
  // The bytes belong to the middle of another block, so Allocate could not free them.
  if (r->over) {
    Violation("MemoryBlock.Size: a block made from a Ptr cannot be resized " + S().Where());
    return;
  }
  void* old = r->data;
  int64_t oldSize = r->size;
  // Allocate frees whatever `data` points to. Clearing it first keeps the old bytes alive for the
  // copy below.
  r->data = nullptr;
  Allocate(r, bytes, AllocationFails(scope.name()));
  // Growing from 4 to 10 bytes keeps the 4 and leaves 6 zeros from calloc. If the allocation
  // failed, nothing is copied and the old bytes are still freed.
  if (old && r->data) std::memcpy(r->data, old, static_cast<size_t>(std::min(oldSize, r->size)));
  std::free(old);
}

void Destructor(REALobject o) {
  auto* r = reinterpret_cast<MemoryBlockRecord*>(RecordOf(o));
  if (r->over) {
    ReleaseObject(r->over);
    r->over = nullptr;
  } else {
    std::free(r->data);
  }
  r->data = nullptr;
}

void* GetPtr(REALmemoryBlock mb) {
  ServiceScope scope("memoryBlockGetPtr");
  MemoryBlockRecord* r = BlockOf(mb, scope.name());
  return r ? r->data : nullptr;
}

RBInteger GetSize(REALmemoryBlock mb) {
  ServiceScope scope("memoryBlockGetSize");
  MemoryBlockRecord* r = BlockOf(mb, scope.name());
  return r ? r->size : 0;
}

HostClassSpec Make() {
  HostClassSpec s;
  s.name = "MemoryBlock";
  s.dataSize = sizeof(MemoryBlockRecord);
  s.destructor = &Destructor;
  MemoryBlockConstructor_t ctor = &Constructor;
  s.methods.push_back(
      REALmethodDefinition{reinterpret_cast<void*>(ctor), nullptr, "Constructor(bytes as Integer)", 0x4, 0, 0, 0});
  REALproperty size{};
  size.name = "Size";
  size.type = "Integer";
  size.flags = 0x6;
  // Reads take the field straight from the record, while writes must go through SetSize because
  // the bytes have to be reallocated.
  size.getter = REAL_DIRECT_FIELD;
  size.setter = reinterpret_cast<void*>(&SetSize);
  size.param = offsetof(MemoryBlockRecord, size);
  s.properties.push_back(size);
  return s;
}
HostClassRegistrar hostClass(&Make);

void Install(ServiceTable& t) {
  TH_SERVICE(t, memoryBlockGetPtr, &GetPtr);
  TH_SERVICE(t, memoryBlockGetSize, &GetSize);
}
ServiceRegistrar registrar(&Install);

}  // namespace
}  // namespace th::detail

namespace th {
using namespace detail;

Value Host::NewMemoryBlock(int64_t size) {
  std::lock_guard<std::recursive_mutex> g(S().mutex);
  REALobject o = AllocObject(MemoryBlockClass(), "NewMemoryBlock");
  if (!o) return Value();
  if (size < 0) size = 0;
  // No `fails` argument is passed, so only the MemoryBlockMode can make this allocation fail or
  // fall short.
  Allocate(reinterpret_cast<MemoryBlockRecord*>(RecordOf(o)), size);
  return Value::AdoptObject(o);
}

Value Host::NewMemoryBlockOver(const Value& block, int64_t offset, int64_t size) {
  std::lock_guard<std::recursive_mutex> g(S().mutex);
  const int64_t available = MemoryBlockSize(block);
  // Comparing `size` with `available - offset` avoids an overflow in `offset + size`. In a block
  // of 16, offset 12 takes size 4 but not 5.
  if (!MemoryBlockData(block) || offset < 0 || size < 0 || offset > available || size > available - offset) {
    CallError("NewMemoryBlockOver: bytes " + std::to_string(offset) + " + " + std::to_string(size) +
              " do not lie inside a block of " + std::to_string(available));
    return Value();
  }
  REALobject o = AllocObject(MemoryBlockClass(), "NewMemoryBlockOver");
  if (!o) return Value();
  auto* r = reinterpret_cast<MemoryBlockRecord*>(RecordOf(o));
  // This reference keeps the underlying block alive as long as the new one; Destructor gives it
  // back.
  RetainObject(block.obj());
  r->over = block.obj();
  r->data = static_cast<char*>(MemoryBlockData(block)) + offset;
  r->size = size;
  return Value::AdoptObject(o);
}

void* Host::MemoryBlockData(const Value& mb) const {
  if (!IsLiveObject(mb.obj()) || !Header(mb.obj())->cls->IsA(MemoryBlockClass())) return nullptr;
  return reinterpret_cast<MemoryBlockRecord*>(RecordOf(mb.obj()))->data;
}

int64_t Host::MemoryBlockSize(const Value& mb) const {
  if (!IsLiveObject(mb.obj()) || !Header(mb.obj())->cls->IsA(MemoryBlockClass())) return 0;
  return reinterpret_cast<MemoryBlockRecord*>(RecordOf(mb.obj()))->size;
}

void Host::SetMemoryBlockMode(MemoryBlockMode mode) { S().settings.memoryBlock = mode; }

}  // namespace th
