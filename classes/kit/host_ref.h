// HostRef and HostString: the one owner of a reference to a host object and
// to a host string in class files.  classes.h includes it, so every class
// file has both.
#pragma once

#include <utility>
#include <vector>

#include "rb_host.h"

// Owns one reference of type T and gives it back with Unlock: the logic
// HostRef and HostString share.  Move-only; Self is the owner class.
template <typename Self, typename T, void (*Unlock)(T)>
class HostOwner {
 public:
  HostOwner() = default;
  // Takes over a reference the caller already holds (nil stays nil).
  static Self Adopt(T value) {
    Self owner;
    static_cast<HostOwner&>(owner).value_ = value;
    return owner;
  }

  HostOwner(HostOwner&& other) noexcept : value_(other.value_) { other.value_ = nullptr; }
  HostOwner& operator=(HostOwner&& other) noexcept {
    if (this != &other) {
      Reset();
      value_ = other.value_;
      other.value_ = nullptr;
    }
    return *this;
  }
  HostOwner(const HostOwner&) = delete;
  HostOwner& operator=(const HostOwner&) = delete;
  ~HostOwner() { Reset(); }

  T get() const { return value_; }
  explicit operator bool() const { return value_ != nullptr; }
  // Gives the reference up without releasing it.
  T Release() {
    T value = value_;
    value_ = nullptr;
    return value;
  }
  void Reset() {
    if (value_ != nullptr) {
      T value = value_;
      value_ = nullptr;
      Unlock(value);
    }
  }

 private:
  T value_ = nullptr;
};

// Owns one reference to a host object.  Every lock a class file takes or
// adopts lives in one of these, so that no path can forget the unlock:
//   HostRef e = HostRef::Adopt(REALGetArrayObject(array, i));  // already locked
//   HostRef held = HostRef::Borrow(bitmap);                     // locks now
//   record->Field = held.Release();                            // the record keeps it
class HostRef : public HostOwner<HostRef, REALobject, &REALUnlockObject> {
 public:
  // Takes a new reference to `object` (nil stays nil).
  static HostRef Borrow(REALobject object) {
    if (object != nullptr) REALLockObject(object);
    return Adopt(object);
  }
};

// Owns one reference to a host string, as HostRef does for objects: every
// string a class file makes or is handed and does not pass on lives in one.
//   HostString s = HostString::Adopt(REALBuildUnicodeString(...));  // already ours
//   return s.Release();                                            // to the caller
class HostString : public HostOwner<HostString, REALstring, &REALUnlockString> {};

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
