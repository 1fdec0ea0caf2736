// LCMS2ContextZVK: an lcms2 context, and the module functions that route
// lcms2's error reports to a Xojo object implementing LCMS2ErrorHandlerZVK.
#include <cstddef>
#include <cstring>
#include <deque>
#include <mutex>
#include <string>
#include <unordered_map>
#include <utility>

#include "context_arg.h"
#include "member_kit.h"
#include "module_functions.h"
#include "rb_strings.h"
#include "rb_text.h"

// ---------------------------------------------------------------- ContextArg

ContextArg::ContextArg(REALobject context) : object_(HostRef::Borrow(context)) {}

cmsContext ContextArg::handle() const {
  ContextData* data = ContextRecord(object_.get());
  return data ? data->Handle : nullptr;
}

REALobject ContextArg::KeepForRecord() const { return Keep().Release(); }

// ---------------------------------------------------------------- error handler

namespace {

std::mutex gHandlerMutex;
REALobject gErrorHandler = nullptr;  // locked while stored; guarded by gHandlerMutex

struct QueuedReport {
  cmsContext context;
  cmsUInt32Number code;
  std::string text;
  bool hasText;
};
std::mutex gQueueMutex;
std::deque<QueuedReport>* gQueue = new std::deque<QueuedReport>();

typedef void (*ErrorMethod)(REALobject handler, REALobject context, uint32_t code, REALstring text);

// Calls the handler's "Error" method.  Host thread only.
void Deliver(cmsContext contextID, cmsUInt32Number code, const char* text) {
  HostRef handler;
  {
    // The call holds a reference of its own, so a handler that replaces
    // itself from inside "Error" is not freed under its own feet.
    std::lock_guard<std::mutex> lock(gHandlerMutex);
    handler = HostRef::Borrow(gErrorHandler);
  }
  if (!handler) return;
  auto method = reinterpret_cast<ErrorMethod>(REALLoadObjectMethod(handler.get(), kErrorDeclaration));
  if (method != nullptr) {
    HostString message = HostString::Adopt(NewTextString(text, TextForm::kASCIIOrUTF8Traced));
    HostRef context;
    if (contextID != nullptr) context = HostRef::Borrow(static_cast<REALobject>(cmsGetContextUserData(contextID)));
    method(handler.get(), context.get(), code, message.get());
  }
}

}  // namespace

// lcms2's log-error callback.  lcms2 may report from a worker thread of a
// multi-threaded transform; Xojo code must run on the host's thread, so such
// reports wait in a queue until the waiting member delivers them.
// lcms2 is C: nothing thrown here may unwind through it, so a report that
// cannot be queued (no memory) is dropped.
extern "C" void mycmsLogErrorHandlerFunction(cmsContext ContextID, cmsUInt32Number ErrorCode, const char* Text) {
  if (OnHostThread()) {
    Deliver(ContextID, ErrorCode, Text);
    return;
  }
  try {
    QueuedReport report{ContextID, ErrorCode, Text ? std::string(Text) : std::string(), Text != nullptr};
    std::lock_guard<std::mutex> lock(gQueueMutex);
    gQueue->push_back(std::move(report));
  } catch (...) {
  }
}

void DeliverQueuedErrorReports() {
  if (!OnHostThread()) return;
  for (;;) {
    QueuedReport report;
    {
      std::lock_guard<std::mutex> lock(gQueueMutex);
      if (gQueue->empty()) return;
      report = std::move(gQueue->front());
      gQueue->pop_front();
    }
    Deliver(report.context, report.code, report.hasText ? report.text.c_str() : nullptr);
  }
}

namespace {

// Stores handler (nil clears) with the new one locked before the old one is
// released, so setting the stored object again keeps it alive.
void StoreHandler(REALobject handler) {
  HostRef kept = HostRef::Borrow(handler);
  HostRef old;
  {
    std::lock_guard<std::mutex> lock(gHandlerMutex);
    old = HostRef::Adopt(std::exchange(gErrorHandler, kept.Release()));
  }
}

}  // namespace

void SetLogErrorHandler(REALobject handler) {
  StoreHandler(handler);
  cmsSetLogErrorHandler(handler != nullptr ? mycmsLogErrorHandlerFunction : nullptr);
}

void SetLogErrorHandlerTHR(REALobject context, REALobject handler) {
  ContextArg ctx(context);
  StoreHandler(handler);
  cmsSetLogErrorHandlerTHR(ctx.handle(), handler != nullptr ? mycmsLogErrorHandlerFunction : nullptr);
}

namespace {

// ---------------------------------------------------------------- members

// A new lcms2 context for `instance`, a copy of `from`'s when it has one.
cmsContext NewContextFor(REALobject instance, const ContextData* from) {
  if (from != nullptr && from->Handle != nullptr) return cmsDupContext(from->Handle, instance);
  return cmsCreateContext(nullptr, instance);
}

// The lcms2 contexts a context object held before its constructor ran
// again.  What was made in one (profiles, pipelines ...) keeps the context
// object, not the lcms2 context, and still lives in that lcms2 context:
// deleted at once, it would leave them on lcms2's global context, or on a
// later context that lcms2 happens to allocate at the same address.  Each
// is deleted with the object instead.
RetiredHandles<cmsContext>& Retired() {
  static auto* retired = new RetiredHandles<cmsContext>(cmsDeleteContext);
  return *retired;
}

// Gives `instance` the new lcms2 context `fresh`, retiring the one it held.
void Renew(REALobject instance, cmsContext fresh) { Retired().Renew(instance, ContextRecord(instance)->Handle, fresh); }

void Constructor_Tag(REALobject instance, REALobject tag) {
  Renew(instance, NewContextFor(instance, nullptr));
  if (tag != nullptr) KeepInField(ContextRecord(instance)->Tag, tag);
}

void Constructor_Other(REALobject instance, REALobject other) {
  Renew(instance, NewContextFor(instance, ContextRecord(other)));
}

REALobject Clone(REALobject instance) {
  ContextData* target = nullptr;
  REALobject copy = NewObject<ContextData>(LCMS2ContextClass, &target);
  if (copy == nullptr) return nullptr;
  target->Handle = NewContextFor(copy, ContextRecord(instance));
  return copy;
}

void ContextDestructor(REALobject instance) {
  ContextData* data = ContextRecord(instance);
  ReleaseField(data->Tag);
  FreeField(data->Handle, cmsDeleteContext);
  Retired().FreeFor(instance);
}

REALproperty ContextProperties[] = {
    ZVK_FIELD(ContextData, Tag, "Variant"),
    ZVK_FIELD(ContextData, Handle, "Integer"),
};

REALmethodDefinition ContextMethods[] = {
    ZVK_METHOD(Constructor, _Tag, "Constructor(tag as variant = nil)"),
    ZVK_METHOD(Constructor, _Other, "Constructor(other as LCMS2ContextZVK)"),
    ZVK_METHOD(Clone, , "Clone as LCMS2ContextZVK"),
};

}  // namespace

REALclassDefinition LCMS2ContextClass = ClassBuilder::For<ContextData>(ContextDestructor)
                                            .Properties(ContextProperties)
                                            .Methods(ContextMethods);
