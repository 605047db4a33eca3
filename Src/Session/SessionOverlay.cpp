#include "Session/SessionOverlay.h"

#include "Core/Config.h"
#include "Core/IniFile.h"
#include "Core/Logger.h"

namespace
{
  ISessionOverlay* g_overlay = nullptr;

  // The keys the panel edits, and the readout's visibility.
  const char* const kPanelKeys[] = {
    "CRTcolors",        "UpscaleMode",    "SindenBorder",          "SindenBorderWidth",          "SindenBorderBrightness",
    "WideScreen",       "PostFXAA",       "PostCRT",               "PostScanlines",              "PostScanlineIntensity",
    "PostMaskType",     "PostMaskScale",  "PostMaskIntensity",     "PostGlow",                   "PostGlowLevels",
    "PostGlowThreshold", "PostGain",      "GamepadSteeringSmoothing", "GamepadSteeringSensitivity", "ChaseCameraStabilizer",
    "ShowStatsOsd",
  };
}

void InstallSessionOverlay(ISessionOverlay* overlay)
{
  g_overlay = overlay;
}

ISessionOverlay* InstalledSessionOverlay()
{
  return g_overlay;
}

void SaveOverlaySettings(const Util::Config::Node& live, const std::string& settingsPath)
{
  Util::Config::Node file("Global");
  if (Util::Config::LoadIniFile(file, settingsPath))
  {
    LogError("Overlay: could not read '%s' to save the panel settings.", settingsPath.c_str());
    return;
  }
  for (const char* key : kPanelKeys)
  {
    const Util::Config::Node* value = live.Find(key);
    if (!value || !value->HasValue())
      continue;
    Util::Config::Node* target = file.Find(key);
    if (!target)
      target = &file.AddPath(key);
    target->AssignValue(value->GetValue()->Duplicate());
  }
  Util::Config::SaveIniFile(settingsPath, file, ComposeIniHeader("Updated from the in-game settings panel."));
  LogInfo("Overlay: settings saved to '%s'.", settingsPath.c_str());
}
