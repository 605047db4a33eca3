#pragma once
// The settings window follows its settings file while it is open: an editor, another copy's
// save or in-game panel, or a host through the library may write it meanwhile, and the window
// shows and saves against what the file holds, not against what it held when the window
// opened. A setting the player set in this visit stays the player's word (GuiPlayerWord.h).

#include "Core/Config.h"
#include "Core/SettingsFileStamp.h"

#include <chrono>
#include <functional>
#include <string>

struct GuiState;

// The settings file as the window last read it, with the stamp taken before that read, and
// every write of the window's own since then added (GuiVisitSaves.cpp): what the file holds
// beyond that at the next look is another writer's.
struct GuiFileSeen
{
  SettingsFileStamp stamp;
  Util::Config::Node file{"Global"};
};

// The window takes the file's settings, read after the stamp was taken: both trees are built
// anew from the file with the window's repairs; every setting the player has not set in this
// visit takes the file's value (its default where the file has none) and is shown so at once;
// the player's own keep theirs. The number of settings whose shown value another writer
// changed (the window's own writes are not counted).
int GuiFollowSettings(GuiState& state, const Util::Config::Node& fileNode, const SettingsFileStamp& stamp);

class CGuiFileFollow
{
public:
  using Clock = std::function<std::chrono::steady_clock::time_point()>;

  explicit CGuiFileFollow(Clock clock = {});

  // After a frame: at the first, then about once a second (at once after LookNow), a file
  // whose stamp differs from the one taken before the window's trees were read is read and
  // the window takes it.
  void AfterFrame(GuiState& state);
  // A save read the file under its lock and may have written it: the next pass looks again.
  void LookNow() { m_lookNow = true; }

private:
  Clock m_clock;
  bool m_lookNow = false;
  std::chrono::steady_clock::time_point m_nextLook;
};
