// How every member that takes an LCMS2ContextZVK argument hands it to lcms2:
// the object is locked for the call, its Handle (or NULL, lcms2's global
// context) is passed, and the lock is released on every way out.
#pragma once

#include "classes.h"

class ContextArg {
 public:
  explicit ContextArg(REALobject context);
  ~ContextArg();
  ContextArg(const ContextArg&) = delete;
  ContextArg& operator=(const ContextArg&) = delete;

  REALobject object() const { return object_; }
  // The lcms2 context to pass: the object's Handle, or NULL.
  cmsContext handle() const;
  // A second lock for a record that keeps the context; nil stays nil.
  REALobject KeepForRecord() const;

 private:
  REALobject object_;
};

// Error reports that lcms2 raised on a thread other than the host's are
// queued there; this hands them to the Xojo handler.  Called on the host
// thread by members that waited for background work.
void DeliverQueuedErrorReports();
