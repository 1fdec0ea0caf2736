// Writes zvk_declarations.h: every method, shared method, event, module
// function and interface method the plug-in registers, as a C++ constant
// that tests, fuzz targets, the bench and the command-line host name instead
// of typing the declaration again:
//
//   host.CallShared("LCMS2ProfileZVK", decl::LCMS2ProfileZVK::OpenProfileFromMemory, {block});
//   host.Call(t, decl::LCMS2TransformZVK::Transform_Ptr, {in, out, th::Int(n)});
//   host.CallModule(decl::LCMS2ZVK::GetSupportedIntentCodesTHR, {ctx});
//
// The declarations come from the interface dump (tests/interface/
// interface.golden), which the interface test keeps equal to what the
// plug-in registers.  A member declared once is named as its declaration
// names it; overloads are named as their rows' C++ functions are, the Xojo
// name and the row's suffix (ZVK_METHOD(Transform, _Ptr, ...) gives
// Transform_Ptr), read from the rows in classes/.  So a member renamed in
// its row, or an overload whose function is renamed, no longer compiles
// where it is called.
//
// usage: make_declarations OUTPUT GOLDEN SOURCE...
#include <cctype>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

bool IsIdentChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

// The member name a declaration starts with.
std::string NameOf(const std::string& declaration) {
  size_t n = 0;
  while (n < declaration.size() && IsIdentChar(declaration[n])) n++;
  return declaration.substr(0, n);
}

bool ReadFile(const std::string& path, std::string* text) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::stringstream s;
  s << in.rdbuf();
  *text = s.str();
  return true;
}

// ---------------------------------------------------------------- the rows
// A registration row of a method: ZVK_<FORM>(Name, Suffix, "declaration" ...),
// whatever the form's name, with its string literals joined.
struct Row {
  std::string name, suffix, declaration, file;
};

// The source with comments blanked, string and character literals kept.
std::string WithoutComments(const std::string& src) {
  std::string out = src;
  for (size_t i = 0; i < out.size();) {
    char c = out[i];
    if (c == '"' || c == '\'') {
      for (i++; i < out.size() && out[i] != c; i++) {
        if (out[i] == '\\') i++;
      }
      i++;
    } else if (c == '/' && i + 1 < out.size() && out[i + 1] == '/') {
      while (i < out.size() && out[i] != '\n') out[i++] = ' ';
    } else if (c == '/' && i + 1 < out.size() && out[i + 1] == '*') {
      size_t end = out.find("*/", i + 2);
      end = end == std::string::npos ? out.size() : end + 2;
      for (; i < end; i++) {
        if (out[i] != '\n') out[i] = ' ';
      }
    } else {
      i++;
    }
  }
  return out;
}

class Scanner {
 public:
  explicit Scanner(const std::string& text) : s_(text) {}
  void SkipSpace() {
    while (i_ < s_.size() && std::isspace(static_cast<unsigned char>(s_[i_]))) i_++;
  }
  std::string Ident() {
    SkipSpace();
    size_t b = i_;
    while (i_ < s_.size() && IsIdentChar(s_[i_])) i_++;
    return s_.substr(b, i_ - b);
  }
  bool Take(char c) {
    SkipSpace();
    if (i_ < s_.size() && s_[i_] == c) {
      i_++;
      return true;
    }
    return false;
  }
  // Adjacent string literals, joined; false when none follows.
  bool Strings(std::string* out) {
    bool any = false;
    while (true) {
      SkipSpace();
      if (i_ >= s_.size() || s_[i_] != '"') return any;
      any = true;
      for (i_++; i_ < s_.size() && s_[i_] != '"'; i_++) {
        if (s_[i_] == '\\' && i_ + 1 < s_.size()) i_++;
        out->push_back(s_[i_]);
      }
      i_++;
    }
  }
  size_t pos() const { return i_; }
  void seek(size_t i) { i_ = i; }

 private:
  const std::string& s_;
  size_t i_ = 0;
};

void ScanRows(const std::string& file, std::vector<Row>* rows) {
  std::string src;
  if (!ReadFile(file, &src)) return;
  const std::string text = WithoutComments(src);
  for (size_t at = text.find("ZVK_"); at != std::string::npos; at = text.find("ZVK_", at + 4)) {
    if (at > 0 && IsIdentChar(text[at - 1])) continue;
    Scanner sc(text);
    sc.seek(at);
    sc.Ident();  // the form
    Row row;
    row.file = file;
    if (!sc.Take('(')) continue;
    row.name = sc.Ident();
    if (row.name.empty() || !sc.Take(',')) continue;
    row.suffix = sc.Ident();
    if (!sc.Take(',') || !sc.Strings(&row.declaration)) continue;
    // A row declares its own name (property and field rows do not match).
    if (Lower(NameOf(row.declaration)) != Lower(row.name)) continue;
    rows->push_back(row);
  }
}

