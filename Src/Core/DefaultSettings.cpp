/*
 * Builds the default settings tree, rooted at a node named "Global". Each local Declare helper
 * pins one value type and forwards key, default, group, minimum, maximum and allowed list to
 * DeclareSetting, and OffersOnly then marks a declared setting's list as offers rather than
 * limits. BuildDefaultSettings stores two plain values, then declares the settings in two batches
 * with the value-less window position between them. It then declares the input bindings and
 * finally writes the control preset tables for the declared input system, which needs InputSystem
 * declared first.
 */
#include "Core/DefaultSettings.h"
#include "Core/ControlPresets.h"
#include "Core/DataPath.h"
#include "Core/DefaultInputBindings.h"
#include "Core/StartupPaths.h"

namespace
{
  using Util::Config::DeclareSetting;
  using Util::Config::Node;

  // The helpers fix the template argument, so each argument converts to the setting's type at the
  // call: the braced list { 0, 1 } becomes std::vector<int>, and DeclareUnsigned keeps 0u to 200u
  // unsigned.
  void DeclareInt(Node& root, const char* key, int value, const char* group, int minimum, int maximum,
                  const std::vector<int>& allowed)
  {
    DeclareSetting<int>(root, key, value, group, minimum, maximum, allowed);
  }

  void DeclareUnsigned(Node& root, const char* key, unsigned value, const char* group, unsigned minimum,
                       unsigned maximum, const std::vector<unsigned>& allowed)
  {
    DeclareSetting<unsigned>(root, key, value, group, minimum, maximum, allowed);
  }

  void DeclareFloat(Node& root, const char* key, float value, const char* group, float minimum, float maximum,
                    const std::vector<float>& allowed)
  {
    DeclareSetting<float>(root, key, value, group, minimum, maximum, allowed);
  }

  // Every bool setting has the limits false, false and no allowed values.
  // Any rate of an older file is migrated from what it says, so its list is no limit.
  void OffersOnly(Node& root, const char* key)
  {
    // Require throws std::range_error for an undeclared key, so this must follow the setting's own
    // declaration, as it does for RefreshRate and ExclusiveRefreshRate.
    root.Require(key).GetValue()->Range()->listOffersOnly = true;
  }

  void DeclareBool(Node& root, const char* key, bool value, const char* group)
  {
    DeclareSetting<bool>(root, key, value, group, false, false, {});
  }

  void DeclareText(Node& root, const char* key, const char* value, const char* group,
                   const std::vector<std::string>& allowed)
  {
    // Text settings pass empty strings for both limits.
    DeclareSetting<std::string>(root, key, value, group, "", "", allowed);
  }

