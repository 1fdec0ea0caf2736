// LCMS2IT8ZVK: what its two class files share.
#pragma once

#include "member_kit.h"

// The rows of the header views (it8_header.cpp), registered after the
// sheet's own methods.
extern const RowBlock<REALmethodDefinition> kIT8HeaderMethods;

namespace it8views {

// The views of an lcms2 sheet handle: nil when the handle is nil, the name
// is empty or the sheet's layout is not the one the library reads.
REALdictionary SubDictionaryOf(cmsHANDLE handle, const char* name);
REALdictionary HeadersOf(cmsHANDLE handle);
bool IsDictionaryOf(cmsHANDLE handle, const char* name);
REALstring ValueOf(cmsHANDLE handle, const char* name);
REALarray HeaderListOf(cmsHANDLE handle);
REALarray ValidKeywordsOf(cmsHANDLE handle);
REALarray ValidSampleIDsOf(cmsHANDLE handle);

}  // namespace it8views

// The sub-key names of a keyword of the current table, in list order (not
// lcms2 2.14's enumerator, which repeats the first name); false when the
// sheet's layout cannot be read.
bool SubkeyNames(cmsHANDLE handle, const char* keyword, std::vector<const char*>* names);
