// The host service REALYieldToRB, with a hook for tests.
#include "host_yield.h"

#include <memory>
#include <mutex>

#include "internal.h"

namespace th {
namespace {

std::mutex gHookMutex;
std::shared_ptr<std::function<void()>> gHook;

void YieldToRB() {
  { detail::ServiceScope scope("REALYieldToRB"); }
  // The shared_ptr copy keeps the function alive while it runs, even if SetYieldHook replaces it
  // meanwhile. It runs after gHookMutex is released, so a hook may itself call SetYieldHook
  // without locking that mutex twice.
  std::shared_ptr<std::function<void()>> hook;
  {
    std::lock_guard<std::mutex> g(gHookMutex);
    hook = gHook;
  }
  if (hook && *hook) (*hook)();
}

void Install(detail::ServiceTable& t) { TH_SERVICE(t, REALYieldToRB, &YieldToRB); }
detail::ServiceRegistrar registrar(&Install);

}  // namespace

void SetYieldHook(std::function<void()> hook) {
  // An empty function is stored as a null pointer.
  auto p = hook ? std::make_shared<std::function<void()>>(std::move(hook)) : nullptr;
  std::lock_guard<std::mutex> g(gHookMutex);
  gHook = std::move(p);
}

}  // namespace th
