// Host strings of lcms2's zero-terminated texts.
#pragma once

#include <cstring>

#include "rb_strings.h"
#include "rb_text.h"

// A text lcms2 gives back, as a host string: ASCII when it is ASCII, UTF-8
// when it is valid UTF-8, and otherwise as ASCII after the trace line "Error:
// text is not ascii".  No text, or an empty one, gives nil.
inline REALstring NewTextString(const char* text) {
  if (text == nullptr || *text == '\0') return nullptr;
  const size_t n = std::strlen(text);
  const uint8_t* bytes = reinterpret_cast<const uint8_t*>(text);
  bool ascii = true;
  for (size_t i = 0; i < n && ascii; i++) ascii = bytes[i] < 0x80;
  uint32_t encoding = kEncodingASCII;
  if (!ascii) {
    if (IsLegalUTF8Text(bytes, n)) {
      encoding = kEncodingUTF8;
    } else {
      ZVK_TRACE("%s%s %s", "Error: text is not ascii", text);
    }
  }
  return REALBuildUnicodeString(text, static_cast<int64_t>(n), encoding);
}
