// Test-host growth: events.  Xojo code implements the events of a plug-in
// class in a subclass of it; the plug-in finds the implementation of an
// object's class with "GetEventInstance"(object, token), the token being what
// the host wrote into the class's event entry at registration (at control
// version 9 the entry holds the address of a record whose second word is the
// token).  The service is strict: an unknown token (such as the record
// address instead of the token), or an object whose class does not declare
// the event, is a violation.
//
//   th::DefineSubclass({"MySampler", "LCMS2StageSamplerZVK",
//                       {{"SamplerInteger", reinterpret_cast<void*>(&MyHandler)}}});
//   th::Value s = host.New("MySampler");
//
// A handler is called by the plug-in with the object first, then the event's
// declared arguments.
#pragma once

#include <string>
#include <vector>

#include "testhost.h"

namespace th {

struct SubclassSpec {
  struct Handler {
    std::string event;  // the event's name
    void* function;
  };
  std::string name;
  std::string parent;  // a registered class
  std::vector<Handler> handlers;
};

// Defines the subclass once; defining a name twice, an unknown parent or an
// event the parent chain does not declare is a violation.
void DefineSubclass(const SubclassSpec& spec);

}  // namespace th
