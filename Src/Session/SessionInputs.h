#pragma once
// The game inputs as the run loop sees them: polls with the steering settings of the pass,
// the interface hotkeys, the pointer's visibility, the light-gun crosshairs and the
// calibration lines; and the launch's input configuration.

#include "Core/IniFileEdit.h"
#include "Session/GameSessionHost.h"

#include <string>
#include <vector>

namespace Util { namespace Config { class Node; } }
class CInputs;
struct Game;

class CSessionInputs final : public ISessionInputs
{
public:
  CSessionInputs(CInputs& inputs, const Game& game, const Util::Config::Node& settings);

  bool Poll(int x, int y, int width, int height) override;
  void RepollGameInputs() override;
  void RepollGunInputs() override;
  bool Pressed(SessionHotkey key) override;
  void SetMouseVisible(bool visible) override;
  void UpdateCrosshairs(const GameScreenGeometry& geometry, float scale) override;
  void LogJoystickCalibration() override;

private:
  CInputs& m_inputs;
  const Game& m_game;
  const Util::Config::Node& m_settings;
  bool m_probeLogged = false;
  uint64_t m_probeTimeNs = 0;
};

// Loads the inputs from the session settings; with configure, runs the text-mode
// configuration and stores the bindings it changed in the settings file (the game's
// section, or the global one without a game); gives player 1 of a light-gun game the mouse
// as a fallback.
// viewport: the picture in the game window, in drawable pixels.
int RunInputConfiguration(CInputs& inputs, Util::Config::Node& file, Util::Config::Node& session, const Game& game,
                          bool configure, const GameScreenGeometry& viewport);
// The settings of the configured inputs whose value differs from the settings they were
// loaded from, as settings of the section.
std::vector<Util::Config::IniSetting> ChangedBindings(const Util::Config::Node& configured,
                                                     const Util::Config::Node& before, const std::string& section);
// Where the input configuration stores its bindings in the settings file's tree: the game's
// section, or the root without a game.
Util::Config::Node& InputConfigurationSection(Util::Config::Node& file, const std::string& gameName);
// The player-1 gun inputs get the mouse where their mappings name none.
void ApplyMouseFallbacks(CInputs& inputs);
