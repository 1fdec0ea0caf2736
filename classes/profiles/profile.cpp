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

REALproperty OwnProperties[] = {
    ZVK_FIELD(ProfileData, File, "FolderItem"),
    ZVK_FIELD(ProfileData, Handle, "Integer"),
    ZVK_FIELD_READONLY(ProfileData, Context, "LCMS2ContextZVK"),
};

REALmethodDefinition OwnMethods[] = {
    ZVK_METHOD(Constructor, _File, "Constructor(file as folderitem, write as boolean = false)"),
    ZVK_METHOD(Constructor, _Context, "Constructor(context as LCMS2ContextZVK = nil)"),
    ZVK_METHOD(SaveProfileToFile, , "SaveProfileToFile(file as folderitem) as boolean"),
    ZVK_METHOD(SaveProfileToString, , "SaveProfileToString as string"),
    ZVK_METHOD(SaveProfileToMemory, , "SaveProfileToMemory as Memoryblock"),
};

REALmethodDefinition OwnSharedMethods[] = {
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
};

// The class joins its rows with those written beside their functions in
// profile_header.cpp, profile_tags.cpp and profile_creators.cpp, in the
// registered order.
JoinedRows<REALproperty> ProfileProperties{OwnProperties, kProfileHeaderProperties};
JoinedRows<REALmethodDefinition> ProfileMethods{OwnMethods, kProfileQueryMethods, kProfileTagMethods};
JoinedRows<REALmethodDefinition> ProfileSharedMethods{OwnSharedMethods, kProfileCreatorMethods};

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
