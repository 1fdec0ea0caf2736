// CopyToPicture checks the destination rectangle before it lets a bitmap
// without pixels through: an empty bitmap placed past the picture's edge is
// refused like any other, one that fits copies nothing and succeeds.
#include <gtest/gtest.h>

#include <string>

#include "host_pictures.h"
#include "testhost.h"
#include "zvk_declarations.h"

namespace {

constexpr int64_t kRGB = 0x52474220;

class PictureCopy : public th::HostTest {};

TEST_F(PictureCopy, TheDestinationIsCheckedBeforeTheEmptyBitmapRule) {
  th::PictureSpec spec;
  spec.width = 4;
  spec.height = 3;
  th::Value pic = th::NewPicture(spec);
  struct Case {
    int64_t width, height, x, y;
    bool refused;
  } cases[] = {
      {0, 2, 4, 0, false}, {0, 2, 5, 0, true},   {3, 0, 1, 3, false},  {3, 0, 1, 4, true},
      {0, 0, 9, 9, true},  {-3, 2, 4, 0, false}, {2, -1, 2, 3, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height) + " at " + std::to_string(c.x) + ", " +
                 std::to_string(c.y));
    th::Value b =
        host.NewWith("LCMS2BitmapZVK", decl::LCMS2BitmapZVK::Constructor_Data,
                     {th::Int(c.width), th::Int(c.height), th::Int(kRGB), th::Int(0), host.NewMemoryBlock(8)});
    th::Value r = host.Call(b, decl::LCMS2BitmapZVK::CopyToPicture, {pic, th::Int(c.x), th::Int(c.y)});
    if (c.refused) {
      ASSERT_TRUE(r.raised());
      EXPECT_EQ(r.exception()->className, "OutOfBoundsException");
      EXPECT_EQ(r.exception()->message, "Invalid destination rectangle");
      EXPECT_FALSE(r.asBool());
    } else {
      EXPECT_FALSE(r.raised());
      EXPECT_TRUE(r.asBool());
    }
  }
}

}  // namespace
