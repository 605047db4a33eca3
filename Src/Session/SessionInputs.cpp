/*
 * Adapts the board's input set to the session's run loop. Each poll rereads the gamepad steering
 * settings; each session hotkey maps to its switch input; crosshairs are placed from gun axes into
 * the picture's pixels; and joystick calibration that differs from the defaults is logged. Input
 * configuration loads the bindings from the session settings and runs the interactive set-up when
 * asked. It then writes back only the bindings that changed, and gives light-gun games mouse
 * mappings for their gun axes and triggers.
 */
#include "Session/SessionInputs.h"

#include "Core/Config.h"
#include "Core/IniFile.h"
#include "Core/IniFileEdit.h"
#include "Core/Logger.h"
#include "Core/StartupPaths.h"
#include "Games/Game.h"
#include "Games/InputGroupFlags.h"
#include "Inputs/InputSystem.h"
#include "Inputs/Inputs.h"
#include "OSD/PlatformWindow.h"
#include "Render/Vulkan2D.h"
#include "Session/GameScreen.h"
#include "Session/SessionRenderers.h"
#include "Session/SettingsSaveWait.h"
#include "Session/Startup.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace
{
  // The array follows the SessionHotkey order, so an enum value indexes its switch, and the
  // static_assert keeps both the same length. A key out of range yields null, which Pressed reads
  // as not pressed.
  CSwitchInput* Hotkey(CInputs& inputs, SessionHotkey key)
  {
    CSwitchInput* const keys[] = {
      inputs.UIExit.get(),           inputs.UIReset.get(),           inputs.UIPause.get(),
      inputs.UIFullScreen.get(),     inputs.UISaveState.get(),       inputs.UIChangeSlot.get(),
      inputs.UILoadState.get(),      inputs.UIMusicVolUp.get(),      inputs.UIMusicVolDown.get(),
      inputs.UISoundVolUp.get(),     inputs.UISoundVolDown.get(),    inputs.UIClearNVRAM.get(),
      inputs.UISelectCrosshairs.get(), inputs.UIToggleFrameLimit.get(), inputs.UIScreenShot.get(),
      inputs.UIToggleOverlay.get(),  inputs.UIToggleStatsOsd.get(),  inputs.UIToggleVrr.get(),
      inputs.UIToggleHDTextures.get(), inputs.UIReloadHDTextures.get(),
    };
    static_assert(std::size(keys) == static_cast<size_t>(SessionHotkey::Count));
    const int index = static_cast<int>(key);
    return index >= 0 && index < static_cast<int>(std::size(keys)) ? keys[index] : nullptr;
  }

  bool MappingHasMouse(const CInput* input)
  {
    // A null input counts as having no mouse mapping, and any mapping containing "MOUSE_" counts
    // as having one.
    return input && strstr(input->mapping, "MOUSE_") != nullptr;
  }

  float Clamp01(double value)
  {
    // NaN becomes 1, since std::clamp would pass NaN through unchanged; other values clamp, so 1.4
    // gives 1 and -0.2 gives 0.
    if (std::isnan(value))
      return 1.0f;
    return static_cast<float>(std::clamp(value, 0.0, 1.0));
  }
}

CSessionInputs::CSessionInputs(CInputs& inputs, const Game& game, const Util::Config::Node& settings)
  : m_inputs(inputs), m_game(game), m_settings(settings)
{
}

bool CSessionInputs::Poll(int x, int y, int width, int height)
{
  // Both settings are reread on every poll, defaulting to 3 and 66, so a change takes effect on
  // the next pass.
  m_inputs.SetSteeringSmoothing(m_settings.At("GamepadSteeringSmoothing").ReadAsOr<int>(3));
  m_inputs.SetSteeringSensitivity(m_settings.At("GamepadSteeringSensitivity").ReadAsOr<int>(66));
  // A negative size becomes 0 before the unsigned cast, which would otherwise wrap it to a huge
  // value.
  return m_inputs.Poll(&m_game, x, y, static_cast<unsigned>(std::max(width, 0)), static_cast<unsigned>(std::max(height, 0)));
}

void CSessionInputs::RepollGameInputs()
{
  m_inputs.RepollGameInputs(&m_game);
}

void CSessionInputs::RepollGunInputs()
{
  m_inputs.RepollGunInputs(&m_game);
}

bool CSessionInputs::Pressed(SessionHotkey key)
{
  const CSwitchInput* input = Hotkey(m_inputs, key);
  return input && input->Pressed();
}

void CSessionInputs::SetMouseVisible(bool visible)
{
  if (const auto system = m_inputs.GetInputSystem())
    system->SetMouseVisibility(visible);
}

