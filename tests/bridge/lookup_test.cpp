// The service lookup rule, with a resolver of the test's own: a missing
// service is a no-op and is asked for again next time; a found one is kept.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>

#include "rb_host.h"

namespace {

std::map<std::string, int> gAsked;
bool gHaveLock = false;
int gLocks = 0;

void FakeLock(REALobject) { gLocks++; }

void* FakeResolver(const char* name) {
  gAsked[name]++;
  if (std::strcmp(name, "REALLockObject") == 0 && gHaveLock) return reinterpret_cast<void*>(FakeLock);
  return nullptr;
}

TEST(ServiceLookup, WrapperBeforeAnyResolverDoesNothing) {
  ASSERT_EQ(gResolver, nullptr);
  REALLockObject(reinterpret_cast<REALobject>(0x10));
  EXPECT_EQ(REALnewInstance("MemoryBlock"), nullptr);
  EXPECT_EQ(REALGetStringLenB(nullptr), 0);
  gResolver = FakeResolver;
  gAsked.clear();

  // Missing: skipped, and asked again at every call.
  REALLockObject(reinterpret_cast<REALobject>(0x10));
  REALLockObject(reinterpret_cast<REALobject>(0x10));
  EXPECT_EQ(gAsked["REALLockObject"], 2);
  EXPECT_EQ(gLocks, 0);

  // Present later: found at the next call, then kept without asking again.
  gHaveLock = true;
  REALLockObject(reinterpret_cast<REALobject>(0x10));
  REALLockObject(reinterpret_cast<REALobject>(0x10));
  EXPECT_EQ(gAsked["REALLockObject"], 3);
  EXPECT_EQ(gLocks, 2);

  // Each service has its own cache.
  EXPECT_EQ(REALnewInstance("MemoryBlock"), nullptr);
  EXPECT_EQ(gAsked["PluginNewInstance"], 1);
  gResolver = nullptr;
}

}  // namespace
