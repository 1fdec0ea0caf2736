// How every member that takes an LCMS2ContextZVK argument hands it to lcms2:
// the object is locked for the call, its Handle (or NULL, lcms2's global
// context) is passed, and the lock is released on every way out.
#pragma once

#include "classes.h"

class ContextArg {
 public:
  explicit ContextArg(REALobject context);
  ContextArg(const ContextArg&) = delete;
  ContextArg& operator=(const ContextArg&) = delete;

  REALobject object() const { return object_.get(); }
  // The lcms2 context to pass: the object's Handle, or NULL.
  cmsContext handle() const;
  // A second lock for a record that keeps the context; nil stays nil.
  REALobject KeepForRecord() const;
  // The same, owned by a HostRef.
  HostRef Keep() const { return HostRef::Borrow(object_.get()); }

 private:
  HostRef object_;
};

// The one method of LCMS2ErrorHandlerZVK, as registered and as looked up on
// the handler.
inline constexpr char kErrorDeclaration[] = "Error(context as LCMS2ContextZVK, ErrorCode as UInt32, Text as string)";

// Error reports that lcms2 raised on a thread other than the host's are
// queued there; this hands them to the Xojo handler.  Called on the host
// thread by members that waited for background work.
void DeliverQueuedErrorReports();
