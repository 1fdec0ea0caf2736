// Host services and host methods of pictures and graphics.  Like rb_abi.h,
// one typedef per name; the library's wrappers and the test host's
// implementations are both checked against these.
#pragma once

#include "rb_abi.h"

extern "C" {

// Description types of "REALLockPictureDescription".
enum : uint32_t {
  pictureCGBitmapContext = 8,
  pictureGDImagePtr = 10,
};

// ---------------------------------------------------------------- services
typedef REALpicture (*newPicture_t)(RBInteger width, RBInteger height, RBInteger depth);
typedef int32_t (*PluginPictureGetType_t)(REALpicture);
typedef RBBoolean (*REALLockPictureDescription_t)(REALpicture, REALpictureDescription*, uint32_t descriptionType);
typedef void (*unlockPictureDescription_t)(REALpicture);
typedef void (*REALPictureClearCache_t)(REALpicture);
typedef REALpicture (*REALGetPictureMask_t)(REALpicture, RBBoolean create);
typedef REALgraphics (*pluginPictureGraphicsGetter_t)(REALpicture);

// ---------------------------------------------------------------- methods
// Found with "REALLoadObjectMethod"; called with the object first.

// "BestRepresentation(width As Integer, height As Integer, scale As Double) As Picture"
typedef REALpicture (*PictureBestRepresentation_t)(REALpicture, RBInteger width, RBInteger height, double scale);
// "Constructor(width as integer, height as integer)" of Picture
typedef void (*PictureConstructor_t)(REALpicture, RBInteger width, RBInteger height);
// "Mask(create As Boolean = True) As Picture"
typedef REALpicture (*PictureMaskGetter_t)(REALpicture, RBBoolean create);
// "Mask(assigns newMask As Picture)"
typedef void (*PictureMaskSetter_t)(REALpicture, REALpicture newMask);
// Graphics "DrawPicture(...)" with Double arguments (hosts from 2018.02 on)
typedef void (*GraphicsDrawPictureDouble_t)(REALgraphics, REALpicture, double x, double y, double w, double h,
                                            double sx, double sy, double sw, double sh);
// Graphics "DrawPicture(...)" with Integer arguments (older hosts)
typedef void (*GraphicsDrawPictureInteger_t)(REALgraphics, REALpicture, RBInteger x, RBInteger y, RBInteger w,
                                             RBInteger h, RBInteger sx, RBInteger sy, RBInteger sw, RBInteger sh);

}  // extern "C"

// The declarations, exactly as the host knows them.
#define kDeclBestRepresentation "BestRepresentation(width As Integer, height As Integer, scale As Double) As Picture"
#define kDeclPictureConstructor "Constructor(width as integer, height as integer)"
#define kDeclMaskGetter "Mask(create As Boolean = True) As Picture"
#define kDeclMaskSetter "Mask(assigns newMask As Picture)"
#define kDeclDrawPictureDouble                                                            \
  "DrawPicture(Image as Picture, x as Double, y as Double, w as Double, h as Double, sx " \
  "as Double = 0, sy as Double = 0, sw as Double = -10000, sh as Double = -10000)"
#define kDeclDrawPictureInteger                                                               \
  "DrawPicture(Image as Picture, x as Integer, y as Integer, w as Integer, h as Integer, sx " \
  "as Integer = 0, sy as Integer = 0, sw as Integer = -10000, sh as Integer = -10000)"
