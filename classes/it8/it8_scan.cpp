// The scanner follows lcms2 2.14's CGATS tokenizer and parser (cmscgats.c)
// step by step, keeping only what decides the refusals: the symbols, the
// values of NUMBER_OF_FIELDS and NUMBER_OF_SETS per table, when a table's
// data format and data are sized, and the data sections.  Where lcms2 stops
// reading (a syntax error, the end of the text) the scanner stops too;
// where it is not certain that lcms2 stops, it reads on, so that it may
// refuse more than needed but never less.
#include "it8_scan.h"

#include <lcms2.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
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

const char kTooManySections[] = "IT8: 255 or more data sections";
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

bool ReadFile(const char* path, std::string* bytes) {
  FILE* file = std::fopen(path, "rb");
  if (file == nullptr) return false;
  char buffer[65536];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof(buffer), file)) > 0) bytes->append(buffer, n);
  const bool ok = !std::ferror(file);
  std::fclose(file);
  return ok;
}

struct Source {
  std::string bytes;
  size_t pos = 0;
  std::string fileName;
};

struct TableState {
  std::string fields, sets;
  bool hasFields = false, hasSets = false;
  bool formatSized = false, dataSized = false;
  int formatFields = 0;
  int samples = 0;
};

class Scanner {
 public:
  Scanner(std::string text, const char* fileName) : includes_(fileName != nullptr) {
    Source top;
    top.bytes = std::move(text);
    // lcms2 keeps at most cmsMAX_PATH - 1 bytes of the name includes are
    // resolved against.
    if (fileName != nullptr) top.fileName = std::string(fileName).substr(0, cmsMAX_PATH - 1);
    sources_.push_back(std::move(top));
    tables_.emplace_back();
  }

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
    return refusal_;
  }

 private:
  void Stop() { sy_ = kEof; }
  void Refuse(const char* why) {
    refusal_ = why;
    Stop();
  }
  TableState& Table() { return tables_.back(); }

  void NextCh() {
    Source& s = sources_.back();
    if (s.pos < s.bytes.size()) {
      ch_ = static_cast<unsigned char>(s.bytes[s.pos++]);
    } else if (sources_.size() > 1) {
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
      id_ += std::to_string(inum_);
      do {
        id_ += static_cast<char>(ch_);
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
      str_ += static_cast<char>(ch_);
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
          id_ += static_cast<char>(ch_);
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
    if (!IncludePath(str_, sources_.back().fileName, &nested.fileName) ||
        !ReadFile(nested.fileName.c_str(), &nested.bytes)) {
      Stop();
      return;
    }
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
        case kDataFormatId:
          InSymbol();
          if (!Value(it8layout::kMaxStr - 1, &value)) return Stop();
          InSymbol();
          break;
        case kIdent: {
          const std::string name = id_.substr(0, it8layout::kMaxId - 1);
          InSymbol();
          if (!Value(it8layout::kMaxStr - 1, &value)) return Stop();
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
    if (++sections_ >= it8layout::kMaxTables) return Refuse(kTooManySections);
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
    while (sy_ != kEndData && sy_ != kEof) {
      if (!Value(256, &value)) return Stop();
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
  unsigned sections_ = 0;
  const char* refusal_ = nullptr;
};

}  // namespace

const char* Refusal(const uint8_t* bytes, size_t length, const char* fileName) {
  const int words = FirstLineWords(bytes, length);
  if (words == 0) return nullptr;  // lcms2 does not take it for a sheet
  // A text from memory ends at its first zero byte, as lcms2 copies it.
  const size_t n = fileName != nullptr ? length : strnlen(reinterpret_cast<const char*>(bytes), length);
  Scanner scanner(std::string(reinterpret_cast<const char*>(bytes), n), fileName);
  return scanner.Run(words != 1);
}

const char* FileRefusal(const char* path) {
  std::string bytes;
  if (!ReadFile(path, &bytes)) return nullptr;  // lcms2 cannot read it either
  return Refusal(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), path);
}

}  // namespace it8scan
