// The scanner follows lcms2 2.14's CGATS tokenizer and parser (cmscgats.c)
// step by step, keeping only what decides the refusals: the symbols, the
// values of NUMBER_OF_FIELDS and NUMBER_OF_SETS per table, when a table's
// data format and data are sized, and the data sections.  Where lcms2 stops
// reading (a syntax error, the end of the text) the scanner stops too;
// where it is not certain that lcms2 stops, it reads on, so that it may
// refuse more than needed but never less.
#include "it8_scan.h"

#include <fcntl.h>
#include <lcms2.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unordered_map>
#include <vector>

#include "it8_layout.h"

namespace it8scan {

bool DataFormatFits(int fields) {
  const uint64_t size = (static_cast<uint64_t>(static_cast<uint32_t>(fields)) + 1) * sizeof(char*);
  return size <= UINT32_MAX;
}

bool DataSetFits(int fields, int sets) {
  const uint64_t size = (static_cast<uint64_t>(static_cast<uint32_t>(fields)) + 1) *
                        (static_cast<uint64_t>(static_cast<uint32_t>(sets)) + 1) * sizeof(char*);
  return size <= UINT32_MAX;
}

namespace {

const char kTooManyTables[] = "IT8: more than 255 tables";
const char kNotRegular[] = "IT8: not a regular file";
const char kIncludeNotRegular[] = "IT8: an included file is not a regular file";
const char kTooLong[] = "IT8: more than 1000000000 bytes of text";
const char kTooSlow[] = "IT8: lcms2 would compare more than 25000000 names to read this sheet";
const char kIncludeRefused[] = "IT8: .INCLUDE is not allowed in a sheet loaded from a string or memory block";
const char kIncludePathTooLong[] = "IT8: include path too long";
const char kFormatTooLarge[] = "IT8: NUMBER_OF_FIELDS too large for a data format";
const char kDataTooLarge[] = "IT8: NUMBER_OF_FIELDS x NUMBER_OF_SETS too large";
const char kFieldsChanged[] = "IT8: NUMBER_OF_FIELDS changed after the data format";

enum Symbol {
  kInum,
  kDnum,
  kIdent,
  kString,
  kEoln,
  kEof,
  kBeginData,
  kBeginDataFormat,
  kEndData,
  kEndDataFormat,
  kKeyword,
  kDataFormatId,
  kInclude,
};

// lcms2's character classes in the C locale.  Bytes from 0x80 up, where
// lcms2 would stop (or, in another locale, read on), are taken as part of
// an identifier, or skipped where a symbol starts.
bool IsSeparator(int c) { return c == ' ' || c == '\t'; }
bool IsDigit(int c) { return c >= '0' && c <= '9'; }
bool IsMiddle(int c) { return c > 32 && c < 127 && c != '#' && c != '"' && c != '\''; }
bool IsIdChar(int c) { return IsMiddle(c) || c >= 0x80; }
bool IsFirstIdChar(int c) { return !IsDigit(c) && IsMiddle(c); }
int Upper(int c) { return c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c; }
bool IsHexDigit(int c) { return IsDigit(c) || (Upper(c) >= 'A' && Upper(c) <= 'F'); }

Symbol KeywordSymbol(const std::string& id) {
  static const struct {
    const char* id;
    Symbol symbol;
  } keys[] = {
      {"$INCLUDE", kInclude},
      {".INCLUDE", kInclude},
      {"BEGIN_DATA", kBeginData},
      {"BEGIN_DATA_FORMAT", kBeginDataFormat},
      {"DATA_FORMAT_IDENTIFIER", kDataFormatId},
      {"END_DATA", kEndData},
      {"END_DATA_FORMAT", kEndDataFormat},
      {"KEYWORD", kKeyword},
  };
  for (const auto& key : keys) {
    if (cmsstrcasecmp(id.c_str(), key.id) == 0) return key.symbol;
  }
  return kIdent;
}

// A name as lcms2 compares names: ASCII letters in either case.
std::string Folded(const std::string& name) {
  std::string key = name;
  for (char& c : key) c = static_cast<char>(Upper(static_cast<unsigned char>(c)));
  return key;
}

// lcms2's check of the first line: 0 when the text is not CGATS, else the
// number of words on it.
int FirstLineWords(const uint8_t* bytes, size_t n) {
  int words = 1, space = 0, quot = 0;
  if (n < 10) return 0;
  if (n > 132) n = 132;
  for (size_t i = 1; i < n; i++) {
    switch (bytes[i]) {
      case '\n':
      case '\r':
        return (quot == 1 || words > 2) ? 0 : words;
      case '\t':
      case ' ':
        if (!quot && !space) space = 1;
        break;
      case '"':
        quot = !quot;
        break;
      default:
        if (bytes[i] < 32 || bytes[i] > 127) return 0;
        words += space;
        space = 0;
        break;
    }
  }
  return 0;
}

// lcms2's satoi.
int ToInt(const std::string* text) { return text == nullptr ? 0 : std::atoi(text->c_str()); }

// Opens a file for reading when it is a regular file, without blocking on
// a pipe or a device.  Null with no reason when it cannot be opened.
FILE* OpenRegular(const char* path, const char** why) {
  *why = nullptr;
  const int fd = ::open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return nullptr;
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    *why = kNotRegular;
    ::close(fd);
    return nullptr;
  }
  FILE* file = ::fdopen(fd, "rb");
  if (file == nullptr) ::close(fd);
  return file;
}

// A text being read: bytes in memory, or a file read in pieces as the
// tokenizer reaches them, so that no more is read than lcms2 reads.
struct Source {
  const uint8_t* data = nullptr;
  size_t size = 0, pos = 0;
  FILE* file = nullptr;
  std::vector<uint8_t> buffer;
  std::string fileName;
};

// One of lcms2's linked lists of names, searched from its head for every
// name it is asked about: where each name stands, and how many there are.
struct NameList {
  std::unordered_map<std::string, uint64_t> position;
  uint64_t size = 0;
  // The comparisons lcms2 makes to find `name`; a name it does not find is
  // added at the end.
  uint64_t Find(const std::string& name) {
    std::string key = Folded(name);
    auto found = position.find(key);
    if (found != position.end()) return found->second + 1;
    position.emplace(std::move(key), size);
    return size++;
  }
};

struct TableState {
  std::string fields, sets;
  bool hasFields = false, hasSets = false;
  bool formatSized = false, dataSized = false;
  int formatFields = 0;
  int samples = 0;
  std::vector<bool> labelColumns;  // columns whose cells lcms2 looks up as labels
  uint64_t labelCells = 0;
  NameList header;                                    // the table's header entries
  std::unordered_map<std::string, NameList> subkeys;  // sub-keys by keyword
};

// The most bytes a sheet may hold, with its includes: lcms2 counts lines
// in a signed 32-bit number and grows a token's buffer tenfold in signed
// 32-bit sizes, which passes 2^31 after 1,024,000,000 bytes.
constexpr uint64_t kMaxTextBytes = 1000000000;

// The most name comparisons lcms2 may make while it reads a sheet (about
// half a second): it searches its lists of keywords, of sample names and
// of a table's header entries from the start for each entry it reads, and
// every table's header for every label cell.
constexpr uint64_t kMaxComparisons = 25000000;

// lcms2's predefined lists: 26 keywords, two of them split into sub-key
// pairs, and 41 sample names.
constexpr uint64_t kPredefinedKeywords = 26;
constexpr uint64_t kPredefinedSampleIDs = 41;

class Scanner {
 public:
  // `top` is the text; `fileName` its path when it is a file, so that its
  // includes are followed relative to it.
  Scanner(Source top, const char* fileName) : includes_(fileName != nullptr) {
    // lcms2 keeps at most cmsMAX_PATH - 1 bytes of the name includes are
    // resolved against.
    if (fileName != nullptr) top.fileName = std::string(fileName).substr(0, cmsMAX_PATH - 1);
    sources_.push_back(std::move(top));
    tables_.emplace_back();
    keywords_.size = kPredefinedKeywords;
    sampleIDs_.size = kPredefinedSampleIDs;
    pairs_["WEIGHTING_FUNCTION"] = true;
    pairs_["COMPUTATIONAL_PARAMETER"] = true;
  }
  ~Scanner() {
    for (Source& source : sources_) {
      if (source.file != nullptr) std::fclose(source.file);
    }
  }
  Scanner(const Scanner&) = delete;
  Scanner& operator=(const Scanner&) = delete;

