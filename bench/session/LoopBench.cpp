// One pass's pacing decisions with the settings reads they make, and a quick save of a
// board-sized state through staging and the container.

#include "Core/Config.h"
#include "Core/DefaultSettings.h"
#include "Core/HostCoreClient.h"
#include "Session/FramePacer.h"
#include "Session/PaceChoice.h"
#include "Session/SaveSlots.h"
#include "Session/SaveStates.h"
#include "Session/SessionFakes.h"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <random>

namespace
{
  // A fake clock: each Now call moves it 2,000,000 ticks forward, and Wait only jumps it ahead to
  // the tick, so no wait costs real time.
  uint64_t g_clock = 1'000'000'000ull;
  uint64_t Now() { return g_clock += 2'000'000; }
  void Wait(uint64_t tick) { g_clock = std::max(g_clock, tick); }
  bool NoArcade(int) { return false; }
  // Reports 144 for any display.
  int Highest(int) { return 144; }

  void BM_PacingPass(benchmark::State& state)
  {
    Util::Config::Node config = BuildDefaultSettings();
    config.StoreAt<float>("PaceAssumePanelHz", 144.0f);
    // The stored settings and the pacer's PaceSettings both use mode 3 at 144 Hz.
    config.StoreAt<int>("RefreshRateMode", 3);
    FramePacer pacer(PacerClock { &Now, &Wait });
    PaceSettings settings;
    settings.mode = 3;
    settings.panelHz = 144.0;
    settings.throttle = false;
    // The pacer is configured at the clock's current value, before the first timed Now.
    pacer.Configure(settings, g_clock);
    for (auto _ : state)
    {
      const double panel = GetPanelRefreshRate(config, 0.0);
      const PaceMode requested = DetectArcadeRatePanel(config, panel, true, 0, &NoArcade);
      const PaceMode mode = FitPaceModeToPanel(requested, panel);
      ReportPaceFallback(requested, mode, panel);
      const int fixed = int(GetFixedRefreshRate(config, 0, &Highest));
      const bool interpolation = IsMotionInterpolationEnabled(config);
      // A single Now per pass, so each pass advances the clock by at least 2,000,000 ticks.
      const uint64_t now = Now();
      pacer.SetSuspended(false, now);
      const bool step = pacer.Advance(now);
      const uint64_t deadline = pacer.NextPresentDeadline(now);
      pacer.WaitForPresent(now);
      const double alpha = pacer.AlphaAt(now);
      pacer.NotePresent(now, alpha);
      // The results are summed only so that they stay live.
      benchmark::DoNotOptimize(fixed + int(interpolation) + int(step) + int(deadline & 1));
    }
  }
  BENCHMARK(BM_PacingPass);

  namespace Bridge = OSD::HostCore::Bridge;
  Bridge::Result<Bridge::ApiPtr> BenchHostCore()
  {
    // The static binding loads the module from the build's binary folder once, on the first call.
    static Bridge::CModuleBinding binding(std::filesystem::path(KESTREL_BENCH_BIN_DIR) / "libKestrelHostCore.so");
    return binding.Get();
  }

  // The boot program's board state is about 28.7 MB, most of it zero-filled memories.
  void BM_QuickSaveContainer(benchmark::State& state)
  {
    const std::filesystem::path root = std::filesystem::temp_directory_path() / "kestrel-bench-session";
    std::filesystem::create_directories(root);
    // Saves go to a temporary root and the bench host core for this run; both are restored after
    // the loop, and the root is removed.
    SetSessionFoldersRoot(root.string());
    SetHostCoreSource(&BenchHostCore);
    CFakeEmulator board;
    board.payload.assign(28'700'000, 0);
    std::mt19937 random(7);
    // The first 524,288 bytes are random with a fixed seed of 7 and the rest stay zero, so each
    // run writes the same state.
    for (size_t i = 0; i < 512 * 1024; ++i)
      board.payload[i] = uint8_t(random());
    for (auto _ : state)
    {
      WriteSaveStateSlot(&board);
      // Flushing inside the loop makes each iteration include the whole write.
      FlushPendingSave();
    }
    SetHostCoreSource(&Bridge::Get);
    SetSessionFoldersRoot("");
    std::filesystem::remove_all(root);
  }
  BENCHMARK(BM_QuickSaveContainer)->Unit(benchmark::kMillisecond);
}
