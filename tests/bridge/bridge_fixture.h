// Unit tests of bridge internals: the library's objects are linked into the
// test, and their service wrappers are pointed at the test host, which loads
// the plug-in as usual (so its ledger and its version settings apply).
#pragma once

#include <Foundation/Foundation.h>

#include <mutex>
#include <string>
#include <vector>

#include "rb_host.h"
#include "testhost.h"

namespace bridge_test {

inline void* Resolve(const char* name) { return th::Host::Get().Resolve(name); }

class BridgeTest : public th::HostTest {
 protected:
  void SetUp() override {
    th::HostTest::SetUp();
    gResolver = Resolve;
    rbversion_rbversion = host.version();
    DebuggingEnabled = 0;
  }
  void TearDown() override {
    DebuggingEnabled = 0;
    th::HostTest::TearDown();
  }
};

// Collects what NSLog writes while it lives.
class LogCapture {
 public:
  LogCapture() { PlatformSetLogCapture(&LogCapture::Take, this); }
  ~LogCapture() { PlatformSetLogCapture(nullptr, nullptr); }
  std::vector<std::string> lines() {
    std::lock_guard<std::mutex> lock(mutex_);
    return lines_;
  }
  bool Contains(const std::string& line) {
    for (const std::string& l : lines()) {
      if (l == line) return true;
    }
    return false;
  }

 private:
  static void Take(const char* line, void* self) {
    LogCapture* capture = static_cast<LogCapture*>(self);
    std::lock_guard<std::mutex> lock(capture->mutex_);
    capture->lines_.push_back(line);
  }
  std::mutex mutex_;
  std::vector<std::string> lines_;
};

}  // namespace bridge_test