  const char* Run(bool noSheetType) {
    noSheetType_ = noSheetType;
    if (!noSheetType_) ReadType();
    InSymbol();
    SkipEOLN();
    while (sy_ != kEof) {
      switch (sy_) {
        case kBeginDataFormat:
          DataFormatSection();
          break;
        case kBeginData:
          DataSection();
          if (sy_ != kEof) {
            // lcms2 adds a table for the text after a data section, into
            // room for 255.
            if (tables_.size() >= it8layout::kMaxTables) {
              Refuse(kTooManyTables);
              break;
            }
            tables_.emplace_back();
            if (!noSheetType_) SheetTypeAfterData();
          }
          break;
        case kEoln:
          SkipEOLN();
          break;
        default:
          HeaderSection();
      }
    }
    CookPointersCost();
    return refusal_;
  }

 private:
  void Stop() { sy_ = kEof; }
  void Refuse(const char* why) {
    if (refusal_ == nullptr) refusal_ = why;
    ch_ = 0;
    Stop();
  }
  void Spend(uint64_t comparisons) {
    comparisons_ += comparisons;
    if (comparisons_ > kMaxComparisons) Refuse(kTooSlow);
  }
  // Keeps what lcms2 keeps of a token while it is read: the scanner needs
  // no more than the first few kilobytes of any.
  static void Append(std::string* token, int c) {
    if (token->size() < kTokenBytes) *token += static_cast<char>(c);
  }
  static constexpr size_t kTokenBytes = 4096;
  TableState& Table() { return tables_.back(); }

