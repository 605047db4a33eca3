/*
 * Pins the settings tree that BuildDefaultSettings returns against two hand-written tables.
 * kDeclarations gives every typed setting with its default, limits, allowed values and group.
 * kBindings gives every input key in its declared form and in the form the fresh tree holds.
 * ExpectDeclaration checks one child node against one row, and the order test walks the children
 * in step with both tables, so a key added, removed or moved shifts every later row. The remaining
 * tests tie the same binding rows to DefaultInputBindings and to ApplyControlPresetTables, whose
 * input-system argument chooses between the two forms of the trigger-axis keys.
 */
#include "Core/ControlPresets.h"
#include "Core/DataPath.h"
#include "Core/DefaultInputBindings.h"
#include "Core/DefaultSettings.h"
#include "Core/StartupPaths.h"

#include <gtest/gtest.h>
#include <map>
#include <set>
#include <stdexcept>

using Util::Config::Node;

namespace
{
  // One row per declaration, as the settings table gives it: number, key, type, default,
  // minimum and maximum ("-" for text and bool), allowed values, group.
  struct Declaration
  {
    // Only labels the failure trace. The row's place among the children comes from its position in
    // the table, not from this number.
    int number;
    const char* key;
    std::string type;
    std::string value;
    // For text and bool rows the "-" is never parsed, because ExpectDeclaration checks those
    // ranges for empty strings and false instead. A numeric row with "0" for both limits has equal
    // limits, as XResolution has, and KeysWithoutRange shows that such a range reports no distinct
    // limits.
    std::string minimum;
    std::string maximum;
    // Each entry is parsed with the row's type and compared in order, so a reordered list in the
    // settings fails even when it holds the same members.
    std::vector<std::string> allowed;
    std::string group;
  };

