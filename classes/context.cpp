// LCMS2ContextZVK: an lcms2 context, and the module functions that route
// lcms2's error reports to a Xojo object implementing LCMS2ErrorHandlerZVK.
#include <cstddef>
#include <cstring>
#include <deque>
#include <mutex>
#include <string>

#include "context_arg.h"
#include "module_functions.h"
#include "rb_strings.h"
#include "rb_text.h"

// ---------------------------------------------------------------- ContextArg

ContextArg::ContextArg(REALobject context) : object_(context) {
  if (object_ != nullptr) REALLockObject(object_);
}

ContextArg::~ContextArg() {
  if (object_ != nullptr) REALUnlockObject(object_);
}

cmsContext ContextArg::handle() const {
  ContextData* data = ClassData<ContextData>(LCMS2ContextClass, object_);
  return data ? data->Handle : nullptr;
}

// The destructor undoes only the lock the constructor took. This extra one passes to the caller,
// whose record has to release it when it lets the context go.
REALobject ContextArg::KeepForRecord() const {
  if (object_ != nullptr) REALLockObject(object_);
  return object_;
}

// ---------------------------------------------------------------- error handler

namespace {

// The host looks the method up by this text, so its parameters must stay in step with ErrorMethod,
// which adds only the handler itself in front.
const char kErrorDeclaration[] = "Error(context as LCMS2ContextZVK, ErrorCode as UInt32, Text as string)";

// Held just long enough to read or swap the pointer, not while Xojo code runs, because a handler
// may set another handler and this mutex is not recursive.
std::mutex gHandlerMutex;
REALobject gErrorHandler = nullptr;  // locked while stored; guarded by gHandlerMutex

// A report held back for the host thread. It owns a copy of the text, because lcms2's buffer need
// not outlive the callback, and hasText keeps a null text distinct from an empty one.
struct QueuedReport {
  cmsContext context;
  cmsUInt32Number code;
  std::string text;
  bool hasText;
};
std::mutex gQueueMutex;
// Allocated on the heap and not deleted here, so no static destructor takes the queue away from a
// worker that reports late during shutdown.
std::deque<QueuedReport>* gQueue = new std::deque<QueuedReport>();

typedef void (*ErrorMethod)(REALobject handler, REALobject context, uint32_t code, REALstring text);

// Calls the handler's "Error" method.  Host thread only.
void Deliver(cmsContext contextID, cmsUInt32Number code, const char* text) {
  REALobject handler;
  {
    // The call holds a reference of its own, so a handler that replaces
    // itself from inside "Error" is not freed under its own feet.
    std::lock_guard<std::mutex> lock(gHandlerMutex);
    handler = gErrorHandler;
    if (handler != nullptr) REALLockObject(handler);
  }
  // With no handler stored the report is dropped. This can also happen to a queued report when the
  // handler is cleared before delivery.
  if (handler == nullptr) return;
  auto method = reinterpret_cast<ErrorMethod>(REALLoadObjectMethod(handler, kErrorDeclaration));
  if (method != nullptr) {
    REALstring message = nullptr;
    if (text != nullptr) {
      size_t n = std::strlen(text);
      bool ascii = true;
      for (size_t i = 0; i < n; i++) ascii = ascii && static_cast<unsigned char>(text[i]) < 0x80;
      if (!ascii) ZVK_TRACE("%s%s %s", "Error: text is not ascii", text);
      // The bytes pass through unchanged and only the label varies. Plain ASCII is labelled ASCII;
      // text with a high byte is labelled UTF-8 if it is legal UTF-8, so C3 A9 gets that label,
      // while a lone E9 falls back to ASCII.
      uint32_t encoding =
          (!ascii && IsLegalUTF8Text(reinterpret_cast<const uint8_t*>(text), n)) ? kEncodingUTF8 : kEncodingASCII;
      message = REALBuildUnicodeString(text, static_cast<int64_t>(n), encoding);
    }
    REALobject context = nullptr;
    if (contextID != nullptr) {
      // The user data is the LCMS2ContextZVK instance that the constructors and Clone gave to
      // lcms2. The lock keeps it alive while the handler runs; a report from the global context
      // arrives with a nil context.
      context = static_cast<REALobject>(cmsGetContextUserData(contextID));
      if (context != nullptr) REALLockObject(context);
    }
    method(handler, context, code, message);
    if (context != nullptr) REALUnlockObject(context);
    if (message != nullptr) REALUnlockString(message);
  }
  REALUnlockObject(handler);
}

}  // namespace

// lcms2's log-error callback.  lcms2 may report from a worker thread of a
// multi-threaded transform; Xojo code must run on the host's thread, so such
// reports wait in a queue until the waiting member delivers them.
extern "C" void mycmsLogErrorHandlerFunction(cmsContext ContextID, cmsUInt32Number ErrorCode, const char* Text) {
  if (OnHostThread()) {
    Deliver(ContextID, ErrorCode, Text);
    return;
  }
  QueuedReport report{ContextID, ErrorCode, Text ? std::string(Text) : std::string(), Text != nullptr};
  std::lock_guard<std::mutex> lock(gQueueMutex);
  gQueue->push_back(std::move(report));
}