  // The next piece of a file; false at its end.
  bool Refill(Source& s) {
    if (s.file == nullptr) return false;
    s.buffer.resize(65536);
    const size_t n = std::fread(s.buffer.data(), 1, s.buffer.size(), s.file);
    if (n == 0) return false;
    read_ += n;
    if (read_ > kMaxTextBytes) {
      Refuse(kTooLong);
      return false;
    }
    s.data = s.buffer.data();
    s.size = n;
    s.pos = 0;
    return true;
  }

  void NextCh() {
    if (refusal_ != nullptr) {
      ch_ = 0;
      return;
    }
    Source& s = sources_.back();
    if (s.pos < s.size || Refill(s)) {
      ch_ = s.data[s.pos++];
    } else if (refusal_ == nullptr && sources_.size() > 1) {
      if (s.file != nullptr) std::fclose(s.file);
      sources_.pop_back();
      ch_ = ' ';
    } else {
      ch_ = 0;
    }
  }

  void ReadType() {
    while (IsSeparator(ch_)) NextCh();
    while (ch_ != '\r' && ch_ != '\n' && ch_ != '\t' && ch_ != 0) NextCh();
  }

  void ReadReal(int inum) {
    dnum_ = inum;
    while (IsDigit(ch_)) {
      dnum_ = dnum_ * 10.0 + (ch_ - '0');
      NextCh();
    }
    if (ch_ == '.') {
      double frac = 0.0;
      int prec = 0;
      NextCh();
      while (IsDigit(ch_)) {
        frac = frac * 10.0 + (ch_ - '0');
        prec++;
        NextCh();
      }
      dnum_ = dnum_ + (frac / std::pow(10, static_cast<double>(prec)));
    }
    if (Upper(ch_) == 'E') {
      int sgn = 1;
      NextCh();
      if (ch_ == '-') {
        sgn = -1;
        NextCh();
      } else if (ch_ == '+') {
        NextCh();
      }
      int e = 0;
      while (IsDigit(ch_)) {
        const int digit = ch_ - '0';
        if (static_cast<double>(e) * 10.0 + digit < 2147483647.0) e = e * 10 + digit;
        NextCh();
      }
      dnum_ = dnum_ * std::pow(10, static_cast<double>(sgn * e));
    }
  }

  // Digits in base 16 or 2 after "0x" / "0b"; false where lcms2 stops.
  bool RadixDigits(int base) {
    NextCh();
    while (base == 16 ? IsHexDigit(ch_) : (ch_ == '0' || ch_ == '1')) {
      const int j = IsDigit(ch_) ? ch_ - '0' : Upper(ch_) - 'A' + 10;
      if (static_cast<double>(inum_) * base + j > 2147483647.0) return false;
      inum_ = inum_ * base + j;
      NextCh();
    }
    return true;
  }