  // Rows follow the order the tree keeps. WindowXPosition and WindowYPosition sit just before row
  // 44 and are not in the table; the order test steps over them.
  const Declaration kDeclarations[] = {
    { 1, "ROMPath", "text", DefaultRomFolder(), "-", "-", {}, "ROM" },
    { 2, "AutoLaunchGame", "text", "", "-", "-", {}, "Core" },
    { 3, "ControlPreset", "text", "standard", "-", "-", { "standard", "keyboard", "custom" }, "Input" },
    { 4, "ControllerFamily", "text", "auto", "-", "-", { "auto", "xbox360", "xboxone", "xboxseries", "ps3", "ps4", "ps5", "8bitdo", "generic" }, "Input" },
    { 5, "PowerPCFrequency", "unsigned", "0", "0", "200", {}, "Core" },
    { 6, "PowerPCMode", "int", "1", "0", "0", { "0", "1" }, "Core" },
    { 7, "MultiThreaded", "bool", "true", "-", "-", {}, "Core" },
    { 8, "GPUMultiThreaded", "bool", "true", "-", "-", {}, "Core" },
    { 9, "AsyncSoundBoardThread", "bool", "true", "-", "-", {}, "Core" },
    { 10, "MultiTexture", "bool", "false", "-", "-", {}, "Legacy3D" },
    { 11, "VertexShader", "text", "", "-", "-", {}, "Legacy3D" },
    { 12, "FragmentShader", "text", "", "-", "-", {}, "Legacy3D" },
    { 13, "EmulateSound", "bool", "true", "-", "-", {}, "Sound" },
    { 14, "Balance", "float", "0", "-100", "100", {}, "Sound" },
    { 15, "BalanceLeftRight", "float", "0", "-100", "100", {}, "Sound" },
    { 16, "BalanceFrontRear", "float", "0", "-100", "100", {}, "Sound" },
    { 17, "NbSoundChannels", "int", "4", "0", "0", { "1", "2", "4", "6" }, "Sound" },
    { 18, "SurroundUpmix51", "bool", "true", "-", "-", {}, "Sound" },
    { 19, "RecordWav", "bool", "false", "-", "-", {}, "Sound" },
    { 20, "RecordWavFormat", "text", "wav_float32", "-", "-", { "wav_float32", "wav_pcm16", "flac_pcm24", "flac_pcm16" }, "Sound" },
    { 21, "SoundFreq", "float", "57.6", "0", "0", { "57.524158", "60" }, "Sound" },
    { 22, "EmulateDSB", "bool", "true", "-", "-", {}, "Sound" },
    { 23, "SoundVolume", "int", "100", "0", "200", {}, "Sound" },
    { 24, "MusicVolume", "int", "100", "0", "200", {}, "Sound" },
    { 25, "AudioDevice", "text", "", "-", "-", {}, "Sound" },
    { 26, "AudioLatency", "int", "40", "5", "100", {}, "Sound" },
    { 27, "HighPriority", "bool", "true", "-", "-", {}, "Sound" },
    { 28, "ForceFeedback", "bool", "false", "-", "-", {}, "ForceFeedback" },
    { 29, "Div3OEngine", "bool", "true", "-", "-", {}, "Video" },
    { 30, "Vulkan3DEngine", "bool", "true", "-", "-", {}, "Video" },
    { 31, "VkValidation", "bool", "false", "-", "-", {}, "Video" },
    { 32, "VulkanDevice", "text", "", "-", "-", {}, "Video" },
    { 33, "QuadRendering", "bool", "false", "-", "-", {}, "Video" },
    { 34, "XResolution", "int", "1280", "0", "0", {}, "Video" },
    { 35, "YResolution", "int", "960", "0", "0", {}, "Video" },
    { 36, "IntegerScale", "bool", "false", "-", "-", {}, "Video" },
    { 37, "InternalResolution", "int", "0", "0", "0", { "0", "1", "2" }, "Video" },
    { 38, "BezelMode", "int", "1", "0", "2", { "0", "1", "2" }, "Video" },
    { 39, "BezelImage", "text", "", "-", "-", {}, "Video" },
    { 40, "BezelBrightness", "int", "100", "10", "200", {}, "Video" },
    { 41, "UiLanguage", "int", "0", "0", "0", { "0", "1" }, "Video" },
    { 42, "UITheme", "int", "0", "0", "0", { "0", "1", "2" }, "Video" },
    { 43, "UiFrostedGlass", "bool", "true", "-", "-", {}, "Video" },
    { 44, "FullScreen", "bool", "false", "-", "-", {}, "Video" },
    { 45, "BorderlessWindow", "bool", "false", "-", "-", {}, "Video" },
    { 46, "Supersampling", "int", "1", "1", "8", {}, "Video" },
    { 47, "VRCycle", "bool", "true", "-", "-", {}, "Input" },
    { 48, "VRDefaultView", "int", "2", "0", "3", {}, "Input" },
    { 49, "MSAA", "int", "0", "0", "0", { "0", "2", "4", "8" }, "Video" },
    { 50, "TexFilter", "int", "0", "0", "0", { "0", "1", "2" }, "Video" },
    { 51, "QuadInterpolation", "bool", "true", "-", "-", {}, "Video" },
    { 52, "AlphaSortMode", "int", "0", "0", "0", { "0", "1", "2" }, "Video" },
    { 53, "LoadHDTextures", "bool", "false", "-", "-", {}, "Core" },
    { 54, "DumpHDTextures", "bool", "false", "-", "-", {}, "Core" },
    { 55, "PostFXAA", "bool", "false", "-", "-", {}, "Video" },
    { 56, "PostCRT", "int", "0", "0", "0", { "0", "1", "2" }, "Video" },
    { 57, "PostScanlines", "int", "0", "0", "1024", {}, "Video" },
    { 58, "PostScanlineIntensity", "int", "60", "0", "100", {}, "Video" },
    { 59, "PostMaskIntensity", "int", "50", "0", "100", {}, "Video" },
    { 60, "PostMaskType", "int", "1", "0", "0", { "0", "1", "2" }, "Video" },
    { 61, "PostMaskScale", "int", "2", "1", "8", {}, "Video" },
    { 62, "PostGlow", "int", "0", "0", "100", {}, "Video" },
    { 63, "PostGlowLevels", "int", "4", "1", "8", {}, "Video" },
    { 64, "PostGlowThreshold", "int", "40", "0", "100", {}, "Video" },
    { 65, "PostGain", "int", "190", "100", "250", {}, "Video" },
    { 66, "CRTcolors", "int", "0", "0", "0", { "0", "1", "2", "3", "4", "5" }, "Video" },
    { 67, "UpscaleMode", "int", "2", "0", "0", { "0", "1", "2", "3" }, "Video" },
    { 68, "SindenBorder", "bool", "false", "-", "-", {}, "Video" },
    { 69, "SindenBorderWidth", "int", "16", "0", "256", {}, "Video" },
    { 70, "SindenBorderBrightness", "int", "100", "0", "100", {}, "Video" },
    { 71, "WideScreen", "bool", "false", "-", "-", {}, "Video" },
    { 72, "Stretch", "bool", "false", "-", "-", {}, "Video" },
    { 73, "WideBackground", "bool", "false", "-", "-", {}, "Video" },
    { 74, "VSync", "bool", "true", "-", "-", {}, "Video" },
    { 75, "Throttle", "bool", "true", "-", "-", {}, "Video" },
    { 76, "Benchmark", "bool", "false", "-", "-", {}, "Video" },
    { 77, "BenchmarkSeconds", "int", "10", "0", "0", {}, "Video" },
    { 78, "RefreshRate", "float", "60", "0", "0", { "57.524158", "60" }, "Video" },
    { 79, "RefreshRateMode", "int", "1", "0", "6", { "0", "1", "2", "3", "4", "5", "6" }, "Video" },
    { 80, "FixedRefreshRate", "int", "120", "0", "0", { "60", "75", "90", "120", "144", "165", "240", "480" }, "Video" },
    { 81, "PaceAssumePanelHz", "float", "0", "0", "1000", {}, "Video" },
    { 82, "MotionInterpolation", "bool", "true", "-", "-", {}, "Video" },
    { 83, "LowLatency", "bool", "false", "-", "-", {}, "Video" },
    { 84, "InterpolationScope", "int", "0", "0", "2", { "0", "1", "2" }, "Video" },
    { 85, "CameraCutAngleDegrees", "float", "15", "1", "90", {}, "Video" },
    { 86, "InstanceCutAngleDegrees", "float", "30", "1", "180", {}, "Video" },
    { 87, "CutDistanceScale", "float", "8", "1", "64", {}, "Video" },
    { 88, "InstanceInterpolation", "bool", "false", "-", "-", {}, "Video" },
    { 89, "ExclusiveRefreshRate", "float", "0", "0", "0", { "0", "57.5242" }, "Video" },
    { 90, "ExclusiveFullscreen", "bool", "false", "-", "-", {}, "Video" },
    { 91, "DisplayNumber", "int", "0", "0", "16", {}, "Video" },
    { 92, "ShowConsole", "bool", "false", "-", "-", {}, "Video" },
    { 93, "ShowFrameRate", "bool", "false", "-", "-", {}, "Video" },
    { 94, "ShowStatsOsd", "bool", "false", "-", "-", {}, "Video" },
    { 95, "StatsOsdStyle", "int", "0", "0", "0", { "0", "1", "2", "3" }, "Video" },
    { 96, "Crosshairs", "int", "0", "0", "0", { "0", "1", "2", "3" }, "Video" },
    { 97, "CrosshairStyle", "text", "vector", "-", "-", { "bmp", "vector" }, "Video" },
    { 98, "NoWhiteFlash", "bool", "false", "-", "-", {}, "Video" },
    { 99, "FlipStereo", "bool", "false", "-", "-", {}, "Sound" },
    { 100, "InputSystem", "text", "sdlgamepad", "-", "-", { "sdl", "sdlgamepad" }, "Core" },
    { 101, "SDLConstForceMax", "int", "100", "0", "100", {}, "ForceFeedback" },
    { 102, "SDLSelfCenterMax", "int", "100", "0", "100", {}, "ForceFeedback" },
    { 103, "SDLFrictionMax", "int", "100", "0", "100", {}, "ForceFeedback" },
    { 104, "SDLVibrateMax", "int", "100", "0", "100", {}, "ForceFeedback" },
    { 105, "SDLConstForceThreshold", "int", "30", "0", "100", {}, "ForceFeedback" },
    { 106, "Network", "bool", "true", "-", "-", {}, "Network" },
    { 107, "SimulateNet", "bool", "true", "-", "-", {}, "Network" },
    { 108, "PortIn", "unsigned", "1970", "0", "0", {}, "Network" },
    { 109, "AddressIn", "text", "", "-", "-", {}, "Network" },
    { 110, "PortOut", "unsigned", "1970", "0", "0", {}, "Network" },
    { 111, "AddressOut", "text", "127.0.0.1", "-", "-", {}, "Network" },
    { 112, "Outputs", "text", "none", "-", "-", { "none", "win", "net" }, "Network" },
    { 113, "OutputsWithLF", "bool", "false", "-", "-", {}, "Network" },
    { 114, "OutputsTCPPort", "unsigned", "8000", "1024", "65535", {}, "Network" },
    { 115, "OutputsUDPBroadcastPort", "unsigned", "8001", "1024", "65535", {}, "Network" },
    { 116, "DumpMemory", "bool", "false", "-", "-", {}, "Network" },
    { 117, "DumpTextures", "bool", "false", "-", "-", {}, "Network" },
    { 118, "InputDigitalSensitivity", "unsigned", "25", "0", "100", {}, "Sensitivity" },
    { 119, "InputDigitalDecaySpeed", "unsigned", "50", "0", "100", {}, "Sensitivity" },
    { 120, "InputKeySensitivity", "unsigned", "25", "0", "100", {}, "Sensitivity" },
    { 121, "InputKeyDecaySpeed", "unsigned", "50", "0", "100", {}, "Sensitivity" },
    { 122, "GamepadSteeringSmoothing", "int", "3", "0", "3", { "0", "1", "2", "3" }, "Sensitivity" },
    { 123, "GamepadSteeringSensitivity", "unsigned", "66", "25", "100", {}, "Sensitivity" },
    { 124, "ChaseCameraStabilizer", "int", "3", "0", "3", { "0", "1", "2", "3" }, "Sensitivity" },
    { 125, "InputMouseXDeadZone", "unsigned", "0", "0", "100", {}, "Sensitivity" },
    { 126, "InputMouseYDeadZone", "unsigned", "0", "0", "100", {}, "Sensitivity" },
    { 127, "InputMouseZDeadZone", "unsigned", "0", "0", "100", {}, "Sensitivity" },
  };

