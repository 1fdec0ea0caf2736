// LCMS2ProfileZVK: an ICC profile.
#include "rb_strings.h"
#include "classes.h"

static void ProfileDestructor(REALobject instance) {
  ProfileData* data = ClassData<ProfileData>(LCMS2ProfileClass, instance);
  if (data->Handle != nullptr) {
    cmsCloseProfile(data->Handle);
    data->Handle = nullptr;
  }
  delete data->Source;
  data->Source = nullptr;
  ReleaseField(data->File);
  ReleaseField(data->Context);
}

REALclassDefinition LCMS2ProfileClass =
    MakeClassDefinition("LCMS2ProfileZVK", sizeof(ProfileData), reinterpret_cast<void*>(ProfileDestructor));