  void Number() {
    inum_ = 0;
    sy_ = kInum;
    if (ch_ == '0') {
      NextCh();
      const int radix = Upper(ch_) == 'X' ? 16 : Upper(ch_) == 'B' ? 2 : 0;
      if (radix != 0) {
        if (!RadixDigits(radix)) Stop();
        return;
      }
    }
    while (IsDigit(ch_)) {
      const int digit = ch_ - '0';
      if (static_cast<double>(inum_) * 10.0 + digit > 2147483647.0) {
        ReadReal(inum_);
        sy_ = kDnum;
        return;
      }
      inum_ = inum_ * 10 + digit;
      NextCh();
    }
    if (ch_ == '.') {
      ReadReal(inum_);
      sy_ = kDnum;
      return;
    }
    // A number followed by letters is an identifier; lcms2 appends it to
    // the identifier it read last.
    if (IsIdChar(ch_)) {
      for (char c : std::to_string(inum_)) Append(&id_, c);
      do {
        Append(&id_, ch_);
        NextCh();
      } while (IsIdChar(ch_));
      sy_ = kIdent;
    }
  }

  void InString() {
    while (IsSeparator(ch_)) NextCh();
    if (ch_ != '\'' && ch_ != '"') {
      Stop();
      return;
    }
    const int quote = ch_;
    str_.clear();
    NextCh();
    while (ch_ != quote) {
      if (ch_ == '\n' || ch_ == '\r' || ch_ == 0) break;
      Append(&str_, ch_);
      NextCh();
    }
    sy_ = kString;
    NextCh();
  }

  void InSymbol() {
    for (;;) {
      while (IsSeparator(ch_)) NextCh();
      if (IsFirstIdChar(ch_)) {
        id_.clear();
        do {
          Append(&id_, ch_);
          NextCh();
        } while (IsIdChar(ch_));
        sy_ = KeywordSymbol(id_);
        break;
      }
      if (IsDigit(ch_)) {
        Number();
        return;
      }
      switch (ch_) {
        case 0x1a:
        case 0:
          sy_ = kEof;
          break;
        case '\r':
          NextCh();
          if (ch_ == '\n') NextCh();
          sy_ = kEoln;
          break;
        case '\n':
          NextCh();
          sy_ = kEoln;
          break;
        case '#':
          NextCh();
          while (ch_ != 0 && ch_ != '\n' && ch_ != '\r') NextCh();
          continue;
        case '\'':
        case '"':
          InString();
          break;
        default:
          if (ch_ >= 0x80) {
            NextCh();
            continue;
          }
          Stop();
          return;
      }
      break;
    }
    if (sy_ == kInclude) Include();
  }

  // lcms2's BuildAbsolutePath into a cmsMAX_PATH buffer; false when lcms2
  // fails, or when its result would not be zero-terminated.
  bool IncludePath(const std::string& rel, const std::string& base, std::string* path) {
    const size_t maxLen = cmsMAX_PATH - 1;
    if (!rel.empty() && rel[0] == '/') {
      *path = rel.substr(0, maxLen - 1);
      return true;
    }
    std::string dir = base.substr(0, maxLen - 1);
    const size_t tail = dir.rfind('/');
    if (tail == std::string::npos) return false;
    if (rel.size() >= maxLen - tail) {
      Refuse(kIncludePathTooLong);
      return false;
    }
    *path = dir.substr(0, tail + 1) + rel;
    return true;
  }

  void Include() {
    if (!includes_) {
      Refuse(kIncludeRefused);
      return;
    }
    if (sources_.size() - 1 >= static_cast<size_t>(it8layout::kMaxInclude - 1)) {
      Stop();
      return;
    }
    InString();
    if (sy_ != kString) return;
    Source nested;
    if (!IncludePath(str_, sources_.back().fileName, &nested.fileName)) {
      Stop();
      return;
    }
    const char* why = nullptr;
    nested.file = OpenRegular(nested.fileName.c_str(), &why);
    if (why != nullptr) return Refuse(kIncludeNotRegular);
    if (nested.file == nullptr) return Stop();
    sources_.push_back(std::move(nested));
    ch_ = ' ';
    InSymbol();
  }

  void SkipEOLN() {
    while (sy_ == kEoln) InSymbol();
  }

