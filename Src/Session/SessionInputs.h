#pragma once
// The game inputs as the run loop sees them: polls with the steering settings of the pass,
// the interface hotkeys, the pointer's visibility, the light-gun crosshairs and the
// calibration lines; and the launch's input configuration.

#include "Core/IniFileLock.h"
#include "Core/IniSaveResult.h"
#include "Session/GameSessionHost.h"

#include <string>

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
int RunInputConfiguration(CInputs& inputs, Util::Config::Node& session, const Game& game, bool configure,
                          const GameScreenGeometry& viewport);
// Writes the bindings of the configured inputs that differ from the session settings they
// were loaded from into the settings file at the path: into the game's section (made when
// the file has none), or the global one without a game, with the rest of the file as it is
// then. Nothing changed: nothing is written, and the result says saved.
Util::Config::IniSaveResult SaveConfiguredBindings(CInputs& inputs, const Util::Config::Node& session,
                                                   const std::string& gameName, const std::string& path,
                                                   const Util::Config::IniLockWait& wait = {});
// The player-1 gun inputs get the mouse where their mappings name none.
void ApplyMouseFallbacks(CInputs& inputs);
