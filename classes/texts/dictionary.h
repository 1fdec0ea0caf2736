// Dictionaries as other classes hand them out and read them.
#pragma once

#include "classes.h"

// A new LCMS2DictionaryZVK, without a context, holding its own copy
// (cmsDictDup) of `dictionary`; NULL, a dictionary lcms2 cannot copy or an
// object the host cannot make give nil.  The result carries the reference
// its creation gave it.
REALobject NewLCMS2DictionaryZVK(cmsHANDLE dictionary);

// A new LCMS2DictionaryEntryZVK showing `entry` of the dictionary object
// `parent`, which the entry keeps alive (one more lock) while it exists.
// NULL gives nil.
REALobject NewDictionaryEntry(const cmsDICTentry* entry, REALobject parent);
