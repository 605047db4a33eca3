#pragma once
// The picture's post-processing sections of the Video page, which the in-game video section
// draws again: the CRT filter with its presets and beat analysis, the light-gun border, and
// the cabinet backdrop with its PNG picker.

#include "Core/Config.h"

#include <string>

class PlatformWindow;

void GuiPostFxSection(Util::Config::Node& tree);
void GuiSindenBorderSection(Util::Config::Node& tree);
void GuiBezelSection(Util::Config::Node& tree, PlatformWindow* window);
// True when the user chose a file; a dialog that cannot be shown counts as cancelled.
bool PickPngImagePath(PlatformWindow* window, std::string& path);
// The panel height the presets and the beat analysis assume: display 0's desktop height in
// pixels, else 2160.
int CrtPanelHeight();