void CSessionInputs::UpdateCrosshairs(const GameScreenGeometry& g, float scale)
{
  Vulkan3D::CrosshairState target;
  target.scale = scale;
  // Crosshairs is a bit mask: bit 0 is player 1 and bit 1 is player 2. With the default 0,
  // playerMask stays 0 and the crosshair state is disabled.
  const unsigned shown = m_settings.At("Crosshairs").ReadAsOr<unsigned>(0);
  auto set = [&](int player, double a, double b) {
    // A normalised position maps into the picture rectangle: with width 496 and xOffset 8, a
    // position of 0.5 lands at 496*0.5+8 = 256.
    target.x[player] = static_cast<float>(g.width) * Clamp01(a) + static_cast<float>(g.xOffset);
    target.y[player] = static_cast<float>(g.height) * Clamp01(b) + static_cast<float>(g.yOffset);
    target.playerMask |= 1u << player;
  };
  const unsigned guns = m_game.inputs;
  auto player = [&](int n, uint32_t analog, uint32_t light, CAxisInput* ax, CAxisInput* ay, CAxisInput* gx,
                    CAxisInput* gy) {
    // An analog gun takes priority over a light gun. A player whose game has neither, or whose
    // axes are missing, gets no crosshair bit.
    if ((guns & analog) && ax && ay)
      set(n, ax->NormalisedPosition(), ay->NormalisedPosition());
    else if ((guns & light) && gx && gy)
      set(n, (static_cast<double>(gx->value) - 150.0) / 501.0, (static_cast<double>(gy->value) - 80.0) / 385.0);
  };
  if (shown & 3)
  {
    if (shown & 1)
      player(0, GAME_INPUT_ANALOG_GUN1, GAME_INPUT_GUN1, m_inputs.AnalogGunX.get(), m_inputs.AnalogGunY.get(),
             m_inputs.GunX.get(), m_inputs.GunY.get());
    if (shown & 2)
      player(1, GAME_INPUT_ANALOG_GUN2, GAME_INPUT_GUN2, m_inputs.AnalogGunX2.get(), m_inputs.AnalogGunY2.get(),
             m_inputs.GunX2.get(), m_inputs.GunY2.get());
  }
  target.enabled = target.playerMask != 0;
  if (GunProbeEnabled)
  {
    const uint64_t now = PlatformTicksNs();
    // This runs every pass, so the probe logs on its first call and then at most once a second.
    if (!m_probeLogged || now - m_probeTimeNs >= 1000000000ull)
    {
      m_probeLogged = true;
      m_probeTimeNs = now;
      const CAxisInput* ax = m_inputs.AnalogGunX.get();
      const CAxisInput* ay = m_inputs.AnalogGunY.get();
      LogInfo("GunProbe: axis X %u (%.4f), Y %u (%.4f); viewport %ux%u at %u,%u -> crosshair %.1f,%.1f.",
              ax ? ax->value : 0u, ax ? ax->NormalisedPosition() : 0.0, ay ? ay->value : 0u,
              ay ? ay->NormalisedPosition() : 0.0, g.width, g.height, g.xOffset, g.yOffset,
              static_cast<double>(target.x[0]), static_cast<double>(target.y[0]));
    }
  }
  // The target reaches the renderer only when the session's renderers are CSessionRenderers and
  // expose a crosshair state; otherwise it is dropped.
  if (auto* renderers = dynamic_cast<CSessionRenderers*>(GameSessionServices().renderers))
  {
    if (Vulkan3D::CrosshairState* state = renderers->Crosshairs())
      *state = target;
  }
}

void CSessionInputs::LogJoystickCalibration()
{
  const auto system = m_inputs.GetInputSystem();
  if (!system)
    return;
  static const char* const kAxes[] = { "X", "Y", "Z", "RX", "RY", "RZ", "S1", "S2" };
  const int joysticks = system->GetNumJoysticks();
  // Settings keys number joysticks from 1, while the input system indexes them from 0.
  for (int n = 1; n <= joysticks; n++)
  {
    const JoyDetails* details = system->GetJoyDetails(n - 1);
    if (!details)
      continue;
    for (int axis = 0; axis < kNumJoyAxes; axis++)
    {
      if (!details->hasAxis[axis])
        continue;
      const std::string prefix = "InputJoy" + std::to_string(n) + kAxes[axis];
      auto read = [&](const char* key, int fallback) {
        const Util::Config::Node* node = m_settings.Find(prefix + key);
        // A key absent from the settings reads as its default, and these are the same values the
        // check below treats as uncalibrated.
        return node ? node->ReadAsOr<int>(fallback) : fallback;
      };
      const int minimum = read("MinVal", -32768), offset = read("OffVal", 0), maximum = read("MaxVal", 32767);
      const int deadZone = read("DeadZone", 3), saturation = read("Saturation", 100);
      // An axis whose five values all equal the defaults is skipped, so only calibrated axes are
      // logged.
      if (minimum == -32768 && offset == 0 && maximum == 32767 && deadZone == 3 && saturation == 100)
        continue;
      LogInfo("Input calibration: joy %d ('%s', %s) axis %s: min=%d off=%d max=%d deadzone=%u%% saturation=%u%%.", n,
              details->name, details->isWheel ? "wheel" : "gamepad", CInputSystem::GetAxisName(axis), minimum, offset,
              maximum, static_cast<unsigned>(deadZone), static_cast<unsigned>(saturation));
    }
  }
}

