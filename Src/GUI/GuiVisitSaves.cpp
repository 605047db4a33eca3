#include "GUI/GuiVisitSaves.h"

#include "Core/DefaultSettings.h"
#include "Core/IniFile.h"
#include "Core/Logger.h"
#include "GUI/GuiBottomBar.h"
#include "GUI/GuiSaveFailure.h"
#include "GUI/GuiSettingsFiles.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <set>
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

  bool LeftOut(const Util::Config::IniSaveResult& result, const std::string& path)
  {
    return std::find(result.leftOut.begin(), result.leftOut.end(), path) != result.leftOut.end();
  }

  // The window wrote these settings into its settings file (what no line could hold
  // excepted): the follow's record of the file holds them, so that its next look tells
  // another writer's changes from these.
  void NoteOwnWrite(GuiState& state, const Settings& written, const Util::Config::IniSaveResult& result)
  {
    if (!result)
      return;
    for (const Util::Config::IniSetting& setting : written)
    {
      const std::string path = GuiSettingPath(setting.section, setting.name);
      if (!setting.name.empty() && !LeftOut(result, path))
        state.fileSeen.file.StoreAt<std::string>(path, setting.value);
    }
  }

  // The whole tree written there (a file made anew).
  void NoteOwnWrite(GuiState& state, const Util::Config::Node& written, const Util::Config::IniSaveResult& result)
  {
    Settings settings;
    ForEachGuiSetting(written, [&](const std::string& section, const std::string& name, const Util::GenericValue& value) {
      settings.emplace_back(section, name, value.ConvertTo<std::string>());
    });
    NoteOwnWrite(state, settings, result);
  }

  // What was written is what the file now gives; a setting no line could hold was not
  // written, and stays the player's unsaved change.
  void TakeWritten(Util::Config::Node& saved, const Settings& written, const Util::Config::IniSaveResult& result)
  {
    for (const Util::Config::IniSetting& setting : written)
    {
      const std::string path = GuiSettingPath(setting.section, setting.name);
      if (!LeftOut(result, path))
        saved.StoreAt<std::string>(path, setting.value);
    }
  }

  // The file says every word of the player's now, written or there already, but for what no
  // line could hold.
  void TakePlayersWord(GuiState& state, const Util::Config::IniSaveResult& result)
  {
    const std::set<std::string> paths = state.playerWord.Paths();
    for (const std::string& path : paths)
    {
      if (LeftOut(result, path))
        continue;
      if (const Util::GenericValue* mine = GuiSettingValue(state.editedConfig, path))
        state.savedConfig.StoreAt<std::string>(path, mine->ConvertTo<std::string>());
      state.playerWord.Forget(path);
    }
  }

  // The player's word against the settings file as it is now (read under its lock): each
  // setting the player set in this visit, where the file gives another value (a key the file
  // lacks gives its default).
  Settings PlayersChanges(const GuiState& state, const std::string& path)
  {
    Util::Config::Node file("Global");
    if (Util::Config::LoadIniFile(file, path))
      file = Util::Config::Node("Global");
    Util::Config::Node given("Global");
    Util::Config::CombineSections(given, BuildDefaultSettings(), file);
    Settings changes;
    for (const std::string& setting : state.playerWord.Paths())
    {
      const Util::GenericValue* mine = GuiSettingValue(state.editedConfig, setting);
      if (!mine)
        continue;
      if (const Util::GenericValue* there = GuiSettingValue(given, setting); there && GuiSameSetting(*mine, *there))
        continue;
      const size_t slash = setting.find('/');
      if (slash == std::string::npos)
        changes.emplace_back("Global", setting, mine->ConvertTo<std::string>());
      else
        changes.emplace_back(setting.substr(0, slash), setting.substr(slash + 1), mine->ConvertTo<std::string>());
    }
    return changes;
  }

  // The player's word into the settings file as it is when the save holds its lock (nothing
  // to write: nothing written, nothing said).
  void StartPlayersWrite(CWaitingSettingsSave& save, GuiState& state, CWaitingSettingsSave::Done then)
  {
    const std::string path = state.settingsPath;
    auto written = std::make_shared<Settings>();
    save.Start(
      path,
      [&state, path, written](const Util::Config::IniLockWait& wait) {
        return Util::Config::EditIniFileWith(
          path,
          [&state, &path, written] {
            *written = PlayersChanges(state, path);
            return *written;
          },
          ComposeIniHeaderLines("Updated from GUI."), wait);
      },
      [&state, written, then = std::move(then)](const Util::Config::IniSaveResult& result) {
        if (result)
        {
          NoteOwnWrite(state, *written, result);
          TakePlayersWord(state, result);
        }
        if (then)
          then(result);
      });
  }

  // The whole edited tree over the file: "Save as" another file, or a settings file that is
  // gone (made anew, it then gives all of it).
  void StartWholeWrite(CWaitingSettingsSave& save, GuiState& state, const std::string& path,
                       CWaitingSettingsSave::Done then)
  {
    const std::string& settingsPath = state.settingsPath;
    auto written = std::make_shared<Util::Config::Node>("Global");
    std::error_code error;
    if (std::filesystem::exists(settingsPath, error) && Util::Config::LoadIniFile(*written, settingsPath))
      *written = Util::Config::Node("Global");
    Util::Config::CopyLeafValues(*written, state.editedConfig);
    const bool own = IsSettingsFile(path, settingsPath);
    save.Start(
      path,
      [written, path, settingsPath](const Util::Config::IniLockWait& wait) {
        return GuiWriteSettingsFile(*written, path, settingsPath, "Updated from GUI.", wait);
      },
      [&state, own, written, then = std::move(then)](const Util::Config::IniSaveResult& result) {
        if (result && own)
        {
          NoteOwnWrite(state, *written, result);
          TakePlayersWord(state, result);
        }
        if (then)
          then(result);
      });
  }

  // The player's changes, to the file "Save as" named or else to the settings file.
  void StartEditedWrite(CWaitingSettingsSave& save, GuiState& state, CWaitingSettingsSave::Done then)
  {
    const std::string path = SaveAsPath.empty() ? state.settingsPath : SaveAsPath;
    SaveAsPath.clear();
    std::error_code error;
    if (IsSettingsFile(path, state.settingsPath) && std::filesystem::exists(path, error))
      StartPlayersWrite(save, state, std::move(then));
    else
      StartWholeWrite(save, state, path, std::move(then));
  }

  void AddChanged(const Util::Config::Node& saved, const Util::Config::Node& edited, Settings& changes)
  {
    ForEachGuiSetting(edited, [&](const std::string& section, const std::string& name, const Util::GenericValue& value) {
      const Util::GenericValue* base = GuiSettingValue(saved, GuiSettingPath(section, name));
      if (!base || !GuiSameSetting(value, *base))
        changes.emplace_back(section, name, value.ConvertTo<std::string>());
    });
  }
}