  // Declared binding and the binding a fresh default tree holds.
  struct Binding
  {
    int number;
    const char* key;
    const char* declared;
    // The value left by BuildDefaultSettings, whose InputSystem default is sdlgamepad. It differs
    // from declared only for InputBrake and the ten kTriggerAxisKeys, which
    // FreshTreeHoldsTheGamepadForms checks row by row.
    const char* atEndOfBuild;
  };

  // 154 rows, numbered 127 to 280. The number again only feeds the trace. The row count must match
  // DefaultInputBindings and the total of 285 children in the order test.
  const Binding kBindings[] = {
    { 127, "InputStart1", "KEY_1,JOY1_BUTTON8", "KEY_1,JOY1_BUTTON8" },
    { 128, "InputStart2", "KEY_2,JOY2_BUTTON8", "KEY_2,JOY2_BUTTON8" },
    { 129, "InputCoin1", "KEY_3,JOY1_BUTTON7", "KEY_3,JOY1_BUTTON7" },
    { 130, "InputCoin2", "KEY_4,JOY2_BUTTON7", "KEY_4,JOY2_BUTTON7" },
    { 131, "InputServiceA", "KEY_5", "KEY_5" },
    { 132, "InputServiceB", "KEY_7", "KEY_7" },
    { 133, "InputTestA", "KEY_6", "KEY_6" },
    { 134, "InputTestB", "KEY_8", "KEY_8" },
    { 135, "InputJoyUp", "KEY_UP,JOY1_UP,JOY1_POV1_UP", "KEY_UP,JOY1_UP,JOY1_POV1_UP" },
    { 136, "InputJoyDown", "KEY_DOWN,JOY1_DOWN,JOY1_POV1_DOWN", "KEY_DOWN,JOY1_DOWN,JOY1_POV1_DOWN" },
    { 137, "InputJoyLeft", "KEY_LEFT,JOY1_LEFT,JOY1_POV1_LEFT", "KEY_LEFT,JOY1_LEFT,JOY1_POV1_LEFT" },
    { 138, "InputJoyRight", "KEY_RIGHT,JOY1_RIGHT,JOY1_POV1_RIGHT", "KEY_RIGHT,JOY1_RIGHT,JOY1_POV1_RIGHT" },
    { 139, "InputJoyUp2", "JOY2_UP,JOY2_POV1_UP", "JOY2_UP,JOY2_POV1_UP" },
    { 140, "InputJoyDown2", "JOY2_DOWN,JOY2_POV1_DOWN", "JOY2_DOWN,JOY2_POV1_DOWN" },
    { 141, "InputJoyLeft2", "JOY2_LEFT,JOY2_POV1_LEFT", "JOY2_LEFT,JOY2_POV1_LEFT" },
    { 142, "InputJoyRight2", "JOY2_RIGHT,JOY2_POV1_RIGHT", "JOY2_RIGHT,JOY2_POV1_RIGHT" },
    { 143, "InputPunch", "KEY_A,JOY1_BUTTON1", "KEY_A,JOY1_BUTTON1" },
    { 144, "InputKick", "KEY_S,JOY1_BUTTON2", "KEY_S,JOY1_BUTTON2" },
    { 145, "InputGuard", "KEY_D,JOY1_BUTTON3", "KEY_D,JOY1_BUTTON3" },
    { 146, "InputEscape", "KEY_F,JOY1_BUTTON4", "KEY_F,JOY1_BUTTON4" },
    { 147, "InputPunch2", "JOY2_BUTTON1", "JOY2_BUTTON1" },
    { 148, "InputKick2", "JOY2_BUTTON2", "JOY2_BUTTON2" },
    { 149, "InputGuard2", "JOY2_BUTTON3", "JOY2_BUTTON3" },
    { 150, "InputEscape2", "JOY2_BUTTON4", "JOY2_BUTTON4" },
    { 151, "InputShift", "KEY_A,JOY1_BUTTON1", "KEY_A,JOY1_BUTTON1" },
    { 152, "InputBeat", "KEY_S,JOY1_BUTTON2", "KEY_S,JOY1_BUTTON2" },
    { 153, "InputCharge", "KEY_D,JOY1_BUTTON3", "KEY_D,JOY1_BUTTON3" },
    { 154, "InputJump", "KEY_F,JOY1_BUTTON4", "KEY_F,JOY1_BUTTON4" },
    { 155, "InputShortPass", "KEY_A,JOY1_BUTTON1", "KEY_A,JOY1_BUTTON1" },
    { 156, "InputLongPass", "KEY_S,JOY1_BUTTON2", "KEY_S,JOY1_BUTTON2" },
    { 157, "InputShoot", "KEY_D,JOY1_BUTTON3", "KEY_D,JOY1_BUTTON3" },
    { 158, "InputShortPass2", "JOY2_BUTTON1", "JOY2_BUTTON1" },
    { 159, "InputLongPass2", "JOY2_BUTTON2", "JOY2_BUTTON2" },
    { 160, "InputShoot2", "JOY2_BUTTON3", "JOY2_BUTTON3" },
    { 161, "InputSteeringLeft", "KEY_LEFT,JOY1_POV1_LEFT", "KEY_LEFT,JOY1_POV1_LEFT" },
    { 162, "InputSteeringRight", "KEY_RIGHT,JOY1_POV1_RIGHT", "KEY_RIGHT,JOY1_POV1_RIGHT" },
    { 163, "InputSteering", "JOY1_XAXIS", "JOY1_XAXIS" },
    { 164, "InputAccelerator", "KEY_UP,JOY1_BUTTON3", "KEY_UP,JOY1_BUTTON3" },
    { 165, "InputBrake", "KEY_DOWN,JOY1_ZAXIS_POS", "KEY_DOWN,JOY1_RZAXIS" },
    { 166, "InputGearShiftUp", "KEY_Y,JOY1_BUTTON6", "KEY_Y,JOY1_BUTTON6" },
    { 167, "InputGearShiftDown", "KEY_H,JOY1_BUTTON5", "KEY_H,JOY1_BUTTON5" },
    { 168, "InputGearShift1", "KEY_Q", "KEY_Q" },
    { 169, "InputGearShift2", "KEY_W", "KEY_W" },
    { 170, "InputGearShift3", "KEY_E", "KEY_E" },
    { 171, "InputGearShift4", "KEY_R", "KEY_R" },
    { 172, "InputGearShiftN", "KEY_T,JOY1_BUTTON1", "KEY_T,JOY1_BUTTON1" },
    { 173, "InputVR1", "KEY_A,JOY1_BUTTON2", "KEY_A,JOY1_BUTTON2" },
    { 174, "InputVR2", "KEY_S,JOY1_BUTTON4", "KEY_S,JOY1_BUTTON4" },
    { 175, "InputVR3", "KEY_D,JOY1_BUTTON9", "KEY_D,JOY1_BUTTON9" },
    { 176, "InputVR4", "KEY_F,JOY1_BUTTON10", "KEY_F,JOY1_BUTTON10" },
    { 177, "InputVRNext", "KEY_D,JOY1_BUTTON4", "KEY_D,JOY1_BUTTON4" },
    { 178, "InputViewChange", "KEY_A,JOY1_POV1_UP", "KEY_A,JOY1_POV1_UP" },
    { 179, "InputHandBrake", "KEY_S,JOY1_POV1_DOWN", "KEY_S,JOY1_POV1_DOWN" },
    { 180, "InputRearBrake", "KEY_S,JOY1_BUTTON4", "KEY_S,JOY1_BUTTON4" },
    { 181, "InputMusicSelect", "KEY_D,JOY1_BUTTON1", "KEY_D,JOY1_BUTTON1" },
    { 182, "InputTwinJoyTurnLeft", "KEY_Q,JOY1_RXAXIS_NEG", "KEY_Q,JOY1_RXAXIS_NEG" },
    { 183, "InputTwinJoyTurnRight", "KEY_W,JOY1_RXAXIS_POS", "KEY_W,JOY1_RXAXIS_POS" },
    { 184, "InputTwinJoyForward", "KEY_UP,JOY1_YAXIS_NEG", "KEY_UP,JOY1_YAXIS_NEG" },
    { 185, "InputTwinJoyReverse", "KEY_DOWN,JOY1_YAXIS_POS", "KEY_DOWN,JOY1_YAXIS_POS" },
    { 186, "InputTwinJoyStrafeLeft", "KEY_LEFT,JOY1_XAXIS_NEG", "KEY_LEFT,JOY1_XAXIS_NEG" },
    { 187, "InputTwinJoyStrafeRight", "KEY_RIGHT,JOY1_XAXIS_POS", "KEY_RIGHT,JOY1_XAXIS_POS" },
    { 188, "InputTwinJoyJump", "KEY_E,JOY1_BUTTON1", "KEY_E,JOY1_BUTTON1" },
    { 189, "InputTwinJoyCrouch", "KEY_R,JOY1_BUTTON2", "KEY_R,JOY1_BUTTON2" },
    { 190, "InputTwinJoyLeft1", "NONE", "NONE" },
    { 191, "InputTwinJoyLeft2", "NONE", "NONE" },
    { 192, "InputTwinJoyRight1", "NONE", "NONE" },
    { 193, "InputTwinJoyRight2", "NONE", "NONE" },
    { 194, "InputTwinJoyUp1", "NONE", "NONE" },
    { 195, "InputTwinJoyUp2", "NONE", "NONE" },
    { 196, "InputTwinJoyDown1", "NONE", "NONE" },
    { 197, "InputTwinJoyDown2", "NONE", "NONE" },
    { 198, "InputTwinJoyShot1", "KEY_A,JOY1_BUTTON5", "KEY_A,JOY1_BUTTON5" },
    { 199, "InputTwinJoyShot2", "KEY_S,JOY1_BUTTON6", "KEY_S,JOY1_BUTTON6" },
    { 200, "InputTwinJoyTurbo1", "KEY_Z,JOY1_BUTTON3", "KEY_Z,JOY1_BUTTON3" },
    { 201, "InputTwinJoyTurbo2", "KEY_X,JOY1_BUTTON4", "KEY_X,JOY1_BUTTON4" },
    { 202, "InputAnalogJoyLeft", "KEY_LEFT", "KEY_LEFT" },
    { 203, "InputAnalogJoyRight", "KEY_RIGHT", "KEY_RIGHT" },
    { 204, "InputAnalogJoyUp", "KEY_UP", "KEY_UP" },
    { 205, "InputAnalogJoyDown", "KEY_DOWN", "KEY_DOWN" },
    { 206, "InputAnalogJoyX", "JOY1_XAXIS,MOUSE_XAXIS", "JOY1_XAXIS,MOUSE_XAXIS" },
    { 207, "InputAnalogJoyY", "JOY1_YAXIS,MOUSE_YAXIS", "JOY1_YAXIS,MOUSE_YAXIS" },
    { 208, "InputAnalogJoyTrigger", "KEY_A,JOY1_ZAXIS_POS,MOUSE_LEFT_BUTTON", "KEY_A,JOY1_RZAXIS_POS,MOUSE_LEFT_BUTTON" },
    { 209, "InputAnalogJoyEvent", "KEY_S,JOY1_ZAXIS_NEG,MOUSE_RIGHT_BUTTON", "KEY_S,JOY1_ZAXIS_POS,MOUSE_RIGHT_BUTTON" },
    { 210, "InputAnalogJoyTrigger2", "JOY2_BUTTON1", "JOY2_BUTTON1" },
    { 211, "InputAnalogJoyEvent2", "NONE", "NONE" },
    { 212, "InputGunLeft", "KEY_LEFT", "KEY_LEFT" },
    { 213, "InputGunRight", "KEY_RIGHT", "KEY_RIGHT" },
    { 214, "InputGunUp", "KEY_UP", "KEY_UP" },
    { 215, "InputGunDown", "KEY_DOWN", "KEY_DOWN" },
    { 216, "InputGunX", "MOUSE_XAXIS,JOY1_XAXIS", "MOUSE_XAXIS,JOY1_XAXIS" },
    { 217, "InputGunY", "MOUSE_YAXIS,JOY1_YAXIS", "MOUSE_YAXIS,JOY1_YAXIS" },
    { 218, "InputTrigger", "KEY_A,JOY1_ZAXIS_POS,MOUSE_LEFT_BUTTON", "KEY_A,JOY1_RZAXIS_POS,MOUSE_LEFT_BUTTON" },
    { 219, "InputOffscreen", "KEY_S,JOY1_ZAXIS_NEG,MOUSE_RIGHT_BUTTON", "KEY_S,JOY1_ZAXIS_POS,MOUSE_RIGHT_BUTTON" },
    { 220, "InputAutoTrigger", "0", "0" },
    { 221, "InputGunLeft2", "NONE", "NONE" },
    { 222, "InputGunRight2", "NONE", "NONE" },
    { 223, "InputGunUp2", "NONE", "NONE" },
    { 224, "InputGunDown2", "NONE", "NONE" },
    { 225, "InputGunX2", "JOY2_XAXIS", "JOY2_XAXIS" },
    { 226, "InputGunY2", "JOY2_YAXIS", "JOY2_YAXIS" },
    { 227, "InputTrigger2", "JOY2_ZAXIS_POS", "JOY2_RZAXIS_POS" },
    { 228, "InputOffscreen2", "JOY2_ZAXIS_NEG", "JOY2_ZAXIS_POS" },
    { 229, "InputAutoTrigger2", "0", "0" },
    { 230, "InputAnalogGunLeft", "KEY_LEFT", "KEY_LEFT" },
    { 231, "InputAnalogGunRight", "KEY_RIGHT", "KEY_RIGHT" },
    { 232, "InputAnalogGunUp", "KEY_UP", "KEY_UP" },
    { 233, "InputAnalogGunDown", "KEY_DOWN", "KEY_DOWN" },
    { 234, "InputAnalogGunX", "MOUSE_XAXIS,JOY1_XAXIS", "MOUSE_XAXIS,JOY1_XAXIS" },
    { 235, "InputAnalogGunY", "MOUSE_YAXIS,JOY1_YAXIS", "MOUSE_YAXIS,JOY1_YAXIS" },
    { 236, "InputAnalogTriggerLeft", "KEY_A,JOY1_ZAXIS_NEG,MOUSE_LEFT_BUTTON", "KEY_A,JOY1_ZAXIS_POS,MOUSE_LEFT_BUTTON" },
    { 237, "InputAnalogTriggerRight", "KEY_S,JOY1_ZAXIS_POS,MOUSE_RIGHT_BUTTON", "KEY_S,JOY1_RZAXIS_POS,MOUSE_RIGHT_BUTTON" },
    { 238, "InputAnalogGunLeft2", "NONE", "NONE" },
    { 239, "InputAnalogGunRight2", "NONE", "NONE" },
    { 240, "InputAnalogGunUp2", "NONE", "NONE" },
    { 241, "InputAnalogGunDown2", "NONE", "NONE" },
    { 242, "InputAnalogGunX2", "NONE", "NONE" },
    { 243, "InputAnalogGunY2", "NONE", "NONE" },
    { 244, "InputAnalogTriggerLeft2", "NONE", "NONE" },
    { 245, "InputAnalogTriggerRight2", "NONE", "NONE" },
    { 246, "InputSkiLeft", "KEY_LEFT", "KEY_LEFT" },
    { 247, "InputSkiRight", "KEY_RIGHT", "KEY_RIGHT" },
    { 248, "InputSkiUp", "KEY_UP", "KEY_UP" },
    { 249, "InputSkiDown", "KEY_DOWN", "KEY_DOWN" },
    { 250, "InputSkiX", "JOY1_XAXIS", "JOY1_XAXIS" },
    { 251, "InputSkiY", "JOY1_YAXIS", "JOY1_YAXIS" },
    { 252, "InputSkiPollLeft", "KEY_A,JOY1_BUTTON1", "KEY_A,JOY1_BUTTON1" },
    { 253, "InputSkiPollRight", "KEY_S,JOY1_BUTTON2", "KEY_S,JOY1_BUTTON2" },
    { 254, "InputSkiSelect1", "KEY_Q,JOY1_BUTTON3", "KEY_Q,JOY1_BUTTON3" },
    { 255, "InputSkiSelect2", "KEY_W,JOY1_BUTTON4", "KEY_W,JOY1_BUTTON4" },
    { 256, "InputSkiSelect3", "KEY_E,JOY1_BUTTON5", "KEY_E,JOY1_BUTTON5" },
    { 257, "InputMagicalLeverUp1", "KEY_UP", "KEY_UP" },
    { 258, "InputMagicalLeverDown1", "KEY_DOWN", "KEY_DOWN" },
    { 259, "InputMagicalLeverUp2", "NONE", "NONE" },
    { 260, "InputMagicalLeverDown2", "NONE", "NONE" },
    { 261, "InputMagicalLever1", "JOY1_YAXIS", "JOY1_YAXIS" },
    { 262, "InputMagicalLever2", "JOY2_YAXIS", "JOY2_YAXIS" },
    { 263, "InputMagicalPedal1", "KEY_A,JOY1_BUTTON1", "KEY_A,JOY1_BUTTON1" },
    { 264, "InputMagicalPedal2", "KEY_S,JOY2_BUTTON1", "KEY_S,JOY2_BUTTON1" },
    { 265, "InputFishingRodLeft", "KEY_LEFT", "KEY_LEFT" },
    { 266, "InputFishingRodRight", "KEY_RIGHT", "KEY_RIGHT" },
    { 267, "InputFishingRodUp", "KEY_UP", "KEY_UP" },
    { 268, "InputFishingRodDown", "KEY_DOWN", "KEY_DOWN" },
    { 269, "InputFishingStickLeft", "KEY_A", "KEY_A" },
    { 270, "InputFishingStickRight", "KEY_D", "KEY_D" },
    { 271, "InputFishingStickUp", "KEY_W", "KEY_W" },
    { 272, "InputFishingStickDown", "KEY_S", "KEY_S" },
    { 273, "InputFishingRodX", "JOY1_XAXIS", "JOY1_XAXIS" },
    { 274, "InputFishingRodY", "JOY1_YAXIS", "JOY1_YAXIS" },
    { 275, "InputFishingStickX", "JOY1_RXAXIS", "JOY1_RXAXIS" },
    { 276, "InputFishingStickY", "JOY1_RYAXIS", "JOY1_RYAXIS" },
    { 277, "InputFishingReel", "KEY_SPACE,JOY1_ZAXIS_POS", "KEY_SPACE,JOY1_RZAXIS" },
    { 278, "InputFishingCast", "KEY_Z,JOY1_BUTTON1", "KEY_Z,JOY1_BUTTON1" },
    { 279, "InputFishingSelect", "KEY_X,JOY1_BUTTON2", "KEY_X,JOY1_BUTTON2" },
    { 280, "InputFishingTension", "KEY_T,JOY1_ZAXIS_NEG", "KEY_T,JOY1_ZAXIS" },
  };

