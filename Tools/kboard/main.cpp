// kboard: loads one game through the real game loader into the main board, runs it for
// some frames without a window and reports the board's status line. With --audio the
// frames play through the host audio output, paced by its buffer; with --frame-ms each
// frame takes at least that long, as a cabinet's frames do in real time. A test harness.

#include "Core/BlockFile.h"
#include "Core/Config.h"
#include "Core/DefaultSettings.h"
#include "Core/Logger.h"
#include "Core/Thread.h"
#include "CPU/PowerPC/PowerPC.h"
#include "Games/GameLoader.h"
#include "Sound/Output/AudioOutput.h"
#include "Sound/Output/AudioOutputDevice.h"
#include "Vozar3/Vozar3.h"
#include "RecordingRenderers.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace
{
  int Usage()
  {
    fprintf(stderr, "Usage: kboard GAMES_XML ROMSET_ZIP [--frames N] [--set KEY=VALUE]... [--load-state FILE] "
                    "[--save-state FILE] [--dump-memory] [--log-level LEVEL] [--audio] [--frame-ms MS] "
                    "[--until ADDRESS/MASK]\n");
    return 2;
  }

  // Settings given on the command line are text, as from the settings file: the tree
  // converts them to each key's declared type.
  bool ApplySetting(Util::Config::Node& root, const std::string& assignment)
  {
    size_t equals = assignment.find('=');
    if (equals == std::string::npos || equals == 0)
      return false;
    root.StoreAt<std::string>(assignment.substr(0, equals), assignment.substr(equals + 1));
    return true;
  }

  // The frames submitted last are played once the device runs dry: its under-run count
  // rises. A device that never does is given two seconds.
  void WaitUntilPlayed()
  {
    unsigned before = 0;
    AudioOutputGetRunCounts(&before, nullptr);
    const uint32_t start = TicksMs();
    for (;;)
    {
      unsigned underruns = 0;
      AudioOutputGetRunCounts(&underruns, nullptr);
      if (underruns > before || TicksMs() - start >= 2000)
        return;
      DelayMs(1);
    }
  }
}

