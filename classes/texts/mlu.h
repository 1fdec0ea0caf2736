// Multilingual texts as other classes make and read them.
#pragma once

#include <cstddef>

#include "classes.h"

// A new LCMS2MLUZVK holding its own copy (cmsMLUdup) of `text`, so that the
// object never shares what a profile, sequence or dictionary still owns.
// NULL, a text lcms2 cannot copy (an empty one) or an object the host cannot
// make give nil.  The result carries the reference its creation gave it.
REALobject NewLCMS2MLUZVK(const cmsMLU* text);

// A language or country code as lcms2 takes it: up to three bytes of the
// string's ASCII view and a zero; nil or empty is the zero code, with which
// lcms2 falls back to its first translation.
struct LanguageCode {
  explicit LanguageCode(REALstring str);
  char bytes[4] = {0, 0, 0, 0};
};