// ---------------------------------------------------------------- the golden dump
struct Member {
  std::string kind, declaration, name;
};

struct Scope {
  std::string what, name;  // "class", "module", "interface"
  std::vector<Member> members;
};

bool ReadGolden(const std::string& path, std::vector<Scope>* scopes) {
  std::ifstream in(path);
  if (!in) return false;
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("class ", 0) == 0 || line.rfind("module ", 0) == 0 || line.rfind("interface ", 0) == 0) {
      std::istringstream words(line);
      Scope scope;
      words >> scope.what >> scope.name;
      scopes->push_back(scope);
      continue;
    }
    if (scopes->empty() || line.rfind("    ", 0) != 0 || line.rfind("     ", 0) == 0) continue;
    const std::string rest = line.substr(4);
    const size_t space = rest.find(' ');
    if (space == std::string::npos) continue;
    Member m;
    m.kind = rest.substr(0, space);
    if (m.kind != "method" && m.kind != "shared" && m.kind != "function" && m.kind != "event") continue;
    m.declaration = rest.substr(space + 1);
    m.name = NameOf(m.declaration);
    scopes->back().members.push_back(m);
  }
  return true;
}

std::string Quoted(const std::string& s) {
  std::string out = "\"";
  for (char c : s) {
    if (c == '"' || c == '\\') out.push_back('\\');
    out.push_back(c);
  }
  return out + "\"";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::cerr << "usage: make_declarations OUTPUT GOLDEN SOURCE...\n";
    return 2;
  }
  const std::string output = argv[1], golden = argv[2];
  std::vector<Scope> scopes;
  if (!ReadGolden(golden, &scopes) || scopes.empty()) {
    std::cerr << "make_declarations: cannot read " << golden << "\n";
    return 1;
  }
  std::vector<Row> rows;
  for (int i = 3; i < argc; i++) ScanRows(argv[i], &rows);

  bool failed = false;
  std::ostringstream out;
  out << "// Generated by tests/declarations/make_declarations.cpp from\n"
         "// tests/interface/interface.golden and the rows in classes/; do not edit.\n"
         "// decl::<class>::<member> is a member's declaration; an overload is named\n"
         "// as its row's C++ function (Transform_Ptr, OpenProfileFromMemoryTHR).\n"
         "#pragma once\n\n"
         "namespace decl {\n";
  for (const Scope& scope : scopes) {
    // How many declarations each name has, by kind: more than one are overloads.
    std::map<std::string, int> declared;
    for (const Member& m : scope.members) declared[m.kind + " " + Lower(m.name)]++;
    // The files holding this scope's rows, by how many of its declarations
    // they hold: where one declaration is written in several classes' rows
    // with different suffixes, the row of the file that holds the class wins.
    std::map<std::string, int> fileWeight;
    std::set<std::string> own;
    for (const Member& m : scope.members) own.insert(m.declaration);
    for (const Row& r : rows) {
      if (own.count(r.declaration)) fileWeight[r.file]++;
    }

    out << "\n// " << scope.what << " " << scope.name << "\nnamespace " << scope.name << " {\n";
    std::map<std::string, std::string> given;  // identifier (lower case) -> declaration
    for (const Member& m : scope.members) {
      std::string ident = m.name;
      if (declared[m.kind + " " + Lower(m.name)] > 1) {
        const Row* best = nullptr;
        bool tie = false;
        for (const Row& r : rows) {
          if (r.declaration != m.declaration) continue;
          if (best == nullptr || fileWeight[r.file] > fileWeight[best->file]) {
            best = &r;
            tie = false;
          } else if (fileWeight[r.file] == fileWeight[best->file] && r.name + r.suffix != best->name + best->suffix) {
            tie = true;
          }
        }
        if (best == nullptr || tie) {
          std::cerr << "make_declarations: " << (best ? "several rows" : "no row in classes/") << " of " << scope.name
                    << " declare the overload \"" << m.declaration << "\"\n";
          failed = true;
          continue;
        }
        ident = best->name + best->suffix;
      }
      auto [it, fresh] = given.emplace(Lower(ident), m.declaration);
      if (!fresh) {
        std::cerr << "make_declarations: " << scope.name << " has two members named " << ident << ": \"" << it->second
                  << "\" and \"" << m.declaration << "\"\n";
        failed = true;
        continue;
      }
      out << "inline constexpr char " << ident << "[] = " << Quoted(m.declaration) << ";\n";
    }
    out << "}  // namespace " << scope.name << "\n";
  }
  out << "\n}  // namespace decl\n";
  if (failed) return 1;

  // Rewritten only when it changes, so that editing a class file rebuilds no test.
  std::string old;
  if (ReadFile(output, &old) && old == out.str()) return 0;
  std::ofstream file(output, std::ios::binary | std::ios::trunc);
  file << out.str();
  if (!file) {
    std::cerr << "make_declarations: cannot write " << output << "\n";
    return 1;
  }
  return 0;
}