  // The ten bindings that differ between the gamepad and the shared-Z-axis input systems,
  // besides the brake.
  const std::set<std::string> kTriggerAxisKeys = {
    "InputAnalogJoyTrigger", "InputAnalogJoyEvent",    "InputTrigger",            "InputOffscreen",
    "InputTrigger2",         "InputOffscreen2",        "InputAnalogTriggerLeft",  "InputAnalogTriggerRight",
    "InputFishingReel",      "InputFishingTension",
  };

  // Collects pointers rather than copies so the order test can index children directly. The
  // pointers are only usable while the node they came from is alive.
  std::vector<const Node*> Children(const Node& node)
  {
    std::vector<const Node*> children;
    for (const Node& child : node)
      children.push_back(&child);
    return children;
  }

  // Compares a range value with the table's text for the declared type.
  void ExpectRangeValue(const std::string& type, const std::string& expected, const Util::RangeValue& actual,
                        const std::string& what)
  {
    // std::get throws std::bad_variant_access when the value holds another alternative, so a
    // setting stored with the wrong type fails the test with an exception rather than a mismatch.
    if (type == "int")
      EXPECT_EQ(std::stoi(expected), std::get<int>(actual)) << what;
    else if (type == "unsigned")
      EXPECT_EQ(unsigned(std::stoul(expected)), std::get<unsigned>(actual)) << what;
    else if (type == "float")
      EXPECT_EQ(std::stof(expected), std::get<float>(actual)) << what << " (the exact float)";
    else if (type == "bool")
      EXPECT_EQ(expected == "true", std::get<bool>(actual)) << what;
    else
      EXPECT_EQ(expected, std::get<std::string>(actual)) << what;
  }

