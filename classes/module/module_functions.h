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

// Colour value conversions and colour differences (the colour value files).
REALobject XYZ2xyY(REALobject p);
REALobject XYZ2Lab(REALobject p, REALobject whitepoint);
REALobject xyY2XYZ(REALobject p);
REALobject LCh2Lab(REALobject p);
REALobject Lab2LCh(REALobject p);
REALobject Lab2XYZ(REALobject p, REALobject whitepoint);
double TempFromWhitePoint(REALobject whitePoint);
double DeltaE(REALobject Lab1, REALobject Lab2);
double CIE94DeltaE(REALobject Lab1, REALobject Lab2);
double BFDdeltaE(REALobject Lab1, REALobject Lab2);
double CMCdeltaE(REALobject Lab1, REALobject Lab2, double l, double c);
double CIE2000DeltaE(REALobject Lab1, REALobject Lab2, double Kl, double Kc, double Kh);
