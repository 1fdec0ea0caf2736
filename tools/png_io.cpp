#include "png_io.h"

#include <fcntl.h>
#include <gd.h>
#include <png.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <memory>

#include "host_pictures.h"

namespace zvktool {

namespace {

const uint8_t kPngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

std::string Errno(const std::string& what, const std::string& path) {
  return what + " " + path + ": " + std::strerror(errno);
}

// Opens a file for reading only when it is a regular file of at most
// maxBytes.  The open does not block, so that a pipe cannot stall the tool.
FILE* OpenRegularFile(const std::string& path, uint64_t maxBytes, std::string* error) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) {
    *error = Errno("cannot open", path);
    return nullptr;
  }
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    *error = "cannot read " + path + ": not a regular file";
    return nullptr;
  }
  if (static_cast<uint64_t>(st.st_size) > maxBytes) {
    close(fd);
    *error =
        path + " is too large (" + std::to_string(st.st_size) + " bytes, at most " + std::to_string(maxBytes) + ")";
    return nullptr;
  }
  int flags = fcntl(fd, F_GETFL);
  FILE* f = flags < 0 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0 ? nullptr : fdopen(fd, "rb");
  if (f == nullptr) {
    *error = Errno("cannot read", path);
    close(fd);
  }
  return f;
}