  void DeclareGeneralSettings(Node& root)
  {
    // The default is read from DefaultRomFolder when the defaults are built. The temporary string
    // lives until the full expression ends, so c_str stays valid through DeclareText.
    DeclareText(root, "ROMPath", DefaultRomFolder().c_str(), "ROM", {});
    DeclareText(root, "AutoLaunchGame", "", "Core", {});
    // The "standard" default names the same preset BuildDefaultSettings applies at the end.
    DeclareText(root, "ControlPreset", "standard", "Input", { "standard", "keyboard", "custom" });
    DeclareText(root, "ControllerFamily", "auto", "Input", { "auto", "xbox360", "xboxone", "xboxseries", "ps3", "ps4", "ps5", "8bitdo", "generic" });
    // PowerPCFrequency defaults to 0, the bottom of its 0 to 200 range.
    DeclareUnsigned(root, "PowerPCFrequency", 0u, "Core", 0u, 200u, {});
    // Settings such as PowerPCMode pass 0, 0 as limits and state their choices in the allowed list
    // instead.
    DeclareInt(root, "PowerPCMode", 1, "Core", 0, 0, { 0, 1 });
    DeclareBool(root, "MultiThreaded", true, "Core");
    DeclareBool(root, "GPUMultiThreaded", true, "Core");
    DeclareBool(root, "AsyncSoundBoardThread", true, "Core");
    DeclareBool(root, "MultiTexture", false, "Legacy3D");
    DeclareText(root, "VertexShader", "", "Legacy3D", {});
    DeclareText(root, "FragmentShader", "", "Legacy3D", {});
    DeclareBool(root, "EmulateSound", true, "Sound");
    DeclareFloat(root, "Balance", 0.0f, "Sound", -100.0f, 100.0f, {});
    DeclareFloat(root, "BalanceLeftRight", 0.0f, "Sound", -100.0f, 100.0f, {});
    DeclareFloat(root, "BalanceFrontRear", 0.0f, "Sound", -100.0f, 100.0f, {});
    DeclareInt(root, "NbSoundChannels", 4, "Sound", 0, 0, { 1, 2, 4, 6 });
    DeclareBool(root, "SurroundUpmix51", true, "Sound");
    DeclareBool(root, "RecordWav", false, "Sound");
    DeclareText(root, "RecordWavFormat", "wav_float32", "Sound", { "wav_float32", "wav_pcm16", "flac_pcm24", "flac_pcm16" });
    DeclareFloat(root, "SoundFreq", 57.6f, "Sound", 0.0f, 0.0f, { 57.524158f, 60.0f });
    DeclareBool(root, "EmulateDSB", true, "Sound");
    DeclareInt(root, "SoundVolume", 100, "Sound", 0, 200, {});
    DeclareInt(root, "MusicVolume", 100, "Sound", 0, 200, {});
    DeclareText(root, "AudioDevice", "", "Sound", {});
    DeclareInt(root, "AudioLatency", 40, "Sound", 5, 100, {});
    DeclareBool(root, "HighPriority", true, "Sound");
    DeclareBool(root, "ForceFeedback", false, "ForceFeedback");
    DeclareBool(root, "Div3OEngine", true, "Video");
    DeclareBool(root, "Vulkan3DEngine", true, "Video");
    DeclareBool(root, "VkValidation", false, "Video");
    DeclareText(root, "VulkanDevice", "", "Video", {});
    DeclareBool(root, "QuadRendering", false, "Video");
    DeclareInt(root, "XResolution", 1280, "Video", 0, 0, {});
    DeclareInt(root, "YResolution", 960, "Video", 0, 0, {});
    DeclareBool(root, "IntegerScale", false, "Video");
    DeclareInt(root, "InternalResolution", 0, "Video", 0, 0, { 0, 1, 2 });
    DeclareInt(root, "BezelMode", 1, "Video", 0, 2, { 0, 1, 2 });
    DeclareText(root, "BezelImage", "", "Video", {});
    DeclareInt(root, "BezelBrightness", 100, "Video", 10, 200, {});
    DeclareInt(root, "UiLanguage", 0, "Video", 0, 0, { 0, 1 });
    DeclareInt(root, "UITheme", 0, "Video", 0, 0, { 0, 1, 2 });
    DeclareBool(root, "UiFrostedGlass", true, "Video");
  }

