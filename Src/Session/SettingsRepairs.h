#pragma once
// Repairs of values that older versions or other builds stored, control presets applied
// by name, and the sound mix of the games whose defaults need it.

#include "Core/Config.h"

#include <string>

struct Game;

// The board's true refresh rate as the arcade preset stores it.
inline constexpr float kArcadeRefreshRate = 57.524158f;

// A RefreshRate within 0.01 of 57.5 becomes the true rate.
void MigrateArcadeRefreshRate(Util::Config::Node& settings, bool log);
// An input system this build lacks becomes "sdlgamepad".
void ForceSdlInputSystem(Util::Config::Node& settings, bool log);
// A GameXMLFile that names nothing any more points at the default definitions instead, in
// the form the defaults hold it.
void RepairStaleGameXmlFile(Util::Config::Node& settings, bool log = true);
// Switch inputs bound to a whole axis get its positive half instead; each change is logged
// when log is set.
void FixSwitchAxisBindings(Util::Config::Node& settings, bool log = true);

bool IsWholeAxisToken(const std::string& token);
// Every whole-axis token of the binding gets "_POS"; changed tells whether any did.
std::string PositiveHalfAxisBinding(const std::string& binding, bool& changed);

// "standard" and "keyboard" write their bindings; "" and "custom" change nothing.
void ApplyControlPreset(Util::Config::Node& settings, const std::string& preset);

// The volumes of the games whose mix needs them, for each volume the user has not set.
void ApplyPerGameVolumeDefaults(Util::Config::Node& gameSettings, const Game& game, const Util::Config::Node& fileSettings,
                                const Util::Config::Node& commandLine);
