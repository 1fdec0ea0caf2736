// LCMS2ProfileZVK: an ICC profile, opened from a file, a string or a memory
// block, or created by lcms2, and saved back.
#include "profile.h"

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

#include "context_arg.h"
#include "rb_paths.h"
#include "rb_strings.h"
// Members of other files, each with its own header (one include per line).
#include "profile_creators.h"
#include "profile_tags.h"

namespace {

// Finds the ProfileData record through LCMS2ProfileClass, the definition built at the end of this
// file, so it must not be called before that definition has been initialised.
ProfileData* Data(REALobject instance) { return ClassData<ProfileData>(LCMS2ProfileClass, instance); }

// Stores file in the record with a reference of its own. The new item is locked before the old one
// is unlocked, so passing the item that is already stored never drops its last reference. The
// caller must pass a non-nil file.
void KeepFile(ProfileData* data, REALfolderItem file) {
  REALLockObject(file);
  REALobject old = data->File;
  data->File = file;
  if (old != nullptr) REALUnlockObject(old);
}

// Ties the profile's record to the context object. A nil context leaves the record as it is,
// including a context kept earlier. The old reference is given up last, so a handle that lived in
// the old context must be closed before this is called.
void KeepContext(ProfileData* data, const ContextArg& ctx) {
  if (ctx.object() == nullptr) return;
  REALobject old = data->Context;
  data->Context = ctx.KeepForRecord();
  if (old != nullptr) REALUnlockObject(old);
}

// Opens the profile of a folder item.  For reading, the 1 MiB-buffered stream
// goes to lcms2, which closes it with the profile.  For writing, lcms2 opens
// the file itself (truncating it) and writes the profile into it when the
// profile is closed; a profile made on a plain stream would have no file
// name to write to and fail at close.
cmsHPROFILE OpenFromFolderItem(cmsContext context, REALfolderItem file, bool write) {
  if (!write) {
    FILE* stream = OpenCFILE(file, "rb");
    // No lcms2 object exists yet at this point, so there is nothing to close.
    if (stream == nullptr) return nullptr;
    // Once lcms2 has an I/O handler for the stream it closes the stream
    // with the profile, also when reading fails; before that it does not,
    // so a handler that cannot be made leaves the stream to us.
    cmsIOHANDLER* io = cmsOpenIOhandlerFromStream(context, stream);
    if (io == nullptr) {
      std::fclose(stream);
      return nullptr;
    }
    // The handler belongs to lcms2 from here on, whether or not a profile comes back, so neither
    // io nor stream may be closed here afterwards.
    return cmsOpenProfileFromIOhandlerTHR(context, io);
  }
  // path stays in scope until lcms2 has returned, so p is used only while the object it came from
  // still exists.
  rbPath path(file);
  const char* p = path.GetUnixPath();
  if (p == nullptr) return nullptr;
  return cmsOpenProfileFromFileTHR(context, p, "w");
}

// Serialises a profile into a new buffer; NULL on failure.
uint8_t* SaveToBuffer(cmsHPROFILE handle, cmsUInt32Number* size) {
  *size = 0;
  // With a NULL buffer lcms2 writes nothing and only reports the number of bytes needed. A size of
  // 0 counts as failure, so a non-NULL result always has at least one byte.
  if (!cmsSaveProfileToMem(handle, nullptr, size) || *size == 0) return nullptr;
  uint8_t* buffer = static_cast<uint8_t*>(std::calloc(*size, 1));
  if (buffer == nullptr) return nullptr;
  // The second pass fills the buffer, and size goes in as its capacity. On success the caller owns
  // the buffer and must release it with std::free, because it comes from calloc.
  if (!cmsSaveProfileToMem(handle, buffer, size)) {
    std::free(buffer);
    return nullptr;
  }
  return buffer;
}

// ---------------------------------------------------------------- creators

REALobject Wrap(cmsHPROFILE handle, const ContextArg& ctx) {
  // Every creator ends here, so a refusal by lcms2 reaches the host as nil and not as an object
  // with a zero Handle.
  if (handle == nullptr) return nullptr;
  REALobject profile = NewLCMS2ProfileZVK(handle);
  // A profile made in a context keeps it, so the lcms2 context cannot be
  // deleted while the profile still lives in it.
  if (profile != nullptr) KeepContext(Data(profile), ctx);
  return profile;
}

REALobject CreateProfilePlaceholder(REALobject context) {
  // ctx is a local of each creator, so it still exists while Wrap takes the reference to the
  // context that the new profile keeps.
  ContextArg ctx(context);
  return Wrap(cmsCreateProfilePlaceholder(ctx.handle()), ctx);
}

REALobject CreateNULLProfile(REALobject context) {
  ContextArg ctx(context);
  return Wrap(cmsCreateNULLProfileTHR(ctx.handle()), ctx);
}

REALobject CreateXYZProfile(REALobject context) {
  ContextArg ctx(context);
  return Wrap(cmsCreateXYZProfileTHR(ctx.handle()), ctx);
}

REALobject CreateSRGBProfile(REALobject context) {
  ContextArg ctx(context);
  return Wrap(cmsCreate_sRGBProfileTHR(ctx.handle()), ctx);
}

REALobject CreateBCHSWabstractProfile(REALobject context, uint32_t nLUTPoints, double bright, double contrast,
                                      double hue, double saturation, uint32_t tempSrc, uint32_t tempDest) {
  ContextArg ctx(context);
  // The numbers go to lcms2 unchanged and in the same order. Arguments it refuses give a NULL
  // handle, which Wrap turns into nil.
  return Wrap(cmsCreateBCHSWabstractProfileTHR(ctx.handle(), nLUTPoints, bright, contrast, hue, saturation,
                                               tempSrc, tempDest),
              ctx);
}

REALobject CreateInkLimitingDeviceLink(REALobject context, uint32_t colorSpace, double limit) {
  ContextArg ctx(context);
  return Wrap(cmsCreateInkLimitingDeviceLinkTHR(ctx.handle(), static_cast<cmsColorSpaceSignature>(colorSpace), limit), ctx);
}

// ---------------------------------------------------------------- openers

REALobject OpenFromView(const ContextArg& ctx, rbData* view) {
  // Takes ownership of view on every path. A view without data is not given to lcms2 at all and is
  // handled like a failed open.
  cmsHPROFILE handle = view->data ? cmsOpenProfileFromMemTHR(ctx.handle(), view->data,
                                                            static_cast<cmsUInt32Number>(view->size))
                                  : nullptr;
  if (handle == nullptr) {
    // No profile object has taken the view yet, so it has to be deleted here.
    delete view;
    return nullptr;
  }
  // From this call on the view belongs to NewLCMS2ProfileZVK, which stores it as Source or deletes
  // it when the object cannot be made. Deleting it here as well would free it twice.
  REALobject profile = NewLCMS2ProfileZVK(handle, view);
  if (profile != nullptr) KeepContext(Data(profile), ctx);
  return profile;
}

REALobject OpenProfileFromStringTHR(REALobject context, REALstring data) {
  ContextArg ctx(context);
  if (data == nullptr) return nullptr;
  // The rbData is allocated on the heap because it has to outlive this call: the profile's record
  // keeps it until the destructor runs.
  return OpenFromView(ctx, new rbData(data));
}

REALobject OpenProfileFromMemoryTHR(REALobject context, REALmemoryBlock data) {
  ContextArg ctx(context);
  if (data == nullptr) return nullptr;
  return OpenFromView(ctx, new rbData(data));
}

// The variants without a context pass nil, so KeepContext stores nothing and the new record's
// Context is left untouched.
REALobject OpenProfileFromString(REALstring data) { return OpenProfileFromStringTHR(nullptr, data); }
REALobject OpenProfileFromMemory(REALmemoryBlock data) { return OpenProfileFromMemoryTHR(nullptr, data); }

REALobject OpenProfileFromFileTHR(REALobject context, REALfolderItem file, RBBoolean write) {
  ContextArg ctx(context);
  if (file == nullptr) return nullptr;
  cmsHPROFILE handle = OpenFromFolderItem(ctx.handle(), file, write != 0);
  if (handle == nullptr) return nullptr;
  REALobject profile = NewLCMS2ProfileZVK(handle);
  // The handle has already been closed by NewLCMS2ProfileZVK when it returns nil, so it must not
  // be closed again here.
  if (profile == nullptr) return nullptr;
  ProfileData* data = Data(profile);
  KeepContext(data, ctx);
  // Done only once an object exists, so the lock on file always has a record whose destructor
  // gives it back.
  KeepFile(data, file);
  return profile;
}

REALobject OpenProfileFromFile(REALfolderItem file, RBBoolean write) {
  return OpenProfileFromFileTHR(nullptr, file, write);
}

// ---------------------------------------------------------------- instance members

void ConstructorFile(REALobject instance, REALfolderItem file, RBBoolean write) {
  if (file == nullptr) {
    RaiseException("NilObjectException", "file is nil.");
    return;
  }
  // The new profile is opened before the old one is touched, so a failed open leaves Handle and
  // File as they were. This constructor takes no context and passes NULL, which is the global
  // context of lcms2.
  cmsHPROFILE handle = OpenFromFolderItem(nullptr, file, write != 0);
  // No exception is raised for a file that cannot be opened. On a fresh object Handle then stays
  // zero, and the save methods raise for that later.
  if (handle == nullptr) return;
  ProfileData* data = Data(instance);
  if (data->Handle != nullptr) cmsCloseProfile(data->Handle);
  data->Handle = handle;
  KeepFile(data, file);
}

void ConstructorContext(REALobject instance, REALobject context) {
  ContextArg ctx(context);
  ProfileData* data = Data(instance);
  cmsHPROFILE handle = cmsCreateProfilePlaceholder(ctx.handle());
  if (handle == nullptr) return;
  // The old profile is closed before KeepContext runs below, because KeepContext may drop the last
  // reference to the context the old profile lives in. Swapping the two would let the profile
  // outlive its context.
  if (data->Handle != nullptr) cmsCloseProfile(data->Handle);
  data->Handle = handle;
  KeepContext(data, ctx);
}

// Writes the whole profile first and then replaces the file through a
// temporary file beside it, so that neither a failed save nor saving over
// the very file the profile is being read from can destroy it.
RBBoolean SaveProfileToFile(REALobject instance, REALfolderItem file) {
  ProfileData* data = Data(instance);
  if (data->Handle == nullptr) {
    RaiseHandleIsNil();
    return false;
  }
  // A nil file, an unusable path and a failed write are all reported as false; only a zero Handle
  // raises an exception.
  if (file == nullptr) return false;
  rbPath path(file);
  const char* target = path.GetUnixPath();
  if (target == nullptr) return false;
  cmsUInt32Number size = 0;
  // The complete profile is in memory before any file is created, so a profile that lcms2 cannot
  // serialise leaves nothing on disk.
  uint8_t* bytes = SaveToBuffer(data->Handle, &size);
  if (bytes == nullptr) return false;

  // The temporary name extends the target's full path, so both are in the same directory and
  // rename can replace the target in one step. For /a/b.icc the template is /a/b.icc.XXXXXX.
  std::string temp = std::string(target) + ".XXXXXX";
  // mkstemp replaces the six X characters in place, so it needs the writable buffer, and temp then
  // holds the real name that rename and unlink use.
  int fd = mkstemp(&temp[0]);
  bool ok = fd >= 0;
  if (ok) {
    FILE* stream = fdopen(fd, "wb");
    if (stream == nullptr) {
      // Without a stream the descriptor is still ours to close. Once fdopen has succeeded, fclose
      // closes it too.
      close(fd);
      ok = false;
    } else {
      ok = std::fwrite(bytes, 1, size, stream) == size;
      // In this and the next two lines the call stands to the left of the &&, so it runs even
      // after an earlier step has failed. That way the stream is closed in every case, while ok
      // stays false once it has become false.
      ok = (std::fflush(stream) == 0) && ok;
      // The data is forced to disk before the rename, so the target name does not come to refer to
      // bytes that are still only in the system's cache.
      ok = (fsync(fileno(stream)) == 0) && ok;
      // A failing close counts as a failed save, since it can be the first to report a write
      // error.
      ok = (std::fclose(stream) == 0) && ok;
    }
    // The target is touched only here, after every byte was written, flushed and closed.
    if (ok) ok = std::rename(temp.c_str(), target) == 0;
    // Also reached when the rename itself fails, so no temporary file is left beside the target.
    if (!ok) unlink(temp.c_str());
  }
  std::free(bytes);
  return ok;
}

// Serialises the profile and hands the bytes to build; the buffer is freed
// on every way out.
template <typename Result, typename Build>
Result SaveWith(REALobject instance, Build build) {
  ProfileData* data = Data(instance);
  // Result has to accept nullptr, because a zero Handle and a failed serialisation both return it.
  // Only the zero Handle also raises an exception.
  if (data->Handle == nullptr) {
    RaiseHandleIsNil();
    return nullptr;
  }
  cmsUInt32Number size = 0;
  // A local guard frees the buffer when SaveWith returns, after build has produced its result.
  // build must therefore not keep the pointer. size is declared first because the initialiser of
  // buffer fills it in.
  struct Buffer {
    uint8_t* bytes;
    ~Buffer() { std::free(bytes); }
  } buffer{SaveToBuffer(data->Handle, &size)};
  if (buffer.bytes == nullptr) return nullptr;
  return build(buffer.bytes, size);
}

REALstring SaveProfileToString(REALobject instance) {
  return SaveWith<REALstring>(instance, [](const uint8_t* bytes, cmsUInt32Number size) {
    // The bytes are binary ICC data and not text, so the string is given no encoding.
    return REALBuildUnicodeString(bytes, size, kEncodingNone);
  });
}

REALmemoryBlock SaveProfileToMemory(REALobject instance) {
  return SaveWith<REALmemoryBlock>(instance, [](const uint8_t* bytes, cmsUInt32Number size) {
    return REALBuildMemoryblock(bytes, size);
  });
}

void ProfileDestructor(REALobject instance) {
  ProfileData* data = Data(instance);
  // The profile is closed before its context is released: it must not
  // outlive the lcms2 context it lives in.
  if (data->Handle != nullptr) {
    // For a profile opened for writing, closing is what writes the file, so this is the last
    // moment at which its contents reach the disk.
    cmsCloseProfile(data->Handle);
    data->Handle = nullptr;
  }
  // The memory view goes only after the profile opened on it has been closed. For profiles from
  // other sources Source is NULL, and deleting NULL does nothing.
  delete data->Source;
  data->Source = nullptr;
  ReleaseField(data->File);
  ReleaseField(data->Context);
}

// Describes a property by the offset of its field in ProfileData, so it needs no getter function.
// The setter argument decides whether the host can store into the field as well.
#define DIRECT(name, type, field, setter) \
  {nullptr, name, type, 0x6, 0, REAL_DIRECT_FIELD, setter, offsetof(ProfileData, field), {0, 0, 0}, 0, nullptr}

// Context gets no setter, unlike the other two: its reference is taken by KeepContext when a
// profile is made in a context, and it has to match the context that Handle lives in.
REALproperty ProfileProperties[] = {
    DIRECT("File", "FolderItem", File, REAL_DIRECT_FIELD),
    DIRECT("Handle", "Integer", Handle, REAL_DIRECT_FIELD),
    DIRECT("Context", "LCMS2ContextZVK", Context, nullptr),
    // The header properties (profile_header.cpp).
};

// The cast to void* removes the function's type, so the compiler cannot compare it with the
// declaration string. Parameters and result must be kept in step by hand: SaveProfileToFile takes
// the instance and a REALfolderItem and returns RBBoolean, as its string says.
#define METHOD(fn, declaration) {reinterpret_cast<void*>(fn), nullptr, declaration, 0x4, 0, 0, 0}

// Functions here receive the instance as their first argument, which the declaration strings leave
// out. Overloads share one host name and differ in their parameters, so each needs a C++ function
// of its own, as with the two constructors or the _Rows and _Matrix forms of
// WriteChromaticAdaptation.
REALmethodDefinition ProfileMethods[] = {
    METHOD(ConstructorFile, "Constructor(file as folderitem, write as boolean = false)"),
    METHOD(ConstructorContext, "Constructor(context as LCMS2ContextZVK = nil)"),
    METHOD(SaveProfileToFile, "SaveProfileToFile(file as folderitem) as boolean"),
    METHOD(SaveProfileToString, "SaveProfileToString as string"),
    METHOD(SaveProfileToMemory, "SaveProfileToMemory as Memoryblock"),
    // Queries, device links and PostScript resources (profile_header.cpp).

    // The tag table and typed tag access (profile_tags.cpp).
    ZVK_METHOD(ReadPipeline, , "ReadPipeline(tag as integer) as LCMS2PipelineZVK"),
    ZVK_METHOD(ReadCIEXYZ, , "ReadCIEXYZ(tag as integer) as LCMS2CIEXYZZVK"),
    ZVK_METHOD(ReadChromaticAdaptation, , "ReadChromaticAdaptation as LCMS2CIEXYZZVK()"),
    ZVK_METHOD(ReadToneCurve, , "ReadToneCurve(tag as integer) as LCMS2ToneCurveZVK"),
    ZVK_METHOD(ReadDate, , "ReadDate(tag as integer) as LCMS2DateZVK"),
    ZVK_METHOD(ReadMLU, , "ReadMLU(tag as integer) as LCMS2MLUZVK"),
    ZVK_METHOD(ReadChromaticity, , "ReadChromaticity as LCMS2CIExyYTripleZVK"),
    ZVK_METHOD(ReadColorantOrder, , "ReadColorantOrder as Memoryblock"),
    ZVK_METHOD(ReadNamedColorList, , "ReadNamedColorList(tag as integer) as LCMS2NamedColorListZVK"),
    ZVK_METHOD(ReadSignature, , "ReadSignature(tag as integer) as UInt32"),
    ZVK_METHOD(ReadICCData, , "ReadICCData(tag as integer) as LCMS2ICCDataZVK"),
    ZVK_METHOD(ReadICCMeasurementConditions, , "ReadICCMeasurementConditions as LCMS2ICCMeasurementConditionsZVK"),
    ZVK_METHOD(ReadSequence, , "ReadSequence(tag as integer) as LCMS2SequenceZVK"),
    ZVK_METHOD(ReadScreening, , "ReadScreening as LCMS2ScreeningZVK"),
    ZVK_METHOD(ReadUcrBg, , "ReadUcrBg as LCMS2UcrBgZVK"),
    ZVK_METHOD(ReadICCViewingConditions, , "ReadICCViewingConditions as LCMS2ICCViewingConditionsZVK"),
    ZVK_METHOD(ReadDict, , "ReadDict(tag as integer) as LCMS2DictionaryZVK"),
    ZVK_METHOD(ReadTag, , "ReadTag(tag as integer) as variant"),
    ZVK_METHOD(WritePipeline, , "WritePipeline(tag as integer, o as LCMS2PipelineZVK) as boolean"),
    ZVK_METHOD(WriteCIEXYZ, , "WriteCIEXYZ(tag as integer, o as LCMS2CIEXYZZVK) as boolean"),
    ZVK_METHOD(WriteChromaticAdaptation, _Rows, "WriteChromaticAdaptation(values() as LCMS2CIEXYZZVK) as boolean"),
    ZVK_METHOD(WriteChromaticAdaptation, _Matrix, "WriteChromaticAdaptation(value as LCMS2Mat3ZVK) as boolean"),
    ZVK_METHOD(WriteToneCurve, , "WriteToneCurve(tag as integer, o as LCMS2ToneCurveZVK) as boolean"),
    ZVK_METHOD(WriteDate, , "WriteDate(tag as integer, o as LCMS2DateZVK) as boolean"),
    ZVK_METHOD(WriteMLU, , "WriteMLU(tag as integer, o as LCMS2MLUZVK) as boolean"),
    ZVK_METHOD(WriteChromaticity, , "WriteChromaticity(o as LCMS2CIExyYTripleZVK) as boolean"),
    ZVK_METHOD(WriteColorantOrder, , "WriteColorantOrder(data as Memoryblock) as boolean"),
    ZVK_METHOD(WriteNamedColorList, , "WriteNamedColorList(tag as integer, o as LCMS2NamedColorListZVK) as boolean"),
    ZVK_METHOD(WriteSignature, , "WriteSignature(tag as integer, o as UInt32) as boolean"),
    ZVK_METHOD(WriteICCData, , "WriteICCData(tag as integer, o as LCMS2ICCDataZVK) as boolean"),
    ZVK_METHOD(WriteICCMeasurementConditions, ,
               "WriteICCMeasurementConditions(value as LCMS2ICCMeasurementConditionsZVK) as boolean"),
    ZVK_METHOD(WriteSequence, , "WriteSequence(tag as integer, o as LCMS2SequenceZVK) as boolean"),
    ZVK_METHOD(WriteScreening, , "WriteScreening(o as LCMS2ScreeningZVK) as boolean"),
    ZVK_METHOD(WriteUcrBg, , "WriteUcrBg(o as LCMS2UcrBgZVK) as boolean"),
    ZVK_METHOD(WriteICCViewingConditions, , "WriteICCViewingConditions(o as LCMS2ICCViewingConditionsZVK) as boolean"),
    ZVK_METHOD(WriteDict, , "WriteDict(tag as integer, o as LCMS2DictionaryZVK) as boolean"),
};

// Shared methods get no instance, so their C++ parameters match the declaration one for one. The
// THR functions are published under the same host names as the forms without a context, and the
// leading context parameter tells them apart.
REALmethodDefinition ProfileSharedMethods[] = {
    METHOD(CreateProfilePlaceholder, "CreateProfilePlaceholder(context as LCMS2ContextZVK = nil) as LCMS2ProfileZVK"),
    METHOD(CreateNULLProfile, "CreateNULLProfile(context as LCMS2ContextZVK = nil) as LCMS2ProfileZVK"),
    METHOD(CreateXYZProfile, "CreateXYZProfile(context as LCMS2ContextZVK = nil) as LCMS2ProfileZVK"),
    METHOD(CreateSRGBProfile, "CreateSRGBProfile(context as LCMS2ContextZVK = nil) as LCMS2ProfileZVK"),
    METHOD(CreateBCHSWabstractProfile,
           "CreateBCHSWabstractProfile(context as LCMS2ContextZVK, nLUTPoints as UInt32, Bright as double, Contrast "
           "as double, Hue as double, Saturation as double, TempSrc as UInt32, TempDest as UInt32) as "
           "LCMS2ProfileZVK"),
    METHOD(CreateInkLimitingDeviceLink,
           "CreateInkLimitingDeviceLink(context as LCMS2ContextZVK, ColorSpaceSignature as UInt32, Limit as double) "
           "as LCMS2ProfileZVK"),
    METHOD(OpenProfileFromString, "OpenProfileFromString(data as string) as LCMS2ProfileZVK"),
    METHOD(OpenProfileFromMemory, "OpenProfileFromMemory(data as Memoryblock) as LCMS2ProfileZVK"),
    METHOD(OpenProfileFromStringTHR,
           "OpenProfileFromString(context as LCMS2ContextZVK, data as string) as LCMS2ProfileZVK"),
    METHOD(OpenProfileFromMemoryTHR,
           "OpenProfileFromMemory(context as LCMS2ContextZVK, data as Memoryblock) as LCMS2ProfileZVK"),
    METHOD(OpenProfileFromFile, "OpenProfileFromFile(file as folderitem, write as boolean = false) as LCMS2ProfileZVK"),
    METHOD(OpenProfileFromFileTHR,
           "OpenProfileFromFile(context as LCMS2ContextZVK, file as folderitem, write as boolean = false) as "
           "LCMS2ProfileZVK"),
    // Creators from colour values and curves (profile_creators.cpp).
    ZVK_SHARED(CreateLinearizationDeviceLink, ,
               "CreateLinearizationDeviceLink(context as LCMS2ContextZVK, ColorSpaceSignature as UInt32, "
               "TransferFunction() as LCMS2ToneCurveZVK) as LCMS2ProfileZVK"),
    ZVK_SHARED(CreateGrayProfile, ,
               "CreateGrayProfile(context as LCMS2ContextZVK, WhitePoint as LCMS2CIExyYZVK, TransferFunction as "
               "LCMS2ToneCurveZVK) as LCMS2ProfileZVK"),
    ZVK_SHARED(CreateRGBProfile, ,
               "CreateRGBProfile(context as LCMS2ContextZVK, WhitePoint as LCMS2CIExyYZVK, Primaries as "
               "LCMS2CIExyYTripleZVK, TransferFunction() as LCMS2ToneCurveZVK) as LCMS2ProfileZVK"),
    ZVK_SHARED(CreateLab2Profile, ,
               "CreateLab2Profile(context as LCMS2ContextZVK = nil, point as LCMS2CIExyYZVK = nil) as LCMS2ProfileZVK"),
    ZVK_SHARED(CreateLab4Profile, ,
               "CreateLab4Profile(context as LCMS2ContextZVK = nil, point as LCMS2CIExyYZVK = nil) as LCMS2ProfileZVK"),
};

// The values equal those of the lcms2 cmsInfoType enumeration, so they must not be renumbered.
REALconstant ProfileConstants[] = {
    {"kInfoDescription = 0", 0, 0, 0, 0, 0},
    {"kInfoManufacturer = 1", 0, 0, 0, 0, 0},
    {"kInfoModel = 2", 0, 0, 0, 0, 0},
    {"kInfoCopyright = 3", 0, 0, 0, 0, 0},
};

}  // namespace

