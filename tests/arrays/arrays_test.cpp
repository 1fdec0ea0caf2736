// Host arrays: the element readers and writers over every element type,
// with the storage exposed and hidden, the UInt32 builder and the inserters
// result arrays are built with.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bridge_fixture.h"
#include "host_arrays.h"
#include "internal.h"
#include "rb_arrays.h"
#include "rb_strings.h"

namespace {

using bridge_test::BridgeTest;

// Text for an out value that a read left alone. Readers with an out parameter preset it to 4242,
// or to a marker address for objects, and give this text when the preset is still there. No
// element in the tables may therefore be 4242.
const char* const kUntouched = "untouched";

// Adds two things to the bridge fixture: the storage switch is put back after every test, and
// pending exceptions are turned into text. Most tests repeat their checks with the storage exposed
// and hidden, because the code under test takes a different path to the elements in each mode.
class Arrays : public BridgeTest {
 protected:
  // The loops over both modes end with the storage hidden, and that setting outlives the test. It
  // is restored before the base class tears down, so a later test that doesn't set it isn't
  // affected.
  void TearDown() override {
    th::SetArrayStorageExposed(true);
    BridgeTest::TearDown();
  }
  // The message of the exception pending now, or "" when none is.
  std::string Raised() {
    // Taking the exception also clears it, so each call reports only what was raised since the
    // previous one. The reference obtained here must be released, which happens once the
    // description has been made.
    REALobject pending = th::detail::TakePending();
    if (pending == nullptr) return "";
    std::unique_ptr<th::Exception> e = th::detail::DescribeException(pending);
    th::detail::ReleaseObject(pending);
    // The class is checked here for every exception, so the tests need to compare only the
    // message.
    EXPECT_EQ(e->className, "OutOfBoundsException");
    return e->message;
  }
  template <typename H>
  static H* As(REALarray a) {
    // The pointer type selects the overload of the reader or writer. Nothing checks that the array
    // really holds that element type, so the caller must match them.
    return reinterpret_cast<H*>(a);
  }
};

std::string OutOfBounds(long long value, long long upper) {
  // Index 3 with upper bound 2 gives "too big. Range is 0 to 2, but value is 3." Anything not
  // negative counts as big, so index 0 of an empty array is too big for a range of 0 to -1. The
  // double space after "index" belongs to the expected text.
  return "The parameter index  is too " + std::string(value < 0 ? "small" : "big") + ". Range is 0 to " +
         std::to_string(upper) + ", but value is " + std::to_string(value) + ".";
}

// One row per reader: how to fill a three-element array, how to read one
// element as text, and what the three elements read as.
struct Reader {
  const char* name;
  th::ArrayType type;
  const char* accessor;  // the service used while the storage is hidden
  std::function<void(REALarray)> fill;
  // Returning text lets one table and one comparison serve every element type, including objects,
  // which appear by name.
  std::function<std::string(REALarray, long long)> read;
  std::vector<std::string> expected;
  std::string failed;  // what a read that obtains nothing gives
};

template <typename T>
std::string Text(T v) {
  // Floating point values get six decimals, so 0.1 becomes "0.100000". Expected values are made
  // the same way, and differences beyond the sixth decimal go unnoticed.
  return std::to_string(v);
}

TEST_F(Arrays, ReadersOverEveryTypeInBothStorageModes) {
  th::Value objects[2] = {host.NewMemoryBlock(1), host.NewMemoryBlock(2)};
  // Objects are recognized by address. An address missing from the map reads as "?", which matches
  // no expected text.
  std::map<REALobject, std::string> names = {{nullptr, "nil"}, {objects[0].obj(), "A"}, {objects[1].obj(), "B"}};
  // An object read hands the caller a reference: check it and give it back.
  auto objectText = [&](REALobject o) -> std::string {
    if (o == nullptr) return "nil";
    EXPECT_EQ(host.RefCount(o), 3) << "array, test and caller";
    // Without this release the count would be 4 when the next row reads the same object. The
    // pointer is still valid as a key afterwards, because the test holds its own reference.
    REALUnlockObject(o);
    return names.count(o) ? names[o] : "?";
  };
  auto fillObjects = [&](REALarray a) {
    // Index 1 is left unset on purpose, so the middle element reads as nil.
    th::ArrayPutObject(a, 0, objects[0].obj());
    th::ArrayPutObject(a, 2, objects[1].obj());
  };

  const Reader readers[] = {
      {"Integer",
       th::ArrayType::Integer,
       "PluginIntegerArrayGetProc",
       [](REALarray a) {
         th::ArrayPut<RBInteger>(a, 0, -5);
         // The largest 64-bit value shows that nothing on the way cuts the element to 32 bits, and
         // -5 above that the sign survives.
         th::ArrayPut<RBInteger>(a, 1, INT64_MAX);
         th::ArrayPut<RBInteger>(a, 2, 7);
       },
       [](REALarray a, long long i) { return Text(REALGetArrayInt(As<_REALarrayInteger>(a), i)); },
       {"-5", Text(INT64_MAX), "7"},
       "0"},
      {"Boolean",
       th::ArrayType::Boolean,
       "PluginBooleanArrayGetProc",
       [](REALarray a) {
         th::ArrayPut<uint8_t>(a, 0, 1);
         th::ArrayPut<uint8_t>(a, 2, 1);
       },
       [](REALarray a, long long i) {
         // A Boolean has no spare value to serve as a marker, so a failed read can't be told from
         // a stored false. That is why this row expects "false" on failure.
         bool v = false;
         REALGetArrayValue(As<_REALarrayBoolean>(a), i, &v);
         return std::string(v ? "true" : "false");
       },
       {"true", "false", "true"},
       "false"},
      {"UInt16",
       th::ArrayType::UInt16,
       "PluginUInt16ArrayGetProc",
       [](REALarray a) {
         th::ArrayPut<uint16_t>(a, 0, 1);
         // All 16 bits are set, so a reader that treated the element as signed would give -1
         // instead of 65535.
         th::ArrayPut<uint16_t>(a, 1, 0xFFFF);
         th::ArrayPut<uint16_t>(a, 2, 300);
       },
       [](REALarray a, long long i) {
         unsigned short v = 4242;
         REALGetArrayValue(As<_REALarrayUInt16>(a), i, &v);
         return v == 4242 ? std::string(kUntouched) : Text(v);
       },
       {"1", "65535", "300"},
       kUntouched},
      {"UInt32",
       th::ArrayType::UInt32,
       "PluginUInt32ArrayGetProc",
       [](REALarray a) {
         th::ArrayPut<uint32_t>(a, 0, 0xFFFFFFFFu);
         th::ArrayPut<uint32_t>(a, 2, 9);
       },
       [](REALarray a, long long i) {
         unsigned int v = 4242;
         REALGetArrayValue(As<_REALarrayUInt32>(a), i, &v);
         return v == 4242 ? std::string(kUntouched) : Text(v);
       },
       {"4294967295", "0", "9"},
       kUntouched},
      {"Single",
       th::ArrayType::Single,
       "PluginSingleArrayGetProc",
       [](REALarray a) {
         th::ArrayPut<float>(a, 0, 0.5f);
         th::ArrayPut<float>(a, 1, -2.25f);
         th::ArrayPut<float>(a, 2, 1e30f);
       },
       [](REALarray a, long long i) {
         float v = 4242.0f;
         REALGetArrayValue(As<_REALarraySingle>(a), i, &v);
         return v == 4242.0f ? std::string(kUntouched) : Text(v);
       },
       {Text(0.5f), Text(-2.25f), Text(1e30f)},
       kUntouched},
      {"Double",
       th::ArrayType::Double,
       "PluginDoubleArrayGetProc",
       [](REALarray a) {
         th::ArrayPut<double>(a, 0, 0.1);
         th::ArrayPut<double>(a, 1, -1e300);
         th::ArrayPut<double>(a, 2, 3.0);
       },
       [](REALarray a, long long i) {
         double v = 4242.0;
         REALGetArrayValue(As<_REALarrayDouble>(a), i, &v);
         return v == 4242.0 ? std::string(kUntouched) : Text(v);
       },
       {Text(0.1), Text(-1e300), Text(3.0)},
       kUntouched},
      {"Object",
       th::ArrayType::Object,
       "RuntimeDirectReadObjectArray",
       fillObjects,
       [&](REALarray a, long long i) { return objectText(REALGetArrayObject(As<_REALarrayObject>(a), i)); },
       {"A", "nil", "B"},
       "nil"},
      {"Object out",
       th::ArrayType::Object,
       "PluginObjectArrayGetProc",
       fillObjects,
       [&](REALarray a, long long i) {
         // The address of the map can't belong to a host object, so it marks an untouched out
         // value. It must never reach objectText, which would try to release it.
         REALobject sentinel = reinterpret_cast<REALobject>(&names);
         REALobject v = sentinel;
         REALGetArrayValue(As<_REALarrayObject>(a), i, &v);
         return v == sentinel ? std::string(kUntouched) : objectText(v);
       },
       // A nil element read through the accessor cannot be told from no
       // element at all, so it leaves the out value as it was.
       {"A", "nil|untouched", "B"},
       kUntouched},
  };

  for (bool exposed : {true, false}) {
    th::SetArrayStorageExposed(exposed);
    for (const Reader& r : readers) {
      SCOPED_TRACE(std::string(r.name) + (exposed ? ", storage exposed" : ", storage hidden"));
      th::Value array = th::NewArray(r.type, 3);
      r.fill(th::ArrayOf(array));
      // Counted after the fill, so that only the reads below enter the difference.
      const int accessorCalls = host.Calls(r.accessor);
      for (long long i = 0; i < 3; i++) {
        const std::string got = r.read(th::ArrayOf(array), i);
        const std::string& want = r.expected[static_cast<size_t>(i)];
        // With the storage exposed the nil element is read directly and stored in the out value;
        // with it hidden the accessor is used and the marker stays.
        if (want == "nil|untouched") {
          EXPECT_EQ(got, exposed ? "nil" : kUntouched);
        } else {
          EXPECT_EQ(got, want) << "index " << i;
        }
      }
      // Exposed storage must be read without the accessor, hidden storage with one accessor call
      // for each of the three elements.
      EXPECT_EQ(host.Calls(r.accessor) - accessorCalls, exposed ? 0 : 3);
      EXPECT_EQ(Raised(), "");

      // Index 3 is the first past the end and -1 the first before the start. Both give the failure
      // value and raise.
      EXPECT_EQ(r.read(th::ArrayOf(array), 3), r.failed);
      EXPECT_EQ(Raised(), OutOfBounds(3, 2));
      EXPECT_EQ(r.read(th::ArrayOf(array), -1), r.failed);
      EXPECT_EQ(Raised(), OutOfBounds(-1, 2));
      // A null array gives the same failure value but raises nothing.
      EXPECT_EQ(r.read(nullptr, 0), r.failed);
      EXPECT_EQ(Raised(), "");

      th::Value empty = th::NewArray(r.type, 0);
      EXPECT_EQ(r.read(th::ArrayOf(empty), 0), r.failed);
      // An empty array has upper bound -1, so even index 0 is out of range.
      EXPECT_EQ(Raised(), OutOfBounds(0, -1));
    }
  }
}

TEST_F(Arrays, WritersInBothStorageModes) {
  for (bool exposed : {true, false}) {
    SCOPED_TRACE(exposed ? "storage exposed" : "storage hidden");
    th::SetArrayStorageExposed(exposed);
    th::Value d = th::NewArray(th::ArrayType::Double, 2);
    th::Value u16 = th::NewArray(th::ArrayType::UInt16, 2);
    th::Value u32 = th::NewArray(th::ArrayType::UInt32, 2);
    REALSetArrayValue(As<_REALarrayDouble>(th::ArrayOf(d)), 1, 2.5);
    // The top bit is set in this value and in the UInt32 one below, so sign extension on the way
    // in would show.
    REALSetArrayValue(As<_REALarrayUInt16>(th::ArrayOf(u16)), 0, static_cast<unsigned short>(0xBEEF));
    REALSetArrayValue(As<_REALarrayUInt32>(th::ArrayOf(u32)), 1, 0xDEADBEEFu);
    // Element 0 was never written. Its zero shows that the write to index 1 hit only its own
    // element.
    EXPECT_EQ(th::ArrayAt<double>(th::ArrayOf(d), 0), 0.0);
    EXPECT_EQ(th::ArrayAt<double>(th::ArrayOf(d), 1), 2.5);
    EXPECT_EQ(th::ArrayAt<uint16_t>(th::ArrayOf(u16), 0), 0xBEEF);
    EXPECT_EQ(th::ArrayAt<uint32_t>(th::ArrayOf(u32), 1), 0xDEADBEEFu);
    EXPECT_EQ(Raised(), "");

    // Index 2 is the first past the end of two elements. The refused writes must raise and leave
    // element 0 as it was.
    REALSetArrayValue(As<_REALarrayDouble>(th::ArrayOf(d)), 2, 9.0);
    EXPECT_EQ(Raised(), OutOfBounds(2, 1));
    REALSetArrayValue(As<_REALarrayDouble>(th::ArrayOf(d)), -3, 9.0);
    EXPECT_EQ(Raised(), OutOfBounds(-3, 1));
    EXPECT_EQ(th::ArrayAt<double>(th::ArrayOf(d), 0), 0.0);
    // The cast gives the null pointer an element type, without which no overload could be chosen.
    // A null array is ignored without an exception.
    REALSetArrayValue(static_cast<_REALarrayDouble*>(nullptr), 0, 1.0);
    EXPECT_EQ(Raised(), "");
  }
}

TEST_F(Arrays, NewUInt32ArrayInBothStorageModes) {
  const unsigned int values[] = {1, 0xFFFFFFFFu, 0, 77};
  for (bool exposed : {true, false}) {
    SCOPED_TRACE(exposed ? "storage exposed" : "storage hidden");
    th::SetArrayStorageExposed(exposed);
    th::Value a = th::Value::AdoptObject(reinterpret_cast<REALobject>(NewUInt32Array(values, 4)));
    ASSERT_TRUE(th::IsArray(a.obj()));
    EXPECT_EQ(th::ArrayTypeOf(th::ArrayOf(a)), th::ArrayType::UInt32);
    ASSERT_EQ(th::ArrayCount(th::ArrayOf(a)), 4u);
    for (size_t i = 0; i < 4; i++) EXPECT_EQ(th::ArrayAt<uint32_t>(th::ArrayOf(a), i), values[i]);

    th::Value empty = th::Value::AdoptObject(reinterpret_cast<REALobject>(NewUInt32Array(values, 0)));
    ASSERT_TRUE(th::IsArray(empty.obj()));
    // A count of zero still yields a real array with upper bound -1, whereas a null source yields
    // no array at all.
    EXPECT_EQ(REALGetArrayUBound(th::ArrayOf(empty)), -1);
    EXPECT_EQ(NewUInt32Array(nullptr, 3), nullptr);
    EXPECT_EQ(Raised(), "");
  }
}

TEST_F(Arrays, InsertersAppendAndShiftAndHoldTheirElements) {
  for (bool exposed : {true, false}) {
    SCOPED_TRACE(exposed ? "storage exposed" : "storage hidden");
    th::SetArrayStorageExposed(exposed);
    // An upper bound of -1 creates an empty array, the starting point for building a result by
    // insertion.
    th::Value ints = th::Value::AdoptObject(reinterpret_cast<REALobject>(REALCreateArray(kArrayTypeInteger, -1)));
    // Inserting at the index just past the last element appends, giving 10, 11, 12. The insert at
    // 0 that follows shifts them up to 9, 10, 11, 12, hence upper bound 3 and 9 + i below.
    for (RBInteger i = 0; i < 3; i++) ASSERT_TRUE(REALArrayInsertInteger(th::ArrayOf(ints), i, 10 + i));
    ASSERT_TRUE(REALArrayInsertInteger(th::ArrayOf(ints), 0, 9));
    EXPECT_EQ(REALGetArrayUBound(th::ArrayOf(ints)), 3);
    for (long long i = 0; i < 4; i++) EXPECT_EQ(REALGetArrayInt(As<_REALarrayInteger>(th::ArrayOf(ints)), i), 9 + i);

    th::Value words = th::Value::AdoptObject(reinterpret_cast<REALobject>(REALCreateArray(kArrayTypeString, -1)));
    th::Value rows = th::Value::AdoptObject(reinterpret_cast<REALobject>(REALCreateArray(kArrayTypeObject, -1)));
    th::Value u16 = th::Value::AdoptObject(reinterpret_cast<REALobject>(REALCreateArray(kArrayTypeUInt16, -1)));
    for (int i = 0; i < 2; i++) {
      // As the member functions do: insert, then release their own reference.
      const std::string word = "word" + std::to_string(i);
      REALstring s = REALBuildUnicodeString(word.data(), static_cast<int64_t>(word.size()), 0x08000100);
      ASSERT_TRUE(REALArrayInsertString(th::ArrayOf(words), i, s));
      REALUnlockString(s);
      REALobject o = REALnewInstance("MemoryBlock");
      ASSERT_TRUE(REALArrayInsertObject(th::ArrayOf(rows), i, o));
      REALUnlockObject(o);
      ASSERT_TRUE(REALArrayInsertUInt16(th::ArrayOf(u16), i, static_cast<uint16_t>(i + 1)));
    }
    EXPECT_EQ(host.StringBytes(th::ArrayStringAt(th::ArrayOf(words), 1)), "word1");
    // Creation gives one reference, the insert adds one and the unlock drops one, leaving 1. A
    // count of 2 would mean a leak.
    EXPECT_EQ(host.RefCount(th::ArrayObjectAt(th::ArrayOf(rows), 0)), 1) << "held by the array alone";
    EXPECT_EQ(th::ArrayAt<uint16_t>(th::ArrayOf(u16), 1), 2);
    // A missing array is reported through the return value.
    EXPECT_FALSE(REALArrayInsertInteger(nullptr, 0, 1));
  }
}

TEST_F(Arrays, HostChecksTheElementTypeOfEveryAccessor) {
  th::Value ints = th::NewArray(th::ArrayType::Integer, 1);
  // Asking an Integer array for a Double accessor, or for a String inserter, gives null and is
  // recorded by the host as a violation, one for each call.
  EXPECT_EQ(REALGetArrayValueDouble(th::ArrayOf(ints)), nullptr);
  EXPECT_EQ(REALInsertArrayValueString(th::ArrayOf(ints)), nullptr);
  EXPECT_EQ(host.TakeViolations().size(), 2u);
}

// ---- a host without RuntimeUBound (own process)

using WithoutUBound = Arrays;

// When the host can't report an upper bound, the code assumes 0. Only index 0 is then usable,
// however long the array really is.
TEST_F(WithoutUBound, ReadersAndTheUInt32BuilderSeeOneElementThroughTheAccessor) {
  th::Value a = th::NewArray(th::ArrayType::Integer, 3);
  th::ArrayPut<RBInteger>(th::ArrayOf(a), 0, 41);
  const int before = host.Calls("PluginIntegerArrayGetProc");
  // Index 0 passes the check, but the storage is not read on a guess.
  EXPECT_EQ(REALGetArrayInt(As<_REALarrayInteger>(th::ArrayOf(a)), 0), 41);
  EXPECT_EQ(host.Calls("PluginIntegerArrayGetProc") - before, 1);
  // The array has three elements, but index 1 lies past the assumed bound, so the read gives 0 and
  // raises.
  EXPECT_EQ(REALGetArrayInt(As<_REALarrayInteger>(th::ArrayOf(a)), 1), 0);
  EXPECT_EQ(Raised(), OutOfBounds(1, 0));

  // The builder writes index 0 through the setter, never the storage, and
  // raises once for the values past the upper bound it has to assume.
  const unsigned int values[] = {5, 6, 7};
  const int setters = host.Calls("PluginUInt32ArraySetProc");
  th::Value built = th::Value::AdoptObject(reinterpret_cast<REALobject>(NewUInt32Array(values, 3)));
  ASSERT_TRUE(th::IsArray(built.obj()));
  // Only the 5 is written. The 6 and 7 cause no setter call, their elements stay 0, and the single
  // exception names index 1, the first that didn't fit.
  EXPECT_EQ(host.Calls("PluginUInt32ArraySetProc") - setters, 1);
  EXPECT_EQ(th::ArrayAt<uint32_t>(th::ArrayOf(built), 0), 5u);
  for (size_t i = 1; i < 3; i++) EXPECT_EQ(th::ArrayAt<uint32_t>(th::ArrayOf(built), i), 0u);
  EXPECT_EQ(Raised(), OutOfBounds(1, 0));
  const unsigned int one[] = {9};
  // A single value fits within the assumed bound of 0, so the builder finishes without raising.
  th::Value single = th::Value::AdoptObject(reinterpret_cast<REALobject>(NewUInt32Array(one, 1)));
  EXPECT_EQ(th::ArrayAt<uint32_t>(th::ArrayOf(single), 0), 9u);
  EXPECT_EQ(Raised(), "");
}

}  // namespace
