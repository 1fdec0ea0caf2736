// What a constructor does with the lcms2 handle a record already holds.
// Xojo code may run a constructor again on an object it has (a method
// calling Constructor(...), a subclass calling Super.Constructor), so a
// constructor that makes a handle replaces the one already there instead of
// overwriting it.
#pragma once

#include <utility>

// Stores `handle` in a record field that owns its handle and frees the one
// the field held before with `free` (the destructor's cmsMLUfree,
// cmsDictFree ...).  An empty field, or one that already holds `handle`,
// frees nothing; a NULL `handle` leaves the field empty.
template <typename Handle, typename Free>
inline void ReplaceHandle(Handle& field, Handle handle, Free free) {
  Handle old = std::exchange(field, handle);
  if (old != nullptr && old != handle) free(old);
}