// Takes over both handle and source, whatever the outcome: they end up in the new record or are
// released here. Callers must not close or delete either of them afterwards.
REALobject NewLCMS2ProfileZVK(cmsHPROFILE handle, rbData* source) {
  if (handle == nullptr) {
    delete source;
    return nullptr;
  }
  REALobject profile = REALnewInstance("LCMS2ProfileZVK");
  if (profile == nullptr) {
    // The same order as in the destructor: first the profile, then the memory it was opened from.
    cmsCloseProfile(handle);
    delete source;
    return nullptr;
  }
  ProfileData* data = Data(profile);
  // The fields are overwritten without releasing earlier values, which is right only for an object
  // that has just been created.
  data->Handle = handle;
  data->Source = source;
  return profile;
}

// Lends the handle to other classes; it still belongs to the profile object and must not be closed
// by the caller. The result is NULL when there is no record or its Handle is zero.
cmsHPROFILE ProfileHandle(REALobject profile) {
  ProfileData* data = Data(profile);
  return data ? data->Handle : nullptr;
}

// Built by a lambda that runs during static initialisation. The definition points at the tables
// above, which have static storage and so stay valid. CountOf takes the lengths from the arrays,
// so a new entry needs no change here. The class name must stay the same as the one
// NewLCMS2ProfileZVK passes to REALnewInstance.
REALclassDefinition LCMS2ProfileClass = [] {
  REALclassDefinition def =
      MakeClassDefinition("LCMS2ProfileZVK", sizeof(ProfileData), reinterpret_cast<void*>(ProfileDestructor));
  def.properties = ProfileProperties;
  def.propertyCount = CountOf(ProfileProperties);
  def.methods = ProfileMethods;
  def.methodCount = CountOf(ProfileMethods);
  def.sharedMethods = ProfileSharedMethods;
  def.sharedMethodCount = CountOf(ProfileSharedMethods);
  def.constants = ProfileConstants;
  def.constantCount = CountOf(ProfileConstants);
  return def;
}();
