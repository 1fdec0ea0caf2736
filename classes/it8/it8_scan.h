// A look at a CGATS/IT8 text before lcms2 parses it.  lcms2 2.14's parser
// has no bound on the number of data sections it turns into tables, sizes
// its data arrays from NUMBER_OF_FIELDS and NUMBER_OF_SETS without checking
// the 32-bit product, keeps the data format it sized with one
// NUMBER_OF_FIELDS when a later one sizes the data, and follows
// .INCLUDE / $INCLUDE to any local file, of any kind.  Its searches of the
// names a sheet declares are linear, so a sheet of a few megabytes can keep
// it busy for minutes.  The scanner reads the text with lcms2's own
// tokenizer rules, the same way lcms2 will and no further, and tells whether
// one of these would happen.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace it8scan {

// Why a text is refused, or nullptr when lcms2 may parse it.  `fileName` is
// the text's own path when it was read from a file: its includes are then
// followed, relative to it, as lcms2 follows them; without a path an
// include is refused.
const char* Refusal(const uint8_t* bytes, size_t length, const char* fileName);

// The same for a file: a regular file whose first line makes it a sheet,
// read (with its includes) as far as lcms2 will read it, up to 10^9 bytes.
const char* FileRefusal(const char* path);

// The 32-bit size lcms2 asks for when it sizes a table's data format and
// its data, or false when the size does not fit in 32 bits.
bool DataFormatFits(int fields);
bool DataSetFits(int fields, int sets);

// lcms2's limits on NUMBER_OF_FIELDS and NUMBER_OF_SETS for a data set.
constexpr int kMaxDataSetCount = 0x7ffe;

}  // namespace it8scan
