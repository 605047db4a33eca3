#include "Session/GameLaunch.h"

#include "CPU/PowerPC/PowerPC.h"
#include "Core/Logger.h"
#include "Games/Game.h"
#include "Games/GameLoader.h"
#include "Games/ROMSet.h"
#include "Session/CommandLine.h"
#include "Session/LaunchSettings.h"
#include "Session/GameScreen.h"
#include "Session/GameSessionHost.h"
#include "Session/SessionHost.h"
#include "Session/SessionState.h"
#include "Session/Startup.h"
#include "Session/StartupSplash.h"
#include "OSD/PlatformWindow.h"
#include "Render/VulkanPreflight.h"
#include "Vozar3/Vozar3.h"

#include <cstdio>
#include <memory>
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

  // Whatever a launch made from its window on, released in a fixed order on every way out.
  class CSessionTeardown
  {
  public:
    explicit CSessionTeardown(Util::Config::Node& session) { SessionSettings() = &session; }
    CSessionTeardown(const CSessionTeardown&) = delete;
    CSessionTeardown& operator=(const CSessionTeardown&) = delete;

    ~CSessionTeardown()
    {
      emulator.reset();
      if (PlatformWindow* window = GameWindow())
        PlatformWindow::SetMouseGrab(window, false);
      LightGunState() = 0;
      LogInfo("Session: outputs released.");
      LogInfo("Session: crosshair released.");
      CloseStartupSplash();
      ReleaseVulkanScreen();
      LogInfo("Session: game window and Vulkan context released.");
      SessionSettings() = nullptr;
      RefreshRateModeExplicit() = false;
    }

    std::unique_ptr<IEmulator> emulator;
  };
}

int RunGameSession(CommandLineSettings& commandLine, std::shared_ptr<CLogger> logger)
{
  // The logger stays alive for the whole session, whatever main does meanwhile.
  const std::shared_ptr<CLogger> sessionLogger = std::move(logger);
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

  if (!PlatformInit(0))
    return LogError("Unable to initialize SDL: %s\n", PlatformLastError());

  // From here on every way out passes through the teardown.
  Util::Config::Node& session = launch.session;
  CSessionTeardown teardown(session);
  RefreshRateModeExplicit() = launch.refreshRateModeExplicit;

  std::string inputSystem = session.At("InputSystem").ReadAsOr<std::string>("");
  if (session.At("Supersampling").ReadAsOr<int>(1) != 1)
    LogInfo("Vulkan: supersampling is not available in this backend; using 1x.");
  GameScreenGeometry geometry;
  geometry.width = geometry.windowWidth = session.At("XResolution").ReadAsOr<unsigned>(496);
  geometry.height = geometry.windowHeight = session.At("YResolution").ReadAsOr<unsigned>(384);

  if (CreateVulkanScreen(session, std::string("Kestrel v") + kProductVersion, false, geometry, false, false) != 0)
  {
    const std::string message = std::string("Vulkan 1.3 passed the startup check, but the game window could not be created.\n\n") +
                                PlatformLastError() + "\n\nSee Kestrel.log for the Vulkan device details.";
    LogError("Vulkan: the session could not create its window or swapchain: %s", message.c_str());
    std::fprintf(stderr, "Kestrel: %s\n", message.c_str());
    ReportFatal("Kestrel - Vulkan session failed", message);
    return 1;
  }

  teardown.emulator = std::make_unique<CVozar3>(session);

  if (inputSystem != "sdl" && inputSystem != "sdlgamepad")
  {
    LogInfo("Input: '%s' is not available in the SDL3 build; using 'sdlgamepad'.", inputSystem.c_str());
    inputSystem = "sdlgamepad";
  }
  if (commandLine.configInputs)
  {
    // The configuration waits for keys, which a hidden window never receives.
    PlatformWindow* window = GameWindow();
    PlatformWindow::SetTitle(window, std::string("Kestrel v") + kProductVersion + " - " +
                                       (game.name.empty() ? std::string("Configuring Default Inputs...")
                                                          : "Configuring Inputs for: " + game.title));
    GameSessionServices().showOnFirstPresent = false;
    PlatformWindow::Show(window);
    PlatformWindow::Raise(window);
  }
  // The SDL3 input system is not part of this build yet: a game runs without inputs, and
  // the input requests cannot be answered.
  if (commandLine.configInputs || commandLine.printInputs)
    return LogError("Input: the '%s' input system is not available in this build; inputs cannot be configured or printed.",
                    inputSystem.c_str());
  LogInfo("Input: the '%s' input system is not available in this build; the game runs without inputs.", inputSystem.c_str());
  if (!haveRom)
    return 0;

  const std::string outputs = session.At("Outputs").ReadAsOr<std::string>("");
  if (outputs == "net" || outputs == "win")
  {
    LogInfo("Outputs: '%s' outputs are not available in this build.", outputs.c_str());
    return LogError("Unable to initialize outputs.\n");
  }
  if (outputs != "none")
    return LogError("Unknown outputs: %s\n", outputs.c_str());

  return Lumenforge(game, &romSet, teardown.emulator.get(), nullptr, nullptr);
}

void ShutdownPlatform()
{
  PlatformShutdown();
}
