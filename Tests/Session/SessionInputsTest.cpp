// The launch's mouse fallbacks for player 1 of a light-gun game.
#include "Session/SessionInputs.h"
#include "Inputs/Inputs.h"
#include "Support/LogCapture.h"

#include <gtest/gtest.h>

TEST(SessionInputs, MouseFallbacksOnlyWhereNoPlainMouseIsMapped)
{
  CLogCapture log;
  CInputs inputs(nullptr);
  const std::pair<const char*, const char*> before[] = {
    { "GunX", "JOY1_XAXIS" },        { "GunY", "MOUSE1_YAXIS" },        { "Trigger", "NONE" },
    { "AnalogGunX", "MOUSE_XAXIS" }, { "AnalogGunY", "NONE" },          { "AnalogTriggerLeft", "KEY_A" },
    { "AnalogTriggerRight", "MOUSE_RIGHT_BUTTON" }, { "GunX2", "NONE" },
  };
  for (const auto& [id, mapping] : before)
    inputs.Find(id)->SetMapping(mapping);
  ApplyMouseFallbacks(inputs);
  const std::pair<const char*, const char*> after[] = {
    { "GunX", "JOY1_XAXIS,MOUSE_XAXIS" },  { "GunY", "MOUSE1_YAXIS,MOUSE_YAXIS" }, { "Trigger", "MOUSE_LEFT_BUTTON" },
    { "AnalogGunX", "MOUSE_XAXIS" },       { "AnalogGunY", "MOUSE_YAXIS" },        { "AnalogTriggerLeft", "KEY_A,MOUSE_LEFT_BUTTON" },
    { "AnalogTriggerRight", "MOUSE_RIGHT_BUTTON" }, { "GunX2", "NONE" },
  };
  for (const auto& [id, mapping] : after)
    EXPECT_STREQ(mapping, inputs.Find(id)->mapping) << id;
  EXPECT_TRUE(log->HasInfo("Input: mouse fallback mappings applied to player 1 light gun."));
}
