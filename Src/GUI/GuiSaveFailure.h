#pragma once
// What a window says when the settings file was not written: the file meant (a link
// resolved to the file it names), why, and what became of the player's change there.

#include "Core/IniSaveResult.h"

#include <string>

enum class ESaveFailurePlace
{
  SettingsWindow,  // the window stays, with the change in force
  Quit,            // "Save and Quit": the window stays until the player decides
  GameStart,       // "Start Game": the game read the file as it was; told when the window returns
  Game,            // the in-game panel: the change stays in force in the running game
};

// Lines in the interface language; the system's reason stays in its own words. A save that
// was written without some settings (leftOut) names them.
std::string SettingsSaveFailureText(const Util::Config::IniSaveResult& result, ESaveFailurePlace place);
