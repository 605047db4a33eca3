/*
 * Runs one game launch from the parsed command line. One-shot requests such as help, GL info and
 * the game list return before anything is created. After that the base and game settings merge,
 * the game's definition and ROM set load, the platform starts, and a CSessionTeardown is built so
 * that every later return releases what was made. A window and an emulator exist only when a ROM
 * is given or inputs are configured, while inputs are always created. Outputs and session inputs
 * follow only with a ROM, and then control passes to the run loop, whose result is returned.
 */
#include "Session/GameLaunch.h"

#include "CPU/PowerPC/PowerPC.h"
#include "Core/Logger.h"
#include "Games/Game.h"
#include "Games/GameLoader.h"
#include "Games/ROMSet.h"
#include "Inputs/Inputs.h"
#include "Inputs/SDLInputSystem.h"
#include "Inputs/WinOutputs.h"
#include "Session/CommandLine.h"
#include "Session/LaunchSettings.h"
#include "Session/GameScreen.h"
#include "Session/GameSessionHost.h"
#include "Session/SessionHost.h"
#include "Session/SessionInputs.h"
#include "Session/SessionRenderers.h"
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
  // False when there is no game to list, which a script asking for the list must be able
  // to tell from a list.
  bool PrintGameList(const GameLoader& loader, const std::string& definitionPath)
  {
    const auto& games = loader.GetGames();
    if (games.empty())
    {
      std::puts("No games defined.");
      return false;
    }
    std::printf("Games defined in %s:\n", definitionPath.c_str());
    std::puts("");
    std::puts("    ROM Set          Title");
    std::puts("    -------          -----");
    for (const auto& [name, game] : games)
    {
      std::printf("    %s", name.c_str());
      // Names shorter than 10 characters are padded to a 10-column field; longer names push the
      // title to the right.
      for (size_t i = name.size(); i < 10; ++i)
        std::putchar(' ');
      if (game.version.empty())
        std::printf("       %s\n", game.title.c_str());
      else
        std::printf("       %s (%s)\n", game.title.c_str(), game.version.c_str());
    }
    return true;
  }

  // Whatever a launch made from its window on, released in a fixed order on every way out.
  class CSessionTeardown
  {
  public:
    // Publishes the session settings through SessionSettings() for as long as the teardown lives;
    // CreateVulkanScreen reads them to build the renderers.
    explicit CSessionTeardown(Util::Config::Node& session) { SessionSettings() = &session; }
    CSessionTeardown(const CSessionTeardown&) = delete;
    CSessionTeardown& operator=(const CSessionTeardown&) = delete;

    ~CSessionTeardown()
    {
      // Explicit resets fix the order instead of reverse member order; the emulator goes first,
      // before the inputs, outputs and window are released.
      emulator.reset();
      if (PlatformWindow* window = GameWindow())
        PlatformWindow::SetMouseGrab(window, false);
      // The published pointer is cleared before the object it points to is destroyed, so nothing
      // reaches freed session inputs.
      GameSessionServices().inputs = nullptr;
      sessionInputs.reset();
      if (inputs)
      {
        if (const auto system = inputs->GetInputSystem())
          system->UngrabMouse();
        inputs.reset();
        LogInfo("Session: input system released.");
      }
      LightGunState() = 0;
      outputs.reset();
      LogInfo("Session: outputs released.");
      LogInfo("Session: crosshair released.");
      CloseStartupSplash();
      // Window and Vulkan state are released after everything else that used them, and the input
      // system is released last, after the inputs built on it.
      ReleaseVulkanScreen();
      LogInfo("Session: game window and Vulkan context released.");
      inputSystem.reset();
      SessionSettings() = nullptr;
      RefreshRateModeExplicit() = false;
    }

    std::unique_ptr<IEmulator> emulator;
    std::shared_ptr<CInputSystem> inputSystem;
    std::unique_ptr<CInputs> inputs;
    std::unique_ptr<CSessionInputs> sessionInputs;
    std::unique_ptr<COutputs> outputs;
  };
}

