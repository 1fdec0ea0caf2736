// The host's exception classes.  Every one carries a Message (String) and an
// ErrorNumber (Integer); RuntimeException is the parent of the others.
#include "internal.h"

namespace th::detail {
namespace {

struct ExceptionRecord {
  REALstring message;
  int64_t errorNumber;
};

void Destructor(REALobject o) {
  auto* r = reinterpret_cast<ExceptionRecord*>(RecordOf(o));
  if (r->message) ReleaseString(r->message);
  r->message = nullptr;
}

HostClassSpec Runtime() {
  HostClassSpec s;
  s.name = "RuntimeException";
  s.dataSize = sizeof(ExceptionRecord);
  s.destructor = &Destructor;
  REALproperty message{};
  message.name = "Message";
  message.type = "String";
  message.flags = 0x6;
  message.getter = REAL_DIRECT_FIELD;
  message.setter = REAL_DIRECT_FIELD;
  message.param = offsetof(ExceptionRecord, message);
  REALproperty number = message;
  number.name = "ErrorNumber";
  number.type = "Integer";
  number.param = offsetof(ExceptionRecord, errorNumber);
  s.properties = {message, number};
  return s;
}

// Subclasses share the parent's record and properties; only the parent's
// destructor runs.
template <const char* kName>
HostClassSpec Sub() {
  HostClassSpec s;
  s.name = kName;
  s.parent = "RuntimeException";
  s.dataSize = sizeof(ExceptionRecord);
  return s;
}

constexpr char kNil[] = "NilObjectException";
constexpr char kBounds[] = "OutOfBoundsException";
constexpr char kMemory[] = "OutOfMemoryException";
constexpr char kUnsupported[] = "UnsupportedOperationException";

HostClassRegistrar runtime(&Runtime);
HostClassRegistrar nilObject(&Sub<kNil>);
HostClassRegistrar outOfBounds(&Sub<kBounds>);
HostClassRegistrar outOfMemory(&Sub<kMemory>);
HostClassRegistrar unsupported(&Sub<kUnsupported>);

// Host classes that later work builds; declarations may name them already.
PlaceholderRegistrar later({"FolderItem", "Dictionary", "Picture", "Graphics", "Date", "DateTime"});

}  // namespace
}  // namespace th::detail
