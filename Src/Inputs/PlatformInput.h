#pragma once
// The input half of the platform layer: SDL events translated into the program's own
// event record, the open joysticks with their haptic devices, joystick descriptions and
// state snapshots, haptic effects and rumble, and the controller-family probe.

#include <cstdint>
#include <string>
#include <vector>

class PlatformWindow;

enum PlatformEventKind : uint8_t
{
  PlatformEventOther = 0,
  PlatformEventQuit = 1,
  PlatformEventCloseRequested = 2,
  PlatformEventFocusGained = 3,
  PlatformEventFocusLost = 4,
  PlatformEventResized = 5,
  PlatformEventShown = 6,
  PlatformEventHidden = 7,
  PlatformEventMouseMotion = 8,
  PlatformEventMouseDown = 9,
  PlatformEventMouseUp = 10,
  PlatformEventMouseWheel = 11,
  PlatformEventKeyDown = 12,
  PlatformEventKeyUp = 13,
  PlatformEventText = 14,
  PlatformEventJoystickAdded = 15,
  PlatformEventJoystickRemoved = 16,
  PlatformEventGamepadRemapped = 17,
};

struct PlatformEvent
{
  uint8_t kind = 0;
  uint64_t timestamp = 0;
  PlatformWindow* window = nullptr;
  float x = 0.0f, y = 0.0f;
  float relX = 0.0f, relY = 0.0f;
  float wheelX = 0.0f, wheelY = 0.0f;
  uint16_t scancode = 0;
  uint32_t keyCode = 0;
  uint32_t codePoint = 0;
  char text[32] = {};
  bool repeat = false;
  uint8_t button = 0;
  uint8_t clicks = 0;
  uint32_t buttons = 0;
  bool down = false;
  uint32_t deviceId = 0;
  int deviceIndex = -1;
  int width = 0, height = 0;
};

struct JoystickInfo
{
  uint32_t id = 0;
  int index = 0;
  char name[64] = {};
  uint16_t vendor = 0, product = 0;
  uint8_t numAxes = 0, numButtons = 0, numHats = 0;
  bool isGamepad = false;
  bool hasRumble = false;
  bool hasTriggerRumble = false;
  bool isHaptic = false;
};

struct JoystickState
{
  uint32_t id = 0;
  bool valid = false;
  float axes[8] = {};
  uint64_t buttons[2] = {};
  int16_t hats[4] = { -1, -1, -1, -1 };
  float padAxes[6] = {};
  uint32_t padButtons = 0;

  bool Button(unsigned bit) const { return bit < 128 && (buttons[bit >> 6] >> (bit & 63)) & 1; }
};

struct GamepadFamilyProbe
{
  std::string deviceName;
  std::string family;
  std::string inputSystem;
  bool isGamepad = false;
};

// Haptic effect kinds.
enum PlatformHapticKind : int
{
  PlatformHapticConstant = 0,
  PlatformHapticSpring = 1,
  PlatformHapticFriction = 2,
  PlatformHapticSine = 3,
};

// Events. Also updates the pointer state and the mouse devices (PlatformMice.h).
bool PlatformPollEvent(PlatformEvent* out);
// Queues a quit request again, for a loop that took one it could not act on itself.
void PlatformPostQuit();
// The code point of the first UTF-8 sequence of a text, 0 when there is none.
uint32_t PlatformDecodeCodePoint(const char* text);
void PlatformSetTextInput(PlatformWindow* window, bool on);

// Joysticks. Ids are SDL's; every call takes the joystick lock, so that the force-feedback
// calls of the drive board's thread meet a consistent list.
int PlatformJoystickCount();
std::vector<uint32_t> PlatformListJoystickIds();
int PlatformJoystickIndex(uint32_t id);
bool PlatformGetJoystickInfo(int index, JoystickInfo* out);
void PlatformFillJoystickInfo(uint32_t id, int index, JoystickInfo* out);
bool PlatformOpenJoystick(uint32_t id);
void PlatformCloseJoystick(uint32_t id);
bool PlatformReadJoystick(uint32_t id, JoystickState* out);
// The hat angle of SDL's hat bits (up 1, right 2, down 4, left 8); -1 for centred and others.
int PlatformHatAngle(uint8_t bits);

// Force feedback on an open joystick.
bool PlatformHasHaptic(uint32_t id);
bool PlatformHapticEffect(uint32_t id, int kind, float value);
void PlatformStopHaptic(uint32_t id);
void PlatformStopHapticEffect(uint32_t id, int kind);
bool PlatformRumble(uint32_t id, float low, float high, unsigned durationMs);

GamepadFamilyProbe ProbeGamepadFamily();
// The family rule of the probe over one device name.
std::string GamepadFamilyOfName(const std::string& name);
