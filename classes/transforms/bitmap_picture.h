// The members of LCMS2BitmapZVK that exchange pixels with host pictures,
// and the module function that makes a bitmap from a picture.  bitmap.cpp
// and module.cpp hold their rows.
//
// A bitmap read from a picture is 'RGB ' with three samples per pixel (R, G,
// B) of 8, 16 or 32 bits and packed rows.  An 8-bit picture channel v is
// stored as v, v x 257 or v x 0x01010101; a wider sample goes back to the
// picture by its top byte.  Pictures are always written opaque.
#pragma once

#include <cstddef>

#include "rb_abi.h"

// "Constructor(p as picture, bits as integer = 8)"
void Constructor_Picture(REALobject instance, REALpicture p, RBInteger bits);
// "Constructor(p as picture, left as integer, top as integer, width as
// integer, height as integer, bits as integer = 8)"
void Constructor_PictureRect(REALobject instance, REALpicture p, RBInteger left, RBInteger top, RBInteger width,
                             RBInteger height, RBInteger bits);
// "CopyToPicture(pic as picture, x as integer = 0, y as integer = 0) as boolean"
RBBoolean CopyToPicture(REALobject instance, REALpicture pic, RBInteger x, RBInteger y);
// "Picture(HasAlpha as Boolean = false) as picture"
REALpicture Picture(REALobject instance, RBBoolean hasAlpha);
// Module LCMS2ZVK: "CreateBitmapFromPicture(p as picture, bits as integer = 8) as LCMS2BitmapZVK"
REALobject CreateBitmapFromPicture(REALpicture p, RBInteger bits);
