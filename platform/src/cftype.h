// Internal object model of the CoreFoundation stand-in.
#pragma once

#include <CoreFoundation/CoreFoundation.h>

#include <atomic>
#include <vector>

namespace platform {

struct Object {
  explicit Object(int kind) : kind(kind) {}
  // CFRelease deletes through an Object pointer, so derived destructors, such as the one dropping
  // a URL's references, run only because this is virtual.
  virtual ~Object() = default;
  const int kind;
  std::atomic<long> retainCount{1};
  // Not atomic, so set it before other threads can release the object.
  bool immortal = false;
};

enum { kKindString = 1, kKindURL = 2 };

struct String : Object {
  explicit String(std::vector<UniChar> u) : Object(kKindString), units(std::move(u)) {}
  std::vector<UniChar> units;
};

CFStringRef NewString(std::vector<UniChar> units);
const String* AsString(CFTypeRef cf);
void MakeImmortal(CFTypeRef cf);

}  // namespace platform
