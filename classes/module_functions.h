// Functions of the module LCMS2ZVK implemented in the class files that own
// them; module.cpp lists them in the module's method table.
#pragma once

#include "rb_abi.h"

// Contexts and the error handler.
void SetLogErrorHandler(REALobject handler);
void SetLogErrorHandlerTHR(REALobject context, REALobject handler);

// Bitmaps.
REALobject CreateBitmapFromPicture(REALpicture p, RBInteger bits);
REALobject NewBitmap_Size(RBInteger width, RBInteger height, RBInteger colorspace);
REALobject NewBitmap_RowBytes(RBInteger width, RBInteger height, RBInteger colorspace, RBInteger rowBytes);
REALobject NewBitmap_Data(RBInteger width, RBInteger height, RBInteger colorspace, RBInteger rowBytes,
                          REALmemoryBlock data);
