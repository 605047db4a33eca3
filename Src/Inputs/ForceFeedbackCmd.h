#pragma once
// The force-feedback command a drive, joystick or ski board sends to the controller behind
// one of its inputs.

#include <cstdint>

enum ForceFeedbackId : int32_t
{
  FFStop = -1,
  FFConstantForce = 0,
  FFSelfCenter = 1,
  FFFriction = 2,
  FFVibrate = 3
};

struct ForceFeedbackCmd
{
  int32_t id;
  // Constant force: signed, -1..1, the sign giving the direction; other kinds 0..1; a stop
  // ignores it.
  float force;
};

static_assert(sizeof(ForceFeedbackCmd) == 8, "the command is passed by value as eight bytes");
