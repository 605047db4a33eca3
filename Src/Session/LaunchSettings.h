#pragma once
// The settings of one launch, layered: defaults < the settings file's global section < its
// section of the game < the command line, with the repairs and presets applied.

#include "Core/Config.h"

#include <string>

struct CommandLineSettings;
struct Game;

struct LaunchSettings
{
  // The settings file as read (global keys at the root, one child per game section).
  Util::Config::Node file { "Global" };
  // Defaults, file and command line, without any game section.
  Util::Config::Node withCommandLine { "Global" };
  // What the running game reads.
  Util::Config::Node session { "Global" };
  // RefreshRateMode was given in the file, the game's section or on the command line.
  bool refreshRateModeExplicit = false;
};

// Reads the settings file and merges it over the defaults and under the command line.
void MergeBaseSettings(LaunchSettings& launch, const std::string& settingsPath, const CommandLineSettings& commandLine);

// Adds the game's section (a default Game stands for none) and the command line again, then
// the repairs, the legacy refresh-rate migration, the renderer choice and the control preset.
void MergeGameSettings(LaunchSettings& launch, const Game& game, const CommandLineSettings& commandLine);

// The legacy refresh-rate migration on its own: the presentation mode a stored rate stood for.
void MigrateLegacyRefreshRate(Util::Config::Node& settings);
// The fixed presentation rate nearest to a legacy refresh rate.
int PickFixedRefreshRate(float rate);
