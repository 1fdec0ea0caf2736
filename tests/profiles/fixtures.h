// Shared fixtures of the profile, context and transform tests: real
// profiles from lcms2's testbed, temporary files, and a Xojo-side class that
// implements LCMS2ErrorHandlerZVK and records what it is told.
#pragma once

#include <gtest/gtest.h>
#include <pthread.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "host_arrays.h"
#include "host_folderitem.h"
#include "testhost.h"
#include "zvk_declarations.h"

namespace fixtures {

inline std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

inline void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

// An RGB monitor profile and a CMYK printer profile.
inline std::string RGBProfilePath() { return std::string(ZVK_LCMS_SRC) + "/testbed/ibm-t61.icc"; }
inline std::string CMYKProfilePath() { return std::string(ZVK_LCMS_SRC) + "/testbed/test1.icc"; }

// A folder that lives as long as the test.
class TempDir {
 public:
  TempDir() {
    char templ[] = "/tmp/zvktest.XXXXXX";
    path_ = mkdtemp(templ);
  }
  ~TempDir() { std::system(("rm -rf '" + path_ + "'").c_str()); }
  std::string File(const std::string& name) const { return path_ + "/" + name; }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

struct Report {
  REALobject context;
  uint32_t code;
  bool textNil;
  std::string text;
  uint32_t encoding;
  bool onMainThread;
};

// What every handler object was told, in order.
inline std::vector<Report>& Reports() {
  static std::vector<Report> reports;
  return reports;
}

inline pthread_t& MainThread() {
  static pthread_t main = pthread_self();
  return main;
}

// Called from inside a report, once, then cleared.
inline std::function<void()>& DuringReport() {
  static std::function<void()> hook;
  return hook;
}

inline void HandlerError(REALobject, REALobject context, uint32_t code, REALstring text) {
  th::Host& host = th::Host::Get();
  Report r{context, code, text == nullptr, "", 0, pthread_equal(pthread_self(), MainThread()) != 0};
  if (text != nullptr) {
    r.text = host.StringBytes(text);
    r.encoding = host.StringEncoding(text);
  }
  Reports().push_back(r);
  if (DuringReport()) {
    std::function<void()> hook = DuringReport();
    DuringReport() = nullptr;
    hook();
  }
}

// Defines the Xojo-side handler classes once per process.
inline void DefineHandlerClasses() {
  static bool defined = false;
  if (defined) return;
  defined = true;
  MainThread();
  th::Host::Get().DefineClass({"TestErrorHandler",
                               {"LCMS2ErrorHandlerZVK"},
                               {{decl::LCMS2ErrorHandlerZVK::Error, reinterpret_cast<void*>(HandlerError)}}});
}

class ProfileTest : public th::HostTest {
 protected:
  void SetUp() override {
    th::HostTest::SetUp();
    DefineHandlerClasses();
    Reports().clear();
  }
  void TearDown() override {
    // Leave no handler behind for the next test.
    host.CallModule(decl::LCMS2ZVK::SetLogErrorHandler, {th::Nil()});
    Reports().clear();
    th::HostTest::TearDown();
  }

  th::Value NewHandler() { return host.NewInstance("TestErrorHandler"); }
  th::Value NewContext() { return host.New("LCMS2ContextZVK"); }

  th::Value SRGB() { return host.CallShared("LCMS2ProfileZVK", "CreateSRGBProfile", {th::Nil()}); }
  th::Value FromString(const std::string& bytes) {
    return host.CallShared("LCMS2ProfileZVK", decl::LCMS2ProfileZVK::OpenProfileFromString,
                           {th::Str(bytes, th::kNoEncoding)});
  }
  std::string SavedBytes(const th::Value& profile) {
    th::Value s = host.Call(profile, "SaveProfileToString");
    return s.isNil() ? std::string() : host.StringBytes(s);
  }
  int64_t HandleOf(const th::Value& object) { return host.Get(object, "Handle").asInt(); }

  // An object array of the given elements (nil elements allowed).
  th::Value ObjectArray(const std::vector<const th::Value*>& elements) {
    th::Value array = th::NewArray(th::ArrayType::Object, elements.size());
    for (size_t i = 0; i < elements.size(); i++) {
      if (elements[i] != nullptr) th::ArrayPutObject(th::ArrayOf(array), i, elements[i]->obj());
    }
    return array;
  }
};

}  // namespace fixtures
