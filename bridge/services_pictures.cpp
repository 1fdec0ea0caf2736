// Wrappers of the host's picture services, one cache each.
#include "rb_pictures.h"
#include "rb_service_cache.h"

namespace {
// Passes picture calls on to the host, from creating a picture to reaching its mask, graphics and
// locked description. While a service is missing, calls that return a picture or graphics give nil
// and a description lock reports failure.
ZVK_SERVICE(pNewPicture, "newPicture", newPicture_t)
ZVK_SERVICE(pGetPictureType, "PluginPictureGetType", PluginPictureGetType_t)
ZVK_SERVICE(pLockPictureDescription, "REALLockPictureDescription", REALLockPictureDescription_t)
ZVK_SERVICE(pUnlockPictureDescription, "unlockPictureDescription", unlockPictureDescription_t)
ZVK_SERVICE(pPictureClearCache, "REALPictureClearCache", REALPictureClearCache_t)
ZVK_SERVICE(pGetPictureMask, "REALGetPictureMask", REALGetPictureMask_t)
ZVK_SERVICE(pGetPictureGraphics, "pluginPictureGraphicsGetter", pluginPictureGraphicsGetter_t)
}  // namespace

REALpicture REALNewPicture(RBInteger width, RBInteger height, RBInteger depth) {
  CALL_RESULT(pNewPicture, width, height, depth);
}
// Written out rather than using CALL_RESULT because the fallback for a missing service is 2, not
// zero.
int32_t REALGetPictureType(REALpicture picture) {
  if (auto fn = pGetPictureTypeFn()) return fn(picture);
  return 2;
}
// After false there is no lock to undo; after true, call REALUnlockPictureDescription when done
// with the description.
bool REALLockPictureDescription(REALpicture picture, REALpictureDescription* description, uint32_t descriptionType) {
  if (auto fn = pLockPictureDescriptionFn()) return fn(picture, description, descriptionType) != 0;
  return false;
}
void REALUnlockPictureDescription(REALpicture picture) { CALL_VOID(pUnlockPictureDescription, picture); }
void REALPictureClearCache(REALpicture picture) { CALL_VOID(pPictureClearCache, picture); }
REALpicture REALGetPictureMask(REALpicture picture, RBBoolean create) { CALL_RESULT(pGetPictureMask, picture, create); }
REALgraphics REALGetPictureGraphics(REALpicture picture) { CALL_RESULT(pGetPictureGraphics, picture); }