  // lcms2's GetVal: the text a value symbol stands for; false when the
  // symbol is no value.
  bool Value(size_t max, std::string* text) {
    switch (sy_) {
      case kEoln:
        text->clear();
        return true;
      case kIdent:
        *text = id_.substr(0, max - 1);
        return true;
      case kString:
        *text = str_.substr(0, max - 1);
        return true;
      case kInum:
        *text = std::to_string(inum_);
        return true;
      case kDnum: {
        char buffer[it8layout::kMaxStr];
        std::snprintf(buffer, max, "%.10g", dnum_);
        *text = buffer;
        return true;
      }
      default:
        return false;
    }
  }

  void HeaderSection() {
    while (sy_ != kEof && sy_ != kBeginDataFormat && sy_ != kBeginData) {
      std::string value;
      switch (sy_) {
        case kKeyword:
        case kDataFormatId: {
          const bool keyword = sy_ == kKeyword;
          InSymbol();
          if (!Value(it8layout::kMaxStr - 1, &value)) return Stop();
          if (keyword) {
            Spend(keywords_.Find(value));
            pairs_[Folded(value)] = false;  // a declared keyword holds one value
          } else {
            Spend(sampleIDs_.Find(value));
          }
          InSymbol();
          break;
        }
        case kIdent: {
          const std::string name = id_.substr(0, it8layout::kMaxId - 1);
          InSymbol();
          if (!Value(it8layout::kMaxStr - 1, &value)) return Stop();
          HeaderEntryCost(name, value);
          if (cmsstrcasecmp(name.c_str(), "NUMBER_OF_FIELDS") == 0) {
            // lcms2 writes as many format names as NUMBER_OF_FIELDS says,
            // from the format it sized with the earlier value.
            if (Table().formatSized && ToInt(&value) != Table().formatFields) return Refuse(kFieldsChanged);
            Table().fields = value;
            Table().hasFields = true;
          } else if (cmsstrcasecmp(name.c_str(), "NUMBER_OF_SETS") == 0) {
            Table().sets = value;
            Table().hasSets = true;
          }
          InSymbol();
          break;
        }
        case kEoln:
          break;
        default:
          return Stop();
      }
      SkipEOLN();
    }
  }

  // What lcms2's searches cost for one header entry: the keyword in the
  // list of keywords, then the entry in the table's header, once per
  // sub-key for a keyword that holds pairs.
  void HeaderEntryCost(const std::string& name, const std::string& value) {
    Spend(keywords_.Find(name));
    TableState& t = Table();
    auto pair = pairs_.find(Folded(name));
    if (pair == pairs_.end() || !pair->second || sy_ != kString) {
      Spend(t.header.Find(name));
      return;
    }
    NameList& subkeys = t.subkeys[Folded(name)];
    for (size_t start = 0; start <= value.size();) {
      size_t end = value.find(';', start);
      if (end == std::string::npos) end = value.size();
      // "sub-key, value": the sub-key is what comes before the last comma.
      const std::string pair = value.substr(start, end - start);
      std::string subkey = pair.substr(0, std::min(pair.rfind(','), pair.size()));
      subkey.erase(0, std::min(subkey.find_first_not_of(' '), subkey.size()));
      subkey.erase(subkey.find_last_not_of(' ') + 1);
      // The walk to the keyword's entry, along its sub-keys, and for a new
      // one to the end of the list.
      const uint64_t known = subkeys.size;
      Spend(t.header.size + subkeys.Find(subkey));
      if (subkeys.size != known) Spend(t.header.size++);
      start = end + 1;
    }
  }

  // After parsing, lcms2 looks every cell of a LABEL column (or one whose
  // name starts with '$') up in the header of every table.
  void CookPointersCost() {
    uint64_t entries = 0;
    for (const TableState& t : tables_) entries += t.header.size;
    for (const TableState& t : tables_) {
      if (t.labelCells != 0 && entries > kMaxComparisons / t.labelCells) return Refuse(kTooSlow);
      Spend(t.labelCells * entries);
    }
  }

