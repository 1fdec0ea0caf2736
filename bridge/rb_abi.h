// The binary interface between the host runtime and this plug-in library:
// opaque host handles, the registration records in the host's layout, and the
// C signature of every host service the library asks for by name.
//
// Layouts are little-endian with 8-byte pointers and size words; the static
// asserts at the end pin every offset the host reads.
#pragma once

#include <CoreFoundation/CoreFoundation.h>

#include <cstddef>
#include <cstdint>

extern "C" {

// Opaque host values.  The library never looks inside them.
struct REALobjectStruct;
struct REALstringStruct;
struct REALarrayStruct;
struct REALpictureStruct;
struct REALclassRefStruct;
typedef REALobjectStruct* REALobject;
typedef REALstringStruct* REALstring;
typedef REALobjectStruct* REALmemoryBlock;
typedef REALarrayStruct* REALarray;
typedef REALobjectStruct* REALpicture;
typedef REALobjectStruct* REALfolderItem;
typedef REALobjectStruct* REALgraphics;
typedef REALclassRefStruct* REALclassRef;
typedef REALobjectStruct* REALdictionary;

typedef int64_t RBInteger;
typedef uint8_t RBBoolean;
typedef uint32_t RBColor;

typedef void* (*REALResolver)(const char* serviceName);

// ---------------------------------------------------------------- records

struct REALmethodDefinition {  // 48 bytes
  void* function;
  void* setterFunction;
  const char* declaration;
  uint32_t mFlags;
  uint32_t reserved0;
  uint64_t reserved1;
  uint64_t reserved2;
};

struct REALattribute {  // 16 bytes
  const char* name;
  const char* value;
};

struct REALproperty {  // 96 bytes
  const char* group;
  const char* name;
  const char* type;
  uint32_t flags;
  uint32_t reserved0;
  void* getter;
  void* setter;
  uint64_t param;
  uint64_t reserved1[3];
  uint64_t attributeCount;
  REALattribute* attributes;
};

struct REALevent {  // 32 bytes
  const char* declaration;
  uint64_t forSystemUse;  // token written by the host
  uint64_t reserved0;
  uint64_t reserved1;
};

struct REALconstant {  // 40 bytes
  const char* declaration;
  uint64_t reserved0;
  uint32_t mFlags;
  uint32_t reserved1;
  uint64_t reserved2;
  uint64_t reserved3;
};

struct REALclassDefinition {  // 232 bytes
  uint32_t version;
  uint32_t reserved0;
  const char* name;
  const char* superName;
  uint64_t dataSize;
  uint64_t forSystemUse;  // instance-data offset, written by the host
  void* constructor;
  void* destructor;
  REALproperty* properties;
  uint64_t propertyCount;
  REALmethodDefinition* methods;
  uint64_t methodCount;
  REALevent* events;
  uint64_t eventCount;
  void* eventInstances;
  uint64_t eventInstanceCount;
  const char** interfaces;
  void* reserved1;
  uint64_t reserved2;
  REALconstant* constants;
  uint64_t constantCount;
  uint32_t mFlags;
  uint32_t reserved3;
  REALproperty* sharedProperties;
  uint64_t sharedPropertyCount;
  REALmethodDefinition* sharedMethods;
  uint64_t sharedMethodCount;
  void* delegates;
  uint64_t delegateCount;
  void* enums;
  uint64_t enumCount;
};

struct REALinterfaceDefinition {  // 48 bytes
  uint32_t version;
  uint32_t reserved0;
  const char* name;
  REALmethodDefinition* methods;
  uint64_t methodCount;
  uint64_t reserved1;
  uint64_t reserved2;
};

struct REALenum {  // 56 bytes
  const char* name;
  const char* type;
  uint32_t mFlags;
  uint32_t reserved0;
  const char** fields;
  uint64_t fieldCount;
  uint64_t reserved1;
  uint64_t reserved2;
};

struct REALmoduleDefinition {  // 224 bytes
  uint32_t version;
  uint32_t reserved0;
  const char* name;
  REALmethodDefinition* methods;
  uint64_t methodCount;
  REALconstant* constants;
  uint64_t constantCount;
  REALproperty* properties;
  uint64_t propertyCount;
  void* reservedTable;
  uint64_t reservedCount;
  REALenum* enums;
  uint64_t enumCount;
  uint64_t reserved1[12];
  uint32_t mFlags;
  uint32_t reserved2;
  uint64_t reserved3[3];
};

// The record a host fills when it hands out the text of a string in a
// requested encoding; disposed with "PluginDisposeStringData".
struct REALstringData {
  const void* data;
  uint64_t length;
  uint64_t hostWords[3];
};

// The record "REALLockPictureDescription" fills (32 bytes).
struct REALpictureDescription {
  uint32_t pictureType;  // 8 bitmap context, 10 libgd image
  uint32_t reserved0;
  void* handle;  // CGContextRef or gdImagePtr
  int32_t width;
  int32_t height;
  int32_t depth;
  uint32_t reserved1;
};

static_assert(sizeof(REALmethodDefinition) == 48, "method entry layout");
static_assert(offsetof(REALmethodDefinition, mFlags) == 24, "method flags");
static_assert(sizeof(REALproperty) == 96, "property entry layout");
static_assert(offsetof(REALproperty, getter) == 32, "property getter");
static_assert(offsetof(REALproperty, param) == 48, "property parameter");
static_assert(offsetof(REALproperty, attributeCount) == 80, "property attributes");
static_assert(sizeof(REALevent) == 32, "event entry layout");
static_assert(sizeof(REALconstant) == 40, "constant entry layout");
static_assert(offsetof(REALconstant, mFlags) == 16, "constant flags");
static_assert(sizeof(REALclassDefinition) == 232, "class definition layout");
static_assert(offsetof(REALclassDefinition, dataSize) == 24, "class data size");
static_assert(offsetof(REALclassDefinition, forSystemUse) == 32, "class data offset");
static_assert(offsetof(REALclassDefinition, destructor) == 48, "class destructor");
static_assert(offsetof(REALclassDefinition, properties) == 56, "class properties");
static_assert(offsetof(REALclassDefinition, methods) == 72, "class methods");
static_assert(offsetof(REALclassDefinition, events) == 88, "class events");
static_assert(offsetof(REALclassDefinition, interfaces) == 120, "class interfaces");
static_assert(offsetof(REALclassDefinition, constants) == 144, "class constants");
static_assert(offsetof(REALclassDefinition, mFlags) == 160, "class flags");
static_assert(offsetof(REALclassDefinition, sharedProperties) == 168, "shared properties");
static_assert(offsetof(REALclassDefinition, sharedMethods) == 184, "shared methods");
static_assert(offsetof(REALclassDefinition, delegates) == 200, "delegates");
static_assert(offsetof(REALclassDefinition, enums) == 216, "enums");
static_assert(sizeof(REALinterfaceDefinition) == 48, "interface layout");
static_assert(sizeof(REALenum) == 56, "enum entry layout");
static_assert(offsetof(REALenum, mFlags) == 16, "enum flags");
static_assert(sizeof(REALmoduleDefinition) == 224, "module layout");
static_assert(offsetof(REALmoduleDefinition, methods) == 16, "module methods");
static_assert(offsetof(REALmoduleDefinition, constants) == 32, "module constants");
static_assert(offsetof(REALmoduleDefinition, properties) == 48, "module properties");
static_assert(offsetof(REALmoduleDefinition, enums) == 80, "module enums");
static_assert(offsetof(REALmoduleDefinition, mFlags) == 192, "module flags");
static_assert(sizeof(REALstringData) == 40, "string data record");
static_assert(sizeof(REALpictureDescription) == 32, "picture description");

// ---------------------------------------------------------------- flag words
// The flags words of classes and members as registration adapts them to the
// host version (plugin_main.cpp).
enum : uint32_t {
  // Every class and member; also what a member gets in place of a flag its
  // host does not know.
  kHostFlagDefault = 0x4,
  // A member whose flags show kHostFlagsLate under kHostFlagsLateMask is
  // understood as it stands only by hosts from 2020.02 (the Date property's
  // 0x30A); older hosts get it with kHostFlagsLateCleared cleared and
  // kHostFlagDefault set.
  kHostFlagsLateMask = 0x708,
  kHostFlagsLate = 0x308,
  kHostFlagsLateCleared = 0x30C,
  // A member that needs the host's picture support (hosts from 2010.029).
  kHostFlagPictures = 0x40000,
  // The scope bits of a module member, and the scope a module member
  // without one gets.
  kHostFlagsScope = 0xF0,
  kHostFlagModuleScope = 0x40,
};

// Property getter/setter word meaning "the host accesses the field itself".
#define REAL_DIRECT_FIELD ((void*)(intptr_t)-1)

// ---------------------------------------------------------------- services
// One typedef per service name.  The library's wrappers and the test host's
// implementations are both checked against these.

typedef double (*REALGetRBVersion_t)();
typedef void (*RegisterPluginVersion_t)(uint32_t controlVersion);
typedef void (*PluginRegisterInterface_t)(REALinterfaceDefinition*);
typedef void (*PluginRegisterClass_t)(REALclassDefinition*);
typedef void (*PluginRegisterModule_t)(REALmoduleDefinition*);
typedef REALclassRef (*pluginObjectType_t)(const char* className);
typedef REALobject (*PluginNewInstance_t)(const char* className);
typedef void (*REALLockObject_t)(REALobject);
typedef void (*REALUnlockObject_t)(REALobject);
typedef void (*REALLockString_t)(REALstring);
typedef void (*REALUnlockString_t)(REALstring);
typedef void (*RuntimeRaiseException_t)(REALobject);
typedef RBBoolean (*REALGetPropValueInteger_t)(REALobject, const char*, RBInteger*);
typedef RBBoolean (*REALGetPropValueBool_t)(REALobject, const char*, RBBoolean*);
typedef RBBoolean (*REALGetPropValueString_t)(REALobject, const char*, REALstring*);
typedef void (*REALSetPropValueInteger_t)(REALobject, const char*, RBInteger);
typedef void (*REALSetPropValueString_t)(REALobject, const char*, REALstring);
typedef void* (*REALLoadObjectMethod_t)(REALobject, const char* declaration);
typedef void* (*REALLoadGlobalMethod_t)(const char* module, const char* declaration);
typedef void* (*GetEventInstance_t)(REALobject, uint64_t token);
typedef REALobject (*PluginCallFunctionWithExceptionHandler_t)(void (*)(void*), void*);
typedef void (*REALYieldToRB_t)();
typedef REALstring (*REALBuildStringWithEncoding_t)(const void*, int32_t, uint32_t);
typedef REALstring (*REALBuildString_t)(const void*, int32_t);
typedef void (*REALSetStringEncoding_t)(REALstring, uint32_t);
typedef REALstring (*REALConvertString_t)(REALstring, uint32_t);
typedef uint32_t (*REALGetStringEncoding_t)(REALstring);
typedef const char* (*StringGetCString_t)(REALstring);
typedef CFStringRef (*REALGetStringCFString_t)(REALstring, RBBoolean);
typedef RBBoolean (*PluginGetStringData_t)(REALstring, uint32_t, REALstringData*);
typedef void (*PluginDisposeStringData_t)(REALstringData*);
typedef REALstring (*RuntimeAddString_t)(REALstring, REALstring);
typedef REALobject (*StringToVariant_t)(REALstring);
typedef REALobject (*UInt32ToVariant_t)(uint32_t);
typedef void* (*memoryBlockGetPtr_t)(REALmemoryBlock);
typedef RBInteger (*memoryBlockGetSize_t)(REALmemoryBlock);
typedef REALarray (*RuntimeArrayCreateSingleDimBoundedArray_t)(int32_t typeCode, RBInteger upperBound);
typedef RBInteger (*RuntimeUBound_t)(REALarray);
typedef REALobject (*RuntimeDirectReadObjectArray_t)(REALarray, RBInteger index);

// "LenB( s as string ) as integer", found through "REALLoadGlobalMethod".
typedef RBInteger (*LenB_t)(REALstring);
// "Constructor(bytes as Integer)" of MemoryBlock, found through "REALLoadObjectMethod".
typedef void (*MemoryBlockConstructor_t)(REALobject, RBInteger);

}  // extern "C"