  // An ASSERT inside this void helper returns only from the helper, so after a key mismatch the
  // caller goes on with the next row. SCOPED_TRACE names the row in every failure.
  void ExpectDeclaration(const Declaration& d, const Node& node)
  {
    SCOPED_TRACE(std::to_string(d.number) + " " + d.key);
    ASSERT_EQ(d.key, node.Key());
    ASSERT_TRUE(node.HasValue());
    const auto& value = *node.GetValue();
    // The default is read with the type the row names and then compared through ExpectRangeValue,
    // so one routine serves defaults, limits and allowed values.
    Util::RangeValue stored;
    if (d.type == "int")
      stored = value.Value<int>();
    else if (d.type == "unsigned")
      stored = value.Value<unsigned>();
    else if (d.type == "float")
      stored = value.Value<float>();
    else if (d.type == "bool")
      stored = value.Value<bool>();
    else
      stored = value.Value<std::string>();
    ExpectRangeValue(d.type, d.value, stored, "default");

    // Every row must carry a range. Of the 285 children, only the four keys that are in neither
    // table go without a range or a value, as the tally in the order test shows.
    ASSERT_NE(nullptr, value.Range());
    const Util::ValueRange& range = *value.Range();
    EXPECT_EQ(d.group, range.group);
    // Text and bool settings keep placeholder limits of their own type: empty strings and false.
    if (d.type == "text")
    {
      EXPECT_EQ("", std::get<std::string>(range.minimum));
      EXPECT_EQ("", std::get<std::string>(range.maximum));
    }
    else if (d.type == "bool")
    {
      EXPECT_FALSE(std::get<bool>(range.minimum));
      EXPECT_FALSE(std::get<bool>(range.maximum));
    }
    else
    {
      ExpectRangeValue(d.type, d.minimum, range.minimum, "minimum");
      ExpectRangeValue(d.type, d.maximum, range.maximum, "maximum");
    }
    // The sizes must match before the index loop, or allowed[i] could run past the stored list.
    ASSERT_EQ(d.allowed.size(), range.allowedValues.size());
    for (size_t i = 0; i < d.allowed.size(); i++)
      ExpectRangeValue(d.type, d.allowed[i], range.allowedValues[i], "allowed value " + std::to_string(i));
    // editValue must hold the RangeTagNone alternative for every declared key.
    EXPECT_EQ(Util::RangeTagNone, Util::RangeTag(range.editValue));
  }
}

