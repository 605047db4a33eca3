/*
 * Defines the process-wide paths and probe flags during static initialisation, and names the
 * per-executable settings file. ResolvePerExecutableSettingsPath takes the stem of the
 * executable's path and makes sure the Config data folder exists or can be created and is a
 * folder. It then returns the settings file path, or a message with the system's error code.
 */
#include "Core/StartupPaths.h"
#include "Core/DataPath.h"
#include "OSD/ExecutablePath.h"

#include <cstdlib>
#include <system_error>

// Defined in this order: the folders appear as a side effect of the first three.
const std::string AnalysisFolderPath = DataPath(DataFolder::Analysis);
const std::string GamesXmlPath = DataPath(DataFolder::Config) + "Games.xml";
const std::string LogFilePath = DataPath(DataFolder::Log) + "Kestrel.log";
const std::string DefaultLogOutput = "Data/Kestrel.log";
const std::string MusicXmlPath = DataPath(DataFolder::Config) + "Music.xml";
Util::Config::Node RuntimeSettingsRoot("Global");
// Read once during static initialisation, so a variable set later in the process is not seen.
const bool GunProbeEnabled = InitGunProbeFlag();
const bool PadProbeEnabled = InitPadProbeFlag();

bool InitGunProbeFlag()
{
  return std::getenv("TSLR_GUN_PROBE") != nullptr;
}

bool InitPadProbeFlag()
{
  return std::getenv("TSLR_PAD_PROBE") != nullptr;
}

std::optional<std::filesystem::path> ExecutablePathWide()
{
  std::optional<std::string> path = OSD::ExecutablePath();
  // An empty path counts as a failure.
  if (!path || path->empty())
    return std::nullopt;
  return std::filesystem::path(*path);
}

std::variant<SettingsFileLocation, SettingsPathError> ResolvePerExecutableSettingsPath()
{
  std::optional<std::filesystem::path> executable = ExecutablePathWide();
  if (!executable)
    return SettingsPathError{ "The path of the running executable could not be determined, so the per-executable "
                              "settings file cannot be named.",
                              0 };
  // The stem drops the folder and the last extension: /opt/kestrel/Kestrel.bin gives Kestrel.
  std::string stem = executable->stem().string();
  if (stem.empty())
    return SettingsPathError{ "The executable has no file name stem, so the settings file name cannot be derived "
                              "from it.",
                              0 };

  std::filesystem::path folder(DataPath(DataFolder::Config));
  if (folder.empty())
    return SettingsPathError{ "The platform could not resolve a configuration directory.", 0 };
  std::error_code error;
  // This raises no error when the folder already exists; the error_code overloads report failures
  // instead of throwing.
  std::filesystem::create_directories(folder, error);
  if (error)
    return SettingsPathError{ "The configuration directory could not be created: " + folder.string(), error.value() };
  std::filesystem::file_status status = std::filesystem::status(folder, error);
  // When status succeeds but the path is not a folder, the error code given is 0.
  if (error || !std::filesystem::is_directory(status))
    return SettingsPathError{ "The configuration path is not a directory: " + folder.string(), error.value() };

  // A stem of Kestrel gives Kestrel.ini in the Config folder.
  return SettingsFileLocation{ *executable, stem, folder / (stem + ".ini") };
}