int main(int argc, char** argv)
{
  if (argc < 3)
    return Usage();
  std::string gamesXml = argv[1];
  std::string zipPath = argv[2];
  long frames = 60;
  long frameMs = 0;
  // With --until the run goes on past its frames until the word at that address of the
  // main board's memory has a bit of the mask set (the program's own sign that what it
  // waits for has come), for at most three minutes: another process it waits for may be
  // slow to start on a busy machine.
  uint32_t untilAddress = 0, untilMask = 0;
  std::vector<std::string> settings;
  std::string loadState, saveState, logLevel = "info";
  bool dumpMemory = false, audio = false;
  for (int i = 3; i < argc; i++)
  {
    std::string arg = argv[i];
    auto next = [&](std::string& out) {
      if (i + 1 >= argc)
        return false;
      out = argv[++i];
      return true;
    };
    std::string value;
    if (arg == "--frames" && next(value))
    {
      char* end = nullptr;
      frames = strtol(value.c_str(), &end, 10);
      if (*end || frames < 0)
        return Usage();
    }
    else if (arg == "--frame-ms" && next(value))
    {
      char* end = nullptr;
      frameMs = strtol(value.c_str(), &end, 10);
      if (*end || frameMs < 0 || frameMs > 1000)
        return Usage();
    }
    else if (arg == "--until" && next(value))
    {
      char* end = nullptr;
      untilAddress = uint32_t(strtoul(value.c_str(), &end, 16));
      if (*end != '/')
        return Usage();
      untilMask = uint32_t(strtoul(end + 1, &end, 16));
      if (*end || untilMask == 0)
        return Usage();
    }
    else if (arg == "--set" && next(value))
      settings.push_back(value);
    else if (arg == "--load-state" && next(value))
      loadState = value;
    else if (arg == "--save-state" && next(value))
      saveState = value;
    else if (arg == "--log-level" && next(value))
      logLevel = value;
    else if (arg == "--dump-memory")
      dumpMemory = true;
    else if (arg == "--audio")
      audio = true;
    else
      return Usage();
  }

  InstallLogger(std::make_shared<CConsoleErrorLogger>());
  Util::Config::Node config = BuildDefaultSettings();
  config.StoreAt<std::string>("LogLevel", logLevel);
  config.StoreAt<std::string>("LogOutput", "stdout");
  for (const std::string& assignment : settings)
  {
    if (!ApplySetting(config, assignment))
    {
      fprintf(stderr, "kboard: bad setting '%s' (expected KEY=VALUE)\n", assignment.c_str());
      return 2;
    }
  }
  if (auto logger = BuildLoggerFromConfig(config))
    InstallLogger(logger);
  // As the game launch does: the translator unless PowerPCMode=0.
  PowerPCSetJitMode(config.At("PowerPCMode").ReadAsOr<int>(1) != 0);

  GameLoader loader(gamesXml);
  Game game;
  ROMSet romSet;
  if (loader.Load(game, romSet, zipPath))
  {
    fprintf(stderr, "kboard: the game in '%s' could not be loaded\n", zipPath.c_str());
    return 1;
  }

  CRecordingRender2D render2D;
  CRecordingRender3D render3D;
  int status = 0;
  {
    CVozar3 board(config);
    if (board.Init() || board.LoadGame(game, romSet))
    {
      fprintf(stderr, "kboard: the board could not load '%s'\n", game.name.c_str());
      return 1;
    }
    board.AttachRenderers(&render2D, &render3D, nullptr);
    board.Reset();

    if (audio)
    {
      AudioOutputSetGameAudioType(int(game.audio));
      AudioOutputSetRecordingName(game.title.empty() ? game.name : game.title);
      if (AudioOutputOpen(config) != 0)
      {
        fprintf(stderr, "kboard: the audio output could not be opened\n");
        return 1;
      }
    }
    // Paced as the board's sound thread is: a frame only when the output has room for it.
    auto runFrame = [&board, audio, frameMs]() {
      while (audio && AudioOutputIsBufferFull())
        DelayMs(1);
      const uint32_t start = TicksMs();
      board.RunFrame();
      while (TicksMs() - start < uint32_t(frameMs))
        DelayMs(1);
    };

    if (!loadState.empty())
    {
      CNamedBlockFile file;
      if (file.OpenForReading(loadState) != 0)
      {
        fprintf(stderr, "kboard: unable to open state '%s'\n", loadState.c_str());
        return 1;
      }
      // A state is loaded into a running machine: one frame first, so that the board has
      // a finished frame as it would in a session, then everything it ran is replaced.
      runFrame();
      board.LoadState(&file);
    }
    for (long frame = 0; frame < frames; frame++)
      runFrame();
    const uint32_t untilStart = TicksMs();
    while (untilMask != 0 && (board.Read32(untilAddress) & untilMask) == 0 && TicksMs() - untilStart < 180000)
      runFrame();
    board.PauseThreads();
    if (audio)
    {
      WaitUntilPlayed();
      AudioOutputStatus output;
      AudioOutputGetStatus(&output);
      const std::string recording = AudioOutputRecordingPath();
      AudioOutputClose();
      unsigned underruns = 0, overruns = 0;
      AudioOutputGetRunCounts(&underruns, &overruns);
      printf("kboard: audio channels=%d underruns=%u overruns=%u recording=%s\n", output.channels, underruns, overruns,
             recording.c_str());
    }
    if (!saveState.empty())
    {
      CNamedBlockFile file;
      if (file.OpenForWriting(saveState, "Lumenforge Save State", "") != 0)
      {
        fprintf(stderr, "kboard: unable to write state '%s': %s\n", saveState.c_str(), file.Error().c_str());
        status = 1;
      }
      else
      {
        board.SaveState(&file);
        if (file.CloseFile() != 0)
        {
          fprintf(stderr, "kboard: unable to write state '%s': %s\n", saveState.c_str(), file.Error().c_str());
          status = 1;
        }
      }
    }
    if (dumpMemory)
      board.DumpMemory();
    printf("%s\n", board.GetDebugStatus("kboard").c_str());
    printf("kboard: frames=%llu layer uploads=%d 3d frames=%d texture uploads=%d\n",
           static_cast<unsigned long long>(board.FrameCount()), render2D.uploads, render3D.renders,
           render3D.textureUploads);
    render2D.WriteLayers("layers.bin");
    board.ResumeThreads();
  }
  return status;
}