TEST(DefaultSettingsTest, OrderTypesDefaultsRangesAndGroups)
{
  Node root = BuildDefaultSettings();
  EXPECT_EQ("Global", root.Key());
  std::vector<const Node*> children = Children(root);
  // 285 = GameXMLFile and InitStateFile, 127 declarations, the two window positions and 154
  // bindings.
  ASSERT_EQ(285u, children.size());
  EXPECT_EQ("GameXMLFile", children[0]->Key());
  EXPECT_EQ("InitStateFile", children[1]->Key());
  EXPECT_EQ("WindowXPosition", children[45]->Key());
  EXPECT_EQ("WindowYPosition", children[46]->Key());

  // Trace: declaration n sits at index n+1 up to 43, which is at index 44. At declaration 44 the
  // counter jumps from 45 to 47, past the two window positions, so FullScreen lands at 47 and
  // declaration 127 at 130, leaving at at 131.
  size_t at = 2;
  for (const Declaration& d : kDeclarations)
  {
    if (d.number == 44)
      at += 2;
    ExpectDeclaration(d, *children[at++]);
  }
  ASSERT_EQ(131u, at);
  for (const Binding& b : kBindings)
  {
    // Each binding is checked as text in the Input group with no limits or allowed values, against
    // the form the tree holds after the build, not the declared one.
    Declaration d{ b.number, b.key, "text", b.atEndOfBuild, "-", "-", {}, "Input" };
    ExpectDeclaration(d, *children[at++]);
  }
  EXPECT_EQ(285u, at);

  // The tally skips the four keys without a value or range, which leaves 281 = 45 + 13 + 10 + 44 +
  // 169. The 169 strings are 154 bindings and 15 text declarations. The 158 Input entries are 154
  // bindings plus ControlPreset, ControllerFamily, VRCycle and VRDefaultView.
  std::map<std::string, int> types, groups;
  std::set<const Util::ValueRange*> ranges;
  for (const Node* child : children)
  {
    if (!child->HasValue() || !child->GetValue()->Range())
      continue;
    // SettingTypeName reports unsigned as "unsigned int" and text as "std::string", which is why
    // the expected map uses those spellings.
    types[Util::SettingTypeName(child->GetValue()->StoredType())]++;
    groups[child->GetValue()->Range()->group]++;
    ranges.insert(child->GetValue()->Range().get());
  }
  EXPECT_EQ((std::map<std::string, int>{ { "int", 45 }, { "unsigned int", 13 }, { "float", 10 }, { "bool", 44 },
                                         { "std::string", 169 } }),
            types);
  EXPECT_EQ((std::map<std::string, int>{ { "ROM", 1 }, { "Core", 9 }, { "Input", 158 }, { "Legacy3D", 3 }, { "Sound", 16 },
                                         { "ForceFeedback", 6 }, { "Video", 66 }, { "Network", 12 },
                                         { "Sensitivity", 10 } }),
            groups);
  // Counting distinct range pointers shows that each key has its own range object. If two keys
  // shared one, changing one key's limits or group would change the other's as well.
  EXPECT_EQ(281u, ranges.size()) << "no two keys share a range";
}

