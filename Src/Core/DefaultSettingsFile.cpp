/*
 * Produces the settings file that is written when none exists yet, from one fixed INI template of
 * a single [ Global ] section. The template holds the ROM folder, graphics, HD texture,
 * refresh-rate and network settings and the input bindings, each with its comment lines, and its
 * only variable part is the ROMPath placeholder. ComposeDefaultSettingsFile fills that placeholder
 * and puts a header in front. WriteDefaultSettingsFile calls it only after finding nothing at the
 * target path, converts the line ends to CR LF and hands the text to ReplaceFileAtomically.
 * Composing has no side effects, so it can also be used to show or compare the default text
 * without writing anything.
 */
#include "Core/DefaultSettingsFile.h"
#include "Core/AtomicFile.h"
#include "Core/DataPath.h"
#include "Core/IniFile.h"
#include "Core/IniNames.h"
#include "Core/Logger.h"

#include <cstdio>
#include <filesystem>

namespace
{
  // Every value is the declared default; the bindings keep their declared form, not the one
  // the standard control preset gives a fresh default tree.
  const char* const kTemplate = R"TEMPLATE([ Global ]

; Folder holding your ROM sets (.zip). Point it at your own folder from the settings
; window or edit it here. Each .zip must contain a single game.
ROMPath = "@ROMPATH@"

; Graphics
Div3OEngine = true
QuadRendering = false
WideScreen = false
Stretch = false
WideBackground = false
; Cabinet backdrop behind the black bars: 0=off, 1=built-in art, 2=a PNG of your own.
BezelMode = 1
BezelImage = ""
BezelBrightness = 100
Supersampling = 1
; CRT-like colour adaption: 0=none, 1=ARI/D93 (recommended for games developed in Japan),
; 2=PVM_20M2U/D93, 3=BT601_525/D93, 4=BT601_525/D65 (recommended for games developed in
; the US), 5=BT601_625/D65 (recommended for games developed in Europe and Australia)
CRTcolors = 0
; Upscale filter of the 2D layers:
; 0=none/sharp pixels, 1=biquintic, 2=bilinear, 3=bicubic
UpscaleMode = 2

; HD texture packs. LoadHDTextures reads replacement textures from
; "Data/Assets/HDTextures/<ROM set>/". DumpHDTextures exports the textures a game draws as
; RGBA PNG files to "Data/Assets/DumpTextures/<ROM set>", to be upscaled and dropped into a
; pack. Both can be switched and reloaded in-game (reload F3, toggle F4); both are off by default.
LoadHDTextures = false
DumpHDTextures = false

; The refresh rate has milliHertz accuracy. The board's real refresh rate is 57.524 Hz,
; which can cause judder, so 60 Hz is the default.
RefreshRate = 60.000
; How the pictures are paced: 0=arcade 57.524 Hz, 1=automatic (the display's own rate),
; 2=fixed at FixedRefreshRate, 3..6 = 2x/3x/4x/8x the arcade rate on a VRR display.
; A file without this line is taken as one of an older version and its RefreshRate decides.
RefreshRateMode = 1

; The sound processor's DSP has a single implementation. The setting LegacySoundDSP and the
; options -legacy-scsp and -new-scsp are still accepted for existing front ends but ignored.

; Network board
; Several racing and brawling games refuse to boot past their network self-test unless the
; board answers, so networking stays on even for a single player. PortIn and PortOut must be
; the same port and AddressOut the loopback address, so that the send and receive sockets
; meet and the machine links to itself. With different ports nothing connects and the game
; hangs on the self-test screen.
Network = true
SimulateNet = true
PortIn = 1970
; AddressIn is where this machine listens for the previous cabinet: empty listens on the
; loopback address when AddressOut is a loopback address and on every interface otherwise.
AddressIn = ""
PortOut = 1970
AddressOut = "127.0.0.1"

; Common
InputStart1 = "KEY_1,JOY1_BUTTON8"
InputStart2 = "KEY_2,JOY2_BUTTON8"
InputCoin1 = "KEY_3,JOY1_BUTTON7"
InputCoin2 = "KEY_4,JOY2_BUTTON7"
InputServiceA = "KEY_5"
InputServiceB = "KEY_7"
InputTestA = "KEY_6"
InputTestB = "KEY_8"

; 4-way digital joysticks (left stick and D-pad both drive the stick)
InputJoyUp = "KEY_UP,JOY1_UP,JOY1_POV1_UP"
InputJoyDown = "KEY_DOWN,JOY1_DOWN,JOY1_POV1_DOWN"
InputJoyLeft = "KEY_LEFT,JOY1_LEFT,JOY1_POV1_LEFT"
InputJoyRight = "KEY_RIGHT,JOY1_RIGHT,JOY1_POV1_RIGHT"
InputJoyUp2 = "JOY2_UP,JOY2_POV1_UP"
InputJoyDown2 = "JOY2_DOWN,JOY2_POV1_DOWN"
InputJoyLeft2 = "JOY2_LEFT,JOY2_POV1_LEFT"
InputJoyRight2 = "JOY2_RIGHT,JOY2_POV1_RIGHT"

; Fighting game buttons
InputPunch = "KEY_A,JOY1_BUTTON1"
InputKick = "KEY_S,JOY1_BUTTON2"
InputGuard = "KEY_D,JOY1_BUTTON3"
InputEscape = "KEY_F,JOY1_BUTTON4"
InputPunch2 = "JOY2_BUTTON1"
InputKick2 = "JOY2_BUTTON2"
InputGuard2 = "JOY2_BUTTON3"
InputEscape2 = "JOY2_BUTTON4"

; Spikeout buttons
InputShift = "KEY_A,JOY1_BUTTON1"
InputBeat = "KEY_S,JOY1_BUTTON2"
InputCharge = "KEY_D,JOY1_BUTTON3"
InputJump = "KEY_F,JOY1_BUTTON4"

; Virtua Striker buttons
InputShortPass = "KEY_A,JOY1_BUTTON1"
InputLongPass = "KEY_S,JOY1_BUTTON2"
InputShoot = "KEY_D,JOY1_BUTTON3"
InputShortPass2 = "JOY2_BUTTON1"
InputLongPass2 = "JOY2_BUTTON2"
InputShoot2 = "JOY2_BUTTON3"

; Steering wheel
InputSteeringLeft = "KEY_LEFT,JOY1_POV1_LEFT"   ; digital, turn wheel left
InputSteeringRight = "KEY_RIGHT,JOY1_POV1_RIGHT" ; digital, turn wheel right
InputSteering = "JOY1_XAXIS"        ; analog, full steering range
GamepadSteeringSmoothing = 3
GamepadSteeringSensitivity = 66
ChaseCameraStabilizer = 3

; Pedals. The accelerator is a face button (the X position, index 2), so it behaves the
; same on every input system.
; The brake is the right analogue trigger. Gamepad input systems give that trigger an axis
; of its own ("JOY1_RZAXIS"), while the plain joystick paths share one Z axis between both
; triggers and put the right trigger on its positive half, which is the binding this file
; gives ("ZAXIS_POS").
InputAccelerator = "KEY_UP,JOY1_BUTTON3"
InputBrake = "KEY_DOWN,JOY1_ZAXIS_POS"

; Up/down shifter manual transmission (all racers)
InputGearShiftUp = "KEY_Y,JOY1_BUTTON6"     ; sequential shift up (right bumper)
InputGearShiftDown = "KEY_H,JOY1_BUTTON5"   ; sequential shift down (left bumper)

; 4-speed shifter of the racers with an H-pattern gearbox. Keyboard only: the up/down
; pair above covers every gearbox of the board and leaves the pad buttons free for the view
; buttons.
InputGearShift1 = "KEY_Q"
InputGearShift2 = "KEY_W"
InputGearShift3 = "KEY_E"
InputGearShift4 = "KEY_R"
InputGearShiftN = "KEY_T,JOY1_BUTTON1"

; View buttons of the racers that have four. They must not share buttons with the shifter,
; or the car would change gear while braking.
InputVR1 = "KEY_A,JOY1_BUTTON2"
InputVR2 = "KEY_S,JOY1_BUTTON4"
InputVR3 = "KEY_D,JOY1_BUTTON9"
InputVR4 = "KEY_F,JOY1_BUTTON10"

; View cycling: with VRCycle on, this one button steps through the four views and the four
; view bindings above are ignored. Y on a pad is otherwise only the second view button, inert
; while cycling is on.
InputVRNext = "KEY_D,JOY1_BUTTON4"

; Single view-change button of the racers that have one. D-pad up is free on every racer:
; only left and right are used, as a digital steering fallback.
InputViewChange = "KEY_A,JOY1_POV1_UP"

; Handbrake (Sega Rally 2)
InputHandBrake = "KEY_S,JOY1_POV1_DOWN"

; Motorcycle racer: it has no view buttons, so face button Y is free. It has a shifter,
; so the rear brake must not sit on a bumper (those are the gear-shift bindings).
InputRearBrake = "KEY_S,JOY1_BUTTON4"
InputMusicSelect = "KEY_D,JOY1_BUTTON1"

; Virtual On macros
InputTwinJoyTurnLeft = "KEY_Q,JOY1_RXAXIS_NEG"
InputTwinJoyTurnRight = "KEY_W,JOY1_RXAXIS_POS"
InputTwinJoyForward = "KEY_UP,JOY1_YAXIS_NEG"
InputTwinJoyReverse = "KEY_DOWN,JOY1_YAXIS_POS"
InputTwinJoyStrafeLeft = "KEY_LEFT,JOY1_XAXIS_NEG"
InputTwinJoyStrafeRight = "KEY_RIGHT,JOY1_XAXIS_POS"
InputTwinJoyJump = "KEY_E,JOY1_BUTTON1"
InputTwinJoyCrouch = "KEY_R,JOY1_BUTTON2"

; Virtual On individual joystick mapping
InputTwinJoyLeft1 = "NONE"
InputTwinJoyLeft2 = "NONE"
InputTwinJoyRight1 = "NONE"
InputTwinJoyRight2 = "NONE"
InputTwinJoyUp1 = "NONE"
InputTwinJoyUp2 = "NONE"
InputTwinJoyDown1 = "NONE"
InputTwinJoyDown2 = "NONE"

; Virtual On buttons
InputTwinJoyShot1 = "KEY_A,JOY1_BUTTON5"
InputTwinJoyShot2 = "KEY_S,JOY1_BUTTON6"
InputTwinJoyTurbo1 = "KEY_Z,JOY1_BUTTON3"   ; not Back/Select - that is coin
InputTwinJoyTurbo2 = "KEY_X,JOY1_BUTTON4"   ; not Start

; Analog joystick (Star Wars Trilogy)
InputAnalogJoyLeft = "KEY_LEFT"             ; digital, move left
InputAnalogJoyRight = "KEY_RIGHT"           ; digital, move right
InputAnalogJoyUp = "KEY_UP"                 ; digital, move up
InputAnalogJoyDown = "KEY_DOWN"             ; digital, move down
InputAnalogJoyX = "JOY1_XAXIS,MOUSE_XAXIS"  ; analog, full X axis
InputAnalogJoyY = "JOY1_YAXIS,MOUSE_YAXIS"  ; analog, full Y axis
InputAnalogJoyTrigger = "KEY_A,JOY1_ZAXIS_POS,MOUSE_LEFT_BUTTON"
InputAnalogJoyEvent = "KEY_S,JOY1_ZAXIS_NEG,MOUSE_RIGHT_BUTTON"
InputAnalogJoyTrigger2 = "JOY2_BUTTON1"
InputAnalogJoyEvent2 = "NONE"

; Light guns (Lost World)
InputGunLeft = "KEY_LEFT"               ; digital, move gun left
InputGunRight = "KEY_RIGHT"             ; digital, move gun right
InputGunUp = "KEY_UP"                   ; digital, move gun up
InputGunDown = "KEY_DOWN"               ; digital, move gun down
InputGunX = "MOUSE_XAXIS,JOY1_XAXIS"    ; analog, full X axis
InputGunY = "MOUSE_YAXIS,JOY1_YAXIS"    ; analog, full Y axis
InputTrigger = "KEY_A,JOY1_ZAXIS_POS,MOUSE_LEFT_BUTTON"
InputOffscreen = "KEY_S,JOY1_ZAXIS_NEG,MOUSE_RIGHT_BUTTON"  ; point off-screen
InputAutoTrigger = 0                    ; automatic reload when off-screen
InputGunLeft2 = "NONE"
InputGunRight2 = "NONE"
InputGunUp2 = "NONE"
InputGunDown2 = "NONE"
InputGunX2 = "JOY2_XAXIS"
InputGunY2 = "JOY2_YAXIS"
InputTrigger2 = "JOY2_ZAXIS_POS"
InputOffscreen2 = "JOY2_ZAXIS_NEG"
InputAutoTrigger2 = 0

; Analog guns (Ocean Hunter, LA Machineguns)
InputAnalogGunLeft = "KEY_LEFT"               ; digital, move gun left
InputAnalogGunRight = "KEY_RIGHT"             ; digital, move gun right
InputAnalogGunUp = "KEY_UP"                   ; digital, move gun up
InputAnalogGunDown = "KEY_DOWN"               ; digital, move gun down
InputAnalogGunX = "MOUSE_XAXIS,JOY1_XAXIS"    ; analog, full X axis
InputAnalogGunY = "MOUSE_YAXIS,JOY1_YAXIS"    ; analog, full Y axis
InputAnalogTriggerLeft = "KEY_A,JOY1_ZAXIS_NEG,MOUSE_LEFT_BUTTON"
InputAnalogTriggerRight = "KEY_S,JOY1_ZAXIS_POS,MOUSE_RIGHT_BUTTON"
InputAnalogGunLeft2 = "NONE"
InputAnalogGunRight2 = "NONE"
InputAnalogGunUp2 = "NONE"
InputAnalogGunDown2 = "NONE"
InputAnalogGunX2 = "NONE"
InputAnalogGunY2 = "NONE"
InputAnalogTriggerLeft2 = "NONE"
InputAnalogTriggerRight2 = "NONE"

; Ski Champ controls
InputSkiLeft = "KEY_LEFT"
InputSkiRight = "KEY_RIGHT"
InputSkiUp = "KEY_UP"
InputSkiDown = "KEY_DOWN"
InputSkiX = "JOY1_XAXIS"
InputSkiY = "JOY1_YAXIS"
InputSkiPollLeft = "KEY_A,JOY1_BUTTON1"
InputSkiPollRight = "KEY_S,JOY1_BUTTON2"
InputSkiSelect1 = "KEY_Q,JOY1_BUTTON3"
InputSkiSelect2 = "KEY_W,JOY1_BUTTON4"
InputSkiSelect3 = "KEY_E,JOY1_BUTTON5"

; Magical Truck Adventure controls
InputMagicalLeverUp1 = "KEY_UP"
InputMagicalLeverDown1 = "KEY_DOWN"
InputMagicalLeverUp2 = "NONE"
InputMagicalLeverDown2 = "NONE"
InputMagicalLever1 = "JOY1_YAXIS"
InputMagicalLever2 = "JOY2_YAXIS"
InputMagicalPedal1 = "KEY_A,JOY1_BUTTON1"
InputMagicalPedal2 = "KEY_S,JOY2_BUTTON1"

; Sega Bass Fishing / Get Bass controls
InputFishingRodLeft = "KEY_LEFT"
InputFishingRodRight = "KEY_RIGHT"
InputFishingRodUp = "KEY_UP"
InputFishingRodDown = "KEY_DOWN"
InputFishingStickLeft = "KEY_A"
InputFishingStickRight = "KEY_D"
InputFishingStickUp = "KEY_W"
InputFishingStickDown = "KEY_S"
InputFishingRodX = "JOY1_XAXIS"
InputFishingRodY = "JOY1_YAXIS"
InputFishingStickX = "JOY1_RXAXIS"
InputFishingStickY = "JOY1_RYAXIS"
InputFishingReel = "KEY_SPACE,JOY1_ZAXIS_POS"
InputFishingCast = "KEY_Z,JOY1_BUTTON1"
InputFishingSelect = "KEY_X,JOY1_BUTTON2"
InputFishingTension = "KEY_T,JOY1_ZAXIS_NEG"
)TEMPLATE";
}

