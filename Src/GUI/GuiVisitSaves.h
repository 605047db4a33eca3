#pragma once
// The settings window's writes of the settings file during one visit: the saves its buttons
// ask for, the commit of a visit that ends with a start or "Save and Quit", the row menu's
// game to start with the program, and the window's own keys when a visit ends without a
// commit. Each writes only its own keys, into the file as it is at that moment (read under
// its lock), so that a hand edit or another copy's save made while the window is open stays,
// and the window follows such a change (GuiFileFollow.h). A save writes the player's word
// (GuiPlayerWord.h) wherever the file says otherwise. What the window takes the file to give
// (savedConfig) changes only when that very file was written: a save to another file, or one
// that was refused, leaves it as it was, so that a visit ending without saving never writes
// the edits after all; a setting no line can hold stays the player's unsaved change.

#include "Core/Config.h"
#include "Core/IniFileEdit.h"
#include "Core/IniSaveResult.h"
#include "GUI/GuiFileFollow.h"
#include "GUI/GuiState.h"
#include "Session/SettingsSaveWait.h"

#include <string>
#include <vector>

// The settings of the edited tree whose value differs from what the window takes the file to
// give: the player's unsaved changes. A key the edited tree no longer holds (after "Restore
// Defaults" or a load) is none: the file keeps its line.
std::vector<Util::Config::IniSetting> GuiChangedSettings(const Util::Config::Node& saved,
                                                         const Util::Config::Node& edited);

// Begins the save a button asked for (SaveRequested): the player's word into the settings
// file, or the whole edited tree into the file "Save as" named; the window says what became
// of it once it ends.
void GuiBeginRequestedSave(CWaitingSettingsSave& save, GuiState& state);

// A visit that ends without committing keeps only the window's size, the preview split and
// the game list's place, written into the settings file where they differ from it (nothing
// when the size is unknown), and says so in words of their own.
Util::Config::IniSaveResult GuiWriteWindowKeys(GuiState& state, int width, int height,
                                               const Util::Config::IniLockWait& wait = SettingsSaveWait());

// The values the pages snapped or clamped in the edited tree since the last look, where the
// player had not set them: taken into both trees as the window's own repairs.
void GuiTakeRepairs(GuiState& state);

// A visit ended without committing (the close box, "Don't Save", a termination signal): the
// player's unsaved changes, when there are any, are said to be left unsaved, once on the
// terminal and in the log.
void GuiSayUnsavedChangesLeft(const GuiState& state);

class CGuiVisitSaves
{
public:
  explicit CGuiVisitSaves(CWaitingSettingsSave::Clock clock = {});

  // After each frame; what the frame changed is the player's word. A start (startRequested)
  // is held back until the saves before it are made: the row menu's choice and the one a
  // button asked for, then, when the visit commits, every change with the window's size
  // (width, height). True when the visit ends now, startRequested set again and the row it
  // started with selected; false while a save waits for another copy (the window goes on
  // drawing and says so) and when "Save and Quit" could not save (the window stays and says
  // why). When no save is under way and the visit goes on, the window follows the file.
  bool AfterFrame(GuiState& state, bool& startRequested, int width, int height);
  // A quit while a save waits: the save ends now, unmade when another copy still has the file.
  void GiveUp();

  bool Waiting() const { return m_save.Waiting(); }
  const std::string& WaitingFile() const { return m_save.File(); }

private:
  bool Proceed(GuiState& state, bool& startRequested, int width, int height);
  void BeginCommit(GuiState& state, int width, int height);
  void BeginAutoLaunchSave(GuiState& state);

  CWaitingSettingsSave m_save;
  CGuiFileFollow m_follow;
  bool m_leaving = false;
  bool m_committed = false;
  int m_row = -1;
};
