#pragma once
// The settings window follows its settings file while it is open: an editor, another copy's
// save or in-game panel, or a host through the library may write it meanwhile, and the window
// shows and saves against what the file holds, not against what it held when the window
// opened. A setting the player set in this visit stays the player's word (GuiPlayerWord.h).

#include "Core/Config.h"

#include <chrono>
#include <functional>
#include <string>

#include <sys/types.h>

struct GuiState;

// What tells one state of the file from another without reading it. A writer that replaces
// the file makes a new inode; one that writes it in place changes its time or size.
struct SettingsFileStamp
{
  bool present = false;
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = 0;
  long long modifiedNs = 0;

  bool operator==(const SettingsFileStamp&) const = default;
};

SettingsFileStamp StampOfSettingsFile(const std::string& path);

// The window takes the file's settings: every setting the player has not set in this visit
// takes the file's value (its default where the file has none) and is shown so at once; the
// player's own keep theirs. The window's record of the file becomes the file. The number of
// settings whose value the window shows changed.
int GuiFollowSettings(GuiState& state, const Util::Config::Node& fileNode);

class CGuiFileFollow
{
public:
  using Clock = std::function<std::chrono::steady_clock::time_point()>;

  explicit CGuiFileFollow(Clock clock = {});

  // After a frame: about once a second (at once after LookNow), a file that changed since the
  // last look is read and the window takes it. The first call only looks: the window's trees
  // were built from the file as it is then.
  void AfterFrame(GuiState& state);
  // A save read the file under its lock and may have written it: the next pass looks again.
  void LookNow() { m_lookNow = true; }

private:
  Clock m_clock;
  bool m_started = false;
  bool m_lookNow = false;
  SettingsFileStamp m_stamp;
  std::chrono::steady_clock::time_point m_nextLook;
};
