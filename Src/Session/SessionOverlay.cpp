#include "Session/SessionOverlay.h"

#include "Core/Config.h"
#include "Core/DefaultSettings.h"
#include "Core/IniFile.h"
#include "Core/IniFileEdit.h"
#include "Core/Logger.h"

#include <cstdio>
#include <string>
#include <vector>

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
  // Only what the game changed is written, on its own line: the file is the player's, with
  // their comments and order, and a key it leaves to the default stays left out while the
  // value is the default.
  const Util::Config::Node defaults = BuildDefaultSettings();
  std::vector<Util::Config::IniSetting> changes;
  for (const char* key : kPanelKeys)
  {
    const Util::Config::Node* value = live.Find(key);
    if (!value || !value->HasValue())
      continue;
    const std::string text = value->GetValue()->ConvertTo<std::string>();
    const Util::Config::Node* stored = file.Find(key);
    if (!stored || !stored->HasValue())
      stored = defaults.Find(key);
    if (stored && stored->HasValue() && stored->GetValue()->ConvertTo<std::string>() == text)
      continue;
    changes.emplace_back(key, text);
  }
  if (!changes.empty())
  {
    if (!Util::Config::EditIniFile(settingsPath, changes))
      return;
    std::printf("Configuration successfully saved to '%s'.\n", settingsPath.c_str());
    LogInfo("Configuration successfully saved to '%s'.", settingsPath.c_str());
  }
  LogInfo("Overlay: settings saved to '%s'.", settingsPath.c_str());
}