TEST(DefaultSettingsTest, KeysWithoutRange)
{
  Node root = BuildDefaultSettings();
  // The definitions beside the program, in the form a settings file keeps when the folder moves.
  EXPECT_EQ("Data/Config/Games.xml", root.Require("GameXMLFile").ReadAs<std::string>());
  // The stored form is relative. Resolving it against the executable's folder must give
  // GamesXmlPath.
  EXPECT_EQ(GamesXmlPath, ResolveAgainstExecutableDirectory(root.Require("GameXMLFile").ReadAs<std::string>()));
  EXPECT_EQ(nullptr, root.Require("GameXMLFile").GetValue()->Range());
  EXPECT_EQ("", root.Require("InitStateFile").ReadAs<std::string>());
  EXPECT_EQ(nullptr, root.Require("InitStateFile").GetValue()->Range());
  // WindowXPosition exists as a node but holds no value. ReadAs throws std::logic_error with
  // exactly this message, and FAIL catches the case where it returns instead.
  try
  {
    root.Lookup("WindowXPosition").ReadAs<int>();
    FAIL() << "no exception";
  }
  catch (const std::logic_error& e)
  {
    EXPECT_STREQ("Node \"WindowXPosition\" has no value", e.what());
  }
  // For a node without a value, ReadAsOr returns the fallback instead of throwing.
  EXPECT_EQ(-7, root.Lookup("WindowYPosition").ReadAsOr(-7));
  // PowerPCFrequency's limits are 0 and 200, which differ. XResolution's 0 and 0 are equal, so it
  // reports no distinct limits.
  EXPECT_TRUE(root.Require("PowerPCFrequency").GetValue()->Range()->HasDistinctLimits());
  EXPECT_FALSE(root.Require("XResolution").GetValue()->Range()->HasDistinctLimits());
}

