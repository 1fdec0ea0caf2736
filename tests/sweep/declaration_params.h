// How the sweeps read a member's declaration: its parameters, in order.
#pragma once

#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

#include "testhost.h"

namespace sweep {

// Turns the text of a Xojo declaration into the parameter list from which the sweeps build
// arguments. Params cuts the text inside the outer parentheses at its commas and uses Trim and
// Lower to fill one Param per piece. IsIntType and IsFloatType then sort the types, comparing with
// lower-case names, and PushArgument adds a value in the form its Param asks for.
inline std::string Lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
  return s;
}

inline std::string Trim(const std::string& s) {
  size_t b = s.find_first_not_of(" \t");
  size_t e = s.find_last_not_of(" \t");
  return b == std::string::npos ? "" : s.substr(b, e - b + 1);
}

struct Param {
  std::string type;  // lower case, without "()"
  bool array = false;
  bool byRef = false;
  std::string name;  // lower case
};

// The parameters of a declaration, the assigned value left out.
inline std::vector<Param> Params(const std::string& declaration) {
  std::vector<Param> params;
  size_t open = declaration.find('(');
  if (open == std::string::npos) return params;
  size_t close = open;
  // Counts nesting so that the "()" of an array doesn't end the list: in "F(a() as Double)" the
  // depth goes 1, 2, 1, 0.
  for (int depth = 0; close < declaration.size(); close++) {
    if (declaration[close] == '(') depth++;
    if (declaration[close] == ')' && --depth == 0) break;
  }
  std::string list = declaration.substr(open + 1, close - open - 1);
  if (Trim(list).empty()) return params;
  size_t start = 0;
  while (start <= list.size()) {
    size_t comma = list.find(',', start);
    std::string lower = Lower(Trim(list.substr(start, comma == std::string::npos ? std::string::npos : comma - start)));
    // After the last piece, start moves past the end of the list, which ends the loop.
    start = comma == std::string::npos ? list.size() + 1 : comma + 1;
    if (lower.rfind("assigns ", 0) == 0) continue;
    size_t eq = lower.find('=');
    // Drops a default value: "n as integer = 5" becomes "n as integer".
    if (eq != std::string::npos) lower = Trim(lower.substr(0, eq));
    Param p;
    p.byRef = lower.rfind("byref ", 0) == 0;
    size_t as = lower.rfind(" as ");
    std::string type = as == std::string::npos ? "" : Trim(lower.substr(as + 4));
    std::string name = as == std::string::npos ? lower : lower.substr(0, as);
    // The parentheses may follow the name or the type.
    p.array = name.find("()") != std::string::npos || type.find("()") != std::string::npos;
    if (type.size() > 2 && type.compare(type.size() - 2, 2, "()") == 0) type.resize(type.size() - 2);
    p.type = type;
    // 6 is the length of "byref ".
    p.name = Trim(p.byRef ? name.substr(6) : name);
    params.push_back(p);
  }
  return params;
}

inline bool IsIntType(const std::string& t) {
  return t == "integer" || t == "int32" || t == "int64" || t == "uint8" || t == "uint16" || t == "uint32" ||
         t == "uint64" || t == "int8" || t == "int16";
}
inline bool IsFloatType(const std::string& t) { return t == "double" || t == "single"; }

// Appends an argument; a byref one goes through a value kept in refs
// (reserved by the caller so that the references stay put).
inline void PushArgument(th::Args* args, std::vector<th::Value>* refs, const Param& p, th::Value v) {
  if (p.byRef) {
    refs->push_back(std::move(v));
    args->push_back(th::ByRef(refs->back()));
  } else {
    args->push_back(std::move(v));
  }
}

}  // namespace sweep