Settings GuiChangedSettings(const Util::Config::Node& saved, const Util::Config::Node& edited)
{
  Settings changes;
  AddChanged(saved, edited, changes);
  return changes;
}

void GuiBeginRequestedSave(CWaitingSettingsSave& save, GuiState& state)
{
  SaveRequested = false;
  state.playerWord.Observe(state.editedConfig);
  StartEditedWrite(save, state, [](const Util::Config::IniSaveResult& result) {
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
    Util::Config::EditIniFileWith(path, [&settings] { return settings; }, ComposeIniHeaderLines("Updated window size."),
                                  wait, "Window size and game-list place saved");
  if (result)
  {
    TakeWritten(state.savedConfig, settings, result);
    NoteOwnWrite(state, settings, result);
  }
  return result;
}

void GuiTakeRepairs(GuiState& state)
{
  for (const std::string& path : GuiTakeRepairedSettings())
  {
    const Util::GenericValue* value = GuiSettingValue(state.editedConfig, path);
    if (!value || state.playerWord.Has(path))
      continue;
    Util::Config::Node* saved = state.savedConfig.Find(path);
    Util::Config::Node& node = saved ? *saved : state.savedConfig.AddPath(path);
    node.AssignValue(value->Duplicate());
    state.playerWord.Repaired(path, *value);
  }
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
  : m_save(clock), m_follow(clock)
{
}

bool CGuiVisitSaves::AfterFrame(GuiState& state, bool& startRequested, int width, int height)
{
  GuiTakeRepairs(state);
  if (EditedTreeReplaced)
  {
    EditedTreeReplaced = false;
    // The ROM folder a replacement kept stays whose it was: a folder the window found in
    // place of the file's is no word of the player's.
    std::set<std::string> kept;
    if (std::exchange(EditedTreeKeptRomFolder, false))
      kept.insert("ROMPath");
    state.playerWord.TakeAll(state.editedConfig, kept);
  }
  else
    state.playerWord.Observe(state.editedConfig);
  const bool started = Proceed(state, startRequested, width, height);
  // A save reads the file under its lock: the window then shows what it holds.
  if (!started && !m_save.Active())
    m_follow.AfterFrame(state);
  return started;
}

bool CGuiVisitSaves::Proceed(GuiState& state, bool& startRequested, int width, int height)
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
      m_follow.LookNow();
      GuiBeginRequestedSave(m_save, state);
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
  state.playerWord.Observe(edited);
  // "Save and Quit" (no row) that could not save, or only without some settings no line can
  // hold, keeps the window, which says why and lets the player quit without saving or go
  // back. A start goes on: the game reads the file as it is, and the window says so when it
  // returns.
  const bool quit = m_row < 0;
  StartEditedWrite(m_save, state,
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
  const Settings settings{ Util::Config::IniSetting("AutoLaunchGame", value) };
  const std::string path = state.settingsPath;
  m_follow.LookNow();
  m_save.Start(
    path,
    [path, settings](const Util::Config::IniLockWait& wait) {
      return Util::Config::EditIniFile(path, settings, ComposeIniHeaderLines("Updated from GUI."), wait);
    },
    [&state, settings](const Util::Config::IniSaveResult& result) {
      if (!result)
      {
        GuiTellSettingsSave(result, ESaveFailurePlace::SettingsWindow);
        return;
      }
      TakeWritten(state.savedConfig, settings, result);
      NoteOwnWrite(state, settings, result);
      if (!LeftOut(result, "AutoLaunchGame"))
        state.playerWord.Forget("AutoLaunchGame");
    });
}