int RunGameSession(CommandLineSettings& commandLine, std::shared_ptr<CLogger> logger)
{
  // The logger stays alive for the whole session, whatever main does meanwhile.
  const std::shared_ptr<CLogger> sessionLogger = std::move(logger);
  // Help and GL info are answered before any settings are read.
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
  // Without a ROM, only the game list or an input request may proceed; anything else is an error.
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
      const bool listed = PrintGameList(loader, definitions);
      std::fflush(stdout);
      return listed ? 0 : 1;
    }
    const std::string& romPath = commandLine.roms.front();
    // A true result from Load is a failure, which ends the launch with 1.
    if (loader.Load(game, romSet, romPath))
      return 1;
    LogInfo("Game: '%s' resolves to set '%s' (%s, %s).", romPath.c_str(), game.name.c_str(), game.title.c_str(),
            game.version.c_str());
  }
  MergeGameSettings(launch, game, commandLine);
  LogRuntimeConfiguration(launch.session);
  // PowerPCMode defaults to 1; any nonzero value selects JIT mode.
  PowerPCSetJitMode(launch.session.At("PowerPCMode").ReadAsOr<int>(1) != 0);

  // The platform starts before the teardown exists, so this failure returns with nothing to
  // release.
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
  // The game size and the window size both start at XResolution x YResolution, 496 x 384 by
  // default.
  geometry.width = geometry.windowWidth = session.At("XResolution").ReadAsOr<unsigned>(496);
  geometry.height = geometry.windowHeight = session.At("YResolution").ReadAsOr<unsigned>(384);

  // Printing the inputs of no game needs neither a window nor a Vulkan device.
  const bool needsWindow = haveRom || commandLine.configInputs;
  // Only a ROM or an input configuration needs a window; a failure is reported to the log, to
  // standard error and as a fatal report.
  if (needsWindow && CreateVulkanScreen(session, std::string("Kestrel v") + kProductVersion, false, geometry, false, false) != 0)
  {
    const std::string message = std::string("Vulkan 1.3 passed the startup check, but the game window could not be created.\n\n") +
                                PlatformLastError() + "\n\nSee Kestrel.log for the Vulkan device details.";
    LogError("Vulkan: the session could not create its window or swapchain: %s", message.c_str());
    std::fprintf(stderr, "Kestrel: %s\n", message.c_str());
    ReportFatal("Kestrel - Vulkan session failed", message);
    return 1;
  }
  // HD texture packs and dumps are kept per set.
  if (auto* renderers = dynamic_cast<CSessionRenderers*>(GameSessionServices().renderers))
    renderers->SetGameName(game.name);

  if (needsWindow)
    teardown.emulator = std::make_unique<CVozar3>(session);

  // Any other name falls back to sdlgamepad; the second constructor argument is true only for
  // sdlgamepad.
  if (inputSystem != "sdl" && inputSystem != "sdlgamepad")
  {
    LogInfo("Input: '%s' is not available in the SDL3 build; using 'sdlgamepad'.", inputSystem.c_str());
    inputSystem = "sdlgamepad";
  }
  teardown.inputSystem = std::make_shared<CSDLInputSystem>(&session, inputSystem == "sdlgamepad");
  teardown.inputs = std::make_unique<CInputs>(teardown.inputSystem);
  if (!teardown.inputs->Initialize())
    return LogError("Unable to initalize inputs.\n");
  if (commandLine.configInputs)
  {
    // The configuration waits for keys, which a hidden window never receives.
    GameSessionServices().showOnFirstPresent = false;
    PlatformWindow::Show(GameWindow());
    PlatformWindow::Raise(GameWindow());
  }
  RunInputConfiguration(*teardown.inputs, session, game, commandLine.configInputs, geometry);
  if (commandLine.printInputs)
  {
    teardown.inputs->PrintInputs(game.name.empty() ? nullptr : &game);
    teardown.inputSystem->PrintSettings();
    std::fflush(stdout);
  }
  // Input requests without a ROM end here, after the inputs have been configured or printed.
  if (!haveRom)
    return 0;

  const std::string outputs = session.At("Outputs").ReadAsOr<std::string>("");
  // net, win and none are the only accepted values, and anything else is an error; net ends
  // messages with CR LF when OutputsWithLF is set and uses ports 8000 and 8001 by default.
  if (outputs == "net")
  {
    auto net = std::make_unique<CNetOutputs>();
    if (session.At("OutputsWithLF").ReadAsOr<bool>(false))
      net->SetFrameEnding("\r\n");
    net->SetPorts(session.At("OutputsTCPPort").ReadAsOr<int>(8000), session.At("OutputsUDPBroadcastPort").ReadAsOr<int>(8001));
    teardown.outputs = std::move(net);
  }
  else if (outputs == "win")
    teardown.outputs = std::make_unique<CWinOutputs>();
  else if (outputs != "none")
    return LogError("Unknown outputs: %s\n", outputs.c_str());
  if (teardown.outputs && !teardown.outputs->Initialize())
    return LogError("Unable to initialize outputs.\n");

  teardown.sessionInputs = std::make_unique<CSessionInputs>(*teardown.inputs, game, session);
  // Published for the run loop; the teardown clears this pointer before destroying the object.
  GameSessionServices().inputs = teardown.sessionInputs.get();
  return Lumenforge(game, &romSet, teardown.emulator.get(), teardown.inputs.get(), teardown.outputs.get());
}

void ShutdownPlatform()
{
  PlatformShutdown();
}
