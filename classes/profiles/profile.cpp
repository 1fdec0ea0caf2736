// LCMS2ProfileZVK: an ICC profile, opened from a file, a string or a memory
// block, or created by lcms2, and saved back.
#include "profile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <utility>

#include "context_arg.h"
#include "member_kit.h"
#include "rb_allocation.h"
#include "rb_paths.h"
#include "rb_strings.h"
// Members of other files, each with its own header (one include per line).
#include "profile_creators.h"
#include "profile_header.h"
#include "profile_tags.h"

namespace {

// A profile made in a context keeps it, so the lcms2 context cannot be
// deleted while the profile still lives in it.
void KeepContext(ProfileData* data, const ContextArg& ctx) {
  if (ctx.object() != nullptr) KeepInField(data->Context, ctx.Keep());
}

// Opens the profile of a folder item.  For reading, the 1 MiB-buffered stream
// goes to lcms2, which closes it with the profile.  For writing, lcms2 opens
// the file itself (truncating it) and writes the profile into it when the
// profile is closed; a profile made on a plain stream would have no file
// name to write to and fail at close.
cmsHPROFILE OpenFromFolderItem(cmsContext context, REALfolderItem file, bool write) {
  if (!write) {
    FILE* stream = OpenCFILE(file, "rb");
    if (stream == nullptr) return nullptr;
    // Once lcms2 has an I/O handler for the stream it closes the stream
    // with the profile, also when reading fails; before that it does not,
    // so a handler that cannot be made leaves the stream to us.
    cmsIOHANDLER* io = cmsOpenIOhandlerFromStream(context, stream);
    if (io == nullptr) {
      std::fclose(stream);
      return nullptr;
    }
    return cmsOpenProfileFromIOhandlerTHR(context, io);
  }
  rbPath path(file);
  const char* p = path.GetUnixPath();
  if (p == nullptr) return nullptr;
  return cmsOpenProfileFromFileTHR(context, p, "w");
}

struct FreeBytes {
  void operator()(uint8_t* p) const { std::free(p); }
};
using Bytes = std::unique_ptr<uint8_t, FreeBytes>;

// Serialises a profile into a new buffer; empty on failure.
Bytes SaveToBuffer(cmsHPROFILE handle, cmsUInt32Number* size) {
  *size = 0;
  if (!cmsSaveProfileToMem(handle, nullptr, size) || *size == 0) return nullptr;
  Bytes buffer(static_cast<uint8_t*>(AllocateZeroed(*size, 1)));
  if (buffer == nullptr || !cmsSaveProfileToMem(handle, buffer.get(), size)) return nullptr;
  return buffer;
}

// ---------------------------------------------------------------- saving to a file

// The file a path names once symbolic links at its end are followed (a
// dangling link gives the path it points to); false for a loop.
bool FollowLinks(std::string path, std::string* out) {
  for (int hops = 0; hops < 40; hops++) {
    struct stat st;
    if (lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) {
      *out = path;
      return true;
    }
    std::string link(static_cast<size_t>(st.st_size > 0 ? st.st_size : 255) + 1, '\0');
    ssize_t n = readlink(path.c_str(), &link[0], link.size());
    if (n < 0 || static_cast<size_t>(n) >= link.size()) return false;
    link.resize(static_cast<size_t>(n));
    if (link.empty()) return false;
    if (link[0] == '/') {
      path = link;
    } else {
      size_t slash = path.rfind('/');
      path = (slash == std::string::npos ? std::string() : path.substr(0, slash + 1)) + link;
    }
  }
  return false;
}

// A new file beside `target` that no one else has opened, named as
// mkstemp would name it, but made with mode 0666 so that the process umask
// applies as for any new file.
int CreateSibling(const std::string& target, std::string* name) {
  static const char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  static std::atomic<uint64_t> counter{0};
  std::random_device entropy;
  for (int attempt = 0; attempt < 100; attempt++) {
    uint64_t bits = (static_cast<uint64_t>(entropy()) << 32) ^ entropy() ^ ++counter;
    *name = target + ".";
    for (int i = 0; i < 6; i++, bits /= 62) name->push_back(kLetters[bits % 62]);
    int fd = open(name->c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  return -1;
}

bool WriteAll(int fd, const uint8_t* bytes, size_t size) {
  while (size > 0) {
    ssize_t n = write(fd, bytes, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

// Replaces the file `target` names by `size` bytes in one step: the bytes go
// to a new file beside it, which is renamed over it only once they are all
// on disk.  A failure at any point leaves the old file as it was, and
// readers that have the old file open keep reading the old bytes.  A
// replaced file keeps its permissions; a symbolic link keeps pointing where
// it did, and the file it points to is the one replaced.
bool ReplaceFile(const char* target, const uint8_t* bytes, size_t size) {
  std::string path;
  if (!FollowLinks(target, &path)) return false;
  struct stat old;
  const bool replacing = stat(path.c_str(), &old) == 0;
  if (replacing && !S_ISREG(old.st_mode)) return false;

  std::string temp;
  int fd = CreateSibling(path, &temp);
  if (fd < 0) return false;
  bool ok = !replacing || fchmod(fd, old.st_mode & 07777) == 0;
  ok = ok && WriteAll(fd, bytes, size);
  ok = ok && fsync(fd) == 0;
  ok = (close(fd) == 0) && ok;
  ok = ok && std::rename(temp.c_str(), path.c_str()) == 0;
  if (!ok) unlink(temp.c_str());
  return ok;
}

// ---------------------------------------------------------------- creators

REALobject Wrap(cmsHPROFILE handle, const ContextArg& ctx) {
  REALobject profile = NewLCMS2ProfileZVK(handle);
  if (profile != nullptr) KeepContext(ProfileRecord(profile), ctx);
  return profile;
}

// A profile lcms2 makes in the given context.
template <typename Make>
REALobject CreateIn(REALobject context, Make make) {
  ContextArg ctx(context);
  return Wrap(make(ctx.handle()), ctx);
}

REALobject CreateProfilePlaceholder(REALobject context) { return CreateIn(context, cmsCreateProfilePlaceholder); }
REALobject CreateNULLProfile(REALobject context) { return CreateIn(context, cmsCreateNULLProfileTHR); }
REALobject CreateXYZProfile(REALobject context) { return CreateIn(context, cmsCreateXYZProfileTHR); }
REALobject CreateSRGBProfile(REALobject context) { return CreateIn(context, cmsCreate_sRGBProfileTHR); }

REALobject CreateBCHSWabstractProfile(REALobject context, uint32_t nLUTPoints, double bright, double contrast,
                                      double hue, double saturation, uint32_t tempSrc, uint32_t tempDest) {
  return CreateIn(context, [&](cmsContext c) {
    return cmsCreateBCHSWabstractProfileTHR(c, nLUTPoints, bright, contrast, hue, saturation, tempSrc, tempDest);
  });
}

REALobject CreateInkLimitingDeviceLink(REALobject context, uint32_t colorSpace, double limit) {
  return CreateIn(context, [&](cmsContext c) {
    return cmsCreateInkLimitingDeviceLinkTHR(c, static_cast<cmsColorSpaceSignature>(colorSpace), limit);
  });
}

// ---------------------------------------------------------------- openers

// The view owns the bytes lcms2 reads, for as long as the profile lives.
REALobject OpenFromView(const ContextArg& ctx, std::unique_ptr<rbData> view) {
  cmsHPROFILE handle =
      view->data ? cmsOpenProfileFromMemTHR(ctx.handle(), view->data, static_cast<cmsUInt32Number>(view->size))
                 : nullptr;
  if (handle == nullptr) return nullptr;
  REALobject profile = NewLCMS2ProfileZVK(handle, view.release());
  if (profile != nullptr) KeepContext(ProfileRecord(profile), ctx);
  return profile;
}

// Opens the bytes of a string or a memory block; nil for nil.
template <typename Source>
REALobject OpenFromBytes(REALobject context, Source data) {
  ContextArg ctx(context);
  if (data == nullptr) return nullptr;
  return OpenFromView(ctx, std::make_unique<rbData>(data));
}

REALobject OpenProfileFromStringTHR(REALobject context, REALstring data) { return OpenFromBytes(context, data); }
REALobject OpenProfileFromMemoryTHR(REALobject context, REALmemoryBlock data) { return OpenFromBytes(context, data); }
REALobject OpenProfileFromString(REALstring data) { return OpenProfileFromStringTHR(nullptr, data); }
REALobject OpenProfileFromMemory(REALmemoryBlock data) { return OpenProfileFromMemoryTHR(nullptr, data); }

REALobject OpenProfileFromFileTHR(REALobject context, REALfolderItem file, RBBoolean write) {
  ContextArg ctx(context);
  if (file == nullptr) return nullptr;
  REALobject profile = NewLCMS2ProfileZVK(OpenFromFolderItem(ctx.handle(), file, write != 0));
  if (profile == nullptr) return nullptr;
  ProfileData* data = ProfileRecord(profile);
  KeepContext(data, ctx);
  KeepInField(data->File, file);
  return profile;
}

REALobject OpenProfileFromFile(REALfolderItem file, RBBoolean write) {
  return OpenProfileFromFileTHR(nullptr, file, write);
}

// ---------------------------------------------------------------- instance members

// Gives the record a new profile, closing the one it had and letting go of
// what belonged to that one: the bytes it was read from, its file and its
// context.  The old profile is closed before its context is released: it
// must not outlive the lcms2 context it lives in.
void Replace(ProfileData* data, cmsHPROFILE handle) {
  ReplaceHandle(data->Handle, handle, cmsCloseProfile);
  delete std::exchange(data->Source, nullptr);
  ReleaseField(data->File);
  ReleaseField(data->Context);
}

void Constructor_File(REALobject instance, REALfolderItem file, RBBoolean write) {
  if (file == nullptr) return Refuse("NilObjectException", "file is nil.");
  cmsHPROFILE handle = OpenFromFolderItem(nullptr, file, write != 0);
  if (handle == nullptr) return;
  ProfileData* data = ProfileRecord(instance);
  Replace(data, handle);
  KeepInField(data->File, file);
}

void Constructor_Context(REALobject instance, REALobject context) {
  ContextArg ctx(context);
  cmsHPROFILE handle = cmsCreateProfilePlaceholder(ctx.handle());
  if (handle == nullptr) return;
  ProfileData* data = ProfileRecord(instance);
  Replace(data, handle);
  KeepContext(data, ctx);
}

// Writes the whole profile first and then replaces the file, so that
// neither a failed save nor saving over the very file the profile is being
// read from can destroy it.
RBBoolean SaveProfileToFile(REALobject instance, REALfolderItem file) {
  cmsHPROFILE h = HandleOrRaise<ProfileData>(instance);
  if (h == nullptr) return {};
  if (file == nullptr) return false;
  rbPath path(file);
  const char* target = path.GetUnixPath();
  if (target == nullptr) return false;
  cmsUInt32Number size = 0;
  Bytes bytes = SaveToBuffer(h, &size);
  return bytes != nullptr && ReplaceFile(target, bytes.get(), size);
}

// Serialises the profile and hands the bytes to build.
template <typename Result, typename Build>
Result SaveWith(REALobject instance, Build build) {
  cmsHPROFILE h = HandleOrRaise<ProfileData>(instance);
  if (h == nullptr) return {};
  cmsUInt32Number size = 0;
  Bytes bytes = SaveToBuffer(h, &size);
  if (bytes == nullptr) return nullptr;
  return build(bytes.get(), size);
}

REALstring SaveProfileToString(REALobject instance) { return SaveWith<REALstring>(instance, NewBytesString); }

REALmemoryBlock SaveProfileToMemory(REALobject instance) {
  return SaveWith<REALmemoryBlock>(instance, NewBytesMemoryBlock);
}

void ProfileDestructor(REALobject instance) { Replace(ProfileRecord(instance), nullptr); }

REALproperty ProfileProperties[] = {
    ZVK_FIELD(ProfileData, File, "FolderItem"),
    ZVK_FIELD(ProfileData, Handle, "Integer"),
    ZVK_FIELD_READONLY(ProfileData, Context, "LCMS2ContextZVK"),
    // The header properties (profile_header.cpp).
    ZVK_PROPERTY(RenderingIntent, "Integer"),
    ZVK_PROPERTY(ColorSpaceType, "Integer"),
    ZVK_PROPERTY_READONLY(ChannelCount, "UInt32"),
    ZVK_PROPERTY(HeaderManufacturer, "UInt32"),
    ZVK_PROPERTY(HeaderModel, "UInt32"),
    ZVK_PROPERTY_READONLY(HeaderCreator, "UInt32"),
    ZVK_PROPERTY_READONLY(IsMatrixShaper, "Boolean"),
    ZVK_PROPERTY(HeaderProfileID, "String"),
    ZVK_PROPERTY(ProfileICCversion, "Integer"),
    ZVK_PROPERTY(ProfileVersion, "Double"),
    ZVK_PROPERTY(PCS, "Integer"),
    ZVK_PROPERTY(DeviceClass, "Integer"),
    ZVK_PROPERTY_READONLY(TagCount, "Integer"),
    ZVK_PROPERTY(HeaderFlags, "UInt32"),
    ZVK_PROPERTY(HeaderAttributes, "UInt64"),
    ZVK_PROPERTY_READONLY(Name, "string"),
    ZVK_PROPERTY_READONLY(HeaderCreationDateTime, "LCMS2DateZVK"),
};

REALmethodDefinition ProfileMethods[] = {
    ZVK_METHOD(Constructor, _File, "Constructor(file as folderitem, write as boolean = false)"),
    ZVK_METHOD(Constructor, _Context, "Constructor(context as LCMS2ContextZVK = nil)"),
    ZVK_METHOD(SaveProfileToFile, , "SaveProfileToFile(file as folderitem) as boolean"),
    ZVK_METHOD(SaveProfileToString, , "SaveProfileToString as string"),
    ZVK_METHOD(SaveProfileToMemory, , "SaveProfileToMemory as Memoryblock"),
    // Queries, device links and PostScript resources (profile_header.cpp).
    ZVK_METHOD(DetectRGBProfileGamma, , "DetectRGBProfileGamma(threshold as double) as double"),
    ZVK_METHOD(DetectBlackPoint, , "DetectBlackPoint(Intent as Integer, Flags as Integer) as LCMS2CIEXYZZVK"),
    ZVK_METHOD(DetectDestinationBlackPoint, ,
               "DetectDestinationBlackPoint(Intent as Integer, Flags as Integer) as LCMS2CIEXYZZVK"),
    ZVK_METHOD(DetectTAC, , "DetectTAC as double"),
    ZVK_METHOD(PostScriptCSA, ,
               "PostScriptCSA(context as LCMS2ContextZVK, intent as UInt32, flags as UInt32 = 0) as string"),
    ZVK_METHOD(PostScriptCRD, ,
               "PostScriptCRD(context as LCMS2ContextZVK, intent as UInt32, flags as UInt32 = 0) as string"),
    ZVK_METHOD(FormatterForPCS, , "FormatterForPCS(nBytes as UInt32, IsFloat as boolean = false) as UInt32"),
    ZVK_METHOD(FormatterForColorspace, ,
               "FormatterForColorspace(nBytes as UInt32, IsFloat as boolean = false) as UInt32"),
    ZVK_METHOD(FormatterForBitmap, , "FormatterForBitmap(BitCount as integer = 8) as UInt32"),
    ZVK_METHOD(WriteRawTag, , "WriteRawTag(sig as integer, data as Memoryblock) as boolean"),
    ZVK_METHOD(ReadRawTag, , "ReadRawTag(sig as integer) as Memoryblock"),
    ZVK_METHOD(TagLinkedTo, , "TagLinkedTo(sig as integer) as integer"),
    ZVK_METHOD(LinkTag, , "LinkTag(sig as integer, dest as integer) as boolean"),
    ZVK_METHOD(GetProfileInfo, ,
               "GetProfileInfo(Info as integer, LanguageCode as string, CountryCode as string) as string"),
    ZVK_METHOD(MD5computeID, , "MD5computeID as boolean"),
    ZVK_METHOD(TagSignature, , "TagSignature(index as integer) as Integer"),
    ZVK_METHOD(IsIntentSupported, , "IsIntentSupported(Intent as UInt32, UsedDirection as UInt32) as boolean"),
    ZVK_METHOD(IsCLUT, , "IsCLUT(Intent as UInt32, UsedDirection as UInt32) as boolean"),
    ZVK_METHOD(IsTag, , "IsTag(TagSignature as integer) as Boolean"),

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

REALmethodDefinition ProfileSharedMethods[] = {
    ZVK_SHARED(CreateProfilePlaceholder, ,
               "CreateProfilePlaceholder(context as LCMS2ContextZVK = nil) as LCMS2ProfileZVK"),
    ZVK_SHARED(CreateNULLProfile, , "CreateNULLProfile(context as LCMS2ContextZVK = nil) as LCMS2ProfileZVK"),
    ZVK_SHARED(CreateXYZProfile, , "CreateXYZProfile(context as LCMS2ContextZVK = nil) as LCMS2ProfileZVK"),
    ZVK_SHARED(CreateSRGBProfile, , "CreateSRGBProfile(context as LCMS2ContextZVK = nil) as LCMS2ProfileZVK"),
    ZVK_SHARED(CreateBCHSWabstractProfile, ,
               "CreateBCHSWabstractProfile(context as LCMS2ContextZVK, nLUTPoints as UInt32, Bright as double, "
               "Contrast as double, Hue as double, Saturation as double, TempSrc as UInt32, TempDest as UInt32) as "
               "LCMS2ProfileZVK"),
    ZVK_SHARED(CreateInkLimitingDeviceLink, ,
               "CreateInkLimitingDeviceLink(context as LCMS2ContextZVK, ColorSpaceSignature as UInt32, Limit as "
               "double) as LCMS2ProfileZVK"),
    ZVK_SHARED(OpenProfileFromString, , "OpenProfileFromString(data as string) as LCMS2ProfileZVK"),
    ZVK_SHARED(OpenProfileFromMemory, , "OpenProfileFromMemory(data as Memoryblock) as LCMS2ProfileZVK"),
    ZVK_SHARED(OpenProfileFromString, THR,
               "OpenProfileFromString(context as LCMS2ContextZVK, data as string) as LCMS2ProfileZVK"),
    ZVK_SHARED(OpenProfileFromMemory, THR,
               "OpenProfileFromMemory(context as LCMS2ContextZVK, data as Memoryblock) as LCMS2ProfileZVK"),
    ZVK_SHARED(OpenProfileFromFile, ,
               "OpenProfileFromFile(file as folderitem, write as boolean = false) as LCMS2ProfileZVK"),
    ZVK_SHARED(OpenProfileFromFile, THR,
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

REALconstant ProfileConstants[] = {
    ZVK_CONSTANT_ROW("kInfoDescription = 0"),
    ZVK_CONSTANT_ROW("kInfoManufacturer = 1"),
    ZVK_CONSTANT_ROW("kInfoModel = 2"),
    ZVK_CONSTANT_ROW("kInfoCopyright = 3"),
};

}  // namespace

REALobject NewLCMS2ProfileZVK(cmsHPROFILE handle, rbData* source) {
  std::unique_ptr<rbData> view(source);
  ProfileData* data = nullptr;
  REALobject profile = NewWrapped<ProfileData>(LCMS2ProfileClass, handle, cmsCloseProfile, &data);
  if (profile != nullptr) data->Source = view.release();
  return profile;
}

REALclassDefinition LCMS2ProfileClass = ClassBuilder::For<ProfileData>(ProfileDestructor)
                                            .Properties(ProfileProperties)
                                            .Methods(ProfileMethods)
                                            .SharedMethods(ProfileSharedMethods)
                                            .Constants(ProfileConstants);
