#include "GUI/GuiVisitSaves.h"

#include "Core/IniFile.h"
#include "Core/Logger.h"
#include "GUI/GuiBottomBar.h"
#include "GUI/GuiSaveFailure.h"
#include "GUI/GuiSettingsFiles.h"

#include <cstdio>
#include <filesystem>
#include <memory>
#include <utility>

namespace
{
  using EOutcome = Util::Config::IniSaveResult::EOutcome;
  using Settings = std::vector<Util::Config::IniSetting>;

  bool IsSettingsFile(const std::string& path, const std::string& settingsPath)
  {
    std::error_code error;
    return path == settingsPath || std::filesystem::equivalent(path, settingsPath, error);
  }

  // A page that reads a key as its type and stores it back changes how the value is spelt
  // ("0496", "true"), not the setting: that is no change of the player's.
  bool SameSetting(const Util::GenericValue& edited, const Util::GenericValue& saved)
  {
    const std::string text = edited.ConvertTo<std::string>();
    if (text == saved.ConvertTo<std::string>())
      return true;
    if (edited.Is<bool>())
      return saved.ConvertTo<bool>() == edited.Value<bool>();
    if (edited.Is<int>())
      return saved.ConvertTo<int>() == edited.Value<int>();
    if (edited.Is<unsigned>())
      return saved.ConvertTo<unsigned>() == edited.Value<unsigned>();
    if (edited.Is<float>())
      return Util::ValueInstance<float>(saved.ConvertTo<float>()).ConvertTo<std::string>() == text;
    return false;
  }

  void AddChanged(const Util::Config::Node* saved, const Util::Config::Node& edited, const std::string& section,
                  const std::string& prefix, Settings& changes)
  {
    for (const Util::Config::Node& child : edited)
    {
      const Util::Config::Node* base = saved ? saved->Find(child.Key()) : nullptr;
      const bool root = section.empty();
      // At the root a value is a global setting, also that of a section named like one.
      if (child.HasValue())
      {
        if (!base || !base->HasValue() || !SameSetting(*child.GetValue(), *base->GetValue()))
          changes.emplace_back(root ? std::string("Global") : section, prefix + child.Key(),
                               child.GetValue()->ConvertTo<std::string>());
      }
      if (child.HasChildren())
      {
        if (root)
          AddChanged(base, child, child.Key(), "", changes);
        else
          AddChanged(base, child, section, prefix + child.Key() + "/", changes);
      }
    }
  }

  std::string PathOf(const Util::Config::IniSetting& setting)
  {
    return setting.section == "Global" ? setting.name : setting.section + "/" + setting.name;
  }

  // What was written is what the file now gives.
  void TakeWritten(Util::Config::Node& saved, const Settings& written)
  {
    for (const Util::Config::IniSetting& setting : written)
      saved.StoreAt<std::string>(PathOf(setting), setting.value);
  }

  // The changes written into the settings file as it is now (nothing to write: nothing
  // written, nothing said, no wait for another copy); once written they are what the window
  // takes the file to give.
  void StartChangesWrite(CWaitingSettingsSave& save, Util::Config::Node& saved, Settings changes,
                         const std::string& path, CWaitingSettingsSave::Done then)
  {
    if (changes.empty())
    {
      if (then)
        then(Util::Config::IniSavedAsItIs(path));
      return;
    }
    auto written = std::make_shared<const Settings>(std::move(changes));
    save.Start(
      path,
      [written, path](const Util::Config::IniLockWait& wait) {
        return Util::Config::EditIniFile(path, *written, ComposeIniHeaderLines("Updated from GUI."), wait);
      },
      [&saved, written, then = std::move(then)](const Util::Config::IniSaveResult& result) {
        if (result)
          TakeWritten(saved, *written);
        if (then)
          then(result);
      });
  }

  // The whole edited tree over the settings file as it is now: "Save as" another file, or a
  // settings file that is gone (made anew, it then gives all of it).
  void StartWholeWrite(CWaitingSettingsSave& save, Util::Config::Node& saved, const Util::Config::Node& edited,
                       const std::string& path, const std::string& settingsPath, CWaitingSettingsSave::Done then)
  {
    auto written = std::make_shared<Util::Config::Node>("Global");
    std::error_code error;
    if (std::filesystem::exists(settingsPath, error) && Util::Config::LoadIniFile(*written, settingsPath))
      *written = Util::Config::Node("Global");
    Util::Config::CopyLeafValues(*written, edited);
    const bool own = IsSettingsFile(path, settingsPath);
    save.Start(
      path,
      [written, path, settingsPath](const Util::Config::IniLockWait& wait) {
        return GuiWriteSettingsFile(*written, path, settingsPath, "Updated from GUI.", wait);
      },
      [&saved, written, own, then = std::move(then)](const Util::Config::IniSaveResult& result) {
        if (result && own)
          Util::Config::CopyLeafValues(saved, *written);
        if (then)
          then(result);
      });
  }

  // The player's changes, to the file "Save as" named or else to the settings file.
  void StartEditedWrite(CWaitingSettingsSave& save, Util::Config::Node& saved, const Util::Config::Node& edited,
                        const std::string& settingsPath, CWaitingSettingsSave::Done then)
  {
    const std::string path = SaveAsPath.empty() ? settingsPath : SaveAsPath;
    SaveAsPath.clear();
    std::error_code error;
    if (IsSettingsFile(path, settingsPath) && std::filesystem::exists(path, error))
      StartChangesWrite(save, saved, GuiChangedSettings(saved, edited), path, std::move(then));
    else
      StartWholeWrite(save, saved, edited, path, settingsPath, std::move(then));
  }
}

