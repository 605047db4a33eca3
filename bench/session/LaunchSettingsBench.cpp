// Speed of what a launch does before its window: parsing a long command line, then reading
// the settings file and layering defaults, file, game section and command line with the
// repairs, the volume defaults and a control preset. The target is 10 ms for both.

#include "Core/DefaultSettingsFile.h"
#include "Core/Logger.h"
#include "Games/Game.h"
#include "Session/CommandLine.h"
#include "Session/LaunchSettings.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace
{
  const std::vector<const char*> kArguments = {
    "Kestrel", "scud.zip", "-res=1920,1080", "-window-pos=10,20", "-ss=2", "-crtcolors=1", "-upscalemode=2",
    "-sound-volume=90", "-music-volume=80", "-balance=10", "-channels=2", "-soundfreq=48000", "-refresh-rate=144",
    "-display=1", "-input-system=sdl", "-preset=standard", "-vulkan-device=llvmpipe", "-outputs=none",
    "-log-level=info", "-threads", "-gpu-multi-threaded", "-async-sound", "-window", "-borderless", "-wide-screen",
    "-wide-bg", "-stretch", "-throttle", "-vsync", "-show-fps", "-quad-rendering", "-vulkan3d", "-flip-stereo",
    "-sound", "-dsb", "-upmix-51", "-no-white-flash", "-no-net", "-simulate-netboard", "-force-feedback",
  };

  std::string WriteSettingsFile()
  {
    const std::string path = (std::filesystem::temp_directory_path() / "kestrel-session-bench.ini").string();
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file << ComposeDefaultSettingsFile();
    file << "\n[ scud ]\nSoundVolume = 85\nInputTrigger = \"KEY_A,JOY1_ZAXIS\"\n";
    return path;
  }

  void BM_ParseAndMergeLaunchSettings(benchmark::State& state)
  {
    InstallLogger(nullptr);
    const std::string settingsPath = WriteSettingsFile();
    Game game;
    game.name = "scud";
    game.title = "Scud Race";
    for (auto _ : state)
    {
      CommandLineSettings commandLine;
      ParseProgramArguments(commandLine, static_cast<int>(kArguments.size()), kArguments.data());
      LaunchSettings launch;
      MergeBaseSettings(launch, settingsPath, commandLine);
      MergeGameSettings(launch, game, commandLine);
      benchmark::DoNotOptimize(launch.session.FirstChild());
    }
    std::remove(settingsPath.c_str());
  }
  BENCHMARK(BM_ParseAndMergeLaunchSettings)->Unit(benchmark::kMillisecond);
}
