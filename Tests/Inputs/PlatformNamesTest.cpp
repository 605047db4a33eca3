// Pure pieces of the SDL layer: controller families, wheel names, key names, code points
// and hat angles.
#include "Inputs/PlatformInput.h"
#include "Inputs/SDLInputSystem.h"
#include "Inputs/SdlKeyTable.h"

#include <gtest/gtest.h>

namespace
{
  TEST(PlatformNames, ControllerFamilies)
  {
    // Names the list does not match fall to "generic", the empty name included.
    const std::pair<const char*, const char*> cases[] = {
      { "Xbox Series X Controller", "xboxseries" }, { "Xbox One S Controller", "xboxone" },
      { "Xbox 360 Controller", "xbox360" },         { "XInput Controller", "xbox360" },
      { "DualSense Wireless Controller", "ps5" },   { "Wireless Controller", "ps4" },
      { "PS3 Controller", "ps3" },                  { "Nintendo Switch Pro Controller", "8bitdo" },
      { "8BitDo SN30 Pro", "8bitdo" },              { "Logitech Dual Action", "generic" },
      { "", "generic" },
    };
    for (const auto& [name, family] : cases)
      EXPECT_EQ(family, GamepadFamilyOfName(name)) << name;
  }

  TEST(PlatformNames, Wheels)
  {
    struct Case { const char* name; bool gamepad; int axes; bool wheel; };
    // A non-gamepad with one axis counts as a wheel whatever its name, and one with no axes only
    // when its name marks it. A gamepad with six axes is a wheel only by name, and the empty name
    // is none.
    const Case cases[] = {
      { "Some Stick", false, 1, true },           { "Some Pad", false, 0, false },
      { "Xbox Wireless Controller", true, 6, false }, { "Logitech G29 Driving Force", true, 6, true },
      { "THRUSTMASTER T300", true, 6, true },     { "MOZA R9", false, 0, true },
      { "", true, 6, false },
    };
    for (const Case& c : cases)
      EXPECT_EQ(c.wheel, CSDLInputSystem::IsWheelName(c.name, c.gamepad, c.axes)) << c.name;
  }

  TEST(PlatformNames, KeyTable)
  {
    // 112 entries. Names are looked up without regard to case, unknown ones give -1, and the
    // scancodes are SDL's.
    ASSERT_EQ(112u, SdlKeyTable().size());
    EXPECT_EQ(5, SdlKeyTableIndex("escape"));
    EXPECT_EQ(5, SdlKeyTableIndex("ESCAPE"));
    EXPECT_EQ(-1, SdlKeyTableIndex("EXCLAIM"));
    EXPECT_STREQ("UNDO", SdlKeyTable()[111].name);
    EXPECT_EQ(257, SdlKeyTable()[SdlKeyTableIndex("ALTGR")].scancode);
    EXPECT_EQ(29, SdlKeyTable()[SdlKeyTableIndex("Z")].scancode);
    EXPECT_EQ(97, SdlKeyTable()[SdlKeyTableIndex("KEYPAD9")].scancode);
  }

  TEST(PlatformNames, CodePoints)
  {
    // A lead byte with its continuation bytes decodes in two-, three- and four-byte forms; a
    // continuation byte without a lead gives 0, as do empty text and null.
    EXPECT_EQ(233u, PlatformDecodeCodePoint("\xC3\xA9"));
    EXPECT_EQ(0u, PlatformDecodeCodePoint("\xA9x"));
    EXPECT_EQ(0x20ACu, PlatformDecodeCodePoint("\xE2\x82\xAC"));
    EXPECT_EQ(0x1F600u, PlatformDecodeCodePoint("\xF0\x9F\x98\x80"));
    EXPECT_EQ(65u, PlatformDecodeCodePoint("A"));
    EXPECT_EQ(0u, PlatformDecodeCodePoint(""));
    EXPECT_EQ(0u, PlatformDecodeCodePoint(nullptr));
  }

  TEST(PlatformNames, HatAngles)
  {
    // SDL's hat bits 1, 2, 4 and 8 are up, right, down and left. Angles run clockwise from up, so
    // up with left is 315, and centred or opposite bits give -1.
    EXPECT_EQ(45, PlatformHatAngle(1 | 2));
    EXPECT_EQ(-1, PlatformHatAngle(1 | 4));
    EXPECT_EQ(-1, PlatformHatAngle(0));
    EXPECT_EQ(315, PlatformHatAngle(1 | 8));
    EXPECT_EQ(180, PlatformHatAngle(4));
  }
}
