// The machine figures of the statistics readout, as Linux tells them: the CPU from
// /proc/cpuinfo, cpufreq and /proc/stat, package power from powercap RAPL, the program's
// resident set, the audio output's buffer, NVML when the NVIDIA library is there, and the
// mode of the window's display. Every source is optional and says once when it is missing.

#include "GUI/GuiStatsLinux.h"
#include "GUI/GuiStatsReadout.h"

#include "Core/Logger.h"
#include "OSD/DynamicLibrary.h"
#include "OSD/PlatformWindow.h"
#include "Sound/Output/AudioOutput.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace
{
  namespace fs = std::filesystem;

  // NVML's own types, as its public header declares them.
  using NvmlReturn = int;
  using NvmlDevice = void*;
  // The layouts must match NVML's own structs, because the library writes into them through the
  // looked-up function pointers.
  struct NvmlUtilization
  {
    unsigned gpu;
    unsigned memory;
  };
  struct NvmlMemory
  {
    unsigned long long total;
    unsigned long long free;
    unsigned long long used;
  };
  constexpr int kNvmlClockGraphics = 0;

  // Holds the loaded NVML library and its entry points; any pointer may stay null when the library
  // lacks it, and each call site checks. active means init and the device lookup succeeded, and
  // tried stops further attempts to open.
  struct Nvml
  {
    std::unique_ptr<OSD::CDynamicLibrary> library;
    NvmlReturn (*init)() = nullptr;
    NvmlReturn (*shutdown)() = nullptr;
    NvmlReturn (*handleByIndex)(unsigned, NvmlDevice*) = nullptr;
    NvmlReturn (*utilization)(NvmlDevice, NvmlUtilization*) = nullptr;
    NvmlReturn (*memory)(NvmlDevice, NvmlMemory*) = nullptr;
    NvmlReturn (*clock)(NvmlDevice, int, unsigned*) = nullptr;
    NvmlReturn (*name)(NvmlDevice, char*, unsigned) = nullptr;
    NvmlReturn (*power)(NvmlDevice, unsigned*) = nullptr;
    NvmlDevice device = nullptr;
    bool active = false;
    bool tried = false;
  };

  enum class GpuSource
  {
    Automatic,
    Nvml,
    Engines
  };

  // Source state kept across refreshes: which one-time probes and log lines are done, the RAPL
  // counter files with their wrap ranges and last readings, the chosen GPU source, and the window
  // whose display is read.
  struct FigureSources
  {
    bool cpuProbed = false;
    bool environmentRead = false;
    GpuSource gpuSource = GpuSource::Automatic;
    bool gpuSourceLogged = false;
    bool clockLogged = false;
    bool clockMissingLogged = false;
    bool powerOpened = false;
    bool powerPrimed = false;
    bool powerLogged = false;
    std::vector<fs::path> raplFiles;
    std::vector<uint64_t> raplRanges;
    std::vector<uint64_t> raplPrevious;
    uint64_t raplPreviousTick = 0;
    bool gpuPowerLogged = false;
    bool enginesLogged = false;
    Nvml nvml;
    PlatformWindow* window = nullptr;
  };

  FigureSources& Sources()
  {
    static FigureSources sources;
    return sources;
  }

  const fs::path kCpuRoot = "/sys/devices/system/cpu";

  // Reads the CPU name and each CPU's maximum frequency, then splits performance cores from
  // efficiency cores. The kernel's cpu_core and cpu_atom lists win when both are readable and
  // non-empty. Otherwise the CPUs at the highest cpuinfo_max_freq count as performance cores.
  // Example: eight at 4800 MHz and eight at 3600 MHz give 8 and 8. If all CPUs share one speed, or
  // no frequency is readable, the machine is not hybrid and every CPU counts as performance.
  void ProbeCpu(StatsOsdFigures& f)
  {
    f.cpuName = ReadCpuName("/proc/cpuinfo");
    // Counts configured processors, not online ones; a failure leaves zero CPUs and empty
    // frequency tables.
    long count = sysconf(_SC_NPROCESSORS_CONF);
    f.logicalCount = count > 0 ? static_cast<uint32_t>(count) : 0;
    f.nominalMhz.assign(f.logicalCount, 0);
    for (uint32_t cpu = 0; cpu < f.logicalCount; ++cpu)
      f.nominalMhz[cpu] = ReadCpufreqMhz(kCpuRoot / ("cpu" + std::to_string(cpu)) / "cpufreq" / "cpuinfo_max_freq");
    std::vector<int> core, atom;
    if (ReadCpuList("/sys/devices/cpu_core/cpus", core) && ReadCpuList("/sys/devices/cpu_atom/cpus", atom) && !core.empty() &&
        !atom.empty())
    {
      f.performanceCpus = core;
      f.hybrid = true;
      f.performanceCount = static_cast<uint32_t>(core.size());
      f.efficiencyCount = static_cast<uint32_t>(atom.size());
      return;
    }
    const std::vector<int> fastest = FastestCpus(f.nominalMhz);
    f.performanceCpus = fastest;
    const uint32_t efficiency = f.logicalCount > fastest.size() ? f.logicalCount - uint32_t(fastest.size()) : 0;
    f.hybrid = !fastest.empty() && efficiency > 0;
    f.performanceCount = f.hybrid ? uint32_t(fastest.size()) : f.logicalCount;
    f.efficiencyCount = f.hybrid ? efficiency : 0;
    if (!f.hybrid)
    {
      f.performanceCpus.clear();
      for (uint32_t cpu = 0; cpu < f.logicalCount; ++cpu)
        f.performanceCpus.push_back(int(cpu));
    }
  }

  // Averages scaling_cur_freq over the performance CPUs, skipping those with no nominal frequency
  // or a current one that reads as zero. Example: 4200 and 3800 MHz give an average of 4000 and a
  // peak of 4200. It returns false when none could be read, and the caller then leaves the shown
  // clock as it was.
  bool SampleCpuClock(StatsOsdFigures& f, FigureSources& src, uint32_t& average, uint32_t& peak)
  {
    uint64_t sum = 0;
    uint32_t n = 0;
    peak = 0;
    for (int cpu : f.performanceCpus)
    {
      if (cpu < 0 || size_t(cpu) >= f.nominalMhz.size() || f.nominalMhz[size_t(cpu)] == 0)
        continue;
      const uint32_t mhz = ReadCpufreqMhz(kCpuRoot / ("cpu" + std::to_string(cpu)) / "cpufreq" / "scaling_cur_freq");
      if (mhz == 0)
        continue;
      sum += mhz;
      peak = std::max(peak, mhz);
      ++n;
    }
    if (n == 0)
    {
      if (!src.clockMissingLogged)
      {
        src.clockMissingLogged = true;
        LogInfo("Stats OSD: cpufreq (%s/cpu*/cpufreq) could not be read, so the CPU clock will not be shown.",
                kCpuRoot.c_str());
      }
      return false;
    }
    average = uint32_t(sum / n);
    if (!src.clockLogged)
    {
      src.clockLogged = true;
      LogInfo("Stats OSD: CPU %s, clock %u MHz average, %u MHz peak (%u performance core(s)).",
              f.cpuName.empty() ? "(name unavailable)" : f.cpuName.c_str(), average, peak, n);
    }
    return true;
  }

  // Load comes from the difference between two /proc/stat readings, so the first call only stores
  // a baseline. The performance CPUs' lines are tried first, then the aggregate cpu line.
  void SampleCpuLoad(StatsOsdFigures& f)
  {
    uint64_t idle = 0, total = 0;
    if (!ReadCpuTimes("/proc/stat", f.performanceCpus, idle, total) && !ReadCpuTimes("/proc/stat", {}, idle, total))
      return;
    int percent = 0;
    if (f.havePreviousTimes && CpuLoadPercent(f.previousIdle, f.previousBusy, idle, total, percent))
      f.loadPercent = uint32_t(percent);
    f.previousIdle = idle;
    f.previousBusy = total;
    f.havePreviousTimes = true;
  }

  // Runs once, because powerOpened is set first, so a machine without powercap is not scanned on
  // every refresh.
  void OpenRapl(FigureSources& src)
  {
    src.powerOpened = true;
    const fs::path root = "/sys/class/powercap";
    std::error_code error;
    for (const fs::directory_entry& entry : fs::directory_iterator(root, error))
    {
      const std::string name = entry.path().filename().string();
      // Package domains are the top level ones: intel-rapl:N, not intel-rapl:N:M.
      if (name.rfind("intel-rapl:", 0) != 0 || name.find(':', 11) != std::string::npos)
        continue;
      uint64_t energy = 0;
      if (!ReadEnergyMicrojoules(entry.path() / "energy_uj", energy))
        continue;
      uint64_t range = 0;
      // A missing range stays 0, and EnergyToWatts then refuses to unwrap that counter.
      ReadEnergyMicrojoules(entry.path() / "max_energy_range_uj", range);
      src.raplFiles.push_back(entry.path() / "energy_uj");
      src.raplRanges.push_back(range);
    }
    if (src.raplFiles.empty())
      LogInfo("Stats OSD: the powercap RAPL counters are not available (%s/intel-rapl:*/energy_uj cannot be read), so CPU "
              "power will not be shown.",
              root.c_str());
    else
      LogInfo("Stats OSD: CPU power comes from the powercap RAPL counters.");
  }

  // Power is the energy used since the previous sample divided by the elapsed time, summed over
  // the package domains. A domain whose conversion fails or gives no power adds nothing, and a
  // zero sum leaves the last figure in place.
  void SampleCpuPower(StatsOsdFigures& f, FigureSources& src)
  {
    if (!src.powerOpened)
      OpenRapl(src);
    if (src.raplFiles.empty())
      return;
    const uint64_t now = PlatformTicksNs();
    std::vector<uint64_t> current(src.raplFiles.size(), 0);
    for (size_t i = 0; i < src.raplFiles.size(); ++i)
      ReadEnergyMicrojoules(src.raplFiles[i], current[i]);
    // The first sample after opening only gives the counters a starting point.
    if (src.powerPrimed)
    {
      // Ticks are nanoseconds: 30,000,000 µJ over 2e9 ticks (2 s) gives 15 W.
      const double seconds = double(now - src.raplPreviousTick) / 1e9;
      double sum = 0.0;
      for (size_t i = 0; i < current.size(); ++i)
      {
        double watts = 0.0;
        if (EnergyToWatts(src.raplPrevious[i], current[i], src.raplRanges[i], seconds, watts) && watts > 0.0)
          sum += watts;
      }
      if (sum > 0.0)
      {
        f.packageWatts = sum;
        if (!src.powerLogged)
        {
          src.powerLogged = true;
          LogInfo("Stats OSD: CPU package power %.1f W (RAPL).", sum);
        }
      }
    }
    // Every call stores its readings, so each interval is measured from the sample just before it.
    src.raplPrevious = current;
    src.raplPreviousTick = now;
    src.powerPrimed = true;
  }

  // Resident pages times the page size, in GiB: 262144 pages of 4096 bytes give 1.0.
  void SampleWorkingSet(StatsOsdFigures& f)
  {
    uint64_t bytes = 0;
    const long page = sysconf(_SC_PAGESIZE);
    if (page > 0 && ReadResidentBytes("/proc/self/statm", uint64_t(page), bytes))
    {
      f.workingSetGb = double(bytes) / double(1ull << 30);
      f.memoryValid = true;
    }
  }

  // Keeps the last four buffered-ms readings for a min/max band. An invalid status clears that
  // history, so a restarted output starts a fresh band; the other audio figures keep their last
  // values.
  void SampleAudio(StatsOsdFigures& f)
  {
    AudioOutputStatus status;
    AudioOutputGetStatus(&status);
    f.audioValid = status.valid;
    if (!status.valid)
    {
      f.bufferedHistory.clear();
      return;
    }
    f.bufferedHistory.push_back(status.bufferedMs);
    if (f.bufferedHistory.size() > 4)
      f.bufferedHistory.erase(f.bufferedHistory.begin());
    f.bufferedMin = *std::min_element(f.bufferedHistory.begin(), f.bufferedHistory.end());
    f.bufferedMax = *std::max_element(f.bufferedHistory.begin(), f.bufferedHistory.end());
    f.audioMuted = status.muted;
    f.capacityMs = status.capacityMs;
    f.channels = status.channels;
    f.underruns = status.underruns;
    f.overruns = status.overruns;
    f.peakLeft = status.peakLeft;
    f.peakRight = status.peakRight;
  }

  // Tried, and not to be tried again until the GPU name changes.
  void ForgetNvml(Nvml& nvml)
  {
    // Resetting the struct drops the library handle and every entry point; only tried is set
    // again.
    nvml = Nvml();
    nvml.tried = true;
  }

  // Shuts NVML down only when it was initialised. Everything is then cleared, tried included, so
  // the next refresh tries to open it again.
  void CloseNvml(Nvml& nvml)
  {
    if (nvml.active && nvml.shutdown)
      nvml.shutdown();
    nvml = Nvml();
  }

  bool ContainsAny(const std::string& text, std::initializer_list<const char*> words)
  {
    for (const char* word : words)
      if (text.find(word) != std::string::npos)
        return true;
    return false;
  }

  // Opens NVML for device 0. A known GPU name with none of the NVIDIA words skips NVML, while an
  // empty name still tries. The init and handle lookups fall back from their _v2 names, and
  // optional queries stay null when absent. When the device lookup fails after a successful init,
  // NVML is shut down before being forgotten.
  void OpenNvml(StatsOsdFigures& f, Nvml& nvml)
  {
    nvml.tried = true;
    if (!f.gpuName.empty() && !ContainsAny(f.gpuName, {"NVIDIA", "GeForce", "Quadro", "RTX", "GTX"}))
    {
      LogInfo("Stats OSD: active GPU '%s' is not an NVIDIA adapter; using GPU engine counters.", f.gpuName.c_str());
      return;
    }
    std::string error;
    nvml.library = OSD::CDynamicLibrary::Open("libnvidia-ml.so.1", error);
    if (!nvml.library)
    {
      LogInfo("Stats OSD: libnvidia-ml.so.1 is not present, so the GPU figures will not be shown.");
      return;
    }
    const OSD::CDynamicLibrary& lib = *nvml.library;
    nvml.init = lib.Lookup<NvmlReturn (*)()>("nvmlInit_v2");
    if (!nvml.init)
      nvml.init = lib.Lookup<NvmlReturn (*)()>("nvmlInit");
    nvml.shutdown = lib.Lookup<NvmlReturn (*)()>("nvmlShutdown");
    nvml.handleByIndex = lib.Lookup<NvmlReturn (*)(unsigned, NvmlDevice*)>("nvmlDeviceGetHandleByIndex_v2");
    if (!nvml.handleByIndex)
      nvml.handleByIndex = lib.Lookup<NvmlReturn (*)(unsigned, NvmlDevice*)>("nvmlDeviceGetHandleByIndex");
    nvml.utilization = lib.Lookup<NvmlReturn (*)(NvmlDevice, NvmlUtilization*)>("nvmlDeviceGetUtilizationRates");
    nvml.memory = lib.Lookup<NvmlReturn (*)(NvmlDevice, NvmlMemory*)>("nvmlDeviceGetMemoryInfo");
    nvml.clock = lib.Lookup<NvmlReturn (*)(NvmlDevice, int, unsigned*)>("nvmlDeviceGetClockInfo");
    nvml.name = lib.Lookup<NvmlReturn (*)(NvmlDevice, char*, unsigned)>("nvmlDeviceGetName");
    nvml.power = lib.Lookup<NvmlReturn (*)(NvmlDevice, unsigned*)>("nvmlDeviceGetPowerUsage");
    if (!nvml.init || !nvml.handleByIndex)
    {
      LogInfo("Stats OSD: libnvidia-ml.so.1 is present but does not export what is needed; no GPU figures.");
      ForgetNvml(nvml);
      return;
    }
    if (nvml.init() != 0)
    {
      LogInfo("Stats OSD: NVML could not be initialised; no GPU figures.");
      ForgetNvml(nvml);
      return;
    }
    if (nvml.handleByIndex(0, &nvml.device) != 0)
    {
      LogInfo("Stats OSD: NVML found no device 0; no GPU figures.");
      if (nvml.shutdown)
        nvml.shutdown();
      ForgetNvml(nvml);
      return;
    }
    nvml.active = true;
    char name[96] = {};
    // strnlen stops at the terminator or at the buffer's end, whichever comes first.
    const bool named = nvml.name && nvml.name(nvml.device, name, sizeof(name)) == 0;
    if (named)
      f.gpuName = std::string(name, strnlen(name, sizeof(name)));
    LogInfo("Stats OSD: NVML available (%s); GPU figures will be shown.", named ? f.gpuName.c_str() : "name unavailable");
  }

  // Linux offers no engine counters for the GPU: the row shows the name with a load of 0.
  void SampleGpuEngines(StatsOsdFigures& f, FigureSources& src)
  {
    if (!src.enginesLogged)
    {
      src.enginesLogged = true;
      LogInfo("Stats OSD: the GPU Engine counters are not available (no such counters on Linux), so GPU load will not be "
              "shown for this adapter.");
    }
    if (!f.gpuName.empty())
    {
      f.gpuLoad = 0;
      f.gpuValid = true;
    }
  }

  // Picks where the GPU figures come from. TSLR_STATS_GPU is read once: "pdh" forces the engine
  // path, "nvml" allows NVML only, and any other value is logged and ignored. In the automatic
  // case NVML is tried first, with the engine path as fallback.
  void SelectGpuSource(StatsOsdFigures& f, FigureSources& src)
  {
    if (!src.environmentRead)
    {
      src.environmentRead = true;
      if (const char* value = std::getenv("TSLR_STATS_GPU"))
      {
        if (std::strcmp(value, "pdh") == 0)
          src.gpuSource = GpuSource::Engines;
        else if (std::strcmp(value, "nvml") == 0)
          src.gpuSource = GpuSource::Nvml;
        else
          LogInfo("Stats OSD: TSLR_STATS_GPU='%s' is neither 'pdh' nor 'nvml'; ignored.", value);
      }
    }
    if (src.gpuSource == GpuSource::Engines)
    {
      if (!src.gpuSourceLogged)
      {
        src.gpuSourceLogged = true;
        LogInfo("Stats OSD: GPU load comes from the GPU engine counters (TSLR_STATS_GPU=pdh).");
      }
      SampleGpuEngines(f, src);
      return;
    }
    Nvml& nvml = src.nvml;
    if (!nvml.tried)
      OpenNvml(f, nvml);
    if (nvml.active)
    {
      unsigned value = 0;
      // Each query is optional: a missing entry point or a failed call leaves that figure as it
      // was.
      if (nvml.clock && nvml.clock(nvml.device, kNvmlClockGraphics, &value) == 0)
        f.gpuMhz = value;
      NvmlUtilization utilization{};
      if (nvml.utilization && nvml.utilization(nvml.device, &utilization) == 0)
        f.gpuLoad = utilization.gpu;
      NvmlMemory memory{};
      if (nvml.memory && nvml.memory(nvml.device, &memory) == 0)
      {
        f.vramUsedGb = double(memory.used) / double(1ull << 30);
        f.vramTotalGb = double(memory.total) / double(1ull << 30);
      }
      unsigned milliwatts = 0;
      if (nvml.power && nvml.power(nvml.device, &milliwatts) == 0 && milliwatts)
      {
        // Milliwatts to watts: 85500 gives 85.5.
        f.gpuWatts = milliwatts / 1000.0;
        if (!src.gpuPowerLogged)
        {
          src.gpuPowerLogged = true;
          LogInfo("Stats OSD: GPU power %.1f W (NVML).", f.gpuWatts);
        }
      }
      f.gpuValid = true;
      return;
    }
    if (src.gpuSource == GpuSource::Nvml)
    {
      if (!src.gpuSourceLogged)
      {
        src.gpuSourceLogged = true;
        LogInfo("Stats OSD: TSLR_STATS_GPU=nvml but NVML is not available; no GPU line.");
      }
      return;
    }
    if (!src.gpuSourceLogged)
    {
      src.gpuSourceLogged = true;
      LogInfo("Stats OSD: no NVML on this machine; GPU load comes from the GPU engine counters.");
    }
    SampleGpuEngines(f, src);
  }

  // Scales the mode's size by its pixel density and rounds the refresh rate. Example: 1280x720 at
  // density 2 gives 2560x1440, and 59.94 Hz shows as 60. With no window or no mode, the last
  // figures stay.
  void SampleDisplayMode(StatsOsdFigures& f, FigureSources& src)
  {
    if (!src.window)
      return;
    PlatformDisplayMode mode;
    if (!PlatformGetDesktopDisplayMode(PlatformWindow::DisplayId(src.window), mode))
      return;
    const float density = mode.pixelDensity > 0.0f ? mode.pixelDensity : 1.0f;
    f.displayHz = static_cast<int>(mode.refreshHz + 0.5f);
    f.displayWidth = static_cast<int>(std::lround(mode.width * double(density)));
    f.displayHeight = static_cast<int>(std::lround(mode.height * double(density)));
    f.displayKnown = true;
  }
}

