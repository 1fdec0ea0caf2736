// The registration tables of the library: the interface, the 35 class
// definitions (class_list.h gives their order) and the module; and how a
// class file defines its class.
#pragma once

#include <initializer_list>
#include <vector>

#include "class_list.h"
#include "rb_abi.h"
#include "records.h"

extern REALinterfaceDefinition LCMS2ErrorHandlerInterface;
extern REALmoduleDefinition Module;
extern REALconstant lcmsconstants[];
extern const size_t kLcmsConstantCount;
// The hidden Debugging switch, registered on the module and, shared, on
// LCMS2TransformZVK, with its getter and setter.
extern REALproperty DebuggingSharedProperties[];
extern "C" RBBoolean getDebugging();
extern "C" void setDebugging(RBBoolean value);
extern REALmethodDefinition globalMethods[];
extern const size_t kGlobalMethodCount;

#define ZVK_DECLARE_CLASS(Concept, Definition, Record, Name, lastPropertySince) extern REALclassDefinition Definition;
ZVK_CLASSES(ZVK_DECLARE_CLASS)
#undef ZVK_DECLARE_CLASS

// Each record type keyed to its class: the definition and the Xojo name.
template <typename Record>
struct RecordClass;
#define ZVK_KEY_RECORD(Concept, Definition, RecordType, Name, lastPropertySince) \
  template <>                                                                    \
  struct RecordClass<RecordType> {                                               \
    static constexpr const char* kName = Name;                                   \
    static REALclassDefinition& Get() { return Definition; }                     \
  };
ZVK_CLASSES(ZVK_KEY_RECORD)
#undef ZVK_KEY_RECORD

// The flags of every class and of the module.
constexpr uint32_t kClassFlags = kHostFlagDefault;

// A class definition with the fields every class shares; member tables are
// filled by each class's own file.
constexpr REALclassDefinition MakeClassDefinition(const char* name, uint64_t dataSize, void* destructor) {
  REALclassDefinition def{};
  def.version = 15;
  def.name = name;
  def.dataSize = dataSize;
  def.destructor = destructor;
  def.mFlags = kClassFlags;
  return def;
}

template <typename T, size_t N>
constexpr size_t CountOf(T (&)[N]) {
  return N;
}

// ---------------------------------------------------------------- rows from several files
// A class whose members are written in several files keeps each file's rows
// beside its functions, as a block, and its own file joins the blocks into
// the one table the host reads, in the registered order:
//   // profile_tags.cpp
//   REALmethodDefinition TagMethods[] = {...};
//   extern const RowBlock<REALmethodDefinition> kProfileTagMethods = TagMethods;
//   // profile.cpp
//   JoinedRows<REALmethodDefinition> ProfileMethods{kOwnMethods, kProfileTagMethods};
//   ... ClassBuilder::For<ProfileData>(...).Methods(ProfileMethods)
// The rows are copied when the library registers (JoinedTable::JoinAll):
// only then are every file's tables sure to be initialised.
template <typename Row>
struct RowBlock {
  template <size_t N>
  constexpr RowBlock(Row (&table)[N]) : rows(table), count(N) {}
  Row* rows;
  size_t count;
};

class JoinedTable {
 public:
  // Fills every joined table from its blocks; registration calls it first.
  static void JoinAll();

 protected:
  JoinedTable();
  virtual ~JoinedTable() = default;
  virtual void Join() = 0;

 private:
  static std::vector<JoinedTable*>& All();
};

template <typename Row>
class JoinedRows : JoinedTable {
 public:
  JoinedRows(std::initializer_list<RowBlock<Row>> blocks) : blocks_(blocks) {
    size_t n = 0;
    for (const RowBlock<Row>& block : blocks_) n += block.count;
    rows_.resize(n);
  }
  Row* data() { return rows_.empty() ? nullptr : rows_.data(); }
  size_t size() const { return rows_.size(); }

 private:
  void Join() override {
    size_t at = 0;
    for (const RowBlock<Row>& block : blocks_) {
      for (size_t i = 0; i < block.count; i++) rows_[at++] = block.rows[i];
    }
  }
  std::vector<RowBlock<Row>> blocks_;
  std::vector<Row> rows_;
};

// A class definition and its member tables in one expression, each table
// with the count of its rows; the one way a class file defines its class,
// named as its row in the class list names it:
//   REALclassDefinition LCMS2ContextClass =
//       ClassBuilder::For<ContextData>(ContextDestructor)
//           .Properties(ContextProperties)
//           .Methods(ContextMethods);
class ClassBuilder {
 public:
  template <typename Record>
  static ClassBuilder For(void (*destructor)(REALobject)) {
    return ClassBuilder(
        MakeClassDefinition(RecordClass<Record>::kName, sizeof(Record), reinterpret_cast<void*>(destructor)));
  }
  template <size_t N>
  ClassBuilder& Properties(REALproperty (&table)[N]) {
    return Set(def_.properties, def_.propertyCount, table, N);
  }
  template <size_t N>
  ClassBuilder& Methods(REALmethodDefinition (&table)[N]) {
    return Set(def_.methods, def_.methodCount, table, N);
  }
  // Tables joined from the rows of several files.
  ClassBuilder& Properties(JoinedRows<REALproperty>& table) {
    return Set(def_.properties, def_.propertyCount, table.data(), table.size());
  }
  ClassBuilder& Methods(JoinedRows<REALmethodDefinition>& table) {
    return Set(def_.methods, def_.methodCount, table.data(), table.size());
  }
  ClassBuilder& SharedMethods(JoinedRows<REALmethodDefinition>& table) {
    return Set(def_.sharedMethods, def_.sharedMethodCount, table.data(), table.size());
  }
  template <size_t N>
  ClassBuilder& SharedMethods(REALmethodDefinition (&table)[N]) {
    return Set(def_.sharedMethods, def_.sharedMethodCount, table, N);
  }
  ClassBuilder& SharedProperties(REALproperty* table, size_t count) {
    return Set(def_.sharedProperties, def_.sharedPropertyCount, table, count);
  }
  template <size_t N>
  ClassBuilder& Constants(REALconstant (&table)[N]) {
    return Set(def_.constants, def_.constantCount, table, N);
  }
  template <size_t N>
  ClassBuilder& Events(REALevent (&table)[N]) {
    return Set(def_.events, def_.eventCount, table, N);
  }
  operator REALclassDefinition() const { return def_; }

 private:
  explicit ClassBuilder(const REALclassDefinition& def) : def_(def) {}
  template <typename Row>
  ClassBuilder& Set(Row*& rows, uint64_t& count, Row* table, size_t n) {
    rows = table;
    count = n;
    return *this;
  }
  REALclassDefinition def_;
};
