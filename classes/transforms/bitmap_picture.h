// The members of LCMS2BitmapZVK that exchange pixels with host pictures,
// and the module function that makes a bitmap from a picture (module.cpp
// holds its row).
//
// A bitmap read from a picture is 'RGB ' with three samples per pixel (R, G,
// B) of 8, 16 or 32 bits and packed rows.  An 8-bit picture channel v is
// stored as v, v x 257 or v x 0x01010101; a wider sample goes back to the
// picture by its top byte.  Pictures are always written opaque.
#pragma once

#include <cstddef>

#include "registry.h"

// The rows of the picture members, beside them in bitmap_picture.cpp, which
// bitmap.cpp joins into the class's methods.
extern const RowBlock<REALmethodDefinition> kBitmapPictureCopyMethods;
extern const RowBlock<REALmethodDefinition> kBitmapPictureConstructors;

// Module LCMS2ZVK: "CreateBitmapFromPicture(p as picture, bits as integer = 8) as LCMS2BitmapZVK"
REALobject CreateBitmapFromPicture(REALpicture p, RBInteger bits);