StatsOsdFigures& StatsOsdFiguresState()
{
  static StatsOsdFigures figures;
  return figures;
}

// One refresh of every source, with the CPU probe only on the first call. Load and power are
// differences from the previous call, so they first appear on the second refresh.
void StatsOsdRefreshCounters()
{
  StatsOsdFigures& f = StatsOsdFiguresState();
  FigureSources& src = Sources();
  if (!src.cpuProbed)
  {
    src.cpuProbed = true;
    ProbeCpu(f);
  }
  uint32_t average = 0, peak = 0;
  if (SampleCpuClock(f, src, average, peak))
  {
    f.clockKnown = true;
    f.averageMhz = average;
    f.peakMhz = peak;
  }
  SampleCpuLoad(f);
  SampleCpuPower(f, src);
  SampleWorkingSet(f);
  SampleAudio(f);
  SelectGpuSource(f, src);
  SampleDisplayMode(f, src);
}

void StatsOsdSetWindow(PlatformWindow* window)
{
  Sources().window = window;
  // Cleared so that the old window's mode is not shown until the next refresh reads the new one.
  StatsOsdFiguresState().displayKnown = false;
}

// A new non-empty name closes NVML and zeroes the GPU figures, so the next refresh picks a source
// again for this adapter and logs its choice once more. The name is cut to 95 characters and shown
// at once.
void StatsOsdSetGpuName(const char* name)
{
  if (!name || !*name)
    return;
  FigureSources& src = Sources();
  CloseNvml(src.nvml);
  src.gpuSourceLogged = false;
  StatsOsdFigures& f = StatsOsdFiguresState();
  f.gpuMhz = f.gpuLoad = 0;
  f.vramUsedGb = f.vramTotalGb = f.gpuWatts = 0.0;
  f.gpuName = std::string(name).substr(0, 95);
  f.gpuValid = true;
}

// Closes NVML, forgets the window and clears the figures except the CPU probe's results. cpuProbed
// is not reset, so the probe does not run again. The opened RAPL files and the once-only log flags
// are kept as well.
void StatsOsdShutdown()
{
  FigureSources& src = Sources();
  CloseNvml(src.nvml);
  StatsOsdFigures& f = StatsOsdFiguresState();
  // The CPU probe is once per process; what it found stays.
  StatsOsdFigures cleared;
  cleared.cpuName = f.cpuName;
  cleared.logicalCount = f.logicalCount;
  cleared.hybrid = f.hybrid;
  cleared.performanceCount = f.performanceCount;
  cleared.efficiencyCount = f.efficiencyCount;
  cleared.performanceCpus = f.performanceCpus;
  cleared.nominalMhz = f.nominalMhz;
  f = cleared;
  src.window = nullptr;
}