// Copies the template, swaps in the ROM folder and puts the MakeIniHeader text with two newline
// characters in front. Every call reads DefaultRomFolder anew, so a changed default folder shows
// up in the next result; nothing else in the text depends on the running system.
std::string ComposeDefaultSettingsFile()
{
  // The template is a constant raw string, so the replacement works on this copy and kTemplate
  // reads the same on every call.
  std::string text(kTemplate);
  // The folder between quotes, in the one form every writer gives a value that must read back
  // as itself; a name no line can hold leaves the setting empty, which the settings window
  // takes for the default folder.
  const std::string placeholder = "\"@ROMPATH@\"";
  // Only the first occurrence is searched; the template holds the placeholder once, on the ROMPath
  // line. If the template is edited so the placeholder is gone, find gives npos and the text is
  // returned without a ROM folder filled in.
  const size_t at = text.find(placeholder);
  // The match includes both quote marks, so what goes in must carry its own quoting: IniValueText
  // is asked for the quoted form, and when it gives no value the line becomes ROMPath = "". The
  // replaced span is placeholder.size() characters, eleven here, so the text on either side of the
  // quotes stays as written.
  if (at != std::string::npos)
    text.replace(at, placeholder.size(), Util::Config::IniValueText(DefaultRomFolder(), true).value_or("\"\""));
  // The result still has bare line feeds; only WriteDefaultSettingsFile turns them into CR LF, so
  // a caller that shows or compares the text gets it unconverted.
  return MakeIniHeader("Default settings.") + "\n" + "\n" + text;
}

