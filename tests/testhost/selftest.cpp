// Self-tests of the test host against the fake plug-in.
#include <gmock/gmock.h>

#include <cmath>
#include <functional>
#include <thread>

#include "host_arrays.h"
#include "host_pictures.h"
#include "host_yield.h"
#include "internal.h"
#include "rb_abi_pictures.h"
#include "testhost.h"

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

namespace {

// Loads the fake plug-in into the host for each test built on it. FAKE_PLUGIN_PATH has to be
// defined by the build.
class HostSelfTest : public th::HostTest {
 protected:
  std::string PluginPath() const override { return FAKE_PLUGIN_PATH; }

  template <class T>
  T Svc(const char* name) {
    // The cast is unchecked: T and the name must belong together, or the call goes through the
    // wrong signature.
    return reinterpret_cast<T>(host.Resolve(name));
  }
  // The start value goes through the plug-in's Constructor into the record's first field, readable
  // as property I.
  th::Value Thing(int64_t start = 0) { return host.New("FakeThingZVK", {th::Int(start)}); }

  // Runs a call that must misbehave and returns the ledger's findings.
  std::vector<std::string> FindingsOf(int what) {
    // The object is dropped before the ledger is read, since it would otherwise be reported as a
    // leak itself. The call's result is discarded, along with an exception it may carry.
    th::Value t = Thing();
    host.Call(t, "Misbehave", {th::Int(what)});
    t = th::Value();
    return host.CheckLedger();
  }
};

// Joins the findings into one text, so that a test can look for a phrase without knowing which
// entry holds it.
std::string Joined(const std::vector<std::string>& v) {
  std::string s;
  for (auto& x : v) s += x + "\n";
  return s;
}

// ------------------------------------------------------------ registration

// With the record moved (TESTHOST_OFFSET), the bytes between the host's
// header and the record are a guard: a write there is found when the object dies.
TEST_F(HostSelfTest, AWriteBeforeTheRecordIsAViolation) {
  // With the default offset there are no guard bytes between header and record, so the write below
  // would hit the header itself.
  if (host.instanceDataOffset() == th::kInstanceDataOffset) GTEST_SKIP() << "the record follows the header";
  th::Value t = Thing();
  static_cast<char*>(host.Record(t))[-8] = 1;  // where a record at the default offset would start
  // The guard is examined when the object dies, so the last handle has to go before the ledger is
  // asked.
  t = th::Value();
  EXPECT_THAT(Joined(host.CheckLedger()), HasSubstr("bytes before its data record"));
}

TEST_F(HostSelfTest, KeepsTheRegistrationAsRegistered) {
  std::vector<th::ClassView> classes = host.Classes();
  // Classes come in the order of registration, and the one with faulty declarations is still
  // listed.
  ASSERT_EQ(classes.size(), 2u);
  EXPECT_EQ(classes[0].name, "FakeThingZVK");
  EXPECT_EQ(classes[1].name, "FakeBadZVK");
  const th::ClassView& t = classes[0];
  // The host writes the offset into the plug-in's own definition, where Rec picks it up.
  EXPECT_EQ(t.definition->forSystemUse, host.instanceDataOffset());
  // The plug-in chose 13 because the default host reports a version of at least 2013.04.
  EXPECT_EQ(t.version, 13u);
  EXPECT_EQ(host.registeredControlVersion(), 13u);
  EXPECT_EQ(t.propertyCount, 15u);
  EXPECT_EQ(t.sharedMethodCount, 2u);
  EXPECT_EQ(t.flags, 0x4u);
  EXPECT_TRUE(t.hasDestructor);
  // The last entry of gThingProps. Its accessors are real functions, so unlike entry 0 it is no
  // direct field.
  const th::MemberView& computed = t.properties[14];
  EXPECT_EQ(computed.name, "Computed");
  EXPECT_EQ(computed.flags, 0x6u);
  EXPECT_EQ(computed.attributeCount, 1u);
  EXPECT_FALSE(computed.directField);
  EXPECT_TRUE(t.properties[0].directField);
  EXPECT_FALSE(t.properties[13].hasSetter);  // RO
  ASSERT_EQ(t.constants.size(), 2u);
  EXPECT_EQ(t.constants[1].name, "kMask");
  // For a constant, the text after the equals sign is kept as it was written, in the type member.
  EXPECT_EQ(t.constants[1].type, "&h00000100");

  uint64_t token = host.EventToken("FakeThingZVK", "Sample");
  EXPECT_NE(token, 0u);
  // At control version 13 the event's word holds the token itself; the old host test covers the
  // other form, a pointer to a record.
  EXPECT_EQ(t.definition->events[0].forSystemUse, token);

  std::vector<th::InterfaceView> ifaces = host.Interfaces();
  ASSERT_EQ(ifaces.size(), 1u);
  EXPECT_EQ(ifaces[0].name, "FakeHandlerZVK");
  std::vector<th::ModuleView> mods = host.Modules();
  ASSERT_EQ(mods.size(), 1u);
  EXPECT_EQ(mods[0].methods.size(), 2u);
  EXPECT_EQ(mods[0].properties[0].flags, 0x26u);
  EXPECT_EQ(mods[0].constants[0].name, "kD_CALCULATE");
  EXPECT_EQ(mods[0].constants[0].type, "-1");
}

TEST_F(HostSelfTest, ServesTheWholeCatalogue) {
  // Names are compared with their exact spelling, mixed case included. The host may serve more
  // than this list.
  std::vector<std::string> served = host.ServedServices();
  for (const char* name : {"REALGetRBVersion",        "RegisterPluginVersion",
                           "PluginRegisterInterface", "PluginRegisterClass",
                           "PluginRegisterModule",    "pluginObjectType",
                           "PluginNewInstance",       "REALLockObject",
                           "REALUnlockObject",        "REALLockString",
                           "REALUnlockString",        "RuntimeRaiseException",
                           "REALGetPropValueInteger", "REALGetPropValueBool",
                           "REALGetPropValueString",  "REALSetPropValueInteger",
                           "REALSetPropValueString",  "REALLoadObjectMethod",
                           "REALLoadGlobalMethod",    "PluginCallFunctionWithExceptionHandler",
                           "REALYieldToRB",           "REALBuildStringWithEncoding",
                           "REALBuildString",         "REALSetStringEncoding",
                           "REALConvertString",       "REALGetStringEncoding",
                           "StringGetCString",        "REALGetStringCFString",
                           "RuntimeAddString",        "memoryBlockGetPtr",
                           "memoryBlockGetSize"})
    EXPECT_THAT(served, Contains(name));
}

TEST_F(HostSelfTest, ReportsEveryBadDeclarationAtLoad) {
  // Bad declarations are kept apart from violations, so a plug-in that has some still loads
  // without one.
  EXPECT_THAT(host.LoadViolations(), IsEmpty());
  std::vector<std::string> errors = host.DeclarationErrors();
  // Three methods in gBadMethods and one property in gBadProps.
  EXPECT_EQ(errors.size(), 4u) << Joined(errors);
  std::string all = Joined(errors);
  EXPECT_THAT(all, HasSubstr("FakeBadZVK: 'Broken(a as Integer': expected ')'"));
  EXPECT_THAT(all, HasSubstr("unknown type 'NoSuchClass'"));
  EXPECT_THAT(all, HasSubstr("BadDefault"));
  EXPECT_THAT(all, HasSubstr("property 'Wrong as NoSuchType': unknown type 'NoSuchType'"));
}

// ------------------------------------------------------------ declarations

std::string Summary(const th::detail::Decl& d) {
  using th::detail::DefaultValue;
  // Writes a parsed declaration back as one compact line, so a single string comparison covers
  // names, types, modifiers and defaults. Types keep the spelling of the source.
  std::string s = (d.shared ? "shared " : "") + d.name + "(";
  for (size_t i = 0; i < d.params.size(); ++i) {
    const th::detail::Param& p = d.params[i];
    if (i) s += ",";
    if (p.byRef) s += "byref ";
    if (p.assigns) s += "assigns ";
    s += p.name + ":" + p.type.Spell();
    switch (p.def.kind) {
      case DefaultValue::Int:
        s += "=" + std::to_string(p.def.i);
        break;
      case DefaultValue::Double:
        // std::to_string gives six decimals, so 1.5 becomes "1.500000" and is cut to "1.50". The d
        // in front keeps a double default distinct from an integer one.
        s += "=d" + std::to_string(p.def.d).substr(0, 4);
        break;
      case DefaultValue::Bool:
        s += p.def.i ? "=true" : "=false";
        break;
      case DefaultValue::Nil:
        s += "=nil";
        break;
      case DefaultValue::String:
        // The value is written without doubling its quotes again, so a default of "a""b" appears
        // as "a"b" with one quote inside.
        s += "=\"" + p.def.s + "\"";
        break;
      default:
        break;
    }
  }
  s += ")";
  // A declaration without a result adds nothing here.
  if (d.result.base != th::detail::BaseType::Void) s += " as " + d.result.Spell();
  return s;
}

TEST(Declarations, ParseEveryForm) {
  // The accepted forms also pin down conversions: &hFF is read as 255, and values() as double
  // means the same as values as double(). The rejected ones cover a repeated parameter name, a
  // parameter without a default after one that has it, a parameter after Assigns, a ByRef default
  // and text left over at the end.
  struct Case {
    const char* text;
    const char* summary;  // nullptr: must be rejected
  } cases[] = {
      {"Handle() as Integer", "Handle() as Integer"},
      {"Constructor", "Constructor()"},
      {"  Transform ( b  as  LCMS2BitmapZVK ) AS boolean ", "Transform(b:LCMS2BitmapZVK) as boolean"},
      {"F(a as Int32, b as UInt8, c as Single, d as Color, e as Ptr, f as CString, g as Variant)",
       "F(a:Int32,b:UInt8,c:Single,d:Color,e:Ptr,f:CString,g:Variant)"},
      {"D(a as integer = 0, b as X = nil, c as integer = -10000, d as boolean = false, e as integer = 8, "
       "f as double = 1.5, g as integer = &hFF, h as string = \"a\"\"b\")",
       "D(a:integer=0,b:X=nil,c:integer=-10000,d:boolean=false,e:integer=8,f:double=d1.50,g:integer=255,"
       "h:string=\"a\"b\")"},
      {"Swap(ByRef a as Integer, byref b as double)", "Swap(byref a:Integer,byref b:double)"},
      {"Params(index as integer, Assigns value as double)", "Params(index:integer,assigns value:double)"},
      {"Sum(values() as double) as Double()", "Sum(values:double()) as Double()"},
      {"Sum(values as double()) as Double", "Sum(values:double()) as Double"},
      {"Shared Create(v as Integer) as Thing", "shared Create(v:Integer) as Thing"},
      {"D(d as Xojo.Core.Date)", "D(d:Xojo.Core.Date)"},
      {"Broken(a as Integer", nullptr},
      {"NoType(a)", nullptr},
      {"Twice(a as Integer, a as Double)", nullptr},
      {"Gap(a as Integer = 1, b as Integer)", nullptr},
      {"Late(Assigns v as Integer, w as Integer)", nullptr},
      {"Ref(ByRef a as Integer = 3)", nullptr},
      {"Both(a() as Integer())", nullptr},
      {"Ext(Extends a as Integer)", nullptr},
      {"Junk(a as Integer) as Integer extra", nullptr},
      {"Bad(a as Integer = foo)", nullptr},
      {"(a as Integer)", nullptr},
  };
  for (const Case& c : cases) {
    th::detail::Decl d;
    std::string error;
    bool ok = th::detail::ParseDeclaration(c.text, &d, &error);
    if (c.summary) {
      EXPECT_TRUE(ok) << c.text << ": " << error;
      // Summarises only after success, since a failed parse need not leave a complete declaration.
      if (ok) EXPECT_EQ(Summary(d), c.summary) << c.text;
    } else {
      EXPECT_FALSE(ok) << c.text << " parsed as " << Summary(d);
      // A rejection must say why, because that text is what the load errors show.
      EXPECT_FALSE(error.empty()) << c.text;
    }
  }
}

TEST(Declarations, CompareLikeXojo) {
  using th::detail::NormalizeDeclaration;
  // Case and spacing do not count, parameter names and types do. The plug-in relies on this when
  // it asks for LenB with blanks inside the parentheses.
  EXPECT_EQ(NormalizeDeclaration("LenB( s as string ) as integer"),
            NormalizeDeclaration("lenb(S AS String) As Integer"));
  EXPECT_NE(NormalizeDeclaration("LenB(s as string) as integer"), NormalizeDeclaration("LenB(s as string) as int32"));
  // A blank that separates two words still counts, so "a as" is not "aas".
  EXPECT_NE(NormalizeDeclaration("F(a as integer)"), NormalizeDeclaration("F(aas integer)"));
}

// ------------------------------------------------------------ marshalling

TEST_F(HostSelfTest, MarshalsEveryScalarType) {
  th::Value t = Thing();
  // The inputs sit at the limits of each width, so a wrong extension or truncation changes the
  // result. EchoU64 gets -2 as the bits of 2^64 - 2, adds one and comes back as -1. The fractions
  // are exact in binary, so no rounding enters.
  struct Case {
    const char* method;
    th::Value in;
    th::Value out;
  } cases[] = {
      {"EchoInt", th::Int(-21), th::Int(-41)},
      {"EchoInt", th::Int(INT64_C(1) << 40), th::Int((INT64_C(1) << 41) + 1)},
      {"Echo32", th::Int(-7), th::Int(7)},
      {"Echo32", th::Int(INT32_MIN + 1), th::Int(INT32_MAX)},
      {"Echo64", th::Int(INT64_MIN + 1), th::Int(INT64_MIN)},
      {"EchoU8", th::Int(255), th::Int(0)},
      {"EchoU16", th::Int(65534), th::Int(65535)},
      {"EchoU32", th::Int(0xFFFFFFFE), th::Int(0xFFFFFFFF)},
      {"EchoU64", th::Int(-2), th::Int(-1)},
      {"EchoI8", th::Int(-128), th::Int(-128)},
      {"EchoI8", th::Int(5), th::Int(-5)},
      {"EchoSingle", th::Dbl(1.25), th::Dbl(2.5)},
      {"EchoDouble", th::Dbl(-3.0), th::Dbl(-0.75)},
      {"EchoBool", th::Bool(true), th::Bool(false)},
      {"EchoBool", th::Bool(false), th::Bool(true)},
      {"EchoColor", th::Color(0x123456), th::Color(0xEDCBA9)},
  };
  for (const Case& c : cases) {
    th::Value r = host.Call(t, c.method, {c.in});
    // Stops here on an error, because the comparisons below would only repeat it less clearly.
    ASSERT_FALSE(r.failed()) << r.error();
    // The kind is compared too, so a Boolean that came back as an Integer would be noticed even
    // with an equal value.
    EXPECT_EQ(r.kind(), c.out.kind()) << c.method;
    if (c.out.kind() == th::Value::Kind::Double)
      EXPECT_DOUBLE_EQ(r.asDouble(), c.out.asDouble()) << c.method;
    else
      EXPECT_EQ(r.asInt(), c.out.asInt()) << c.method << "(" << th::Describe(c.in) << ")";
  }
  // Only the address matters; the bytes of the buffer are never read.
  char buf[4];
  EXPECT_EQ(host.Call(t, "EchoPtr", {th::Ptr(buf)}).asPtr(), buf + 1);
  // Register and stack arguments of every class in one call.
  th::Value mix =
      host.Call(t, "Mix",
                {th::Int(1), th::Dbl(2), th::Bool(true), th::Int(3), th::Dbl(0.25), th::Int(4), th::Int(5), th::Int(6),
                 th::Dbl(7), th::Dbl(8), th::Dbl(9), th::Dbl(10), th::Dbl(11), th::Dbl(12), th::Dbl(13), th::Int(14)});
  // The terms stand in parameter order, and the last 0.5 is what Mix adds when it received an
  // instance.
  EXPECT_DOUBLE_EQ(mix.asDouble(), 1 + 2 + 1000 + 3 + 0.25 + 4 + 5 + 6 + 7 + 8 + 9 + 10 + 11 + 12 + 13 + 14 + 0.5);
}

TEST_F(HostSelfTest, StringAndObjectResultsCarryOneReference) {
  th::Value t = Thing();
  th::Value s = host.Call(t, "EchoString", {th::Str("abc")});
  EXPECT_EQ(s.text(), "abc!");
  // The joined string is held only by s, so the plug-in's single reference was taken over and not
  // doubled.
  EXPECT_EQ(host.RefCount(s.str()), 1);
  th::Value o = host.Call(t, "EchoObject", {t});
  EXPECT_EQ(o.obj(), t.obj());
  // One reference for t and one for o, which is the lock EchoObject takes on its result.
  EXPECT_EQ(host.RefCount(t.obj()), 2);
  th::Value nil = host.Call(t, "EchoObject", {th::Nil()});
  EXPECT_TRUE(nil.isNil());
}

TEST_F(HostSelfTest, SuppliesDefaults) {
  th::Value t = Thing();
  EXPECT_EQ(host.Call(t, "Defaults").text(), "-10000 0 1.5 nil 8 dflt");
  // The integer 3 is given for a Double parameter and has to be converted; %g then prints it as 3.
  // The last two parameters still get their defaults.
  EXPECT_EQ(host.Call(t, "Defaults", {th::Int(1), th::Bool(true), th::Int(3), t}).text(), "1 1 3 obj 8 dflt");
}

TEST_F(HostSelfTest, ByRefArgumentsAreReadableAfterTheCall) {
  th::Value t = Thing();
  th::Value a = th::Int(3), b = th::Dbl(9.0);
  // ByRef passes the variable's own storage, so the values written by the plug-in can be read from
  // a and b afterwards.
  host.Call(t, "Swap", {th::ByRef(a), th::ByRef(b)});
  EXPECT_EQ(a.asInt(), 9);
  EXPECT_DOUBLE_EQ(b.asDouble(), 3.0);
  th::Value s = th::Str("old");
  // A second reference keeps the old string's address from being reused.
  th::Value kept = s;
  // The raw handle is remembered because s holds another string after the call.
  REALstring before = s.str();
  host.Call(t, "MakeString", {th::ByRef(s)});
  EXPECT_EQ(s.text(), "new:old");
  EXPECT_EQ(host.RefCount(before), 1);  // the callee released the variable's reference
  // An empty value reaches the plug-in as a null string, whose bytes count as empty.
  th::Value n;
  host.Call(t, "MakeString", {th::ByRef(n)});
  EXPECT_EQ(n.text(), "new:");
}

// Compiled Xojo code passes one variable given to two ByRef parameters as
// one address; both must then have the variable's type.
TEST_F(HostSelfTest, OneVariableForTwoByRefParameters) {
  th::Value t = Thing();
  th::Value a = th::Int(1), b = th::Int(1);
  // Two variables have two addresses, even though their values are equal.
  EXPECT_FALSE(host.Call(t, "SameVariable", {th::ByRef(a), th::ByRef(b)}).asBool());
  EXPECT_EQ(a.asInt(), 2);
  // One variable is raised twice, from 2 to 4.
  EXPECT_TRUE(host.Call(t, "SameVariable", {th::ByRef(a), th::ByRef(a)}).asBool());
  EXPECT_EQ(a.asInt(), 4);
  // Swap wants an Integer and a Double, and one variable cannot be both, so the host has to refuse
  // the call.
  EXPECT_TRUE(host.Call(t, "Swap", {th::ByRef(a), th::ByRef(a)}).failed());
  std::vector<std::string> errors = host.TakeCallErrors();
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_THAT(errors[0], HasSubstr("one variable passed ByRef as Integer and as Double"));
}

TEST_F(HostSelfTest, ResolvesOverloads) {
  th::Value t = Thing();
  // The expected numbers identify the overloads: 1 Integer, 2 Double, 3 String, 4 two Integers.
  // Names are matched without regard to case.
  EXPECT_EQ(host.Call(t, "Over", {th::Int(1)}).asInt(), 1);
  EXPECT_EQ(host.Call(t, "over", {th::Dbl(1)}).asInt(), 2);
  EXPECT_EQ(host.Call(t, "Over", {th::Str("x")}).asInt(), 3);
  EXPECT_EQ(host.Call(t, "Over", {th::Int(1), th::Int(2)}).asInt(), 4);
  // A full declaration selects that overload directly, and the integer argument is then converted
  // to Double.
  EXPECT_EQ(host.Call(t, "Over( a AS double ) as integer", {th::Int(1)}).asInt(), 2);
  // Both Amb overloads accept one integer and fill in the rest, so neither is chosen. With a
  // string as second argument only one fits.
  EXPECT_TRUE(host.Call(t, "Amb", {th::Int(1)}).failed());
  EXPECT_EQ(host.Call(t, "Amb", {th::Int(1), th::Str("s")}).asInt(), 2);
  // A Boolean is not silently turned into any of the types that Over takes.
  EXPECT_TRUE(host.Call(t, "Over", {th::Bool(true)}).failed());
  EXPECT_TRUE(host.Call(t, "EchoObject", {th::Str("not an object")}).failed());
  EXPECT_TRUE(host.Call(t, "NoSuchMethod").failed());
  std::vector<std::string> errors = host.TakeCallErrors();
  // One error for each failed call, in call order: the ambiguous Amb, Over with a Boolean,
  // EchoObject with a string, and the missing method.
  ASSERT_EQ(errors.size(), 4u);
  EXPECT_THAT(errors[0], HasSubstr("ambiguous"));
  EXPECT_THAT(errors[1], HasSubstr("does not fit"));
  EXPECT_THAT(errors[3], HasSubstr("no such member"));
}

// ------------------------------------------------------------ properties

TEST_F(HostSelfTest, DirectFieldsOfEveryWidth) {
  th::Value t = Thing();
  // Offset and width repeat the layout of ThingRecord by hand, so a mistake in the registered
  // offsets is not copied into the expectation.
  struct Case {
    const char* name;
    th::Value v;
    size_t offset, width;
  } cases[] = {
      {"I", th::Int(-5), 0, 8},    {"D", th::Dbl(2.5), 8, 8},         {"I32", th::Int(-9), 40, 4},
      {"F", th::Dbl(0.5), 44, 4},  {"C", th::Color(0xABCDEF), 48, 4}, {"B", th::Bool(true), 52, 1},
      {"U8", th::Int(200), 53, 1}, {"U16", th::Int(60000), 54, 2},
  };
  // Points into the object, so it is valid only while t is alive.
  char* rec = static_cast<char*>(host.Record(t));
  for (const Case& c : cases) {
    std::vector<char> before(rec, rec + 72);
    ASSERT_FALSE(host.Set(t, c.name, c.v).failed()) << c.name;
    th::Value back = host.Get(t, c.name);
    // Compares as Double for all kinds, which is exact for values this small.
    EXPECT_DOUBLE_EQ(back.asDouble(), c.v.asDouble()) << c.name;
    // B at 52 and U8 at 53 are direct neighbours: writing the Boolean with four bytes would change
    // bytes 53 to 55 and be caught here.
    for (size_t i = 0; i < 72; ++i)  // only the field's own bytes changed
      if (i < c.offset || i >= c.offset + c.width) EXPECT_EQ(rec[i], before[i]) << c.name << " byte " << i;
  }
  EXPECT_EQ(*reinterpret_cast<int64_t*>(rec), -5);
  EXPECT_EQ(*reinterpret_cast<uint8_t*>(rec + 52), 1);
}

TEST_F(HostSelfTest, ObjectFieldsLockTheNewValueAndUnlockTheOld) {
  th::Value t = Thing();
  th::Value a = Thing(1), b = host.NewMemoryBlock(4);
  host.Set(t, "O", a);
  // One reference for a and one for the field.
  EXPECT_EQ(host.RefCount(a.obj()), 2);
  {
    th::Value read = host.Get(t, "O");
    EXPECT_EQ(read.obj(), a.obj());
    EXPECT_EQ(host.RefCount(a.obj()), 3);  // the read gives its own reference
  }
  // Assigning nil releases the old value and leaves only the reference of a.
  host.Set(t, "O", th::Nil());
  EXPECT_EQ(host.RefCount(a.obj()), 1);
  host.Set(t, "MB", b);
  host.Set(t, "V", b);
  // The variable b, the MemoryBlock field and the Variant field hold one reference each.
  EXPECT_EQ(host.RefCount(b.obj()), 3);
  th::Value s = th::Str("kept");
  host.Set(t, "S", s);
  EXPECT_EQ(host.RefCount(s.str()), 2);
  EXPECT_EQ(host.Get(t, "S").text(), "kept");
  EXPECT_TRUE(host.Set(t, "MB", a).failed());  // a FakeThingZVK is no MemoryBlock
  EXPECT_THAT(host.TakeCallErrors(), ElementsAre(HasSubstr("does not fit")));
  // The destructor releases what the record holds; the ledger checks it.
}

// The plug-in's shared counter lives as long as the process, so a repeated run of the test finds
// the value that the first one left.
int gRuns = 0;

TEST_F(HostSelfTest, PropertyFunctionsAndSetterForms) {
  th::Value t = Thing(5);
  EXPECT_EQ(host.Get(t, "Computed").asInt(), 105);  // getter(instance, param 100)
  // The setter gets the parameter 100 as well and stores 150 - 100.
  host.Set(t, "Computed", th::Int(150));
  EXPECT_EQ(host.Get(t, "I").asInt(), 50);
  int64_t counter = host.GetShared("FakeThingZVK", "Counter").asInt();
  // The increment yields the old count: 0 on the first run, which expects 7, and more on later
  // runs, which expect 8.
  EXPECT_EQ(counter, 7 + (gRuns++ ? 1 : 0));  // 7 at load, 8 once this test has run
  host.SetShared("FakeThingZVK", "Counter", th::Int(8));
  EXPECT_EQ(host.GetShared("FakeThingZVK", "Counter").asInt(), 8);
  host.SetModule("Debugging", th::Bool(true));
  EXPECT_TRUE(host.GetModule("Debugging").asBool());
  host.Assign(t, "Item", {th::Int(2)}, th::Dbl(1.5));  // setter(instance, 2, 1.5)
  // ItemSet stores 1.5 + 2; reading the item then gives 3.5 * 2.
  EXPECT_DOUBLE_EQ(host.Get(t, "D").asDouble(), 3.5);
  EXPECT_DOUBLE_EQ(host.Call(t, "Item", {th::Int(2)}).asDouble(), 7.0);
  // Name is a method whose only parameter is marked Assigns, so it can be set like a property. The
  // string ends up in the field behind S.
  host.Set(t, "Name", th::Str("via assigns"));
  EXPECT_EQ(host.Get(t, "S").text(), "via assigns");
  // Module members are found with or without the module's name in front.
  EXPECT_EQ(host.CallModule("Twice", {th::Int(21)}).asInt(), 42);
  EXPECT_EQ(host.CallModule("FakeZVK.Version").text(), "1.0");
  th::Value made = host.CallShared("FakeThingZVK", "Create", {th::Int(3)});
  EXPECT_EQ(host.Get(made, "I").asInt(), 3);

  // RO was registered without a setter, and EchoInt is a plain method with no setter to assign
  // through.
  EXPECT_TRUE(host.Set(t, "RO", th::Int(1)).failed());
  EXPECT_TRUE(host.Assign(t, "EchoInt", {th::Int(1)}, th::Int(2)).failed());
  EXPECT_THAT(host.TakeCallErrors(), ElementsAre(HasSubstr("read-only"), HasSubstr("cannot be assigned")));
}

TEST_F(HostSelfTest, PropertiesByNameServices) {
  th::Value t = Thing(77);
  RBInteger n = 0;
  // The property is registered as I, so this lookup also shows that case is ignored.
  EXPECT_TRUE(Svc<REALGetPropValueInteger_t>("REALGetPropValueInteger")(t.obj(), "i", &n));
  EXPECT_EQ(n, 77);
  RBBoolean b = 1;
  EXPECT_FALSE(Svc<REALGetPropValueBool_t>("REALGetPropValueBool")(t.obj(), "NoSuch", &b));
  EXPECT_EQ(b, 1);  // untouched when not found
  th::Value e = host.NewInstance("OutOfBoundsException");
  th::Value msg = th::Str("m");
  Svc<REALSetPropValueString_t>("REALSetPropValueString")(e.obj(), "Message", msg.str());
  Svc<REALSetPropValueInteger_t>("REALSetPropValueInteger")(e.obj(), "ErrorNumber", -3);
  REALstring got = nullptr;
  EXPECT_TRUE(Svc<REALGetPropValueString_t>("REALGetPropValueString")(e.obj(), "Message", &got));
  // The very handle that was set comes back, not a copy of the string.
  EXPECT_EQ(got, msg.str());
  EXPECT_EQ(host.RefCount(got), 3);  // msg, the field, and the caller's
  // The getter gave the caller a reference of its own, which has to be returned or the string
  // would leak.
  Svc<REALUnlockString_t>("REALUnlockString")(got);
  EXPECT_EQ(host.Get(e, "ErrorNumber").asInt(), -3);
  Svc<REALSetPropValueInteger_t>("REALSetPropValueInteger")(e.obj(), "Nope", 1);
  // Setting an unknown property is recorded as a violation, whereas the getter above reported an
  // unknown name through its result.
  EXPECT_THAT(host.TakeViolations(), ElementsAre(HasSubstr("has no Integer property Nope")));
}

// ------------------------------------------------------------ exceptions

TEST_F(HostSelfTest, ExceptionsComeBackWithTheCall) {
  th::Value t = Thing();
  th::Value r = host.Call(t, "Misbehave", {th::Int(7)});
  ASSERT_TRUE(r.raised());
  EXPECT_EQ(r.exception()->className, "OutOfMemoryException");
  EXPECT_EQ(r.exception()->message, "no room");
  // The number comes from Raise, which stores 42 in every exception it makes.
  EXPECT_EQ(r.exception()->errorNumber, 42);
  // The host has moved the exception into the result, so nothing stays pending for the next call.
  EXPECT_FALSE(host.HasPendingException());
  th::Value fb = host.Call(t, "Misbehave", {th::Int(8)});  // unknown class: nil, then RuntimeException
  ASSERT_TRUE(fb.raised());
  EXPECT_EQ(fb.exception()->className, "RuntimeException");
  th::Value caught = host.Call(t, "CatchInside");
  // The exception was raised inside the plug-in's handler and released there, so only its number
  // gets out.
  EXPECT_FALSE(caught.raised());
  EXPECT_EQ(caught.asInt(), 42);
}

TEST_F(HostSelfTest, ConstructorExceptionDiscardsTheObject) {
  // A constructor that raises: the New gives the exception and no object.
  static auto raising = [](REALobject) {
    // The lambda must not capture anything, or it could not become a plain function pointer; it
    // therefore reaches the host through Host::Get().
    auto newInstance = reinterpret_cast<PluginNewInstance_t>(th::Host::Get().Resolve("PluginNewInstance"));
    auto raise = reinterpret_cast<RuntimeRaiseException_t>(th::Host::Get().Resolve("RuntimeRaiseException"));
    auto unlock = reinterpret_cast<REALUnlockObject_t>(th::Host::Get().Resolve("REALUnlockObject"));
    REALobject e = newInstance("RuntimeException");
    raise(e);
    // The raise does not take over this reference, so it is released here, as in the plug-in's
    // Raise.
    unlock(e);
  };
  // The lambda has to become a function pointer first, because a lambda object cannot be cast to
  // void*.
  void (*ctor)(REALobject) = raising;
  // The class stays defined after the test, so a repeated run must not define it again.
  if (!host.FindClass("RaisingCtor"))
    host.DefineClass({"RaisingCtor", {}, {{"Constructor()", reinterpret_cast<void*>(ctor)}}});
  th::Value v = host.New("RaisingCtor");
  EXPECT_TRUE(v.raised());
  EXPECT_TRUE(v.isNil());
  // Besides returning no object, the host must have destroyed the half-built one.
  EXPECT_EQ(host.LiveObjects("RaisingCtor"), 0u);
}

// ------------------------------------------------------------ the ledger

TEST_F(HostSelfTest, LedgerCatchesMisbehaviour) {
  // The numbers are the cases of Misbehave. Cases 7 and 8 are missing because they raise ordinary
  // exceptions, which ExceptionsComeBackWithTheCall checks.
  struct Case {
    int what;
    const char* finding;
  } cases[] = {
      {1,
       "leaked string \"leaked bytes\" (encoding 0x8000100, 1 reference(s) left), created by "
       "REALBuildStringWithEncoding during FakeThingZVK.Misbehave(what as Integer)"},
      {2,
       "violation: RuntimeRaiseException: a second exception (OutOfBoundsException) raised while "
       "NilObjectException is pending"},
      {3, "violation: service REALYieldToRB called from a foreign thread"},
      {4, "violation: REALUnlockString: handle"},
      {5, "violation: REALLockObject: a string handle"},
      {6, "leaked object of class FakeThingZVK"},
      {9, "violation: memoryBlockGetSize: object of class FakeThingZVK is not a MemoryBlock"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> f = FindingsOf(c.what);
    // Looks for the finding among all of them, since a case may leave more than one: case 5 also
    // leaks its string.
    EXPECT_THAT(Joined(f), HasSubstr(c.finding)) << "case " << c.what;
  }
  // The freed handle names what it was.
  host.BeginLedger();
  EXPECT_THAT(Joined(FindingsOf(4)), HasSubstr("was already freed (string \"gone\")"));
  // Case 5 leaks the string it misuses as well; nothing carries over.
  EXPECT_THAT(host.CheckLedger(), IsEmpty());
}

TEST_F(HostSelfTest, LedgerCatchesPendingExceptionAndUnreleasedCFString) {
  th::Value e = host.NewInstance("RuntimeException");
  // Raised from the test itself, outside a plug-in call, so no result takes the exception up and
  // it stays pending.
  Svc<RuntimeRaiseException_t>("RuntimeRaiseException")(e.obj());
  th::Value s = th::Str("cf");
  CFStringRef cf = Svc<REALGetStringCFString_t>("REALGetStringCFString")(s.str(), 0);
  ASSERT_NE(cf, nullptr);
  EXPECT_EQ(CFStringGetLength(cf), 2);
  // Both handles are dropped first, so that the object and the string do not add leaks of their
  // own.
  e = th::Value();
  s = th::Value();
  std::string f = Joined(host.CheckLedger());
  EXPECT_THAT(f, HasSubstr("exception RuntimeException (\"\") left pending"));
  EXPECT_THAT(f, HasSubstr("CFString from REALGetStringCFString(\"cf\") in the test body not released"));
  // Released only after the ledger has reported it. The second check then finds nothing, so the
  // pending exception was cleared by the first one.
  CFRelease(cf);
  EXPECT_THAT(host.CheckLedger(), IsEmpty());
}

TEST_F(HostSelfTest, KeptHandlesAreNoLeak) {
  th::Value t = Thing();
  // Keep comes before Detach because it needs the handle that t then gives up. The object stays
  // alive on purpose, and the ledger must not call that a leak.
  host.Keep(t);
  t.Detach();
  EXPECT_THAT(host.CheckLedger(), IsEmpty());
}

// ------------------------------------------------------------ strings

TEST_F(HostSelfTest, ConvertsBetweenEncodings) {
  auto convert = Svc<REALConvertString_t>("REALConvertString");
  // Three characters that take one, two and three bytes in UTF-8.
  const std::string utf8 = "A\xC3\xA9\xE2\x82\xAC";  // "Aé€"
  // The lengths are given explicitly because the wider encodings contain zero bytes, at which a
  // plain literal would be cut. The forms without LE or BE equal the little-endian ones and carry
  // no byte order mark.
  struct Case {
    uint32_t encoding;
    std::string bytes;
  } cases[] = {
      {th::kUTF8, utf8},
      {th::kMacRoman, std::string("A\x8E\xDB", 3)},
      {th::kWindowsLatin1, std::string("A\xE9\x80", 3)},
      {th::kISOLatin1, std::string("A\xE9?", 3)},  // no euro sign in Latin 1
      {th::kASCII, "A??"},
      {th::kUTF16, std::string("A\0\xE9\0\xAC\x20", 6)},
      {th::kUTF16LE, std::string("A\0\xE9\0\xAC\x20", 6)},
      {th::kUTF16BE, std::string("\0A\0\xE9\x20\xAC", 6)},
      {th::kUTF32, std::string("A\0\0\0\xE9\0\0\0\xAC\x20\0\0", 12)},
      {th::kUTF32LE, std::string("A\0\0\0\xE9\0\0\0\xAC\x20\0\0", 12)},
      {th::kUTF32BE, std::string("\0\0\0A\0\0\0\xE9\0\0\x20\xAC", 12)},
  };
  th::Value src = th::Str(utf8);
  for (const Case& c : cases) {
    // The service returns a string with one reference, which the adopting value takes over and
    // releases.
    th::Value out = th::Value::AdoptString(convert(src.str(), c.encoding));
    EXPECT_EQ(out.text(), c.bytes) << th::detail::Hex(c.encoding);
    EXPECT_EQ(host.StringEncoding(out), c.encoding);
    // A question mark stands for a character the encoding lacks, so only results without one can
    // be converted back in full.
    if (c.bytes.find('?') == std::string::npos) {  // and back without loss
      th::Value back = th::Value::AdoptString(convert(out.str(), th::kUTF8));
      EXPECT_EQ(back.text(), utf8) << th::detail::Hex(c.encoding);
    }
  }
}

TEST_F(HostSelfTest, StringServices) {
  auto build = Svc<REALBuildString_t>("REALBuildString");
  auto setEnc = Svc<REALSetStringEncoding_t>("REALSetStringEncoding");
  auto getEnc = Svc<REALGetStringEncoding_t>("REALGetStringEncoding");
  auto cstr = Svc<StringGetCString_t>("StringGetCString");
  auto add = Svc<RuntimeAddString_t>("RuntimeAddString");
  auto lenb = reinterpret_cast<LenB_t>(
      Svc<REALLoadGlobalMethod_t>("REALLoadGlobalMethod")(nullptr, "LenB( s as string ) as integer"));
  ASSERT_NE(lenb, nullptr);
  // A string built without an encoding is just two bytes; what 0x8E means is still open.
  th::Value raw = th::Value::AdoptString(build("A\x8E", 2));
  EXPECT_EQ(getEnc(raw.str()), th::kNoEncoding);
  // Changes only the label, not the bytes. Read as MacRoman, 0x8E is é.
  setEnc(raw.str(), th::kMacRoman);
  EXPECT_EQ(host.StringUTF8(raw.str()), "A\xC3\xA9");
  // One character, 0x1F600, in little-endian order. Its first byte is zero, so anything that stops
  // at a zero byte would see an empty string.
  th::Value u32 = th::Str(std::string("\0\xF6\x01\0", 4), th::kUTF32);
  const char* p = cstr(u32.str());
  // LenB counts bytes, so the one character counts as four.
  EXPECT_EQ(lenb(u32.str()), 4);
  EXPECT_EQ(std::memcmp(p + 4, "\0\0\0\0", 4), 0);  // zero padding after the bytes
  // The temporary "b" lives until the end of the whole expression, so its handle is valid during
  // the call. The parts have different encodings, and the sum must still read correctly.
  th::Value sum = th::Value::AdoptString(add(raw.str(), th::Str("b").str()));
  EXPECT_EQ(host.StringUTF8(sum.str()),
            "A\xC3\xA9"
            "b");
  // A null string is the empty string and has length 0.
  EXPECT_EQ(lenb(nullptr), 0);
  EXPECT_EQ(Svc<REALLoadGlobalMethod_t>("REALLoadGlobalMethod")(nullptr, "Len(s as string) as integer"), nullptr);
}

// ------------------------------------------------------------ memory blocks

TEST_F(HostSelfTest, MemoryBlocksAndTheirSwitches) {
  th::Value t = Thing();
  th::Value mb = host.Call(t, "MakeBlock", {th::Int(16)});
  ASSERT_FALSE(mb.raised());
  EXPECT_EQ(host.MemoryBlockSize(mb), 16);
  const char* data = static_cast<const char*>(host.MemoryBlockData(mb));
  // A new block is filled with zeros.
  EXPECT_EQ(std::string(data, 16), std::string(16, '\0'));
  EXPECT_EQ(host.Get(mb, "Size").asInt(), 16);
  EXPECT_EQ(host.Call(t, "EchoPtr", {mb}).asPtr(), data + 1);  // a MemoryBlock passes as Ptr
  // Size 0 is a valid request: the plug-in's size check passes as 0 >= 0, and no exception is
  // raised.
  th::Value empty = host.Call(t, "MakeBlock", {th::Int(0)});
  EXPECT_FALSE(empty.raised());
  EXPECT_EQ(host.MemoryBlockSize(empty), 0);

  // Whether the block has no bytes or one too few, the plug-in sees a size below 8, releases the
  // block and raises the same exception.
  for (th::MemoryBlockMode mode : {th::MemoryBlockMode::Fail, th::MemoryBlockMode::Short}) {
    host.SetMemoryBlockMode(mode);
    th::Value none = host.Call(t, "MakeBlock", {th::Int(8)});
    ASSERT_TRUE(none.raised());
    EXPECT_EQ(none.exception()->message, "no block");
  }
  host.SetMemoryBlockMode(th::MemoryBlockMode::Short);
  // Short also affects blocks the test makes itself: 8 is asked for and 7 delivered.
  EXPECT_EQ(host.MemoryBlockSize(host.NewMemoryBlock(8)), 7);
  host.SetMemoryBlockMode(th::MemoryBlockMode::Normal);
}

// A block made over part of another shows those bytes, keeps the other one
// alive and cannot be resized; bytes outside the other block are refused.
TEST_F(HostSelfTest, BlocksOverPartOfAnother) {
  th::Value base = host.NewMemoryBlock(16);
  // Covers bytes 4 to 11 of the base.
  th::Value part = host.NewMemoryBlockOver(base, 4, 8);
  EXPECT_EQ(host.MemoryBlockData(part), static_cast<char*>(host.MemoryBlockData(base)) + 4);
  EXPECT_EQ(host.MemoryBlockSize(part), 8);
  EXPECT_EQ(host.Get(part, "Size").asInt(), 8);
  // One reference for the variable and one for the block that was made over it.
  EXPECT_EQ(host.RefCount(base.obj()), 2);
  // The address serves only as a key for IsLive and is never followed, so it may outlive the
  // object.
  void* baseHandle = base.obj();
  base = th::Value();
  EXPECT_TRUE(host.IsLive(baseHandle));
  host.Set(part, "Size", th::Int(4));
  EXPECT_THAT(host.TakeViolations(), ElementsAre(HasSubstr("cannot be resized")));
  // Dropping the part releases its hold on the base, which then dies too.
  part = th::Value();
  EXPECT_FALSE(host.IsLive(baseHandle));

  th::Value small = host.NewMemoryBlock(4);
  // Bytes 2 to 4 of a block that ends at 3; the line below tries a start before the block.
  EXPECT_TRUE(host.NewMemoryBlockOver(small, 2, 3).isNil());
  EXPECT_TRUE(host.NewMemoryBlockOver(small, -1, 2).isNil());
  EXPECT_THAT(host.TakeCallErrors(), ElementsAre(HasSubstr("do not lie inside"), HasSubstr("do not lie inside")));
}

// ------------------------------------------------------------ failing allocations

// Every kind of allocation the plug-in asks of the host, made through the
// services as the plug-in makes it; each gives true when it got what it asked.
std::vector<std::pair<std::string, std::function<bool()>>> AllocationKinds(th::Host& host) {
  // The entries copy this lambda, which refers to the host, so the list must not outlive the host.
  auto svc = [&](const char* name) { return host.Resolve(name); };
  // The adopted value is a temporary and releases the string at once, so each entry leaves nothing
  // behind but its answer.
  auto adoptString = [](REALstring s) { return !th::Value::AdoptString(s).isNil(); };
  auto adoptObject = [](void* o) { return !th::Value::AdoptObject(static_cast<REALobject>(o)).isNil(); };
  // The order matters, because the tests use an entry's position as the number of its allocation.
  // Each entry must make exactly one counted allocation; what it needs besides is made through the
  // host or the test library, which is not counted.
  return {
      {"PluginNewInstance",
       [=] { return adoptObject(reinterpret_cast<PluginNewInstance_t>(svc("PluginNewInstance"))("FakeThingZVK")); }},
      {"REALBuildString",
       [=] { return adoptString(reinterpret_cast<REALBuildString_t>(svc("REALBuildString"))("ab", 2)); }},
      {"REALBuildStringWithEncoding",
       [=] {
         return adoptString(
             reinterpret_cast<REALBuildStringWithEncoding_t>(svc("REALBuildStringWithEncoding"))("ab", 2, th::kUTF8));
       }},
      {"REALConvertString",
       [=, &host] {
         th::Value s = host.NewString("ab");
         return adoptString(reinterpret_cast<REALConvertString_t>(svc("REALConvertString"))(s.str(), th::kUTF16));
       }},
      {"RuntimeAddString",
       [=, &host] {
         th::Value a = host.NewString("a"), b = host.NewString("b");
         return adoptString(reinterpret_cast<RuntimeAddString_t>(svc("RuntimeAddString"))(a.str(), b.str()));
       }},
      {"REALGetStringCFString",
       [=, &host] {
         th::Value s = host.NewString("ab");
         CFStringRef cf = reinterpret_cast<REALGetStringCFString_t>(svc("REALGetStringCFString"))(s.str(), 0);
         if (cf) CFRelease(cf);
         return cf != nullptr;
       }},
      {"RuntimeArrayCreateSingleDimBoundedArray",
       [=] {
         return adoptObject(reinterpret_cast<RuntimeArrayCreateSingleDimBoundedArray_t>(
             svc("RuntimeArrayCreateSingleDimBoundedArray"))(11, 2));
       }},
      {"MemoryBlock.Constructor",
       [=, &host] {
         // The bare object comes from the test, so only the bytes requested by the constructor
         // count.
         th::Value block = host.NewInstance("MemoryBlock");
         auto load = reinterpret_cast<REALLoadObjectMethod_t>(svc("REALLoadObjectMethod"));
         reinterpret_cast<MemoryBlockConstructor_t>(load(block.obj(), "Constructor(bytes as Integer)"))(block.obj(), 8);
         // Both are checked, because a failed allocation leaves a block object that has no bytes.
         return host.MemoryBlockData(block) != nullptr && host.MemoryBlockSize(block) == 8;
       }},
      {"MemoryBlock.Size",
       [=, &host] {
         th::Value block = host.NewMemoryBlock(4);
         // Growing from 4 to 8 bytes is the counted allocation; the block's first 4 bytes are the
         // test's.
         host.Set(block, "Size", th::Int(8));
         return host.MemoryBlockData(block) != nullptr && host.MemoryBlockSize(block) == 8;
       }},
      {"newPicture", [=] { return adoptObject(reinterpret_cast<newPicture_t>(svc("newPicture"))(2, 2, 32)); }},
      {"REALGetPictureMask making a mask",
       [=] {
         th::Value picture = th::NewPicture(th::PictureSpec{});
         return adoptObject(reinterpret_cast<REALGetPictureMask_t>(svc("REALGetPictureMask"))(picture.obj(), 1));
       }},
      {"pluginPictureGraphicsGetter",
       [=] {
         th::Value picture = th::NewPicture(th::PictureSpec{});
         return adoptObject(
             reinterpret_cast<pluginPictureGraphicsGetter_t>(svc("pluginPictureGraphicsGetter"))(picture.obj()));
       }},
      {"plug-in's own",
       [=] { return !reinterpret_cast<RBBoolean (*)(uint64_t)>(svc("TestHostRefusesAllocation"))(16); }},
  };
}

// Each allocation is counted once, the k-th fails and only that one; what
// the test itself makes is not the plug-in's and is not counted.
TEST_F(HostSelfTest, TheKthAllocationFailsAsForNoMemory) {
  auto kinds = AllocationKinds(host);
  // Round 0 lets everything succeed; each later round fails the entry at position k - 1, so every
  // entry fails exactly once.
  for (size_t k = 0; k <= kinds.size(); k++) {
    // Setting the number also restarts the count, which is why each round ends at the same total.
    host.FailAllocation(k);
    for (size_t i = 0; i < kinds.size(); i++)
      EXPECT_EQ(kinds[i].second(), i + 1 != k) << kinds[i].first << " with allocation " << k << " failing";
    // The refused allocation is counted as well, or the total would be one short in the later
    // rounds.
    EXPECT_EQ(host.Allocations(), kinds.size());
    if (k == 0)
      EXPECT_EQ(host.FailedAllocation(), "");
    else
      EXPECT_THAT(host.FailedAllocation(), HasSubstr(kinds[k - 1].first));
  }
  // The very next counted allocation would fail, yet everything made below comes from the test and
  // leaves the count at 0.
  host.FailAllocation(1);
  th::Value made = host.New("FakeThingZVK"), text = th::Str("x"), block = host.NewMemoryBlock(4);
  th::Value picture = th::NewPicture(th::PictureSpec{}), array = th::NewArray(th::ArrayType::Integer, 2);
  EXPECT_EQ(host.Allocations(), 0u);
  // Disarms the switch, which is still waiting for its first allocation.
  host.FailAllocation(0);
}

// A failed object or block reaches the plug-in's code as a host out of memory
// would: nil, or a block without bytes; the plug-in says so and frees the rest.
TEST_F(HostSelfTest, APluginSeesTheFailureOfItsAllocation) {
  // Made before the switch is armed, so the numbers below count only what MakeBlock asks for:
  // first the object, then its bytes.
  th::Value t = Thing();
  host.FailAllocation(1);  // the block's object
  th::Value none = host.Call(t, "MakeBlock", {th::Int(8)});
  host.FailAllocation(2);  // its bytes
  th::Value empty = host.Call(t, "MakeBlock", {th::Int(8)});
  host.FailAllocation(0);
  // The plug-in takes different paths, a null object and a block that is too small, but both end
  // in the same exception.
  for (const th::Value* v : {&none, &empty}) {
    ASSERT_TRUE(v->raised());
    EXPECT_EQ(v->exception()->message, "no block");
  }
}

class FailingHostTest : public HostSelfTest {};

// TESTHOST_FAIL_ALLOCATION=2: armed once the plug-in is loaded.
TEST_F(FailingHostTest, SettingsFromTheEnvironment) {
  // The setting is read from the environment of the process, so in an ordinary run this test has
  // nothing to check.
  if (host.settings().failAllocation != 2) GTEST_SKIP() << "runs with TESTHOST_FAIL_ALLOCATION=2";
  auto kinds = AllocationKinds(host);
  EXPECT_TRUE(kinds[1].second());
  // Only the second allocation is refused; the one after it succeeds again, and all three are
  // counted.
  EXPECT_FALSE(kinds[1].second());
  EXPECT_TRUE(kinds[1].second());
  EXPECT_EQ(host.Allocations(), 3u);
}

// ------------------------------------------------------------ resolver and test classes

TEST_F(HostSelfTest, HiddenServicesAreAskedForAgain) {
  host.Hide("REALYieldToRB");
  // Lookups are compared with a starting value, because loading the plug-in or other tests may
  // have added some.
  int before = host.Lookups("REALYieldToRB");
  EXPECT_EQ(host.Resolve("REALYieldToRB"), nullptr);
  EXPECT_EQ(host.Resolve("REALYieldToRB"), nullptr);
  host.Unhide("REALYieldToRB");
  auto yield = reinterpret_cast<REALYieldToRB_t>(host.Resolve("REALYieldToRB"));
  ASSERT_NE(yield, nullptr);
  // Two lookups while hidden and one after; those answered with null count too.
  EXPECT_EQ(host.Lookups("REALYieldToRB"), before + 3);
  int calls = host.Calls("REALYieldToRB");
  int work = 0;
  {
    // The hook is active only inside this block, so later yields do not touch the local counter.
    th::ScopedYieldHook hook([&] { ++work; });
    yield();
  }
  EXPECT_EQ(host.Calls("REALYieldToRB"), calls + 1);
  EXPECT_EQ(work, 1);
  int unknown = host.Lookups("NoSuchService");
  EXPECT_EQ(host.Resolve("NoSuchService"), nullptr);
  EXPECT_EQ(host.Lookups("NoSuchService"), unknown + 1);
  EXPECT_EQ(host.Resolve("pluginObjectType") != nullptr, true);
  auto type = reinterpret_cast<pluginObjectType_t>(host.Resolve("pluginObjectType"));
  EXPECT_NE(type("ConsoleApplication"), nullptr);
  // On this host the name is unknown, while OldHostTest expects the same name to be found.
  EXPECT_EQ(type("Application"), nullptr);
  EXPECT_EQ(type("NoSuchClass"), nullptr);
}

// Holds the text as a copy, because Notify releases the string as soon as the handler returns.
struct HandlerCall {
  REALobject self;
  RBInteger code;
  std::string text;
} gHandlerCall;

// Its parameters must match the function type that Notify casts to: the object first, then code
// and text.
void HandlerError(REALobject self, RBInteger code, REALstring text) {
  gHandlerCall = {self, code, th::Host::Get().StringBytes(text)};
}

// Goes into the class name below, so each repetition defines a new class and triggers the finding
// again.
int gIncomplete = 0;

TEST_F(HostSelfTest, TestClassesImplementInterfaces) {
  // Test classes stay defined, so a repeated run uses the existing one. Its declaration differs
  // from the interface's in case, and must match all the same.
  if (!host.FindClass("MyHandler"))
    host.DefineClass({"MyHandler",
                      {"FakeHandlerZVK"},
                      {{"Error(code as integer, text as string)", reinterpret_cast<void*>(&HandlerError)}}});
  th::Value t = Thing();
  th::Value h = host.New("MyHandler");
  EXPECT_EQ(host.Call(t, "Notify", {h, th::Int(5)}).asInt(), 1);
  // The handler received its own object as self, not the FakeThingZVK that made the call.
  EXPECT_EQ(gHandlerCall.self, h.obj());
  EXPECT_EQ(gHandlerCall.code, 5);
  EXPECT_EQ(gHandlerCall.text, "note");
  EXPECT_TRUE(host.Call(t, "Notify", {t, th::Int(5)}).failed());  // FakeThingZVK does not implement it
  EXPECT_THAT(host.TakeCallErrors(), ElementsAre(HasSubstr("does not fit FakeHandlerZVK")));

  // The class claims the interface but has no members, so the host must name the missing method.
  host.DefineClass({"Incomplete" + std::to_string(++gIncomplete), {"FakeHandlerZVK"}, {}});
  EXPECT_THAT(host.TakeViolations(),
              ElementsAre(HasSubstr("'Error(code as Integer, text as String)' of FakeHandlerZVK is not implemented")));
}

// ------------------------------------------------------------ per-process settings

class OldHostTest : public HostSelfTest {};

TEST_F(OldHostTest, SettingsFromTheEnvironment) {
  // The version comes from the environment of the process, so this fixture needs a run of its own.
  // As 2011.9 lies below 2013.04, the plug-in picks control version 9.
  EXPECT_DOUBLE_EQ(host.version(), 2011.9);
  EXPECT_EQ(host.controlVersion(), 9u);
  EXPECT_FALSE(host.pluginVersionRegistered());  // hidden
  // The plug-in asked for the service once, got null and went on without it.
  EXPECT_EQ(host.Lookups("RegisterPluginVersion"), 1);
  // Control version 9: the event word points to a record holding the token.
  const th::ClassView* c = host.FindClass("FakeThingZVK");
  // The word is read as an address here, and the token sits in the record's second 8 bytes.
  const auto* record = reinterpret_cast<const uint64_t*>(c->definition->events[0].forSystemUse);
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(record[1], host.EventToken("FakeThingZVK", "Sample"));
  EXPECT_TRUE(host.NewInstance("NilObjectException").isNil());  // refused
  auto type = reinterpret_cast<pluginObjectType_t>(host.Resolve("pluginObjectType"));
  EXPECT_NE(type("Application"), nullptr);
}

// A 2011.9 host has no string builder with an encoding and no UTF-32
// strings; its pictures have no BestRepresentation.  The default host has all.
TEST_F(OldHostTest, LacksWhatLaterVersionsBrought) {
  EXPECT_EQ(host.Resolve("REALBuildStringWithEncoding"), nullptr);
  EXPECT_NE(host.Resolve("REALBuildString"), nullptr);
  th::Value utf8 = host.NewString("a");
  auto convert = reinterpret_cast<REALstring (*)(REALstring, uint32_t)>(host.Resolve("REALConvertString"));
  // An encoding the old host does not know gives null instead of a converted string.
  EXPECT_EQ(convert(utf8.str(), th::kUTF32), nullptr);
  th::Value pic = host.New("Picture", {th::Int(2), th::Int(2)});
  auto load = reinterpret_cast<void* (*)(REALobject, const char*)>(host.Resolve("REALLoadObjectMethod"));
  EXPECT_EQ(load(pic.obj(), "BestRepresentation(width As Integer, height As Integer, scale As Double) As Picture"),
            nullptr);
  // The setter form of Mask is served here, so the null above comes from that one method and not
  // from the lookup as such.
  EXPECT_NE(load(pic.obj(), "Mask(assigns newMask As Picture)"), nullptr);
  // The count is found although the case differs from the lookup above, and a lookup that failed
  // is counted.
  EXPECT_EQ(host.MethodLookups("BestRepresentation(width as integer, height as integer, scale as double) as picture"),
            1);
}

TEST_F(HostSelfTest, HasWhatItsVersionBrought) {
  // The counterpart of LacksWhatLaterVersionsBrought: the same lookups must succeed on the default
  // host.
  EXPECT_NE(host.Resolve("REALBuildStringWithEncoding"), nullptr);
  th::Value pic = host.New("Picture", {th::Int(2), th::Int(2)});
  auto load = reinterpret_cast<void* (*)(REALobject, const char*)>(host.Resolve("REALLoadObjectMethod"));
  EXPECT_NE(load(pic.obj(), "BestRepresentation(width As Integer, height As Integer, scale As Double) As Picture"),
            nullptr);
  EXPECT_NE(load(pic.obj(), "Mask(create As Boolean = True) As Picture"), nullptr);
}

class NoVersionTest : public HostSelfTest {};

TEST_F(NoVersionTest, HiddenVersionMeansZero) {
  // With the version service hidden, the plug-in computes with 0.0, which is below 2013.04, and
  // registers control version 9.
  EXPECT_DOUBLE_EQ(host.version(), 0.0);
  EXPECT_EQ(host.registeredControlVersion(), 9u);
}

}  // namespace
