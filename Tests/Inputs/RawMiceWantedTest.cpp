// Whether the bindings need per-device mice: only a binding that names a mouse by number
// does; the system cursor's MOUSE_ bindings and other devices' numbers do not.

#include "Core/Config.h"
#include "Inputs/PlatformMice.h"

#include <gtest/gtest.h>

TEST(RawMiceWantedTest, OnlyAMouseNamedByNumber)
{
  struct Case
  {
    const char* key;
    const char* mapping;
    bool wanted;
  };
  const Case cases[] = {
    { "InputGunX", "MOUSE_XAXIS,JOY1_XAXIS", false },
    { "InputTrigger", "KEY_A,JOY1_ZAXIS_POS,MOUSE_LEFT_BUTTON", false },
    { "InputGunX", "MOUSE1_XAXIS", true },
    { "InputTrigger2", "KEY_S,MOUSE12_LEFT_BUTTON", true },
    { "InputGunX", "NOTMOUSE1_XAXIS", false },
    { "SomethingElse", "MOUSE1_XAXIS", false },
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(std::string(c.key) + " = " + c.mapping);
    Util::Config::Node settings("Global");
    settings.StoreAt("InputStart1", std::string("KEY_1"));
    settings.StoreAt(c.key, std::string(c.mapping));
    EXPECT_EQ(BindingsNameAMouse(settings), c.wanted);
  }
}
