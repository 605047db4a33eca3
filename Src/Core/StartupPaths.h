#pragma once
// Process-wide paths and flags made before the program's entry function runs. Making the
// first paths also creates Data/ with its Analysis and Config folders.

#include "Core/Config.h"

#include <filesystem>
#include <optional>
#include <string>
#include <variant>

extern const std::string AnalysisFolderPath;
extern const std::string GamesXmlPath;
// The default of the GameXMLFile setting: GamesXmlPath in the form a settings file keeps, so
// that a portable folder copied elsewhere reads its own definitions.
inline constexpr char kDefaultGameXmlFile[] = "Data/Config/Games.xml";
extern const std::string LogFilePath;
// The default of the LogOutput option; relative, so the logger resolves it against the
// executable's folder and it names the same file as LogFilePath.
extern const std::string DefaultLogOutput;
extern const std::string MusicXmlPath;
// The settings a running game uses.
extern Util::Config::Node RuntimeSettingsRoot;
// Set when TSLR_GUN_PROBE / TSLR_PAD_PROBE exist, whatever their value.
extern const bool GunProbeEnabled;
extern const bool PadProbeEnabled;

// The initialisers of the two flags: whether the variable exists at all.
bool InitGunProbeFlag();
bool InitPadProbeFlag();

// The running executable's full path; no value on failure.
std::optional<std::filesystem::path> ExecutablePathWide();

struct SettingsFileLocation
{
  std::filesystem::path executablePath;
  std::string executableStem;
  std::filesystem::path settingsFilePath;
};

struct SettingsPathError
{
  std::string message;
  int errorCode = 0;
};

// The settings file named after the executable in the Config data folder (its folder is
// created), or why it cannot be named.
std::variant<SettingsFileLocation, SettingsPathError> ResolvePerExecutableSettingsPath();
