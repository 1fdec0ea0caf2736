// One owner for a host string reference, as HostRef is for objects: every
// string a class file makes or is handed lives in one, so no path can forget
// the unlock.
//   HostString s = HostString::Adopt(REALBuildUnicodeString(...));  // already ours
//   return s.Release();                                            // to the caller
#pragma once

#include "classes.h"

class HostString {
 public:
  HostString() = default;
  // Takes over a reference the caller already holds (nil stays nil).
  static HostString Adopt(REALstring string) { return HostString(string); }

  HostString(HostString&& other) noexcept : string_(other.string_) { other.string_ = nullptr; }
  HostString& operator=(HostString&& other) noexcept {
    if (this != &other) {
      Reset();
      string_ = other.string_;
      other.string_ = nullptr;
    }
    return *this;
  }
  HostString(const HostString&) = delete;
  HostString& operator=(const HostString&) = delete;
  ~HostString() { Reset(); }

  REALstring get() const { return string_; }
  explicit operator bool() const { return string_ != nullptr; }
  // Gives the reference up without releasing it.
  REALstring Release() {
    REALstring string = string_;
    string_ = nullptr;
    return string;
  }
  void Reset() {
    if (string_ != nullptr) {
      REALstring string = string_;
      string_ = nullptr;
      REALUnlockString(string);
    }
  }

 private:
  explicit HostString(REALstring string) : string_(string) {}
  REALstring string_ = nullptr;
};