struct FileCloser {
  void operator()(FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<FILE, FileCloser>;

// ---------------------------------------------------------------- libpng

// libpng reports through these; its warnings are dropped, so that whatever
// goes wrong ends as the tool's one line.  The libpng calls sit in small
// functions that hold nothing with a destructor, as an error longjmps out
// of them.
struct Png {
  png_structp png = nullptr;
  png_infop info = nullptr;
  bool writing = false;
  char message[200] = "";
  ~Png() {
    if (writing) {
      png_destroy_write_struct(&png, &info);
    } else {
      png_destroy_read_struct(&png, &info, nullptr);
    }
  }
};

void OnPngError(png_structp png, png_const_charp text) {
  Png* p = static_cast<Png*>(png_get_error_ptr(png));
  std::snprintf(p->message, sizeof p->message, "%s", text ? text : "");
  png_longjmp(png, 1);
}
void OnPngWarning(png_structp, png_const_charp) {}

bool StartPng(Png* p, bool writing) {
  p->writing = writing;
  p->png = writing ? png_create_write_struct(PNG_LIBPNG_VER_STRING, p, OnPngError, OnPngWarning)
                   : png_create_read_struct(PNG_LIBPNG_VER_STRING, p, OnPngError, OnPngWarning);
  if (p->png != nullptr) p->info = png_create_info_struct(p->png);
  return p->png != nullptr && p->info != nullptr;
}

// The header, after the signature the caller has read.
bool ReadHeader(Png* p, FILE* f, png_uint_32* width, png_uint_32* height) {
  if (setjmp(png_jmpbuf(p->png))) return false;
  png_init_io(p->png, f);
  png_set_sig_bytes(p->png, sizeof kPngSignature);
  png_set_user_limits(p->png, 0x7FFFFFFF, 0x7FFFFFFF);  // the pixel limit is the caller's
  png_read_info(p->png, p->info);
  *width = png_get_image_width(p->png, p->info);
  *height = png_get_image_height(p->png, p->info);
  return true;
}

// Every image is read as 8-bit RGB or RGBA rows.
bool ChooseRowFormat(Png* p, int* channels, int* passes, size_t* rowBytes) {
  if (setjmp(png_jmpbuf(p->png))) return false;
  const int color = png_get_color_type(p->png, p->info), depth = png_get_bit_depth(p->png, p->info);
  if (color == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(p->png);
  if (color == PNG_COLOR_TYPE_GRAY && depth < 8) png_set_expand_gray_1_2_4_to_8(p->png);
  if (png_get_valid(p->png, p->info, PNG_INFO_tRNS)) png_set_tRNS_to_alpha(p->png);
  if (depth == 16) png_set_strip_16(p->png);
  if (color == PNG_COLOR_TYPE_GRAY || color == PNG_COLOR_TYPE_GRAY_ALPHA) png_set_gray_to_rgb(p->png);
  *passes = png_set_interlace_handling(p->png);
  png_read_update_info(p->png, p->info);
  *channels = png_get_channels(p->png, p->info);
  *rowBytes = png_get_rowbytes(p->png, p->info);
  return true;
}

// Where decoded rows go.
struct RowSink {
  gdImagePtr target;   // the host picture's libgd image
  REALobject picture;  // used pixel by pixel when there is none
  png_uint_32 width;
  int channels;
  uint8_t* alpha;  // a plane of width x height, or nullptr
  bool transparent;
};

void PutRow(RowSink* s, png_uint_32 y, const uint8_t* row) {
  for (png_uint_32 x = 0; x < s->width; x++) {
    const uint8_t* px = row + static_cast<size_t>(x) * s->channels;
    const uint32_t rgb = uint32_t(px[0]) << 16 | uint32_t(px[1]) << 8 | px[2];
    if (s->target != nullptr) {
      s->target->tpixels[y][x] = static_cast<int>(rgb);
    } else {
      th::SetPicturePixel(s->picture, x, y, 0xFF000000u | rgb);
    }
    if (s->alpha != nullptr) {
      s->alpha[static_cast<size_t>(y) * s->width + x] = px[3];
      s->transparent |= px[3] != 255;
    }
  }
}

// Non-interlaced images are decoded row by row into the sink; interlaced
// ones need every row at each pass, so they go through `whole` (height x
// rowBytes bytes) first.
bool ReadRows(Png* p, RowSink* sink, png_uint_32 height, int passes, size_t rowBytes, uint8_t* row, uint8_t* whole) {
  if (setjmp(png_jmpbuf(p->png))) return false;
  if (passes == 1) {
    for (png_uint_32 y = 0; y < height; y++) {
      png_read_row(p->png, row, nullptr);
      PutRow(sink, y, row);
    }
    return true;
  }
  for (int pass = 0; pass < passes; pass++)
    for (png_uint_32 y = 0; y < height; y++) png_read_row(p->png, whole + y * rowBytes, nullptr);
  for (png_uint_32 y = 0; y < height; y++) PutRow(sink, y, whole + y * rowBytes);
  return true;
}

// Where encoded rows come from.
struct RowSource {
  gdImagePtr source;  // the picture's libgd image of the same size, or nullptr
  REALobject picture;
  png_uint_32 width;
  const uint8_t* alpha;  // or nullptr: opaque, RGB rows
};

void GetRow(const RowSource* s, png_uint_32 y, uint8_t* row) {
  const int channels = s->alpha != nullptr ? 4 : 3;
  for (png_uint_32 x = 0; x < s->width; x++) {
    const uint32_t pixel =
        s->source != nullptr ? static_cast<uint32_t>(s->source->tpixels[y][x]) : th::PicturePixel(s->picture, x, y);
    uint8_t* px = row + static_cast<size_t>(x) * channels;
    px[0] = static_cast<uint8_t>(pixel >> 16);
    px[1] = static_cast<uint8_t>(pixel >> 8);
    px[2] = static_cast<uint8_t>(pixel);
    if (s->alpha != nullptr) px[3] = s->alpha[static_cast<size_t>(y) * s->width + x];
  }
}

bool WriteRows(Png* p, FILE* f, const RowSource* source, png_uint_32 height, uint8_t* row) {
  if (setjmp(png_jmpbuf(p->png))) return false;
  png_init_io(p->png, f);
  png_set_IHDR(p->png, p->info, source->width, height, 8,
               source->alpha != nullptr ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(p->png, p->info);
  for (png_uint_32 y = 0; y < height; y++) {
    GetRow(source, y, row);
    png_write_row(p->png, row);
  }
  png_write_end(p->png, nullptr);
  return true;
}

// ---------------------------------------------------------------- output path

// The file that writing to path would write: symbolic links are followed
// (relative ones from the link's own folder).  Only a regular file, or
// nothing yet, may be replaced.
bool ResolveOutput(const std::string& path, std::string* target, bool* exists, mode_t* mode, std::string* error) {
  std::string p = path;
  for (int hops = 0; hops < 40; hops++) {
    struct stat st;
    if (lstat(p.c_str(), &st) != 0) {
      if (errno != ENOENT) {
        *error = Errno("cannot write", path);
        return false;
      }
      *target = p;
      *exists = false;
      return true;
    }
    if (S_ISLNK(st.st_mode)) {
      char link[PATH_MAX];
      ssize_t n = readlink(p.c_str(), link, sizeof link);
      if (n <= 0 || n >= static_cast<ssize_t>(sizeof link)) {
        *error = Errno("cannot write", path);
        return false;
      }
      std::string next(link, static_cast<size_t>(n));
      size_t slash = p.rfind('/');
      if (next[0] != '/' && slash != std::string::npos) next = p.substr(0, slash + 1) + next;
      p = next;
      continue;
    }
    if (!S_ISREG(st.st_mode)) {
      *error = "cannot write " + path + ": not a regular file";
      return false;
    }
    *target = p;
    *exists = true;
    *mode = st.st_mode & 07777;
    return true;
  }
  *error = "cannot write " + path + ": too many symbolic links";
  return false;
}

// A PNG file of any picture within the pixel limit is smaller than this:
// 16-bit RGBA stored uncompressed, with room for chunk overhead.
uint64_t MaxPngBytes(uint64_t maxPixels) {
  const uint64_t slack = 64ull << 20;
  return maxPixels > (UINT64_MAX - slack) / 16 ? UINT64_MAX : maxPixels * 16 + slack;
}

}  // namespace

bool ReadFileBytes(const std::string& path, uint64_t maxBytes, std::vector<uint8_t>* bytes, std::string* error) {
  File f(OpenRegularFile(path, maxBytes, error));
  if (!f) return false;
  bytes->clear();
  uint8_t buffer[65536];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, f.get())) > 0) {
    if (bytes->size() + n > maxBytes) {  // it grew while being read
      *error = path + " is too large (more than " + std::to_string(maxBytes) + " bytes)";
      return false;
    }
    bytes->insert(bytes->end(), buffer, buffer + n);
  }
  if (std::ferror(f.get())) {
    *error = Errno("cannot read", path);
    return false;
  }
  return true;
}