TEST(DefaultSettingsTest, EveryCallBuildsNewObjects)
{
  Node first = BuildDefaultSettings();
  Node second = BuildDefaultSettings();
  // The value and the group are changed only in the first tree. The second must still read 100 and
  // Sound, so each call builds its own nodes and range objects.
  first.Require("SoundVolume").Store(5);
  first.Require("SoundVolume").GetValue()->Range()->group = "Changed";
  EXPECT_EQ(100, second.Require("SoundVolume").ReadAs<int>());
  EXPECT_EQ("Sound", second.Require("SoundVolume").GetValue()->Range()->group);
}

TEST(DefaultInputBindingsTest, DeclaredTableInOrder)
{
  auto bindings = DefaultInputBindings();
  // DefaultInputBindings must list the same 154 keys in the same order, with the declared mapping
  // rather than the gamepad form the tree holds.
  ASSERT_EQ(std::size(kBindings), bindings.size());
  for (size_t i = 0; i < bindings.size(); i++)
  {
    EXPECT_STREQ(kBindings[i].key, bindings[i].key);
    EXPECT_STREQ(kBindings[i].declared, bindings[i].mapping) << kBindings[i].key;
  }
}

TEST(ControlPresetsTest, StandardOnSharedAxisSystemsGivesTheDeclaredBindings)
{
  Node root = BuildDefaultSettings();
  // With sdl, the standard tables give every binding its declared form and overwrite the gamepad
  // forms of the fresh tree.
  ApplyControlPresetTables(root, "standard", "sdl");
  for (const Binding& b : kBindings)
  {
    EXPECT_EQ(b.declared, root.Require(b.key).ReadAs<std::string>()) << b.key;
    // The group survives, so the call writes into the existing node and its range instead of
    // replacing the node.
    EXPECT_EQ("Input", root.Require(b.key).GetValue()->Range()->group) << "stored in place, range kept";
  }
  // Switching to xinput on the same tree brings back exactly the fresh-tree forms, so the preset
  // call moves the trigger keys in both directions.
  ApplyControlPresetTables(root, "standard", "xinput");
  for (const Binding& b : kBindings)
    EXPECT_EQ(b.atEndOfBuild, root.Require(b.key).ReadAs<std::string>()) << b.key;
}

TEST(ControlPresetsTest, TablesWriteOnlyTheirKeys)
{
  struct Case
  {
    const char* preset;
    const char* inputSystem;
    size_t keys;
  };
  // Standard: 127 bindings with a value plus the two pedals; with a shared Z axis the ten
  // trigger keys are rewritten, not added. Keyboard: 128 pairs. Other names: nothing.
  const Case cases[] = {
    { "standard", "sdlgamepad", 129 }, { "standard", "dinput", 129 }, { "keyboard", "sdlgamepad", 128 },
    { "Standard", "sdlgamepad", 0 },   { "custom", "sdl", 0 },        { "", "sdl", 0 },
  };
  for (const Case& c : cases)
  {
    Node root("Global");
    // A bare Global root has no keys, so every child after the call is one the tables wrote.
    // Preset names match case-sensitively, so "Standard" writes nothing, and an empty or custom
    // name writes nothing either.
    ApplyControlPresetTables(root, c.preset, c.inputSystem);
    EXPECT_EQ(c.keys, Children(root).size()) << c.preset << " / " << c.inputSystem;
  }

  // On a full tree, the keyboard table overwrites only its own keys and leaves the rest as built.
  // InputVRNext keeps its built value and InputTwinJoyLeft1 stays NONE.
  Node keyboard = BuildDefaultSettings();
  ApplyControlPresetTables(keyboard, "keyboard", "sdl");
  EXPECT_EQ("KEY_UP", keyboard.Require("InputAccelerator").ReadAs<std::string>());
  EXPECT_EQ("KEY_DOWN", keyboard.Require("InputBrake").ReadAs<std::string>());
  EXPECT_EQ("KEY_A,MOUSE_LEFT_BUTTON", keyboard.Require("InputTrigger").ReadAs<std::string>());
  EXPECT_EQ("MOUSE_YAXIS", keyboard.Require("InputMagicalLever1").ReadAs<std::string>());
  EXPECT_EQ("KEY_D,JOY1_BUTTON4", keyboard.Require("InputVRNext").ReadAs<std::string>())
    << "not in the keyboard table";
  EXPECT_EQ("NONE", keyboard.Require("InputTwinJoyLeft1").ReadAs<std::string>());
}

TEST(ControlPresetsTest, FreshTreeHoldsTheGamepadForms)
{
  Node root = BuildDefaultSettings();
  // The fresh tree's input system is sdlgamepad, which is why its trigger bindings hold the
  // gamepad forms checked below.
  EXPECT_EQ("sdlgamepad", root.Require("InputSystem").ReadAs<std::string>());
  EXPECT_EQ("KEY_DOWN,JOY1_RZAXIS", root.Require("InputBrake").ReadAs<std::string>());
  EXPECT_EQ("JOY2_RZAXIS_POS", root.Require("InputTrigger2").ReadAs<std::string>());
  EXPECT_EQ("KEY_UP,JOY1_BUTTON3", root.Require("InputAccelerator").ReadAs<std::string>());
  EXPECT_EQ("0", root.Require("InputAutoTrigger").ReadAs<std::string>());
  EXPECT_EQ("KEY_SPACE,JOY1_RZAXIS", root.Require("InputFishingReel").ReadAs<std::string>());
  EXPECT_EQ("KEY_T,JOY1_ZAXIS", root.Require("InputFishingTension").ReadAs<std::string>());
  // Exactly eleven rows differ between the declared and built forms: InputBrake and the ten
  // kTriggerAxisKeys. Any other difference, or a trigger key whose two forms agree, fails the
  // test.
  for (const Binding& b : kBindings)
  {
    bool differs = std::string(b.declared) != b.atEndOfBuild;
    EXPECT_EQ(differs, kTriggerAxisKeys.count(b.key) == 1 || std::string(b.key) == "InputBrake") << b.key;
  }
}