Settings GuiChangedSettings(const Util::Config::Node& saved, const Util::Config::Node& edited)
{
  Settings changes;
  AddChanged(&saved, edited, "", "", changes);
  return changes;
}

void GuiBeginRequestedSave(CWaitingSettingsSave& save, Util::Config::Node& saved, const Util::Config::Node& edited,
                           const std::string& settingsPath)
{
  SaveRequested = false;
  StartEditedWrite(save, saved, edited, settingsPath, [](const Util::Config::IniSaveResult& result) {
    GuiTellSettingsSave(result, ESaveFailurePlace::SettingsWindow);
  });
}

Util::Config::IniSaveResult GuiWriteWindowKeys(GuiState& state, int width, int height,
                                               const Util::Config::IniLockWait& wait)
{
  const std::string& path = state.settingsPath;
  if (width <= 0 || height <= 0)
    return Util::Config::IniSavedAsItIs(path);
  Util::Config::Node keys("Global");
  keys.StoreAt("GuiWindowWidth", width);
  keys.StoreAt("GuiWindowHeight", height);
  if (ListState.previewSplit > 0.0f)
    keys.StoreAt("GuiPreviewSplit", ListState.previewSplit);
  GuiStoreListState(keys, state.selectedRow);
  Settings settings;
  for (const Util::Config::Node& key : keys)
    settings.emplace_back(key.Key(), key.GetValue()->ConvertTo<std::string>());
  // A file that says all of them already is left alone, without waiting for another copy
  // that holds it.
  std::string text;
  if (Util::Config::ReadIniText(path, text) == 0 && Util::Config::EditIniText(text, settings) == text)
    return Util::Config::IniSavedAsItIs(path);
  const Util::Config::IniSaveResult result =
    Util::Config::EditIniFile(path, settings, ComposeIniHeaderLines("Updated window size."), wait);
  if (result)
    TakeWritten(state.savedConfig, settings);
  return result;
}

void GuiSayUnsavedChangesLeft(const GuiState& state)
{
  if (GuiChangedSettings(state.savedConfig, state.editedConfig).empty())
    return;
  std::printf("The settings window's unsaved changes were not saved.\n");
  std::fflush(stdout);
  LogInfo("The settings window's unsaved changes were not saved.");
}

CGuiVisitSaves::CGuiVisitSaves(CWaitingSettingsSave::Clock clock)
  : m_save(std::move(clock))
{
}

bool CGuiVisitSaves::AfterFrame(GuiState& state, bool& startRequested, int width, int height)
{
  if (startRequested)
  {
    // The frames go on drawing while the saves before the start are made.
    startRequested = false;
    if (!m_leaving)
    {
      m_leaving = true;
      m_committed = false;
      m_row = state.selectedRow;
    }
  }
  for (;;)
  {
    m_save.Continue();
    if (m_save.Active())
      return false;
    if (AutoLaunchSaveRequested)
    {
      BeginAutoLaunchSave(state);
      continue;
    }
    if (SaveRequested)
    {
      GuiBeginRequestedSave(m_save, state.savedConfig, state.editedConfig, state.settingsPath);
      continue;
    }
    if (!m_leaving)
      return false;
    if (!state.commitOnLeave || m_committed)
      break;
    BeginCommit(state, width, height);
  }
  m_leaving = false;
  state.selectedRow = m_row;
  startRequested = true;
  return true;
}

void CGuiVisitSaves::GiveUp()
{
  m_save.GiveUp();
}

void CGuiVisitSaves::BeginCommit(GuiState& state, int width, int height)
{
  Util::Config::Node& edited = state.editedConfig;
  if (width > 0 && height > 0)
  {
    edited.StoreAt("GuiWindowWidth", width);
    edited.StoreAt("GuiWindowHeight", height);
  }
  if (ListState.previewSplit > 0.0f)
    edited.StoreAt("GuiPreviewSplit", ListState.previewSplit);
  GuiStoreListState(edited, m_row);
  // "Save and Quit" (no row) that could not save, or only without some settings no line can
  // hold, keeps the window, which says why and lets the player quit without saving or go
  // back. A start goes on: the game reads the file as it is, and the window says so when it
  // returns.
  const bool quit = m_row < 0;
  StartEditedWrite(m_save, state.savedConfig, edited, state.settingsPath,
                   [this, quit](const Util::Config::IniSaveResult& result) {
                     const bool whole = result && result.leftOut.empty();
                     if (whole || result.outcome == EOutcome::GaveUp || !quit)
                     {
                       m_committed = true;
                       if (!whole)
                         GuiTellSettingsSave(result, ESaveFailurePlace::GameStart);
                       return;
                     }
                     m_leaving = false;
                     GuiTellSettingsSave(result, ESaveFailurePlace::Quit);
                   });
}

// The game to start with the program is written alone, when chosen: no try-out of the
// other settings goes with it.
void CGuiVisitSaves::BeginAutoLaunchSave(GuiState& state)
{
  AutoLaunchSaveRequested = false;
  const Util::Config::Node* node = state.editedConfig.Find("AutoLaunchGame");
  const std::string value = node && node->HasValue() ? node->ReadAs<std::string>() : std::string();
  StartChangesWrite(m_save, state.savedConfig, { Util::Config::IniSetting("AutoLaunchGame", value) },
                    state.settingsPath, [](const Util::Config::IniSaveResult& result) {
                      if (!result)
                        GuiTellSettingsSave(result, ESaveFailurePlace::SettingsWindow);
                    });
}
