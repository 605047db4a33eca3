/*
 * Builds the launch's layered settings in two calls that must run in this order. MergeBaseSettings
 * fills file and withCommandLine, which MergeGameSettings then reads to build session.
 * CombineSections lays each later argument over the earlier ones. The command line is applied in
 * both steps, so it stays above the game section. The legacy refresh-rate helpers turn an old
 * stored rate into a presentation mode only when no layer sets RefreshRateMode explicitly.
 */
#include "Session/LaunchSettings.h"

#include "Core/DefaultSettings.h"
#include "Core/IniFile.h"
#include "Core/Logger.h"
#include "Games/Game.h"
#include "Session/CommandLine.h"
#include "Session/SettingsRepairs.h"

#include <cmath>
#include <cstdlib>

namespace
{
  bool HasKey(const Util::Config::Node& node, const char* key)
  {
    return node.Find(key) != nullptr;
  }
}

// Rates that round to 60 or less give 60. Others take the nearest entry, and a tie keeps the lower
// rate, because only a strictly smaller distance replaces it. For example, 75 gives 60 (15 against
// 45), and 132 gives 120 (a tie of 12 with 144).
int PickFixedRefreshRate(float rate)
{
  const long rounded = std::lround(rate);
  if (rounded <= 60)
    return 60;
  static constexpr int kFixedRates[] = { 60, 120, 144, 165, 240, 480 };
  int pick = kFixedRates[0];
  long best = std::labs(rounded - pick);
  for (int candidate : kFixedRates)
  {
    const long distance = std::labs(rounded - candidate);
    if (distance < best)
    {
      best = distance;
      pick = candidate;
    }
  }
  return pick;
}

void MigrateLegacyRefreshRate(Util::Config::Node& settings)
{
  const float rate = settings.At("RefreshRate").ReadAsOr<float>(60.0f);
  const float exclusive = settings.At("ExclusiveRefreshRate").ReadAsOr<float>(0.0f);
  // A missing RefreshRate reads as 60.0, so with no exclusive rate it lands on mode 2 at fixed 60.
  if (exclusive > 0.0f || rate <= 57.6f)
  {
    settings.StoreAt("RefreshRateMode", 0);
    LogInfo("Pace: migrated legacy RefreshRate %.4f to Original (arcade 57.524 Hz presentation).", rate);
    return;
  }
  const int pick = PickFixedRefreshRate(rate);
  settings.StoreAt("RefreshRateMode", 2);
  settings.StoreAt("FixedRefreshRate", pick);
  LogInfo("Pace: migrated legacy RefreshRate %.4f to Fixed %d Hz presentation (logic stays 57.524 Hz).", rate, pick);
}

void MergeBaseSettings(LaunchSettings& launch, const std::string& settingsPath, const CommandLineSettings& commandLine)
{
  launch.file = Util::Config::Node("Global");
  // A missing or broken file leaves the node empty; the reader has said why.
  if (Util::Config::LoadIniFile(launch.file, settingsPath))
    launch.file = Util::Config::Node("Global");
  FixSwitchAxisBindings(launch.file);
  // The file's global keys go over the defaults, and the command line over that; no game section
  // is involved yet.
  Util::Config::Node base("Global");
  Util::Config::CombineSections(base, BuildDefaultSettings(), launch.file);
  Util::Config::CombineSections(launch.withCommandLine, base, commandLine.config);
}

void MergeGameSettings(LaunchSettings& launch, const Game& game, const CommandLineSettings& commandLine)
{
  Util::Config::Node gameSettings("Global");
  // A default Game has an empty name and never looks up a section.
  const Util::Config::Node* section = game.name.empty() ? nullptr : launch.file.Find(game.name);
  if (section)
    Util::Config::CombineSections(gameSettings, launch.withCommandLine, *section);
  else
    gameSettings = launch.withCommandLine;
  if (!game.name.empty())
    ApplyPerGameVolumeDefaults(gameSettings, game, launch.file, commandLine.config);

  Util::Config::Node& session = launch.session;
  // The command line is layered again over the game section, so it wins over per-game keys.
  Util::Config::CombineSections(session, gameSettings, commandLine.config);
  MigrateArcadeRefreshRate(session, true);
  ForceSdlInputSystem(session, true);

  // Only explicit keys count, so a RefreshRateMode supplied by the defaults does not stop the
  // legacy migration.
  launch.refreshRateModeExplicit = HasKey(launch.file, "RefreshRateMode") ||
                                   (section && HasKey(*section, "RefreshRateMode")) ||
                                   HasKey(commandLine.config, "RefreshRateMode");
  if (!launch.refreshRateModeExplicit)
    MigrateLegacyRefreshRate(session);

  const Util::Config::Node& legacyDsp = session.At("LegacySoundDSP");
  if (legacyDsp.HasValue() && legacyDsp.ReadAs<bool>())
    LogInfo("Sound: LegacySoundDSP is retired and ignored; the corrected SCSP DSP path is always used.");

  const Util::Config::Node& vulkan = session.At("Vulkan3DEngine");
  if (vulkan.HasValue() && !vulkan.ReadAs<bool>())
    LogInfo("SDL3 build: OpenGL renderers are not part of this executable; forcing the Vulkan 1.3 renderer.");
  // Stored as true whatever was configured.
  session.StoreAt("Vulkan3DEngine", true);

  // An absent ControlPresetCLI passes an empty preset name.
  ApplyControlPreset(session, commandLine.config.At("ControlPresetCLI").ReadAsOr<std::string>(""));
}
