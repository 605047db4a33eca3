/*
 * Rewrites settings values in place when they hold forms this build cannot use. A refresh rate
 * near 57.5 becomes the exact arcade rate, and an unsupported input system becomes sdlgamepad.
 * Switch inputs bound to a whole joystick axis get that axis's positive half, and a game list path
 * that points at nothing goes back to the default. Each repair runs only when the key has a value,
 * and most of them log what they changed when asked to. The file also applies named control
 * presets and, for a few ROM sets, default sound and music volumes that respect any values the
 * user set.
 */
#include "Session/SettingsRepairs.h"

#include "Core/ControlPresets.h"
#include "Core/DataPath.h"
#include "Core/Logger.h"
#include "Core/StartupPaths.h"
#include "Games/Game.h"
#include "Session/PerGameOverride.h"

#include <cctype>
#include <cmath>
#include <filesystem>
#include <system_error>

namespace
{
  // The switch-type inputs whose bindings FixSwitchAxisBindings checks for whole-axis tokens.
  constexpr const char* kSwitchInputsWithAxes[] = {
    "InputTrigger",           "InputOffscreen",          "InputTrigger2",           "InputOffscreen2",
    "InputAnalogTriggerLeft", "InputAnalogTriggerRight", "InputAnalogTriggerLeft2", "InputAnalogTriggerRight2",
    "InputAnalogJoyTrigger",  "InputAnalogJoyTrigger2",
  };

  // The axis names that count as whole axes once they follow "JOY…_"; a name with a half suffix
  // such as "_POS" matches none of them.
  constexpr const char* kWholeAxisNames[] = {
    "XAXIS", "YAXIS", "ZAXIS", "RXAXIS", "RYAXIS", "RZAXIS", "AXIS1", "AXIS2",
    "AXIS3", "AXIS4", "AXIS5", "AXIS6", "AXIS7", "AXIS8", "SLIDER1", "SLIDER2",
  };

  struct VolumeDefault
  {
    const char* set;
    int sound;
    int music;
  };

  // Sound and music volume percentages for each set; a clone matches its parent's row.
  constexpr VolumeDefault kVolumeDefaults[] = {
    { "scud", 65, 100 },     { "scudplus", 65, 100 }, { "daytona2", 70, 100 }, { "dayto2pe", 70, 100 },
    { "swtrilgy", 100, 70 }, { "spikeout", 75, 100 }, { "spikeofe", 75, 100 },
  };

  // Strips only spaces and tabs from both ends; a string made only of blanks gives an empty
  // string.
  std::string TrimBlanks(const std::string& text)
  {
    size_t first = 0;
    size_t last = text.size();
    while (first < last && (text[first] == ' ' || text[first] == '\t'))
      ++first;
    while (last > first && (text[last - 1] == ' ' || text[last - 1] == '\t'))
      --last;
    return text.substr(first, last - first);
  }

  // Counts a key that exists without a value as missing, so the repairs skip keys that are present
  // but empty.
  const Util::Config::Node* FindWithValue(const Util::Config::Node& node, const char* key)
  {
    const Util::Config::Node* found = node.Find(key);
    return found && found->HasValue() ? found : nullptr;
  }
}

// |57.505 - 57.5| = 0.005 is migrated, while 57.52 (off by 0.02) is kept. The stored 57.524158 is
// off by about 0.024, so running this again changes nothing.
void MigrateArcadeRefreshRate(Util::Config::Node& settings, bool log)
{
  const Util::Config::Node* rate = FindWithValue(settings, "RefreshRate");
  if (!rate)
    return;
  const float old = rate->ReadAs<float>();
  if (std::fabs(old - 57.5f) > 0.01f)
    return;
  settings.StoreAt("RefreshRate", kArcadeRefreshRate);
  if (log)
    LogInfo("Pace: RefreshRate %.2f -> 57.52416 Hz (the old arcade preset stored an approximation; the loop ran 0.04%% "
            "slow and slowly drained the audio buffer).",
            old);
}

// Only "sdl" and "sdlgamepad" are kept; any other stored value is replaced, and a missing key is
// left missing.
void ForceSdlInputSystem(Util::Config::Node& settings, bool log)
{
  const Util::Config::Node* system = FindWithValue(settings, "InputSystem");
  if (!system)
    return;
  const std::string old = system->ReadAs<std::string>();
  if (old == "sdl" || old == "sdlgamepad")
    return;
  settings.StoreAt("InputSystem", std::string("sdlgamepad"));
  if (log)
    LogInfo("Input: '%s' is not available in the SDL3 build; using 'sdlgamepad'.", old.c_str());
}

// The match ignores case, needs a "JOY" prefix, and compares everything after the first underscore
// against the whole-axis names. "joy1_xaxis" gives XAXIS and matches, while "JOY1_XAXIS_POS" gives
// XAXIS_POS and does not, so a repaired binding is never suffixed twice.
bool IsWholeAxisToken(const std::string& token)
{
  std::string upper = token;
  for (char& c : upper)
    c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  if (upper.compare(0, 3, "JOY") != 0)
    return false;
  const size_t underscore = upper.find('_');
  if (underscore == std::string::npos)
    return false;
  const std::string axis = upper.substr(underscore + 1);
  for (const char* name : kWholeAxisNames)
  {
    if (axis == name)
      return true;
  }
  return false;
}

