/*
 * Takes the process from signal and console-log setup through the start-up checks and the command
 * line, then builds the settings from defaults, the settings file and the command line, and runs
 * one game session (command-line mode) or a loop in which the settings window picks ROM sets and
 * each pick runs a session. The command-line settings object is shared by every launch: the
 * window's requests are stored in it before a session and cleared after it. A termination signal
 * ends the loop once the session returns, and the exit code is the last session's.
 */
#include "Session/Program.h"

#include "Core/DefaultSettings.h"
#include "Core/IniFile.h"
#include "Core/Logger.h"
#include "Core/SettingsFileStamp.h"
#include "OSD/AudioBackendQuiet.h"
#include "OSD/TerminationSignals.h"
#include "Session/CommandLine.h"
#include "Session/GameLaunch.h"
#include "Session/SessionLoop.h"
#include "Session/SettingsWindowHooks.h"
#include "Session/SettingsRepairs.h"
#include "Session/Startup.h"
#include "Session/StartupChecks.h"

#include <cstdio>
#include <exception>
#include <memory>
#include <string>
#include <vector>

namespace
{
  void PrintBanner()
  {
    std::printf("Kestrel %s\n", kProductVersion);
    std::printf("Vozar 3 arcade board emulator. Plays ROM sets that you own.\n\n");
    std::fflush(stdout);
  }
}

int RunProgram(int argc, const char* const argv[])
{
  InstallTerminationSignals();
  // A console logger is in place first, so failures before the configured logger exists still
  // reach the user.
  InstallLogger(std::make_shared<CConsoleErrorLogger>());
  // Before anything can start SDL's audio: the settings window's sounds and every game.
  PlatformQuietAudioBackend();
  CommandLineSettings commandLine;
  // Only the start-up checks and argument parsing are guarded; an exception there becomes a fatal
  // report and exit code 1.
  try
  {
    if (!ResolveSettingsAtStartup())
      return 1;
    // The command line is read before the Vulkan check, so that help, the lists and a
    // mistyped option are answered on any machine, with or without a Vulkan 1.3 device.
    ParseProgramArguments(commandLine, argc, argv);
    if (commandLine.error)
      return 1;
    if (!FinishStartupChecks(!commandLine.OnlyPrints()))
      return 1;
  }
  catch (const std::exception& exception)
  {
    ReportStartupFatal("Kestrel - startup error",
                       std::string("Kestrel could not complete its startup checks.\n\n") + exception.what());
    return 1;
  }
  PrintBanner();
  MoveLegacyFiles();
  EnsureDefaultSettingsFile(GetSettingsPath());
  InstallLogger(std::make_shared<CConsoleErrorLogger>());

  // No arguments at all (argc 1, the program name only) or an explicit request opens the window;
  // otherwise the given ROM sets run once.
  const bool settingsWindowMode = argc <= 1 || commandLine.openGui;

  std::shared_ptr<CLogger> logger = BuildLoggerFromConfig(commandLine.config);
  // LogError's result becomes the exit code.
  if (!logger)
    return LogError("Unable to initialize logging system.");
  InstallLogger(logger);
  LogStartupLines(argc, argv);
  // Once the log is there, which names each file removed.
  RemoveLeftoversOfEndedRuns();

  // The settings window follows the file from this read on.
  const SettingsFileStamp fileStamp = StampOfSettingsFile(GetSettingsPath());
  Util::Config::Node file("Global");
  // A nonzero result means the read failed, and the tree is reset to an empty "Global" rather than
  // kept half-filled.
  if (Util::Config::LoadIniFile(file, GetSettingsPath()))
    file = Util::Config::Node("Global");
  // The repairs work on this tree, which the settings window also receives at init.
  RepairStaleGameXmlFile(file);
  FixSwitchAxisBindings(file);
  MigrateArcadeRefreshRate(file, false);
  ForceSdlInputSystem(file, false);
  Util::Config::Node withFile("Global");
  Util::Config::CombineSections(withFile, BuildDefaultSettings(), file);
  Util::Config::Node startup("Global");
  // This merged tree is read here only for priority, the console window and the UI language.
  Util::Config::CombineSections(startup, withFile, commandLine.config);
  if (startup.At("HighPriority").ReadAsOr<bool>(true))
    RaiseProcessPriority();

  int code = 0;
  const SettingsWindowHooks& settingsWindow = InstalledSettingsWindow();
  void* gui = nullptr;
  if (settingsWindowMode)
  {
    ShowConsoleWindow(startup.At("ShowConsole").ReadAsOr<bool>(false));
    // All three hooks are needed; a build lacking any one cannot offer window mode.
    if (!settingsWindow.init || !settingsWindow.run || !settingsWindow.shutdown)
      return LogError("The settings window is not available in this build. Start Kestrel with a ROM set (see -help).");
    gui = settingsWindow.init(GetSettingsPath(), file, fileStamp, startup.At("UiLanguage").ReadAsOr<int>(0));
    // Returns before the loop, so shutdown is never called without a successful init.
    if (!gui)
      return 1;
  }

  for (;;)
  {
    if (settingsWindowMode)
    {
      GameLaunchRequest request;
      std::vector<std::string> roms = settingsWindow.run(gui, &request);
      // An empty list from the window ends the loop.
      if (roms.empty())
        break;
      commandLine.roms = std::move(roms);
      // The launch request goes into the command-line settings so the session sees it; the values
      // are cleared again after the session.
      commandLine.config.StoreAt("Benchmark", request.Benchmark);
      commandLine.config.StoreAt("BenchmarkSeconds", request.BenchmarkSeconds);
      commandLine.config.StoreAt("InitStateFile", request.InitStateFile);
      // The settings window may have written the file during its visit.
      if (Util::Config::LoadIniFile(file, GetSettingsPath()))
        file = Util::Config::Node("Global");
    }
    // Each session overwrites the code; the program returns the last one.
    code = RunGameSession(commandLine, logger);
    if (TerminationSignal() != 0)
    {
      // The session has written its NVRAM and saves as on a quit; the window stays away.
      LogInfo("Session: returned with code %d; %s ends the program.", code, TerminationSignalName(TerminationSignal()));
      break;
    }
    LogInfo("Session: returned with code %d; back to the settings window.", code);
    // Benchmark and initial-state requests are one-shot, so the next launch from the window starts
    // without them.
    commandLine.config.StoreAt("Benchmark", false);
    commandLine.config.StoreAt("InitStateFile", std::string());
    commandLine.ClearOneShotRequests();
    // The benchmark result is shown once and cleared; without a notice hook it is dropped.
    if (!BenchmarkResultText().empty())
    {
      if (settingsWindow.postNotice)
        settingsWindow.postNotice(BenchmarkResultText());
      BenchmarkResultText().clear();
    }
    // Command-line mode runs exactly one session.
    if (!settingsWindowMode)
      break;
  }

  if (gui)
    settingsWindow.shutdown(gui);
  ShutdownPlatform();
  // A nonzero code is reported ahead of a termination signal.
  if (code != 0)
    LogInfo("Program terminated due to an error.");
  else if (TerminationSignal() != 0)
    LogInfo("Program terminated by %s.", TerminationSignalName(TerminationSignal()));
  else
    LogInfo("Program terminated normally.");
  return code;
}
