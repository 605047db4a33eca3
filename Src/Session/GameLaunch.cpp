#include "Session/GameLaunch.h"

#include "CPU/PowerPC/PowerPC.h"
#include "Core/Logger.h"
#include "Games/Game.h"
#include "Games/GameLoader.h"
#include "Games/ROMSet.h"
#include "Session/CommandLine.h"
#include "Session/LaunchSettings.h"
#include "Session/Startup.h"

#include <cstdio>
#include <string>

namespace
{
  void PrintGameList(const GameLoader& loader, const std::string& definitionPath)
  {
    const auto& games = loader.GetGames();
    if (games.empty())
    {
      std::puts("No games defined.");
      return;
    }
    std::printf("Games defined in %s:\n", definitionPath.c_str());
    std::puts("");
    std::puts("    ROM Set          Title");
    std::puts("    -------          -----");
    for (const auto& [name, game] : games)
    {
      std::printf("    %s", name.c_str());
      for (size_t i = name.size(); i < 10; ++i)
        std::putchar(' ');
      if (game.version.empty())
        std::printf("       %s\n", game.title.c_str());
      else
        std::printf("       %s (%s)\n", game.title.c_str(), game.version.c_str());
    }
  }
}

int RunGameSession(CommandLineSettings& commandLine, std::shared_ptr<CLogger> logger)
{
  if (commandLine.showHelp)
  {
    PrintUsage();
    return 0;
  }
  if (commandLine.printGLInfo)
  {
    std::puts("This build has no OpenGL renderer. Use -vulkan3d for the Vulkan backend.");
    std::fflush(stdout);
    return 0;
  }
  const bool haveRom = !commandLine.roms.empty();
  if (!haveRom && !commandLine.printGames && !commandLine.configInputs && !commandLine.printInputs)
    return LogError("No ROM file specified.");

  LaunchSettings launch;
  MergeBaseSettings(launch, GetSettingsPath(), commandLine);

  Game game;
  ROMSet romSet;
  if (haveRom || commandLine.printGames)
  {
    const std::string definitions =
      ResolveSettingsFile(launch.withCommandLine.At("GameXMLFile").ReadAsOr<std::string>(""), "Games.xml");
    GameLoader loader(definitions);
    if (commandLine.printGames)
    {
      PrintGameList(loader, definitions);
      std::fflush(stdout);
      return 0;
    }
    const std::string& romPath = commandLine.roms.front();
    if (loader.Load(game, romSet, romPath))
      return 1;
    LogInfo("Game: '%s' resolves to set '%s' (%s, %s).", romPath.c_str(), game.name.c_str(), game.title.c_str(),
            game.version.c_str());
  }
  MergeGameSettings(launch, game, commandLine);
  LogRuntimeConfiguration(launch.session);
  PowerPCSetJitMode(launch.session.At("PowerPCMode").ReadAsOr<int>(1) != 0);

  (void)logger;
  return LogError("Session: the game window is not part of this build yet.");
}

void ShutdownPlatform()
{
}
