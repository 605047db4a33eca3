#pragma once
// The settings window as the program's loop sees it. The window lives in a library above
// the session's, so the program installs its entry points here before it runs.

#include "Core/Config.h"
#include "Core/SettingsFileStamp.h"

#include <string>
#include <vector>

// What the settings window asks of a launch besides the chosen ROM set.
struct GameLaunchRequest
{
  bool Benchmark = false;
  int BenchmarkSeconds = 10;
  std::string InitStateFile;
};

struct SettingsWindowHooks
{
  // Sets the interface language from the UiLanguage setting, then creates the window; null
  // on failure.
  // fileStamp is the settings file's, taken before fileNode was read from it.
  void* (*init)(const std::string& settingsPath, Util::Config::Node& fileNode, const SettingsFileStamp& fileStamp,
                int uiLanguage) = nullptr;
  // One visit: the chosen ROM paths, empty when the user quit.
  std::vector<std::string> (*run)(void* window, GameLaunchRequest* request) = nullptr;
  void (*shutdown)(void* window) = nullptr;
  void (*postNotice)(const std::string& text) = nullptr;
  // The save chosen with "Load" in the save manager, taken (and emptied) when a session starts.
  std::wstring (*takeDeferredSave)() = nullptr;
};

void InstallSettingsWindow(const SettingsWindowHooks& hooks);
const SettingsWindowHooks& InstalledSettingsWindow();
