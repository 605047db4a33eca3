#pragma once
// The hand-written sections of the Core and Video pages that the in-game panel draws again
// in a shorter form: video, upscale, the PowerPC mode row and the HD textures.

#include "Core/Config.h"

class PlatformWindow;

// The settings window's Video page: pacing, upscale, the CRT filter, the light-gun border,
// the wide background and the backdrop.
void GuiVideoPage(Util::Config::Node& edited, PlatformWindow* window);

void GuiVideoSection(Util::Config::Node& tree, bool inGame);
void GuiUpscaleSection(Util::Config::Node& tree, bool inGame);
void GuiPowerPcModeRow(Util::Config::Node& tree);
void GuiHdTextureSection(Util::Config::Node& tree, bool inGame);
// The gamepad steering rows: smoothing, sensitivity and the chase-camera stabilizer.
void GuiGamepadSteeringRows(Util::Config::Node& tree);