// Splits the binding at '+' and ',', trims each piece, and puts the same separators back. For
// example, "KEY_A, JOY1_XAXIS" becomes "KEY_A,JOY1_XAXIS_POS", and the blanks around pieces are
// dropped. changed is only ever set to true, so the caller starts it at false.
std::string PositiveHalfAxisBinding(const std::string& binding, bool& changed)
{
  std::string result;
  size_t start = 0;
  while (start < binding.size())
  {
    const size_t separator = binding.find_first_of("+,", start);
    const size_t end = separator == std::string::npos ? binding.size() : separator;
    std::string piece = TrimBlanks(binding.substr(start, end - start));
    if (IsWholeAxisToken(piece))
    {
      piece += "_POS";
      changed = true;
    }
    result += piece;
    if (separator == std::string::npos)
      break;
    result += binding[separator];
    start = separator + 1;
  }
  return result;
}

void FixSwitchAxisBindings(Util::Config::Node& settings, bool log)
{
  for (const char* key : kSwitchInputsWithAxes)
  {
    const Util::Config::Node* node = FindWithValue(settings, key);
    if (!node)
      continue;
    const std::string old = node->ReadAs<std::string>();
    bool changed = false;
    const std::string repaired = PositiveHalfAxisBinding(old, changed);
    // The binding is stored only when a token was suffixed, so bindings with only trimmed blanks
    // stay as written.
    if (!changed)
      continue;
    settings.StoreAt(key, repaired);
    if (log)
      LogInfo("Input: '%s' was '%s' - a switch input cannot use a whole axis; using '%s'.", key, old.c_str(),
              repaired.c_str());
  }
}

// An unknown name only logs an error; the settings are left unchanged.
void ApplyControlPreset(Util::Config::Node& settings, const std::string& preset)
{
  if (preset.empty() || preset == "custom")
    return;
  if (preset != "standard" && preset != "keyboard")
  {
    LogError("Unknown control preset '%s'. Use standard, keyboard or custom.", preset.c_str());
    return;
  }
  // The preset name is stored before the binding tables are written, and the tables are chosen for
  // the current InputSystem value.
  settings.StoreAt("ControlPreset", preset);
  ApplyControlPresetTables(settings, preset, settings.At("InputSystem").ReadAs<std::string>());
  LogInfo("Applied the '%s' control preset.", preset.c_str());
}

void ApplyPerGameVolumeDefaults(Util::Config::Node& gameSettings, const Game& game, const Util::Config::Node& fileSettings,
                                const Util::Config::Node& commandLine)
{
  // The first row whose set equals the game's name, or its non-empty parent, is used.
  const VolumeDefault* row = nullptr;
  for (const VolumeDefault& entry : kVolumeDefaults)
  {
    if (game.name == entry.set || (!game.parent.empty() && game.parent == entry.set))
    {
      row = &entry;
      break;
    }
  }
  if (!row)
    return;
  const bool soundSet = HasPerGameOverride(fileSettings, game.name, commandLine, "SoundVolume");
  const bool musicSet = HasPerGameOverride(fileSettings, game.name, commandLine, "MusicVolume");
  // When the user set both volumes there is nothing to apply and nothing is logged.
  if (soundSet && musicSet)
    return;
  if (!soundSet)
    gameSettings.StoreAt("SoundVolume", row->sound);
  if (!musicSet)
    gameSettings.StoreAt("MusicVolume", row->music);
  // A volume the user set is read back for the log, falling back to the table value if it cannot
  // be read as an int.
  const int sound = soundSet ? gameSettings.At("SoundVolume").ReadAsOr<int>(row->sound) : row->sound;
  const int music = musicSet ? gameSettings.At("MusicVolume").ReadAsOr<int>(row->music) : row->music;
  LogInfo("Sound: per-game balance for %s (SoundVolume=%d%%, MusicVolume=%d%%).", game.name.c_str(), sound, music);
}

void RepairStaleGameXmlFile(Util::Config::Node& settings, bool log)
{
  const Util::Config::Node* node = settings.Find("GameXMLFile");
  if (!node || !node->HasValue())
    return;
  const std::string old = node->ReadAs<std::string>();
  if (old.empty())
    return;
  std::error_code error;
  // A filesystem error is treated like a missing file, so the path is repaired.
  const bool exists = std::filesystem::exists(ResolveAgainstExecutableDirectory(old), error);
  if (exists && !error)
    return;
  const std::string fallback = DataPath(DataFolder::Config) + "Games.xml";
  // Already the default: nothing to repair; the game list reports the missing file.
  if (std::filesystem::path(ResolveAgainstExecutableDirectory(old)).lexically_normal() ==
      std::filesystem::path(fallback).lexically_normal())
    return;
  if (log)
    LogInfo("Config: repairing stale GameXMLFile '%s' -> '%s'.", old.c_str(), fallback.c_str());
  // The default key value is stored, not the resolved fallback path.
  settings.StoreAt("GameXMLFile", std::string(kDefaultGameXmlFile));
}
