#pragma once
// The options and the script interpreter of kinputs.

#include <string>
#include <vector>

struct KinputsOptions
{
  bool list = false;
  std::string script;
  std::string gameName;
  bool haveGame = false;
  unsigned groups = 0;
  std::vector<std::pair<std::string, std::string>> settings;
  bool clearBindings = false;
  int keyboards = -1;
  int mice = 1;
  // The window on the screen (its size and, for the SDL systems, its position).
  int windowX = 100;
  int windowY = 50;
  unsigned windowW = 496;
  unsigned windowH = 384;
  // The game picture in the window's own coordinates, as the game passes it to the
  // inputs; the whole window unless given.
  bool havePicture = false;
  int pictureX = 0;
  int pictureY = 0;
  unsigned pictureW = 0;
  unsigned pictureH = 0;
  std::vector<std::string> printIds;
  bool ports = false;
  // "script", or "sdl"/"sdlgamepad" over real devices in a window of its own.
  std::string system = "script";
  std::vector<std::string> evdev;
  std::string outputs;
};

bool ParseKinputsOptions(int argc, char** argv, KinputsOptions& options, std::string& error);
void PrintCatalogue();
// The exit code: 0 at the script's end or a quit, 1 on a script error.
int RunKinputsScript(const KinputsOptions& options);