  void DataFormatSection() {
    TableState& t = Table();
    InSymbol();
    if (sy_ != kEoln) return Stop();
    SkipEOLN();
    int field = 0;
    while (sy_ != kEndDataFormat && sy_ != kEoln && sy_ != kEof) {
      if (sy_ != kIdent) return Stop();
      if (!t.formatSized) {
        const int fields = ToInt(t.hasFields ? &t.fields : nullptr);
        if (fields <= 0) return Stop();
        if (!DataFormatFits(fields)) return Refuse(kFormatTooLarge);
        t.formatSized = true;
        t.formatFields = t.samples = fields;
      }
      if (field > t.samples) return Stop();
      if (t.labelColumns.size() <= static_cast<size_t>(field)) t.labelColumns.resize(field + 1);
      t.labelColumns[field] = cmsstrcasecmp(id_.c_str(), "LABEL") == 0 || id_[0] == '$';
      field++;
      InSymbol();
      SkipEOLN();
    }
    SkipEOLN();
    if (sy_ == kEndDataFormat) InSymbol();
    SkipEOLN();
    if (field != t.samples) Stop();
  }

  void DataSection() {
    TableState& t = Table();
    InSymbol();
    if (sy_ != kEoln) return Stop();
    SkipEOLN();
    if (!t.dataSized) {
      const int fields = ToInt(t.hasFields ? &t.fields : nullptr);
      const int sets = ToInt(t.hasSets ? &t.sets : nullptr);
      if (fields < 0 || fields > kMaxDataSetCount || sets < 0 || sets > kMaxDataSetCount) return Stop();
      if (!DataSetFits(fields, sets)) return Refuse(kDataTooLarge);
      t.dataSized = true;
      t.samples = fields;
    }
    std::string value;
    uint64_t cell = 0;
    while (sy_ != kEndData && sy_ != kEof) {
      if (!Value(256, &value)) return Stop();
      if (t.samples > 0) {
        const size_t column = static_cast<size_t>(cell++ % static_cast<uint64_t>(t.samples));
        if (column < t.labelColumns.size() && t.labelColumns[column]) t.labelCells++;
      }
      InSymbol();
      SkipEOLN();
    }
    SkipEOLN();
    if (sy_ == kEndData) InSymbol();
    SkipEOLN();
  }

  // After a data section an identifier alone on its line, or a string, is
  // the next table's sheet type.
  void SheetTypeAfterData() {
    if (sy_ == kIdent) {
      while (IsSeparator(ch_)) NextCh();
      if (ch_ == '\n' || ch_ == '\r') InSymbol();
    } else if (sy_ == kString) {
      InSymbol();
    }
  }

  std::vector<Source> sources_;
  std::vector<TableState> tables_;
  const bool includes_;
  bool noSheetType_ = false;
  int ch_ = ' ';
  Symbol sy_ = kEof;
  int inum_ = 0;
  double dnum_ = 0;
  std::string id_, str_;
  const char* refusal_ = nullptr;
  uint64_t read_ = 0;         // bytes read from files
  uint64_t comparisons_ = 0;  // what lcms2's searches cost so far
  NameList keywords_, sampleIDs_;
  std::unordered_map<std::string, bool> pairs_;  // keywords that hold sub-key pairs
};

}  // namespace

const char* Refusal(const uint8_t* bytes, size_t length, const char* fileName) {
  const int words = FirstLineWords(bytes, length);
  if (words == 0) return nullptr;  // lcms2 does not take it for a sheet
  // A text from memory ends at its first zero byte, as lcms2 copies it.
  const size_t n = fileName != nullptr ? length : strnlen(reinterpret_cast<const char*>(bytes), length);
  if (n > kMaxTextBytes) return kTooLong;
  Source top;
  top.data = bytes;
  top.size = n;
  Scanner scanner(std::move(top), fileName);
  return scanner.Run(words != 1);
}

const char* FileRefusal(const char* path) {
  const char* why = nullptr;
  FILE* file = OpenRegular(path, &why);
  if (file == nullptr) return why;  // else lcms2 cannot open it either, and says so
  // lcms2 reads the first line before anything else, and goes on only when
  // it makes the file a sheet.
  uint8_t head[132];
  const size_t n = std::fread(head, 1, sizeof(head), file);
  const int words = FirstLineWords(head, n);
  if (words == 0 || std::fseek(file, 0, SEEK_SET) != 0) {
    std::fclose(file);
    return nullptr;
  }
  Source top;
  top.file = file;
  Scanner scanner(std::move(top), path);
  return scanner.Run(words != 1);
}

}  // namespace it8scan
