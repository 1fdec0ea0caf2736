// What the library registers once the host has started it, in this order:
// the tables joined from several files filled, the module's constant
// declarations completed, the interface, the 35
// classes in the order of the class list (each without the last property
// its row dates later than the host), and the module.
#include "registration.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "classes.h"

namespace {

// One row of the class list: the definition, and the first host version
// that gets its last property.
struct ClassRow {
  REALclassDefinition* definition;
  double lastPropertySince;
};

#define ZVK_CLASS_ROW(Concept, Definition, Record, Name, lastPropertySince) {&Definition, lastPropertySince},
const ClassRow kClassRows[] = {ZVK_CLASSES(ZVK_CLASS_ROW)};
#undef ZVK_CLASS_ROW
static_assert(CountOf(kClassRows) == 35, "35 classes");

// Writes "k<name> = <value>": small values in decimal, the rest as eight
// hexadecimal digits, the way the host's declarations spell them.
void CompleteConstantDeclarations() {
  for (size_t i = 1; i < kLcmsConstantCount; i++) {
    REALconstant& c = lcmsconstants[i];
    if (std::strchr(c.declaration, '=') != nullptr) continue;
    size_t size = std::strlen(c.declaration) + 17;
    char* buffer = static_cast<char*>(std::calloc(size, 1));
    if (buffer == nullptr) continue;  // left as it is; the host will not accept it
    uint32_t value = c.mFlags;
    if (value < 100) {
      std::snprintf(buffer, size, "k%s = %u", c.declaration, value);
    } else {
      std::snprintf(buffer, size, "k%s = &h%08X", c.declaration, value);
    }
    c.declaration = buffer;
    c.mFlags = 0;
  }
}

}  // namespace

std::vector<JoinedTable*>& JoinedTable::All() {
  static std::vector<JoinedTable*> all;
  return all;
}

JoinedTable::JoinedTable() { All().push_back(this); }

void JoinedTable::JoinAll() {
  for (JoinedTable* table : All()) table->Join();
}

void RegisterLibrary() {
  JoinedTable::JoinAll();
  CompleteConstantDeclarations();
  for (const ClassRow& row : kClassRows) {
    REALclassDefinition* def = row.definition;
    if (rbversion_rbversion < row.lastPropertySince && def->propertyCount > 0) def->propertyCount--;
  }
  MyREALRegisterInterface(&LCMS2ErrorHandlerInterface);
  for (const ClassRow& row : kClassRows) MyREALRegisterClass(row.definition);
  MyREALRegisterModule(&Module);
}