void ApplyMouseFallbacks(CInputs& inputs)
{
  const std::pair<const char*, const char*> fallbacks[] = {
    { "GunX", "MOUSE_XAXIS" },         { "AnalogGunX", "MOUSE_XAXIS" },         { "GunY", "MOUSE_YAXIS" },
    { "AnalogGunY", "MOUSE_YAXIS" },   { "Trigger", "MOUSE_LEFT_BUTTON" },      { "AnalogTriggerLeft", "MOUSE_LEFT_BUTTON" },
    { "AnalogTriggerRight", "MOUSE_RIGHT_BUTTON" },
  };
  for (const auto& [id, mapping] : fallbacks)
  {
    CInput* input = inputs.Find(id);
    // A missing input is skipped. An input already mapped to any mouse control keeps its mapping,
    // so a repeated call appends nothing twice.
    if (input && !MappingHasMouse(input))
      input->AppendMapping(mapping);
  }
  LogInfo("Input: mouse fallback mappings applied to player 1 light gun.");
}

namespace
{
  // The settings of the configured inputs whose value differs from the settings they were
  // loaded from, as settings of the section.
  std::vector<Util::Config::IniSetting> ChangedBindings(const Util::Config::Node& configured,
                                                       const Util::Config::Node& before, const std::string& section)
  {
    std::vector<Util::Config::IniSetting> changes;
    for (const Util::Config::Node& key : configured)
    {
      if (!key.HasValue())
        continue;
      const std::string value = key.GetValue()->ConvertTo<std::string>();
      const Util::Config::Node* was = before.Find(key.Key());
      // A key counts as unchanged only when the earlier settings hold it with the same string
      // form. A key that was missing before, or had no value, counts as changed.
      if (was && was->HasValue() && was->GetValue()->ConvertTo<std::string>() == value)
        continue;
      changes.emplace_back(section, key.Key(), value);
    }
    return changes;
  }
}

Util::Config::IniSaveResult SaveConfiguredBindings(CInputs& inputs, const Util::Config::Node& session,
                                                   const std::string& gameName, const std::string& path,
                                                   const Util::Config::IniLockWait& wait)
{
  // Only the bindings the configuration changed are written, into the file as it is now:
  // whatever else the file was given since the start (by hand, by another copy) stays, and
  // so do the player's comments and other lines.
  Util::Config::Node configured("Global");
  // Every binding is stored into a fresh node, and the comparison against the session's settings
  // then narrows it to the changed ones.
  inputs.StoreToConfig(configured);
  const std::vector<Util::Config::IniSetting> changes =
    ChangedBindings(configured, session, gameName.empty() ? std::string("Global") : gameName);
  if (changes.empty())
    return Util::Config::IniSavedAsItIs(path);
  return Util::Config::EditIniFile(path, changes, ComposeIniHeaderLines("Updated from input configuration."), wait);
}

int RunInputConfiguration(CInputs& inputs, Util::Config::Node& session, const Game& game,
                          bool configure, const GameScreenGeometry& g)
{
  // Session bindings load first, then the per-game gun range overrides, so configuration starts
  // from what the game would run with.
  inputs.LoadFromConfig(session);
  inputs.ApplyGunRangeOverrides(game.name);
  if (configure)
  {
    PlatformWindow::SetTitle(GameWindow(), std::string("Kestrel v") + kProductVersion + " - " +
                                             (game.name.empty() ? std::string("Configuring Default Inputs...")
                                                                : "Configuring Inputs for: " + game.title));
    const float scale = GetWindowPixelScale();
    // Geometry is in drawable pixels, and dividing by the pixel scale, rounded to nearest, gives
    // window units; for example, 496 at scale 2 becomes 248.
    auto units = [scale](unsigned value) { return static_cast<int>(std::lround(static_cast<double>(value) / scale)); };
    if (inputs.ConfigureInputs(game, units(g.xOffset), units(g.yOffset), static_cast<unsigned>(units(g.width)),
                               static_cast<unsigned>(units(g.height))))
    {
      // The file is written before the session node is updated, because the comparison needs the
      // session's earlier values.
      SaveConfiguredBindings(inputs, session, game.name, GetSettingsPath(), SettingsSaveWait());
      inputs.StoreToConfig(session);
    }
    else
      std::puts("Configuration aborted...");
    std::puts("");
    std::fflush(stdout);
  }
  // Every gun game gets the mouse fallbacks, whether set-up ran, was aborted or was not asked for.
  if (game.inputs & (GAME_INPUT_GUN1 | GAME_INPUT_GUN2 | GAME_INPUT_ANALOG_GUN1 | GAME_INPUT_ANALOG_GUN2))
    ApplyMouseFallbacks(inputs);
  return 0;
}
