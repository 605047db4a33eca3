// Parses its arguments as Kestrel does and prints what the parser made of them: the
// settings in the order given, the ROM paths and the request flags.

#include "Core/Logger.h"
#include "Session/CommandLine.h"
#include "Session/Startup.h"

#include <cstdio>
#include <memory>

int main(int argc, char** argv)
{
  InstallLogger(std::make_shared<CConsoleErrorLogger>());
  CommandLineSettings settings;
  ParseProgramArguments(settings, argc, argv);
  for (const Util::Config::Node& node : settings.config)
  {
    std::printf("%s=%s\n", node.Key().c_str(), SettingValueText(node).c_str());
  }
  for (const std::string& rom : settings.roms)
    std::printf("ROM=%s\n", rom.c_str());
  std::printf("FLAGS error=%d showHelp=%d openGui=%d printGames=%d printGLInfo=%d configInputs=%d printInputs=%d\n",
              settings.error, settings.showHelp, settings.openGui, settings.printGames, settings.printGLInfo,
              settings.configInputs, settings.printInputs);
  return settings.error ? 1 : 0;
}