bool ReadPng(const std::string& path, uint64_t maxPixels, Image* image, std::string* error) {
  File f(OpenRegularFile(path, MaxPngBytes(maxPixels), error));
  if (!f) return false;
  uint8_t signature[sizeof kPngSignature];
  if (std::fread(signature, 1, sizeof signature, f.get()) != sizeof signature ||
      std::memcmp(signature, kPngSignature, sizeof signature) != 0) {
    *error = path + " is not a PNG image";
    return false;
  }
  Png png;
  if (!StartPng(&png, false)) {
    *error = "out of memory for reading " + path;
    return false;
  }
  auto unreadable = [&] {
    *error = path + " is not a readable PNG image" + (png.message[0] ? std::string(" (") + png.message + ")" : "");
    return false;
  };
  png_uint_32 w = 0, h = 0;
  if (!ReadHeader(&png, f.get(), &w, &h)) return unreadable();
  // Checked before anything the size calls for is allocated.
  if (static_cast<uint64_t>(w) * h > maxPixels) {
    *error = path + " declares " + std::to_string(w) + " x " + std::to_string(h) + " pixels, more than the limit of " +
             std::to_string(maxPixels) + " (--max-pixels)";
    return false;
  }
  int channels = 0, passes = 0;
  size_t rowBytes = 0;
  if (!ChooseRowFormat(&png, &channels, &passes, &rowBytes)) return unreadable();

  th::PictureSpec spec;
  spec.width = w;
  spec.height = h;
  spec.backing = th::PictureBacking::GD;
  image->picture = th::NewPicture(spec);
  if (image->picture.isNil()) {
    *error = "the host could not make a " + std::to_string(w) + " x " + std::to_string(h) + " picture";
    return false;
  }
  image->width = w;
  image->height = h;
  image->alpha.clear();
  if (channels == 4) image->alpha.resize(static_cast<size_t>(w) * h);
  std::vector<uint8_t> row(rowBytes), whole(passes > 1 ? rowBytes * h : 0);
  RowSink sink{static_cast<gdImagePtr>(th::PictureGDImage(image->picture.obj())),
               image->picture.obj(),
               w,
               channels,
               image->alpha.empty() ? nullptr : image->alpha.data(),
               false};
  if (!ReadRows(&png, &sink, h, passes, rowBytes, row.data(), whole.data())) {
    image->picture = th::Value();
    return unreadable();
  }
  if (!sink.transparent) std::vector<uint8_t>().swap(image->alpha);
  return true;
}

bool WritePng(const std::string& path, REALobject picture, const std::vector<uint8_t>& alpha, std::string* error) {
  th::Host& host = th::Host::Get();
  th::Value pic = th::Obj(picture);
  const int64_t w = host.Get(pic, "Width").asInt(), h = host.Get(pic, "Height").asInt();
  if (w < 1 || h < 1 || w > INT32_MAX || h > INT32_MAX) {
    *error = "the picture to write has no pixels";
    return false;
  }
  std::string target;
  bool exists = false;
  mode_t mode = 0;
  if (!ResolveOutput(path, &target, &exists, &mode, error)) return false;

  RowSource source{static_cast<gdImagePtr>(th::PictureGDImage(picture)), picture, static_cast<png_uint_32>(w),
                   alpha.size() == static_cast<size_t>(w * h) ? alpha.data() : nullptr};
  if (source.source != nullptr && (gdImageSX(source.source) != w || gdImageSY(source.source) != h))
    source.source = nullptr;
  std::vector<uint8_t> row(static_cast<size_t>(w) * (source.alpha != nullptr ? 4 : 3));

  // A new file gets the usual mode under the umask, a replaced one its own.
  const std::string temp = target + ".tmp-" + std::to_string(getpid());
  int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) {
    *error = Errno("cannot write", path);
    return false;
  }
  if (exists) fchmod(fd, mode);
  File f(fdopen(fd, "wb"));
  if (!f) {
    *error = Errno("cannot write", path);
    close(fd);
    std::remove(temp.c_str());
    return false;
  }
  Png png;
  bool ok = StartPng(&png, true) && WriteRows(&png, f.get(), &source, static_cast<png_uint_32>(h), row.data());
  int why = errno;
  if (std::fclose(f.release()) != 0 && ok) {
    ok = false;
    why = errno;
  }
  if (ok && std::rename(temp.c_str(), target.c_str()) == 0) return true;
  if (ok) why = errno;
  *error = "cannot write " + path + ": " + (png.message[0] ? png.message : std::strerror(why));
  std::remove(temp.c_str());
  return false;
}

}  // namespace zvktool
