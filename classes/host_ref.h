// HostRef: the one owner of a reference to a host object in class files.
// classes.h includes it, so every class file has it.
#pragma once

#include <utility>
#include <vector>

#include "rb_host.h"

// Owns one reference to a host object.  Every lock a class file takes or
// adopts lives in one of these, so that no path can forget the unlock:
//   HostRef e = HostRef::Adopt(REALGetArrayObject(array, i));  // already locked
//   HostRef held = HostRef::Borrow(bitmap);                     // locks now
//   record->Field = held.Release();                            // the record keeps it
class HostRef {
 public:
  HostRef() = default;
  // Takes a new reference to `object` (nil stays nil).
  static HostRef Borrow(REALobject object) {
    if (object != nullptr) REALLockObject(object);
    return HostRef(object);
  }
  // Takes over a reference the caller already holds.
  static HostRef Adopt(REALobject object) { return HostRef(object); }

  HostRef(HostRef&& other) noexcept : object_(other.object_) { other.object_ = nullptr; }
  HostRef& operator=(HostRef&& other) noexcept {
    if (this != &other) {
      Reset();
      object_ = other.object_;
      other.object_ = nullptr;
    }
    return *this;
  }
  HostRef(const HostRef&) = delete;
  HostRef& operator=(const HostRef&) = delete;
  ~HostRef() { Reset(); }

  REALobject get() const { return object_; }
  explicit operator bool() const { return object_ != nullptr; }
  // Gives the reference up without releasing it.
  REALobject Release() {
    REALobject object = object_;
    object_ = nullptr;
    return object;
  }
  void Reset() {
    if (object_ != nullptr) {
      REALobject object = object_;
      object_ = nullptr;
      REALUnlockObject(object);
    }
  }

 private:
  explicit HostRef(REALobject object) : object_(object) {}
  REALobject object_ = nullptr;
};

// The references a member holds for the length of a background run: the
// host runs Xojo code at every yield, and that code may drop the last
// reference to the transform, a bitmap or a block (or replace a bitmap's
// Data) while the workers still use them.  As many as the run needs.
class HostRefs {
 public:
  // Takes a new reference to `object` (nil is skipped).
  void Borrow(REALobject object) {
    if (object != nullptr) refs_.push_back(HostRef::Borrow(object));
  }
  size_t size() const { return refs_.size(); }

 private:
  std::vector<HostRef> refs_;
};