// Takes one report at a time, in the order they were queued, and drops the mutex before delivering
// it. Workers can therefore go on queueing, and a handler may cause a nested call to this function
// without a deadlock. Reports added during a delivery are picked up by the same loop.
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
  if (handler != nullptr) REALLockObject(handler);
  REALobject old;
  {
    std::lock_guard<std::mutex> lock(gHandlerMutex);
    old = gErrorHandler;
    gErrorHandler = handler;
  }
  // Done after the mutex is released: dropping the last reference can run the old handler's
  // destructor, and Xojo code there may set a handler again.
  if (old != nullptr) REALUnlockObject(old);
}

}  // namespace

// The handler is stored before the callback is installed, so the first report already finds it.
// Passing nil hands lcms2 a null callback, which puts its default logger back.
void SetLogErrorHandler(REALobject handler) {
  StoreHandler(handler);
  cmsSetLogErrorHandler(handler != nullptr ? mycmsLogErrorHandlerFunction : nullptr);
}

// Only the callback is set per context. The handler object is the single one that
// SetLogErrorHandler also uses, so setting it here replaces it for reports from other contexts
// too.
void SetLogErrorHandlerTHR(REALobject context, REALobject handler) {
  ContextArg ctx(context);
  StoreHandler(handler);
  cmsSetLogErrorHandlerTHR(ctx.handle(), handler != nullptr ? mycmsLogErrorHandlerFunction : nullptr);
}

namespace {

// ---------------------------------------------------------------- members

ContextData* Data(REALobject instance) { return ClassData<ContextData>(LCMS2ContextClass, instance); }

void ConstructorTag(REALobject instance, REALobject tag) {
  ContextData* data = Data(instance);
  // The instance goes in as user data so that Deliver can get from a cmsContext back to its
  // object. lcms2 holds it as a bare pointer and takes no reference.
  data->Handle = cmsCreateContext(nullptr, instance);
  if (tag != nullptr) {
    REALLockObject(tag);
    REALobject old = data->Tag;
    data->Tag = tag;
    if (old != nullptr) REALUnlockObject(old);
  }
}

void ConstructorOther(REALobject instance, REALobject other) {
  ContextData* data = Data(instance);
  ContextData* from = Data(other);
  if (from != nullptr && from->Handle != nullptr) {
    // The duplicate takes over the source's settings but gets this instance as user data; passing
    // null would make lcms2 keep the source's pointer, and errors would name the wrong object.
    data->Handle = cmsDupContext(from->Handle, instance);
  } else {
    data->Handle = cmsCreateContext(nullptr, instance);
  }
}

// Copies the lcms2 context but not the Tag, which stays unset in the copy. The caller receives the
// reference that REALnewInstance created.
REALobject Clone(REALobject instance) {
  REALobject copy = REALnewInstance("LCMS2ContextZVK");
  if (copy == nullptr) return nullptr;
  ContextData* data = Data(instance);
  ContextData* target = Data(copy);
  if (data->Handle != nullptr) {
    target->Handle = cmsDupContext(data->Handle, copy);
  } else {
    target->Handle = cmsCreateContext(nullptr, copy);
  }
  return copy;
}

void ContextDestructor(REALobject instance) {
  ContextData* data = Data(instance);
  ReleaseField(data->Tag);
  if (data->Handle != nullptr) {
    cmsDeleteContext(data->Handle);
    data->Handle = nullptr;
  }
}

// Both accessor slots are REAL_DIRECT_FIELD, so the host works on the record at the given offset
// and no function here runs. A change to ContextData is followed through offsetof, but the
// declared types must still fit the fields.
REALproperty ContextProperties[] = {
    {nullptr, "Tag", "Variant", 0x6, 0, REAL_DIRECT_FIELD, REAL_DIRECT_FIELD, offsetof(ContextData, Tag),
     {0, 0, 0}, 0, nullptr},
    {nullptr, "Handle", "Integer", 0x6, 0, REAL_DIRECT_FIELD, REAL_DIRECT_FIELD, offsetof(ContextData, Handle),
     {0, 0, 0}, 0, nullptr},
};

// Each declaration must match the C function beside it, where the instance comes first. The
// default in the first constructor lets Xojo code leave the tag out, hence its nil test.
REALmethodDefinition ContextMethods[] = {
    {reinterpret_cast<void*>(ConstructorTag), nullptr, "Constructor(tag as variant = nil)", 0x4, 0, 0, 0},
    {reinterpret_cast<void*>(ConstructorOther), nullptr, "Constructor(other as LCMS2ContextZVK)", 0x4, 0, 0, 0},
    {reinterpret_cast<void*>(Clone), nullptr, "Clone as LCMS2ContextZVK", 0x4, 0, 0, 0},
};

}  // namespace

REALclassDefinition LCMS2ContextClass = [] {
  REALclassDefinition def =
      MakeClassDefinition("LCMS2ContextZVK", sizeof(ContextData), reinterpret_cast<void*>(ContextDestructor));
  def.properties = ContextProperties;
  def.propertyCount = CountOf(ContextProperties);
  def.methods = ContextMethods;
  def.methodCount = CountOf(ContextMethods);
  return def;
}();
