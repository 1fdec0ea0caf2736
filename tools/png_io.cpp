#include "png_io.h"

#include <fcntl.h>
#include <gd.h>
#include <png.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <new>

#include "host_pictures.h"

namespace zvktool {

namespace {

const uint8_t kPngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

// No chunk is read into memory whole beyond this (libpng's own cap is off in
// the system's build: a chunk's length field would be allocated as it is).
constexpr png_alloc_size_t kMaxChunkBytes = 64u << 20;

// Deflate turns a byte into at most 1032 (a 258-byte match in two bits), so
// a file cannot decode into more than this many times its own size.
constexpr uint64_t kMaxInflation = 1032;

std::string Errno(const std::string& what, const std::string& path) {
  return what + " " + path + ": " + std::strerror(errno);
}

// Opens a file for reading only when it is a regular file of at most
// maxBytes.  The open does not block, so that a pipe cannot stall the tool.
FILE* OpenRegularFile(const std::string& path, uint64_t maxBytes, uint64_t* size, std::string* error) {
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
  *size = static_cast<uint64_t>(st.st_size);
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

// The header, after the signature the caller has read.  The pixel limit is
// the caller's; of the ancillary chunks none is kept (the tool needs only
// the pixels and their transparency), so that none is held in memory.
bool ReadHeader(Png* p, FILE* f, png_uint_32* width, png_uint_32* height, int* bitsPerPixel) {
  if (setjmp(png_jmpbuf(p->png))) return false;
  png_init_io(p->png, f);
  png_set_sig_bytes(p->png, sizeof kPngSignature);
  png_set_user_limits(p->png, 0x7FFFFFFF, 0x7FFFFFFF);
  png_set_chunk_malloc_max(p->png, kMaxChunkBytes);
  png_set_keep_unknown_chunks(p->png, PNG_HANDLE_CHUNK_NEVER, nullptr, -1);
  png_read_info(p->png, p->info);
  *width = png_get_image_width(p->png, p->info);
  *height = png_get_image_height(p->png, p->info);
  *bitsPerPixel = png_get_channels(p->png, p->info) * png_get_bit_depth(p->png, p->info);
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

bool ReadRowRange(Png* p, uint8_t* rows, uint32_t count, size_t stride) {
  if (setjmp(png_jmpbuf(p->png))) return false;
  for (uint32_t y = 0; y < count; y++) png_read_row(p->png, rows + y * stride, nullptr);
  return true;
}

bool WriteHeader(Png* p, FILE* f, png_uint_32 width, png_uint_32 height, int channels, int compression) {
  if (setjmp(png_jmpbuf(p->png))) return false;
  png_init_io(p->png, f);
  // libpng's write side stops at a million rows or columns by default; the
  // format holds what its reader takes.
  png_set_user_limits(p->png, 0x7FFFFFFF, 0x7FFFFFFF);
  if (compression == kPhotoCompression) {
    png_set_filter(p->png, PNG_FILTER_TYPE_BASE, PNG_FILTER_AVG);
    png_set_compression_strategy(p->png, Z_RLE);
    png_set_compression_level(p->png, 1);
  } else {
    png_set_compression_level(p->png, compression);
    if (compression == 0) png_set_filter(p->png, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE);
  }
  png_set_IHDR(p->png, p->info, width, height, 8, channels == 4 ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(p->png, p->info);
  return true;
}

bool WriteRowRange(Png* p, const uint8_t* rows, uint32_t count, size_t stride) {
  if (setjmp(png_jmpbuf(p->png))) return false;
  for (uint32_t y = 0; y < count; y++) png_write_row(p->png, rows + y * stride);
  return true;
}

bool WriteEnd(Png* p) {
  if (setjmp(png_jmpbuf(p->png))) return false;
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

// A PNG file of any image within the pixel limit is smaller than this:
// 16-bit RGBA stored uncompressed, with room for chunk overhead.
uint64_t MaxPngBytes(uint64_t maxPixels) {
  const uint64_t slack = 64ull << 20;
  return maxPixels > (UINT64_MAX - slack) / 16 ? UINT64_MAX : maxPixels * 16 + slack;
}

}  // namespace

bool ReadFileBytes(const std::string& path, uint64_t maxBytes, std::vector<uint8_t>* bytes, std::string* error) {
  uint64_t size = 0;
  File f(OpenRegularFile(path, maxBytes, &size, error));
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

// ---------------------------------------------------------------- reading

struct PngReader::State {
  std::string path;
  File file;
  Png png;
  png_uint_32 width = 0, height = 0;
  int channels = 0, passes = 1;
  size_t rowBytes = 0;
  uint32_t next = 0;           // the next row handed out
  std::vector<uint8_t> whole;  // an interlaced image, once read
};

PngReader::PngReader() = default;
PngReader::~PngReader() = default;
uint32_t PngReader::width() const { return s_->width; }
uint32_t PngReader::height() const { return s_->height; }
int PngReader::channels() const { return s_->channels; }
size_t PngReader::rowBytes() const { return s_->rowBytes; }

bool PngReader::Open(const std::string& path, uint64_t maxPixels, std::string* error) {
  s_ = std::make_unique<State>();
  s_->path = path;
  uint64_t fileBytes = 0;
  s_->file.reset(OpenRegularFile(path, MaxPngBytes(maxPixels), &fileBytes, error));
  if (!s_->file) return false;
  uint8_t signature[sizeof kPngSignature];
  if (std::fread(signature, 1, sizeof signature, s_->file.get()) != sizeof signature ||
      std::memcmp(signature, kPngSignature, sizeof signature) != 0) {
    *error = path + " is not a PNG image";
    return false;
  }
  Png& png = s_->png;
  if (!StartPng(&png, false)) {
    *error = "out of memory for reading " + path;
    return false;
  }
  png_uint_32 w = 0, h = 0;
  int bitsPerPixel = 0;
  if (!ReadHeader(&png, s_->file.get(), &w, &h, &bitsPerPixel)) {
    *error = path + " is not a readable PNG image" + (png.message[0] ? std::string(" (") + png.message + ")" : "");
    return false;
  }
  const std::string size = std::to_string(w) + " x " + std::to_string(h) + " pixels";
  const uint64_t pixels = static_cast<uint64_t>(w) * h;
  if (pixels > maxPixels) {
    *error = path + " declares " + size + ", more than the limit of " + std::to_string(maxPixels) + " (--max-pixels)";
    return false;
  }
  // The samples alone, without the filter bytes and the padding of rows.
  const unsigned __int128 sampleBytes = static_cast<unsigned __int128>(pixels) * bitsPerPixel / 8;
  if (sampleBytes / kMaxInflation > fileBytes) {
    *error = path + " declares " + size + ", more than its " + std::to_string(fileBytes) + " bytes can hold";
    return false;
  }
  if (!ChooseRowFormat(&png, &s_->channels, &s_->passes, &s_->rowBytes)) {
    *error = path + " is not a readable PNG image" + (png.message[0] ? std::string(" (") + png.message + ")" : "");
    return false;
  }
  s_->width = w;
  s_->height = h;
  return true;
}

bool PngReader::ReadRows(uint8_t* rows, uint32_t count, size_t stride, std::string* error) {
  State& s = *s_;
  auto unreadable = [&] {
    *error =
        s.path + " is not a readable PNG image" + (s.png.message[0] ? std::string(" (") + s.png.message + ")" : "");
    return false;
  };
  if (count > s.height - s.next) return unreadable();
  if (s.passes == 1) {
    if (!ReadRowRange(&s.png, rows, count, stride)) return unreadable();
  } else {
    if (s.whole.empty()) {
      try {
        s.whole.resize(s.rowBytes * s.height);
      } catch (const std::bad_alloc&) {
        *error = "out of memory for the " + std::to_string(s.width) + " x " + std::to_string(s.height) +
                 " interlaced image " + s.path;
        return false;
      }
      for (int pass = 0; pass < s.passes; pass++)
        if (!ReadRowRange(&s.png, s.whole.data(), s.height, s.rowBytes)) return unreadable();
    }
    for (uint32_t y = 0; y < count; y++)
      std::memcpy(rows + y * stride, s.whole.data() + (s.next + y) * s.rowBytes, s.rowBytes);
  }
  s.next += count;
  return true;
}

// ---------------------------------------------------------------- writing

struct PngWriter::State {
  std::string path, target, temp;  // as given, the file it writes, the name meanwhile
  File file;
  Png png;
  bool finished = false;
  ~State() {
    file.reset();
    if (!finished && !temp.empty()) std::remove(temp.c_str());
  }
};

PngWriter::PngWriter() = default;
PngWriter::~PngWriter() = default;

bool PngWriter::Open(const std::string& path, uint32_t width, uint32_t height, int channels, int compression,
                     std::string* error) {
  s_ = std::make_unique<State>();
  State& s = *s_;
  s.path = path;
  std::string target;
  bool exists = false;
  mode_t mode = 0;
  if (!ResolveOutput(path, &target, &exists, &mode, error)) return false;
  // A new file gets the usual mode under the umask, a replaced one its own.
  const std::string temp = target + ".tmp-" + std::to_string(getpid());
  int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) {
    *error = Errno("cannot write", path);
    return false;
  }
  s.temp = temp;
  s.target = target;
  if (exists) fchmod(fd, mode);
  s.file.reset(fdopen(fd, "wb"));
  if (!s.file) {
    *error = Errno("cannot write", path);
    close(fd);
    return false;
  }
  if (!StartPng(&s.png, true)) {
    *error = "out of memory for writing " + path;
    return false;
  }
  if (!WriteHeader(&s.png, s.file.get(), width, height, channels, compression)) {
    *error = "cannot write " + path + ": " + (s.png.message[0] ? s.png.message : std::strerror(errno));
    return false;
  }
  return true;
}

bool PngWriter::WriteRows(const uint8_t* rows, uint32_t count, size_t stride, std::string* error) {
  if (WriteRowRange(&s_->png, rows, count, stride)) return true;
  *error = "cannot write " + s_->path + ": " + (s_->png.message[0] ? s_->png.message : std::strerror(errno));
  return false;
}

bool PngWriter::Finish(std::string* error) {
  State& s = *s_;
  bool ok = WriteEnd(&s.png);
  int why = errno;
  if (std::fclose(s.file.release()) != 0 && ok) {
    ok = false;
    why = errno;
  }
  if (ok && std::rename(s.temp.c_str(), s.target.c_str()) == 0) {
    s.finished = true;
    return true;
  }
  if (ok) why = errno;
  *error = "cannot write " + s.path + ": " + (s.png.message[0] ? s.png.message : std::strerror(why));
  return false;
}

// ---------------------------------------------------------------- a picture of a file

bool ReadPng(const std::string& path, uint64_t maxPixels, Image* image, std::string* error) {
  PngReader reader;
  if (!reader.Open(path, maxPixels, error)) return false;
  const uint32_t w = reader.width(), h = reader.height();
  const int channels = reader.channels();
  th::PictureSpec spec;
  spec.width = w;
  spec.height = h;
  spec.backing = th::PictureBacking::GD;
  th::Value picture = th::NewPicture(spec);
  if (picture.isNil()) {
    *error = "the host could not make a " + std::to_string(w) + " x " + std::to_string(h) + " picture";
    return false;
  }
  gdImagePtr gd = static_cast<gdImagePtr>(th::PictureGDImage(picture.obj()));
  std::vector<uint8_t> alpha(channels == 4 ? static_cast<size_t>(w) * h : 0), row(reader.rowBytes());
  for (uint32_t y = 0; y < h; y++) {
    if (!reader.ReadRows(row.data(), 1, row.size(), error)) return false;
    for (uint32_t x = 0; x < w; x++) {
      const uint8_t* px = &row[static_cast<size_t>(x) * channels];
      const uint32_t rgb = uint32_t(px[0]) << 16 | uint32_t(px[1]) << 8 | px[2];
      if (gd != nullptr) {
        gd->tpixels[y][x] = static_cast<int>(rgb);
      } else {
        th::SetPicturePixel(picture.obj(), x, y, 0xFF000000u | rgb);
      }
      if (channels == 4) alpha[static_cast<size_t>(y) * w + x] = px[3];
    }
  }
  image->picture = picture;
  image->width = w;
  image->height = h;
  image->alpha = std::all_of(alpha.begin(), alpha.end(), [](uint8_t a) { return a == 255; }) ? std::vector<uint8_t>()
                                                                                             : std::move(alpha);
  return true;
}

}  // namespace zvktool