  // Besides display and network settings, this second batch declares the input, force feedback,
  // sound and sensitivity settings listed here, all after the window position.
  void DeclareDisplayDeviceAndNetworkSettings(Node& root)
  {
    DeclareBool(root, "FullScreen", false, "Video");
    DeclareBool(root, "BorderlessWindow", false, "Video");
    DeclareInt(root, "Supersampling", 1, "Video", 1, 8, {});
    DeclareBool(root, "VRCycle", true, "Input");
    DeclareInt(root, "VRDefaultView", 2, "Input", 0, 3, {});
    DeclareInt(root, "MSAA", 0, "Video", 0, 0, { 0, 2, 4, 8 });
    DeclareInt(root, "TexFilter", 0, "Video", 0, 0, { 0, 1, 2 });
    DeclareBool(root, "QuadInterpolation", true, "Video");
    DeclareInt(root, "AlphaSortMode", 0, "Video", 0, 0, { 0, 1, 2 });
    DeclareBool(root, "LoadHDTextures", false, "Core");
    DeclareBool(root, "DumpHDTextures", false, "Core");
    DeclareBool(root, "PostFXAA", false, "Video");
    DeclareInt(root, "PostCRT", 0, "Video", 0, 0, { 0, 1, 2 });
    DeclareInt(root, "PostScanlines", 0, "Video", 0, 1024, {});
    DeclareInt(root, "PostScanlineIntensity", 60, "Video", 0, 100, {});
    DeclareInt(root, "PostMaskIntensity", 50, "Video", 0, 100, {});
    DeclareInt(root, "PostMaskType", 1, "Video", 0, 0, { 0, 1, 2 });
    DeclareInt(root, "PostMaskScale", 2, "Video", 1, 8, {});
    DeclareInt(root, "PostGlow", 0, "Video", 0, 100, {});
    DeclareInt(root, "PostGlowLevels", 4, "Video", 1, 8, {});
    DeclareInt(root, "PostGlowThreshold", 40, "Video", 0, 100, {});
    DeclareInt(root, "PostGain", 190, "Video", 100, 250, {});
    DeclareInt(root, "CRTcolors", 0, "Video", 0, 0, { 0, 1, 2, 3, 4, 5 });
    DeclareInt(root, "UpscaleMode", 2, "Video", 0, 0, { 0, 1, 2, 3 });
    DeclareBool(root, "SindenBorder", false, "Video");
    DeclareInt(root, "SindenBorderWidth", 16, "Video", 0, 256, {});
    DeclareInt(root, "SindenBorderBrightness", 100, "Video", 0, 100, {});
    DeclareBool(root, "WideScreen", false, "Video");
    DeclareBool(root, "Stretch", false, "Video");
    DeclareBool(root, "WideBackground", false, "Video");
    DeclareBool(root, "VSync", true, "Video");
    DeclareBool(root, "Throttle", true, "Video");
    DeclareBool(root, "Benchmark", false, "Video");
    DeclareInt(root, "BenchmarkSeconds", 10, "Video", 0, 0, {});
    // RefreshRate defaults to 60.0, one of its two listed rates, and OffersOnly follows at once so
    // the list is marked as offers.
    DeclareFloat(root, "RefreshRate", 60.0f, "Video", 0.0f, 0.0f, { 57.524158f, 60.0f });
    OffersOnly(root, "RefreshRate");
    DeclareInt(root, "RefreshRateMode", 1, "Video", 0, 6, { 0, 1, 2, 3, 4, 5, 6 });
    DeclareInt(root, "FixedRefreshRate", 120, "Video", 0, 0, { 60, 75, 90, 120, 144, 165, 240, 480 });
    DeclareFloat(root, "PaceAssumePanelHz", 0.0f, "Video", 0.0f, 1000.0f, {});
    DeclareBool(root, "MotionInterpolation", true, "Video");
    DeclareBool(root, "LowLatency", false, "Video");
    DeclareInt(root, "InterpolationScope", 0, "Video", 0, 2, { 0, 1, 2 });
    DeclareFloat(root, "CameraCutAngleDegrees", 15.0f, "Video", 1.0f, 90.0f, {});
    DeclareFloat(root, "InstanceCutAngleDegrees", 30.0f, "Video", 1.0f, 180.0f, {});
    DeclareFloat(root, "CutDistanceScale", 8.0f, "Video", 1.0f, 64.0f, {});
    DeclareBool(root, "InstanceInterpolation", false, "Video");
    // ExclusiveRefreshRate defaults to 0.0, the first of its listed values, and gets the same
    // OffersOnly treatment.
    DeclareFloat(root, "ExclusiveRefreshRate", 0.0f, "Video", 0.0f, 0.0f, { 0.0f, 57.5242f });
    OffersOnly(root, "ExclusiveRefreshRate");
    DeclareBool(root, "ExclusiveFullscreen", false, "Video");
    DeclareInt(root, "DisplayNumber", 0, "Video", 0, 16, {});
    DeclareBool(root, "ShowConsole", false, "Video");
    DeclareBool(root, "ShowFrameRate", false, "Video");
    DeclareBool(root, "ShowStatsOsd", false, "Video");
    DeclareInt(root, "StatsOsdStyle", 0, "Video", 0, 0, { 0, 1, 2, 3 });
    DeclareInt(root, "Crosshairs", 0, "Video", 0, 0, { 0, 1, 2, 3 });
    DeclareText(root, "CrosshairStyle", "vector", "Video", { "bmp", "vector" });
    DeclareBool(root, "NoWhiteFlash", false, "Video");
    DeclareBool(root, "FlipStereo", false, "Sound");
    // The default "sdlgamepad" is one of the gamepad systems for which ApplyControlPresetTables
    // gives each trigger an axis of its own, so the default bindings use separate trigger axes.
    DeclareText(root, "InputSystem", "sdlgamepad", "Core", { "sdl", "sdlgamepad" });
    DeclareInt(root, "SDLConstForceMax", 100, "ForceFeedback", 0, 100, {});
    DeclareInt(root, "SDLSelfCenterMax", 100, "ForceFeedback", 0, 100, {});
    DeclareInt(root, "SDLFrictionMax", 100, "ForceFeedback", 0, 100, {});
    DeclareInt(root, "SDLVibrateMax", 100, "ForceFeedback", 0, 100, {});
    DeclareInt(root, "SDLConstForceThreshold", 30, "ForceFeedback", 0, 100, {});
    DeclareBool(root, "Network", true, "Network");
    DeclareBool(root, "SimulateNet", true, "Network");
    // PortIn and PortOut share the default 1970 and pass 0, 0 as limits, while the outputs ports
    // below keep 1024 to 65535.
    DeclareUnsigned(root, "PortIn", 1970u, "Network", 0u, 0u, {});
    DeclareText(root, "AddressIn", "", "Network", {});
    DeclareUnsigned(root, "PortOut", 1970u, "Network", 0u, 0u, {});
    DeclareText(root, "AddressOut", "127.0.0.1", "Network", {});
    DeclareText(root, "Outputs", "none", "Network", { "none", "win", "net" });
    DeclareBool(root, "OutputsWithLF", false, "Network");
    DeclareUnsigned(root, "OutputsTCPPort", 8000u, "Network", 1024u, 65535u, {});
    DeclareUnsigned(root, "OutputsUDPBroadcastPort", 8001u, "Network", 1024u, 65535u, {});
    DeclareBool(root, "DumpMemory", false, "Network");
    DeclareBool(root, "DumpTextures", false, "Network");
    DeclareUnsigned(root, "InputDigitalSensitivity", 25u, "Sensitivity", 0u, 100u, {});
    DeclareUnsigned(root, "InputDigitalDecaySpeed", 50u, "Sensitivity", 0u, 100u, {});
    DeclareUnsigned(root, "InputKeySensitivity", 25u, "Sensitivity", 0u, 100u, {});
    DeclareUnsigned(root, "InputKeyDecaySpeed", 50u, "Sensitivity", 0u, 100u, {});
    // GamepadSteeringSmoothing and ChaseCameraStabilizer both default to 3, the top of both their
    // range and their list.
    DeclareInt(root, "GamepadSteeringSmoothing", 3, "Sensitivity", 0, 3, { 0, 1, 2, 3 });
    DeclareUnsigned(root, "GamepadSteeringSensitivity", 66u, "Sensitivity", 25u, 100u, {});
    DeclareInt(root, "ChaseCameraStabilizer", 3, "Sensitivity", 0, 3, { 0, 1, 2, 3 });
    DeclareUnsigned(root, "InputMouseXDeadZone", 0u, "Sensitivity", 0u, 100u, {});
    DeclareUnsigned(root, "InputMouseYDeadZone", 0u, "Sensitivity", 0u, 100u, {});
    DeclareUnsigned(root, "InputMouseZDeadZone", 0u, "Sensitivity", 0u, 100u, {});
  }
}

// Returns the tree by value; where a move is needed, Node's move constructor swaps the contents
// out of the local root.
Util::Config::Node BuildDefaultSettings()
{
  Node root("Global");
  // GameXMLFile and InitStateFile go through StoreAt rather than a Declare helper, so they receive
  // none of the group, limits or list arguments; InitStateFile starts empty.
  root.StoreAt("GameXMLFile", std::string(kDefaultGameXmlFile));
  root.StoreAt("InitStateFile", "");
  DeclareGeneralSettings(root);
  // The window position exists without a value: readers fall back to their own default
  // unless the settings file or the command line gives one.
  ClearConfigValue(root, "WindowXPosition");
  ClearConfigValue(root, "WindowYPosition");
  DeclareDisplayDeviceAndNetworkSettings(root);
  // The bindings are declared before the preset tables are written, so the tables land on settings
  // that already exist.
  DeclareDefaultInputBindings(root);
  // InputSystem is read only after its declaration, so a fresh tree gives the "sdlgamepad"
  // default; earlier, Lookup would return a missing placeholder instead.
  ApplyControlPresetTables(root, "standard", root.Lookup("InputSystem").ReadAs<std::string>());
  return root;
}