// Writes at most once per path. Three outcomes return 0: a file fopen can open, anything else
// present at the path, and a successful write. Only a failed write returns the value of LogError.
// The path is used as given, so a relative path resolves against the current working directory.
int WriteDefaultSettingsFile(const std::string& path)
{
  // An existing file is never touched, whatever it holds; one that cannot be read is still
  // the user's file.
  if (FILE* existing = fopen(path.c_str(), "r"))
  {
    // The handle serves only as a test of presence and is closed at once; nothing is read, so an
    // empty or damaged file counts the same as a complete one.
    fclose(existing);
    // Returning 0 here is what lets callers run this on every start without the user's edits ever
    // being replaced.
    return 0;
  }
  // The error_code overload keeps symlink_status from throwing; if it fails, the status it gives
  // is one that exists() takes as absent, so the code goes on to write.
  std::error_code ignored;
  // Catches what fopen could not open but is still there, such as a file without read permission
  // or a symbolic link whose target is missing. symlink_status looks at the link itself instead of
  // following it, so a dangling link still counts as present and nothing is written through it.
  if (std::filesystem::exists(std::filesystem::symlink_status(path, ignored)))
    return 0;
  // The text is composed here, after both checks, so the ROM folder comes from DefaultRomFolder at
  // the moment of writing. When ReplaceFileAtomically reports failure, the message names the path
  // and the function returns what LogError returns.
  if (!ReplaceFileAtomically(path, ToCrLfLineEnds(ComposeDefaultSettingsFile())))
    return LogError("Unable to write default configuration file to %s", path.c_str());
  // Reached only after a successful write, so the log records each file that was created.
  LogInfo("Wrote default configuration file to %s", path.c_str());
  // Success and an already existing file give the same 0, so a caller cannot tell from the result
  // whether a file was written.
  return 0;
}
