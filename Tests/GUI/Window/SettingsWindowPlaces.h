#pragma once
// Places of the settings window that several window tests click or look at, in a 1280 x 800
// window at scale 1 (window coordinates).

#include "ProgramWindowTest.h"

namespace SettingsWindowPlaces
{
  // "Browse" beside the ROM folder.
  constexpr int kBrowseX = 520;
  constexpr int kBrowseY = 47;
  // The game list's first row.
  constexpr int kRowX = 200;
  constexpr int kFirstRowY = 430;
  // The bottom bar's buttons ("Quit" among them) and the panel behind them.
  constexpr int kButtonY = 712;
  constexpr int kQuitX = 974;
  constexpr WindowArea kBottomPanel{20, 686, 1240, 96};
  // The quit confirmation's first button ("Save and Quit").
  constexpr WindowArea kConfirmationButton{434, 415, 128, 26};
}
