// Test-host growth for reading host text: "PluginGetStringData" and
// "PluginDisposeStringData", with switches for the ways a host may answer.
#pragma once

#include <cstddef>
#include <cstdint>

namespace th {

enum class StringDataMode {
  Normal,        // converted bytes followed by zero padding
  Unterminated,  // converted bytes followed by non-zero bytes
  NoData,        // true, but the record holds no data pointer
  Fail,          // false, record untouched
};

void SetStringDataMode(StringDataMode mode);
StringDataMode GetStringDataMode();
// Records handed out and not yet disposed.
size_t OutstandingStringData();

}  // namespace th
