#include "GUI/GuiVisitSaves.h"

#include "GUI/GuiBottomBar.h"
#include "GUI/GuiSaveFailure.h"
#include "GUI/GuiSettingsFiles.h"

#include <filesystem>
#include <memory>
#include <utility>

namespace
{
  using EOutcome = Util::Config::IniSaveResult::EOutcome;

  bool IsSettingsFile(const std::string& path, const std::string& settingsPath)
  {
    std::error_code error;
    return path == settingsPath || std::filesystem::equivalent(path, settingsPath, error);
  }

  // Writes the tree to the path; once it is written there, and only when that is the
  // settings file, it becomes what the window takes the file to hold.
  void StartWrite(CWaitingSettingsSave& save, Util::Config::Node& saved, std::shared_ptr<Util::Config::Node> written,
                  const std::string& path, const std::string& settingsPath, const char* reason,
                  CWaitingSettingsSave::Done then)
  {
    save.Start(
      path,
      [written, path, settingsPath, reason](const Util::Config::IniLockWait& wait) {
        return GuiWriteSettingsFile(*written, path, settingsPath, reason, wait);
      },
      [&saved, written, path, settingsPath, then = std::move(then)](const Util::Config::IniSaveResult& result) {
        if (result && IsSettingsFile(path, settingsPath))
          saved = std::move(*written);
        if (then)
          then(result);
      });
  }

  // The edited tree over what the file holds, written to the file "Save as" named or else
  // to the settings file.
  void StartEditedWrite(CWaitingSettingsSave& save, Util::Config::Node& saved, const Util::Config::Node& edited,
                        const std::string& settingsPath, CWaitingSettingsSave::Done then)
  {
    auto written = std::make_shared<Util::Config::Node>(saved);
    Util::Config::CopyLeafValues(*written, edited);
    const std::string path = SaveAsPath.empty() ? settingsPath : SaveAsPath;
    SaveAsPath.clear();
    StartWrite(save, saved, std::move(written), path, settingsPath, "Updated from GUI.", std::move(then));
  }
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
  Util::Config::IniSaveResult result;
  result.outcome = EOutcome::Saved;
  if (width <= 0 || height <= 0)
    return result;
  Util::Config::Node written(state.savedConfig);
  written.StoreAt("GuiWindowWidth", width);
  written.StoreAt("GuiWindowHeight", height);
  if (ListState.previewSplit > 0.0f)
    written.StoreAt("GuiPreviewSplit", ListState.previewSplit);
  GuiStoreListState(written, state.editedConfig, state.selectedRow);
  result = GuiWriteSettingsFile(written, state.settingsPath, state.settingsPath, "Updated window size.", wait);
  if (result)
    state.savedConfig = std::move(written);
  return result;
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
  GuiStoreListState(edited, edited, m_row);
  // "Save and Quit" (no row) that could not save keeps the window, which says why and lets
  // the player quit without saving or go back. A start goes on: the game reads the file as
  // it is, and the window says so when it returns.
  const bool quit = m_row < 0;
  StartEditedWrite(m_save, state.savedConfig, edited, state.settingsPath,
                   [this, quit](const Util::Config::IniSaveResult& result) {
                     if (result || result.outcome == EOutcome::GaveUp || !quit)
                     {
                       m_committed = true;
                       if (!result)
                         GuiTellSettingsSave(result, ESaveFailurePlace::GameStart);
                       return;
                     }
                     m_leaving = false;
                     GuiTellSettingsSave(result, ESaveFailurePlace::Quit);
                   });
}
