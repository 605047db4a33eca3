#include "Session/SessionOverlay.h"

#include "Core/Config.h"
#include "Core/IniFile.h"
#include "Core/IniFileEdit.h"
#include "Core/Logger.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace
{
  ISessionOverlay* g_overlay = nullptr;

  // Why a settings file the reader could not take was refused, as far as the system tells.
  std::string UnreadableReason(const std::string& path)
  {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
      return std::strerror(errno);
    close(fd);
    return "it could not be read as a settings file";
  }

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

OverlaySettingsBaseline CaptureOverlaySettings(const Util::Config::Node& live)
{
  OverlaySettingsBaseline baseline;
  for (const char* key : kPanelKeys)
  {
    const Util::Config::Node* value = live.Find(key);
    if (value && value->HasValue())
      baseline.values[key] = value->GetValue()->ConvertTo<std::string>();
  }
  return baseline;
}

Util::Config::IniSaveResult SaveOverlaySettings(const Util::Config::Node& live, OverlaySettingsBaseline& baseline,
                                                const std::string& gameName, const std::string& settingsPath,
                                                const Util::Config::IniLockWait& wait)
{
  Util::Config::Node file("Global");
  if (Util::Config::LoadIniFile(file, settingsPath))
  {
    LogError("Overlay: could not read '%s' to save the panel settings.", settingsPath.c_str());
    Util::Config::IniSaveResult result;
    result.file = Util::Config::IniRealFile(settingsPath);
    result.reason = UnreadableReason(settingsPath);
    return result;
  }
  // The live settings hold the game's own section and the command line too: only what the
  // player changed since the game started is the player's to keep. It goes where it takes
  // effect for this game: its own section when that sets the key, else the global one.
  const Util::Config::Node* section = gameName.empty() ? nullptr : file.Find(gameName);
  std::vector<Util::Config::IniSetting> changes;
  for (const char* key : kPanelKeys)
  {
    const Util::Config::Node* value = live.Find(key);
    if (!value || !value->HasValue())
      continue;
    const std::string text = value->GetValue()->ConvertTo<std::string>();
    const auto started = baseline.values.find(key);
    if (started != baseline.values.end() && started->second == text)
      continue;
    const Util::Config::Node* own = section ? section->Find(key) : nullptr;
    changes.emplace_back(own && own->HasValue() ? gameName : std::string("Global"), key, text);
  }
  Util::Config::IniSaveResult result = Util::Config::IniSavedAsItIs(settingsPath);
  if (!changes.empty())
  {
    result = Util::Config::EditIniFile(settingsPath, changes,
                                       ComposeIniHeaderLines("Updated from the in-game settings panel."), wait);
    if (!result)
      return result;
    for (const Util::Config::IniSetting& change : changes)
      baseline.values[change.name] = change.value;
  }
  LogInfo("Overlay: settings saved to '%s'.", settingsPath.c_str());
  return result;
}
