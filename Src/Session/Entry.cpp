// The program starts here. Until the game session and the settings window exist, it
// sets up what start-up sets up first (the settings file and the host-core library) and
// says that it cannot run games yet.

#include "Core/DefaultSettingsFile.h"
#include "Core/HostCoreClient.h"
#include "Core/Logger.h"
#include "Core/StartupPaths.h"

#include <cstdio>
#include <memory>
#include <variant>

int main(int, char**)
{
  InstallLogger(std::make_shared<CConsoleErrorLogger>());
  auto resolved = ResolvePerExecutableSettingsPath();
  if (const auto* error = std::get_if<SettingsPathError>(&resolved))
    return LogError("%s", error->message.c_str());
  const auto& location = std::get<SettingsFileLocation>(resolved);
  WriteDefaultSettingsFile(location.settingsFilePath.string());
  OSD::HostCore::Bridge::PrintStartupReport(location.settingsFilePath);
  std::puts("Kestrel: the emulator is not yet able to run games.");
  return 0;
}
