#pragma once
// The settings window's writes of the settings file during one visit: the saves its buttons
// ask for, the commit of a visit that ends with a start or "Save and Quit", and the window's
// own keys when a visit ends without one. What the window takes as the file's contents
// (savedConfig) changes only when that very file was written: a save to another file, or one
// that was refused, leaves it as it was, so that a visit ending without saving never writes
// the edits after all.

#include "Core/Config.h"
#include "Core/IniSaveResult.h"
#include "GUI/GuiState.h"
#include "Session/SettingsSaveWait.h"

#include <string>

// Begins the save a button asked for (SaveRequested): the edits as they are now, to the
// "Save as" file or the settings file; the window says what became of it once it ends.
void GuiBeginRequestedSave(CWaitingSettingsSave& save, Util::Config::Node& saved, const Util::Config::Node& edited,
                           const std::string& settingsPath);

// A visit that ends without committing keeps only the window's size, the preview split and
// the game list's place, written into the settings file (nothing when the size is unknown).
Util::Config::IniSaveResult GuiWriteWindowKeys(GuiState& state, int width, int height,
                                               const Util::Config::IniLockWait& wait = SettingsSaveWait());

class CGuiVisitSaves
{
public:
  explicit CGuiVisitSaves(CWaitingSettingsSave::Clock clock = {});

  // After each frame. A start (startRequested) is held back until the saves before it are
  // made: the one a button asked for, then, when the visit commits, every edit with the
  // window's size (width, height). True when the visit ends now, startRequested set again
  // and the row it started with selected; false while a save waits for another copy (the
  // window goes on drawing and says so) and when "Save and Quit" could not save (the window
  // stays and says why).
  bool AfterFrame(GuiState& state, bool& startRequested, int width, int height);
  // A quit while a save waits: the save ends now, unmade when another copy still has the file.
  void GiveUp();

  bool Waiting() const { return m_save.Waiting(); }
  const std::string& WaitingFile() const { return m_save.File(); }

private:
  void BeginCommit(GuiState& state, int width, int height);

  CWaitingSettingsSave m_save;
  bool m_leaving = false;
  bool m_committed = false;
  int m_row = -1;
};
