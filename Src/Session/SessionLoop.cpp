/*
 * Runs one game session from start to exit. SetUp starts the emulator, window, audio, renderers
 * and overlay, then Run repeats Pass until something asks to quit. The session ends through Exit,
 * or through FailureTeardown after a failed full-screen switch. Each Pass finishes pending saves
 * and deferred loads, re-evaluates pacing, polls inputs and drives the overlay. It then lets the
 * FramePacer decide whether the emulator steps and when an interpolated frame is presented, and
 * afterwards handles hotkeys, panel state and scripted captures. The plain function hooks of the
 * pacer and the capture flows reach the host through the file-level s_host, which SetUp sets and
 * the destructor clears. Every pause goes through HoldBoard, and the per-pass counters are reset
 * by the periodic log reports.
 */
#include "Session/SessionLoop.h"

#include "CPU/PowerPC/PowerPC.h"
#include "Core/Config.h"
#include "Core/LiveVolumes.h"
#include "Core/Logger.h"
#include "Core/TextUtil.h"
#include "Core/WideText.h"
#include "Games/Game.h"
#include "Games/ROMSet.h"
#include "OSD/TerminationSignals.h"
#include "Session/PaceChoice.h"
#include "Session/SaveSlots.h"
#include "Session/SaveStates.h"
#include "Session/SessionOverlay.h"
#include "Session/SessionState.h"
#include "Vozar3/IEmulator.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

namespace
{
  // Mask over the game's input groups that marks a light-gun game; a game with any of these bits
  // gets the mouse grab and the player-1 crosshair default in SetUp, and the crosshair hotkey in
  // HotkeysGroup2.
  constexpr unsigned kGunGroups = 0x800 | 0x1000 | 0x20000 | 0x40000;
  // Host ticks are nanoseconds: the code divides them by 1e6 for milliseconds and by 1e9 for
  // seconds.
  constexpr uint64_t kSecond = 1'000'000'000ull;
  // Frames a scripted capture needs after it fires: recorded, then read back once its
  // frame slot comes round again.
  constexpr uint64_t kScriptedTriggerTail = 4;
  // How long the exit keeps showing the last picture so that the captures asked for in
  // the last frames are taken and written.
  constexpr uint64_t kCaptureDrainNs = 5 * kSecond;

  // The host of the running session, for the plain function hooks of the pacer and the
  // save flows.
  ISessionHost* s_host = nullptr;

  // These hooks read 0, false or do nothing while no session host is installed, so the pacer's
  // clock and the capture hooks can be called before SetUp or after the destructor.
  uint64_t HostNow() { return s_host ? s_host->Now() : 0; }
  void HostWaitUntil(uint64_t tick)
  {
    if (s_host)
      s_host->WaitUntil(tick);
  }
  bool HostOffersArcadeMode(int display) { return s_host && s_host->DisplayOffersArcadeMode(display); }
  int HostHighestRate(int display) { return s_host ? s_host->HighestDisplayRate(display) : 0; }
  void HostThumbnail(const std::string& path, unsigned width, unsigned height)
  {
    if (s_host)
      s_host->RequestSaveThumbnail(path, width, height);
  }
  void HostScreenshot(const std::string& path)
  {
    if (s_host)
      s_host->RequestScreenshot(path);
  }

  // The flush makes each terminal message appear at once, even when stdout is buffered because it
  // is piped.
  void PrintLine(const std::string& text)
  {
    std::fputs(text.c_str(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
  }

  // The cut counts bytes: a 300-byte title keeps its first 255 bytes, and a shorter one is
  // returned unchanged.
  std::string Cut255(std::string text)
  {
    if (text.size() > 255)
      text.resize(255);
    return text;
  }

  // Decimal digits up to the first other character; 0 when there are none.
  uint64_t EnvUnsigned(const char* name)
  {
    const char* value = std::getenv(name);
    if (!value)
      return 0;
    uint64_t result = 0;
    // Example: "250x" gives 2, then 25, then 250, and stops at 'x'; "-5" gives 0 because '-' ends
    // the scan at once.
    for (const char* p = value; *p >= '0' && *p <= '9'; ++p)
      result = result * 10 + uint64_t(*p - '0');
    return result;
  }
}

// Function-local statics give each of these process-wide values a single instance, created on
// first use, which callers read and write through the returned reference.
bool& RefreshRateModeExplicit()
{
  static bool value = false;
  return value;
}

// SetUp stores the running game's input-group bits here.
unsigned& LightGunState()
{
  static unsigned value = 0;
  return value;
}

// BenchmarkMeasure fills this with the finished benchmark's one-line result.
std::string& BenchmarkResultText()
{
  static std::string text;
  return text;
}

// Nearest rank by floor. For 5 samples, q=0.5 gives floor(2.0)=2 and q=0.99 gives floor(3.96)=3.
// An empty vector gives 0. A q above 1 would index past the end, so the last sample is returned
// instead.
uint64_t SamplePercentile(const std::vector<uint64_t>& sorted, double q)
{
  if (sorted.empty())
    return 0;
  const size_t index = size_t(std::floor(q * double(sorted.size() - 1)));
  return index < sorted.size() ? sorted[index] : sorted.back();
}

// Only spaces and tabs are trimmed and only ASCII A-Z are lowered: "  Foo\t" becomes "foo", and an
// all-blank string becomes empty.
std::string TrimLower(std::string text)
{
  const size_t first = text.find_first_not_of(" \t");
  if (first == std::string::npos)
    return {};
  const size_t last = text.find_last_not_of(" \t");
  text = text.substr(first, last - first + 1);
  for (char& c : text)
    if (c >= 'A' && c <= 'Z')
      c = char(c - 'A' + 'a');
  return text;
}

namespace
{
  bool s_frameTiming = false;
  // The counters are atomic, so they can be written and read from different threads without a data
  // race; nothing is recorded unless frame timing was turned on.
  std::atomic<uint64_t> s_presentCount { 0 };
  std::atomic<uint64_t> s_lastPresentTick { 0 };
}

bool& FrameTimingEnabled() { return s_frameTiming; }
// Pass compares GamePresentCount before and after StepAndPresent to tell whether this pass reached
// the display, and then uses LastGamePresentTick for the poll-to-present time.
void NoteGamePresent(uint64_t tick)
{
  if (!s_frameTiming)
    return;
  s_presentCount.fetch_add(1);
  s_lastPresentTick.store(tick);
}
uint64_t GamePresentCount() { return s_presentCount.load(); }
uint64_t LastGamePresentTick() { return s_lastPresentTick.load(); }

// The pacer gets its clock through HostNow and HostWaitUntil, which go through s_host. That
// pointer is only set in SetUp, so before then the pacer's clock reads 0 and its waits return at
// once.
CSessionLoop::CSessionLoop(Util::Config::Node& config, ISessionHost& host, IEmulator* emulator)
  : m_config(config), m_host(host), m_emulator(emulator), m_pacer(PacerClock { &HostNow, &HostWaitUntil })
{
}

// The hooks and s_host are cleared only when they still point at this session's host, so
// destroying this loop leaves a host installed by another session in place.
CSessionLoop::~CSessionLoop()
{
  if (m_watchdog)
    m_watchdog->Stop();
  if (s_host == &m_host)
  {
    SetSessionCaptureHooks({});
    s_host = nullptr;
  }
}

// A nonzero result from SetUp is returned as it is. Otherwise Pass repeats until it reports a
// quit. A failed full-screen switch ends through FailureTeardown and returns 1; every other end
// goes through Exit and returns 0.
int CSessionLoop::Run(const Game& game, ROMSet* romSet, std::wstring deferredSave)
{
  if (int failed = SetUp(game, romSet, std::move(deferredSave)))
    return failed;
  while (Pass())
  {
  }
  return m_fullScreenFailed ? FailureTeardown() : Exit();
}

void CSessionLoop::HoldBoard()
{
  // A frame whose workers were posted but had not started yet would be held back by the
  // pause and never reported done; finishing it first leaves nothing in flight.
  m_emulator->EndSimulationFrame();
  m_emulator->PauseThreads();
}

// didPause tells ResumeAfterAction whether this call did the pausing. When the session is already
// paused by the key or the panel, the action runs on the held board and the pause stays
// afterwards.
void CSessionLoop::PauseForAction(bool& didPause)
{
  didPause = false;
  if (m_pause.paused)
    return;
  HoldBoard();
  m_host.SetAudioEnabled(false);
  didPause = true;
}

void CSessionLoop::ResumeAfterAction(bool didPause)
{
  if (!didPause)
    return;
  m_emulator->ResumeThreads();
  UnmuteAudio();
}

void CSessionLoop::UnmuteAudio()
{
  // A benchmark runs faster than real time: its sound would only be noise, so it stays
  // muted to its end whatever pauses and resumes on the way.
  if (!m_benchmark)
    m_host.SetAudioEnabled(true);
}

// The pause key and the panel both come here. Pausing holds the board, mutes audio and adds "
// (Paused)" to the window title; resuming restarts the threads, unmutes unless this is a
// benchmark, and restores the base title.
void CSessionLoop::SetPaused(bool paused)
{
  m_pause.paused = paused;
  if (paused)
  {
    HoldBoard();
    m_host.SetAudioEnabled(false);
    m_host.SetTitle(Cut255(m_baseTitle + " (Paused)"));
  }
  else
  {
    m_emulator->ResumeThreads();
    UnmuteAudio();
    m_host.SetTitle(m_baseTitle);
  }
  m_host.SetPauseOutput(paused);
}

// A benchmark overrides the settings: VSync=true and Throttle=true still give vsync and throttle
// off, and the logic pacing is unlocked.
PaceSettings CSessionLoop::BuildPaceSettings(PaceMode mode, double panel)
{
  const bool benchmark = m_config["Benchmark"].ReadAsOr<bool>(false);
  PaceSettings settings;
  settings.mode = mode;
  settings.fixedHz = GetFixedRefreshRate(m_config, m_host.ConfiguredDisplay(), &HostHighestRate);
  settings.panelHz = panel;
  settings.vsync = m_config["VSync"].ReadAsOr<bool>(true) && !benchmark;
  settings.throttle = m_config["Throttle"].ReadAsOr<bool>(true) && !benchmark;
  settings.interpolation = IsMotionInterpolationEnabled(m_config);
  settings.unlocked = benchmark;
  return settings;
}

// The order of steps matters. s_host and the capture hooks come first so the pacer and save flows
// can reach the host, and the emulator loads before the window, audio and renderers are made.
// Failures before the renderers return 1 directly; a renderer failure goes through FailureTeardown
// to release what was opened.
int CSessionLoop::SetUp(const Game& game, ROMSet* romSet, std::wstring deferredSave)
{
  m_game = &game;
  s_host = &m_host;
  SetSessionCaptureHooks({ &HostThumbnail, &HostScreenshot });
  // A volume the keys set in an earlier game must not outlive it: this game starts from its
  // own settings.
  LiveSoundVolume().store(-1);
  LiveMusicVolume().store(-1);

  const std::string initState = m_config["InitStateFile"].ReadAs<std::string>();
  double deferSeconds = 0.0;
  // Only a finite positive number is taken: "abc", "0" or "-1" leave the deferral at 0 seconds.
  if (const char* text = std::getenv("TSLR_DEFER_LOAD_SECONDS"))
  {
    char* end = nullptr;
    const double value = std::strtod(text, &end);
    if (end != text && std::isfinite(value) && value > 0.0)
      deferSeconds = value;
  }

  bool slotChosen = false;
  // A save chosen in the save manager selects its own slot when its name parses to 0..99. A
  // negative result turns into a huge unsigned value and is rejected.
  if (!deferredSave.empty())
  {
    const std::filesystem::path chosen(WideToUtf8(deferredSave));
    const int slot = ParseSlotNumber(chosen);
    if (unsigned(slot) <= 99)
    {
      CurrentSaveSlot() = unsigned(slot);
      slotChosen = true;
    }
    m_deferred.path = chosen.string();
    LogInfo("Manage saves: deferring load of '%s' until the game is running.", m_deferred.path.c_str());
  }
  // The deferral is measured in emulated frames. For example, 2 seconds gives uint64_t(115.048) =
  // 115 frames. With no deferral the threshold is 0, so DeferredLoad applies the state on the
  // first pass.
  m_deferred.threshold = uint64_t(deferSeconds * 57.52416);
  // The launch's init-state file is used only when no save was chosen in the save manager.
  if (!initState.empty() && m_deferred.path.empty())
  {
    m_deferred.path = initState;
    LogInfo("Init state: deferring load of '%s' until the game has started.", initState.c_str());
  }
  // Start-up artwork is shown only while a load waits a positive number of frames, covering the
  // boot frames until DeferredLoad closes it.
  if (!m_deferred.path.empty() && m_deferred.threshold > 0)
  {
    m_deferred.startupArtworkShown = m_host.ShowStartupArtwork();
    LogInfo("Save state: covering the boot sequence with the start-up artwork (%s).",
            m_deferred.startupArtworkShown ? "shown" : "unavailable");
  }
  if (!slotChosen)
  {
    // When no save was chosen, the slot comes from the init-state file's name when that parses to
    // 0..99; otherwise NextSaveSlot picks one for the game starting from 0.
    const int fromInit = initState.empty() ? -1 : ParseSlotNumber(initState);
    CurrentSaveSlot() = unsigned(fromInit) <= 99 ? unsigned(fromInit) : NextSaveSlot(game, 0);
  }
  LogInfo("Quick-save slot %u (%s).", CurrentSaveSlot(), SaveSlotExists(game, CurrentSaveSlot()) ? "occupied" : "empty");

  // A nonzero result from Init or LoadGame means failure. No window, audio or renderers exist yet,
  // so 1 is returned without a teardown.
  if (m_emulator->Init())
    return 1;
  if (m_emulator->LoadGame(game, romSet ? *romSet : ROMSet()))
    return 1;
  // The ROM set's per-region data is emptied once the game has loaded; the session does not read
  // it again.
  if (romSet)
    romSet->rom_by_region.clear();
  m_host.LoadCustomMusic();
  ReadNvramFile(m_emulator);

  m_geometry.width = m_geometry.windowWidth = m_config["XResolution"].ReadAs<unsigned>();
  m_geometry.height = m_geometry.windowHeight = m_config["YResolution"].ReadAs<unsigned>();
  std::string title = game.title;
  if (!game.version.empty())
    title += " (" + game.version + ")";
  m_baseTitle = Cut255("Kestrel v0.9.9.8 - " + title);
  m_host.SetTitle(m_baseTitle);
  m_host.SetWindowSize(m_geometry.windowWidth, m_geometry.windowHeight);
  const Util::Config::Node& x = m_config["WindowXPosition"];
  const Util::Config::Node& y = m_config["WindowYPosition"];
  // The window is placed at the configured position only when both X and Y are set; otherwise
  // PlaceWindow gets false and zeros.
  const bool positioned = x.HasValue() && y.HasValue();
  m_host.PlaceWindow(positioned, positioned ? x.ReadAs<int>() : 0, positioned ? y.ReadAs<int>() : 0);
  if (m_config["BorderlessWindow"].ReadAs<bool>())
    m_host.SetBordered(false);
  m_exclusiveKind = m_host.SelectExclusiveMode();
  const bool fullScreen = m_config["FullScreen"].ReadAs<bool>();
  // The picture keeps its aspect unless Stretch is set; a nonzero result from ApplyWindowMode ends
  // the set-up.
  if (m_host.ApplyWindowMode(m_geometry, !m_config["Stretch"].ReadAs<bool>(), fullScreen, m_exclusiveKind))
    return 1;

  LogInfo("Vulkan 3D engine enabled.");
  {
    const uint64_t now = m_host.Now();
    const double panel = GetPanelRefreshRate(m_config, m_host.CurrentDisplayHz());
    // The requested pace mode is fitted to the panel's rate, and ReportPaceFallback logs when the
    // two differ. Configuring the pacer restarts the phase calibration over 16 presents.
    const PaceMode requested =
      DetectArcadeRatePanel(m_config, panel, RefreshRateModeExplicit(), m_host.ConfiguredDisplay(), &HostOffersArcadeMode);
    const PaceMode mode = FitPaceModeToPanel(requested, panel);
    ReportPaceFallback(requested, mode, panel);
    const PaceSettings settings = BuildPaceSettings(mode, panel);
    m_pacer.Configure(settings, now);
    m_calibrationLeft = 16;
    m_calibrationSum = m_calibrationSamples = 0;
  }

  m_benchmark = m_config["Benchmark"].ReadAsOr<bool>(false);
  m_benchmarkSeconds = m_config["BenchmarkSeconds"].ReadAsOr<int>(10);

  m_host.SetAudioGame(game.audio, game.title.empty() ? game.name : game.title);
  // m_audioOpen is set only after OpenAudio succeeds, so FailureTeardown closes only audio that
  // was actually opened.
  if (m_host.OpenAudio())
    return 1;
  m_audioOpen = true;
  LogSetupLines();

  m_host.SetMouseVisible(!fullScreen);
  LightGunState() = game.inputs;
  // A light-gun game gets the mouse confined to the window. When crosshairs are set to 0, they are
  // switched to player 1 only.
  if (game.inputs & kGunGroups)
  {
    m_host.SetMouseGrab(true);
    LogInfo("Input: mouse confined to the game window for light gun aiming.");
    if (m_config["Crosshairs"].ReadAs<unsigned>() == 0)
    {
      m_config.StoreAt<unsigned>("Crosshairs", 1);
      LogInfo("Crosshairs: enabled for player 1 light gun.");
    }
  }
  m_host.AttachInputsAndOutputs(m_emulator);

  m_upscaleMode = m_config["UpscaleMode"].ReadAs<int>();
  // The flag is set before the renderers are made, so a failed create or init still gets
  // DestroyRenderers in FailureTeardown.
  m_renderersMade = true;
  const uint64_t pipelineStart = m_host.Now();
  if (m_host.CreateRenderers(m_geometry, m_upscaleMode) || m_host.InitRenderers(m_geometry, m_upscaleMode))
    return FailureTeardown();
  LogInfo("Vulkan: pipelines ready (%.0f ms).", double(m_host.Now() - pipelineStart) / 1e6);
  m_host.AttachRenderers(m_emulator);
  SetUpOverlay();

  m_emulator->Reset();
  m_watchdog = std::make_unique<LoadWatchdog>(m_emulator);
  FlushPendingSave();

  m_titleStamp = m_host.Now();
  m_pause = SessionPauseState();
  m_quit = false;
  // The panel's slot callbacks capture this loop. Exit and ShutdownOverlay clear them before the
  // loop goes away.
  if (m_overlay)
  {
    OverlaySlotCallbacks callbacks;
    callbacks.list = [this] { return ListOverlaySaveSlots(m_emulator); };
    callbacks.use = [this](unsigned slot, bool save) { UseSlot(slot, save); };
    m_overlay->SetSlotCallbacks(std::move(callbacks));
  }

  // With TSLR_OVERLAY_OPEN set, OverlayPass counts down 120 passes and then opens the panel; -1
  // turns the countdown off.
  m_overlayCountdown = std::getenv("TSLR_OVERLAY_OPEN") ? 120 : -1;
  m_screenshotFrame = EnvUnsigned("TSLR_SCREENSHOT_FRAME");
  m_saveFrame = EnvUnsigned("TSLR_SAVE_STATE_FRAME");
  // -1 keeps the current slot for the scripted save. A non-numeric TSLR_SAVE_STATE_SLOT parses to
  // 0, and TestTriggers uses only 0..99.
  m_saveSlot = -1;
  if (const char* slot = std::getenv("TSLR_SAVE_STATE_SLOT"); slot && *slot)
    m_saveSlot = std::atoi(slot);
  m_screenshotFired = m_saveFired = false;
  m_frameTiming = std::getenv("TSLR_FRAME_TIMING") != nullptr;
  if (m_frameTiming)
    FrameTimingEnabled() = true;
  m_setupTick = m_host.Now();
  // The first PACE summary comes 5 seconds after set-up, and the first timing report comes after 1
  // second.
  m_nextSummary = m_setupTick + 5 * kSecond;
  m_nextTimingReport = m_setupTick + kSecond;
  // These remember what the pacer was configured with, so EvaluatePacing reconfigures it only when
  // the mode, fixed rate or interpolation actually change.
  m_appliedMode = m_pacer.Settings().mode;
  m_appliedFixed = int(GetFixedRefreshRate(m_config, m_host.ConfiguredDisplay(), &HostHighestRate));
  m_appliedInterpolation = m_pacer.Settings().interpolation;
  m_lastPanelUpdate = m_setupTick;
  // The overlay settings at session start are kept and passed to SaveOverlaySettings with each
  // panel save.
  m_overlayBaseline = CaptureOverlaySettings(m_config);
  return 0;
}

void CSessionLoop::LogSetupLines()
{
  // A benchmark mutes audio right after it opens; UnmuteAudio then keeps it muted through any
  // pause and resume.
  if (m_benchmark)
  {
    m_host.SetAudioEnabled(false);
    LogInfo("BENCH: unlocked logic pacing; audio muted; %s.",
            m_benchmarkSeconds > 0 ? "will stop after the configured duration" : "press Esc to stop");
  }
  LogInfo("Audio DSP pipeline: SCSP 4-tap Catmull-Rom cubic PCM + 128-step DSP, DSB 32-bit float + 64-tap sinc (320:441), "
          "master C1 soft-clipper (knee 0.85), channels=%d, 5.1 upmixer=%s, recorder=%s (%s).",
          m_config["NbSoundChannels"].ReadAsOr<int>(4), m_config["SurroundUpmix51"].ReadAsOr<bool>(true) ? "on" : "off",
          m_config["RecordWav"].ReadAsOr<bool>(false) ? "ACTIVE" : "off",
          m_config["RecordWavFormat"].ReadAsOr<std::string>("wav_float32").c_str());
  m_host.LogJoystickCalibration();
}

// This runs on every pass but acts only once: after the frame count reaches the threshold it loads
// the state on a held board and clears the path. It then closes any start-up artwork and deletes
// the staging file, unless TSLR_KEEP_STATE_TEMP is set.
void CSessionLoop::DeferredLoad()
{
  if (m_deferred.path.empty() || m_frames < m_deferred.threshold)
    return;
  bool didPause;
  PauseForAction(didPause);
  LogInfo("Manage saves: loading deferred state '%s' (PPC PC=%08X LR=%08X after %llu emulated frame(s)).",
          m_deferred.path.c_str(), PowerPCGetPC(), PowerPCGetLR(), (unsigned long long)m_frames);
  LoadStateSlot(m_emulator, m_deferred.path);
  ResumeAfterAction(didPause);
  if (m_deferred.startupArtworkShown)
  {
    m_deferred.startupArtworkShown = false;
    m_host.CloseStartupArtwork();
    LogInfo("Manage saves: start-up artwork removed after the state was applied.");
  }
  if (!std::getenv("TSLR_KEEP_STATE_TEMP"))
    std::remove(LoadStagingPath().c_str());
  m_deferred.path.clear();
}

// This runs on every pass. The pacer is reconfigured, and its calibration restarted, only when the
// mode, fixed rate or interpolation setting differ from what was applied. The panel rate is passed
// on at most once per second.
void CSessionLoop::EvaluatePacing(uint64_t now)
{
  const double panel = GetPanelRefreshRate(m_config, m_host.CurrentDisplayHz());
  const PaceMode requested =
    DetectArcadeRatePanel(m_config, panel, RefreshRateModeExplicit(), m_host.ConfiguredDisplay(), &HostOffersArcadeMode);
  const PaceMode mode = FitPaceModeToPanel(requested, panel);
  ReportPaceFallback(requested, mode, panel);
  const int fixed = int(GetFixedRefreshRate(m_config, m_host.ConfiguredDisplay(), &HostHighestRate));
  const bool interpolation = IsMotionInterpolationEnabled(m_config);
  if (mode != m_appliedMode || fixed != m_appliedFixed || interpolation != m_appliedInterpolation)
  {
    const PaceSettings settings = BuildPaceSettings(mode, panel);
    m_pacer.Configure(settings, now);
    m_calibrationLeft = 16;
    m_calibrationSum = m_calibrationSamples = 0;
    // A mode with presentation slots relies on VSync to hold the presentation multiple, so it is
    // logged when VSync is off.
    if (PaceModeSlots(mode) > 0 && !settings.vsync)
      LogInfo("Pace: VSync is off, so the display will not follow a %.2f Hz presentation; enable VSync for the multiple to hold.",
              m_pacer.TargetPresentHz());
    m_appliedMode = mode;
    m_appliedFixed = fixed;
    m_appliedInterpolation = interpolation;
  }
  if (now - m_lastPanelUpdate >= kSecond)
  {
    m_pacer.SetPanelRefresh(panel, now);
    m_lastPanelUpdate = now;
  }
}

// Every 5 seconds, logs averages over the renders since the last summary, then resets the sums.
// For example, 600 ms of render time over 300 renders logs 2.00 ms/frame.
void CSessionLoop::PeriodicLines(uint64_t now)
{
  if (now < m_nextSummary)
    return;
  m_nextSummary = now + 5 * kSecond;
  LogInfo("PPC: PC=%08X LR=%08X (sample).", PowerPCGetPC(), PowerPCGetLR());
  const double sim = m_renders ? double(m_simTime) / double(m_renders) / 1e6 : 0.0;
  const double render = m_renders ? double(m_renderTime) / double(m_renders) / 1e6 : 0.0;
  const double sub = m_subCount ? double(m_subTime) / double(m_subCount) / 1e6 : 0.0;
  const double lead = double(m_pacer.PhaseLead()) / 1e6;
  const unsigned draws = m_host.RendererDrawCount();
  const unsigned long long cuts = m_host.RendererCutTotal();
  const FramePacer& p = m_pacer;
  if (p.SlotCount() > 0)
    LogInfo("PACE: mode %s, logic %.2f Hz, present %.2f Hz, target %.2f Hz, phase %d/%d (alpha %.3f), sim %llu, presents %llu, "
            "dropped %llu, sim %.2f ms/frame, render %.2f ms/frame, sub %.2f ms/frame, draws %u, cuts %llu, lead %.2f ms.",
            PaceModeName(p.Settings().mode), p.MeasuredLogicHz(), p.MeasuredPresentHz(), p.TargetPresentHz(),
            p.LastPresentedSlot() + 1, p.SlotCount(), p.Alpha(), (unsigned long long)p.LogicSteps(),
            (unsigned long long)p.Presents(), (unsigned long long)p.DroppedSteps(), sim, render, sub, draws, cuts, lead);
  else
    LogInfo("PACE: logic %.2f Hz, present %.2f Hz, target %.2f Hz, alpha %.3f, sim %llu, presents %llu, dropped %llu, "
            "sim %.2f ms/frame, render %.2f ms/frame, draws %u, cuts %llu, lead %.2f ms.",
            p.MeasuredLogicHz(), p.MeasuredPresentHz(), p.TargetPresentHz(), p.Alpha(), (unsigned long long)p.LogicSteps(),
            (unsigned long long)p.Presents(), (unsigned long long)p.DroppedSteps(), sim, render, draws, cuts, lead);
  m_simTime = m_renderTime = m_renders = m_subTime = m_subCount = 0;
}

// One pass does the following in order: settle saves and the deferred load, then pacing and
// statistics, then input polling, the overlay, gun inputs and crosshairs. After that it steps and
// presents, and finally handles hotkeys, panel state, scripted triggers and the title rate. It
// returns false once a quit is set.
bool CSessionLoop::Pass()
{
  FinishPendingSave();
  DeferredLoad();
  const uint64_t passStart = m_host.Now();
  if (m_overlay)
  {
    m_overlay->StatsTick();
    const bool fullScreen = m_config["FullScreen"].ReadAs<bool>();
    // The sync mode sent to the statistics is 0 when windowed. In full screen it is 2 for
    // exclusive kind 1, 3 for exclusive kind 2, and 1 for any other kind.
    m_overlay->StatsSetSyncMode(!fullScreen ? 0 : m_exclusiveKind == 1 ? 2 : m_exclusiveKind == 2 ? 3 : 1);
  }
  EvaluatePacing(passStart);
  FeedStatistics();
  PeriodicLines(passStart);

  const float scale = m_host.WindowPixelScale();
  // The inputs report a SIGTERM, SIGINT or SIGHUP as a quit; the log says which it was.
  const bool polled = m_host.PollInputs(m_geometry, scale);
  if (const int signal = TerminationSignal(); signal != 0 && !m_quit)
  {
    LogInfo("Session: %s received; leaving the game as a quit does.", TerminationSignalName(signal));
    m_quit = true;
  }
  // A failed poll quits the session the same way the exit key does.
  if (!polled)
    m_quit = true;
  const uint64_t pollTick = m_host.Now();

  OverlayPass();
  const uint64_t uiEnd = m_host.Now();

  m_host.RepollGunInputs();
  // The crosshairs are scaled by the window's pixel scale times the interface DPI scale.
  m_host.UpdateCrosshairs(m_geometry, m_host.WindowPixelScale() * m_host.InterfaceDpiScale());

  // For frame timing, ui is the time spent in the overlay, poll-to-render runs from the poll to
  // the start of the run, and run covers stepping and presenting.
  const uint64_t probeTick = m_host.Now();
  const uint64_t presentsBefore = GamePresentCount();
  StepAndPresent();
  if (m_frameTiming)
  {
    const uint64_t end = m_host.Now();
    m_uiTime += uiEnd - pollTick;
    m_pollToRender += probeTick - pollTick;
    m_runTime += end - probeTick;
    ++m_timedPasses;
    if (GamePresentCount() != presentsBefore)
    {
      const uint64_t presented = LastGamePresentTick();
      // A present stamped before the poll adds 0, which keeps the unsigned difference from
      // wrapping.
      m_pollToPresent += presented > pollTick ? presented - pollTick : 0;
      ++m_timedPresents;
    }
    FrameTimingReport(end);
  }

  // Only the first pressed key of each group is handled in a pass. HotkeysGroup1 runs before
  // PanelFollowUp, so the open state set by the toggle key is followed up in the same pass.
  HotkeysGroup1();
  PanelFollowUp();
  HotkeysGroup2();
  TestTriggers(m_steppedThisPass);

  // The title counts passes, not emulated frames.
  UpdateTitleRate(m_host.Now());
  return !m_quit;
}

// The pacer is suspended while paused and decides through Advance whether a logic step is due. A
// step ends the frame in flight, prepares its render, repolls the game inputs, and begins the next
// simulation frame. A present follows on every pass, with alpha blending between the last two
// logic states.
void CSessionLoop::StepAndPresent()
{
  const uint64_t now = m_host.Now();
  m_pacer.SetSuspended(m_pause.paused, now);
  bool stepped = false;
  if (!m_pause.paused && m_pacer.Advance(now))
  {
    const uint64_t simStart = m_host.Now();
    m_emulator->EndSimulationFrame();
    m_emulator->PrepareRenderFrame();
    // The pacer is told whether the last frame had renderer cuts.
    m_pacer.SetRendererCut(m_host.RendererCutsInLastFrame() > 0);
    m_host.RepollGameInputs();
    m_emulator->BeginSimulationFrame();
    ++m_frames;
    stepped = true;
    BenchmarkMeasure();
    m_simTime += m_host.Now() - simStart;
  }
  m_steppedThisPass = stepped;

  // The deadline is taken before waiting so that PhaseCalibration can measure how late the display
  // confirmed this present.
  const uint64_t deadline = m_pacer.NextPresentDeadline(now);
  m_pacer.WaitForPresent(now);
  // When the host waits on presents, each present is counted as confirmed or late for the timing
  // report.
  if (m_host.WaitsOnPresents())
  {
    ++m_presentWaited;
    if (m_host.WaitForPresent(0))
      ++m_presentConfirmed;
    else
      ++m_presentLate;
  }
  const uint64_t presentTick = m_host.Now();
  // While paused the pacer is suspended, so alpha is fixed at 1.0 rather than read from it.
  const double alpha = m_pause.paused ? 1.0 : m_pacer.AlphaAt(presentTick);
  const uint64_t renderStart = m_host.Now();
  m_emulator->RenderFrameInterpolated(alpha, stepped);
  const uint64_t renderTime = m_host.Now() - renderStart;
  m_renderTime += renderTime;
  ++m_renders;
  // In a mode with presentation slots, a pass without a logic step renders a sub-frame; its time
  // is averaged separately for the summary and the statistics.
  if (!stepped && m_pacer.SlotCount() > 0)
  {
    m_subTime += renderTime;
    ++m_subCount;
  }
  m_pacer.NotePresent(m_host.Now(), alpha);
  PhaseCalibration(deadline);
}

// For 16 presents after each pacer configuration, this measures how long after the deadline the
// display confirmed a present. Lateness in [0, 2 panel periods) counts as a sample, and only
// lateness between half a period and one period adds (period - lateness). For example, at 60 Hz
// the period is 16,666,666 ns, and a present 12 ms late adds 4.67 ms.
void CSessionLoop::PhaseCalibration(uint64_t deadline)
{
  if (!m_host.WaitsOnPresents())
    return;
  const int64_t period = m_pacer.PresentPeriod();
  const double panelHz = m_pacer.Settings().panelHz;
  const int64_t panelPeriod = panelHz > 1.0 ? int64_t(1e9 / panelHz) : period;
  // Once calibration is over, or when the periods are unknown, only the plain present wait is
  // made.
  if (m_calibrationLeft < 1 || period <= 0 || panelPeriod <= 0)
  {
    m_host.WaitForPresent(0);
    return;
  }
  if (m_host.WaitForPresent(uint64_t(2 * period)))
  {
    const int64_t late = int64_t(m_host.Now()) - int64_t(deadline);
    if (late >= 0 && late < 2 * panelPeriod)
    {
      ++m_calibrationSamples;
      if (late > panelPeriod / 2 && late <= panelPeriod)
        m_calibrationSum += panelPeriod - late;
    }
  }
  if (--m_calibrationLeft > 0)
    return;
  // More than 4 samples are needed. The average divides the sum by every sample, including those
  // that added nothing. For example, a sum of 20 ms over 8 samples gives 2.5 ms, and the lead
  // becomes min(3.5 ms, period - 0.5 ms).
  if (m_calibrationSamples <= 4)
  {
    LogInfo("Pace: present phase calibration got no usable samples; lead left at 0.");
    return;
  }
  const int64_t avg = m_calibrationSum / m_calibrationSamples;
  m_pacer.SetPhaseLead(avg > 0 ? std::min<int64_t>(avg + 1'000'000, panelPeriod - 500'000) : avg);
  LogInfo("Pace: present phase calibrated - display was %.2f ms after the deadline, lead %.2f ms.", double(avg) / 1e6,
          double(m_pacer.PhaseLead()) / 1e6);
}

// Counts emulated frames after a one-second warm-up that starts at the first step. Once the
// configured seconds have passed, it logs and publishes the result and quits. A duration of 0 or
// less runs until the exit key. For example, 6000 frames in 10 s gives 600 FPS, 1.667 ms/frame and
// 600/57.5242 ≈ 10.43x.
void CSessionLoop::BenchmarkMeasure()
{
  if (!m_benchmark)
    return;
  const uint64_t now = m_host.Now();
  if (m_benchFirstStep == 0)
    m_benchFirstStep = now;
  if (now - m_benchFirstStep < kSecond)
    return;
  if (m_benchStart == 0)
    m_benchStart = now;
  ++m_benchFrames;
  if (m_benchmarkSeconds <= 0 || now - m_benchStart < uint64_t(m_benchmarkSeconds) * kSecond)
    return;
  // On a slow machine the configured time can pass before a scripted screenshot or save
  // has been taken; the run goes on until it has, and until the capture's frame has come
  // back from the frames in flight to be written.
  const uint64_t scripted = std::max(m_screenshotFrame, m_saveFrame);
  // For example, with TSLR_SCREENSHOT_FRAME at 3000, the benchmark goes on until 3004 frames have
  // been emulated.
  if (scripted != 0 && m_frames < scripted + kScriptedTriggerTail)
    return;
  const double elapsed = double(now - m_benchStart) / 1e9;
  const double fps = double(m_benchFrames) / elapsed;
  LogInfo("BENCH: %.2f s, %llu emulated frame(s), %.2f FPS (%.2f ms/frame), %.2fx arcade.", elapsed,
          (unsigned long long)m_benchFrames, fps, 1000.0 / fps, fps / 57.5242);
  // The settings window shows this line as its notice: formatted, it has no entry in the
  // interface's texts, so it is written in the interface's language here.
  const bool chinese = m_config["UiLanguage"].ReadAsOr<int>(0) == 1;
  BenchmarkResultText() =
    Cut255(Util::FormatText(chinese ? "性能测试：%.1f FPS（%.2f ms/帧），%.2f× 街机 · %.1f 秒 / %llu 帧。"
                                    : "Benchmark: %.1f FPS (%.2f ms/frame), %.2f× arcade · %.1f s / %llu frames.",
                            fps, 1000.0 / fps, fps / 57.5242, elapsed, (unsigned long long)m_benchFrames));
  m_quit = true;
}

// Once a second, logs per-pass averages in microseconds. Poll-to-present is averaged over the
// passes that presented rather than over all passes. The display summary is cut to 95 characters.
// All the sums are then reset.
void CSessionLoop::FrameTimingReport(uint64_t now)
{
  if (now < m_nextTimingReport)
    return;
  const std::string display =
    m_presentWaited ? Util::FormatText("%llu/%llu confirmed by the display, %llu late", (unsigned long long)m_presentConfirmed,
                             (unsigned long long)m_presentWaited, (unsigned long long)m_presentLate)
                    : std::string("n/a");
  const double passes = m_timedPasses ? double(m_timedPasses) : 1.0;
  LogInfo("Timing: ui %.1f us/frame, run %.1f us/frame, poll-to-render %.1f us/frame, poll-to-present %.1f us/frame, "
          "display %s, frames %llu presents %llu",
          double(m_uiTime) / 1000.0 / passes, double(m_runTime) / 1000.0 / passes, double(m_pollToRender) / 1000.0 / passes,
          m_timedPresents ? double(m_pollToPresent) / 1000.0 / double(m_timedPresents) : 0.0,
          display.substr(0, 95).c_str(), (unsigned long long)m_timedPasses, (unsigned long long)m_timedPresents);
  // The paced loop's waits are the pacer's own and leave no sleep samples.
  const std::vector<uint64_t> samples;
  unsigned underruns = 0, overruns = 0;
  m_host.AudioRunCounts(underruns, overruns);
  LogInfo("Sleep timing: p50 %.1f us, p99 %.1f us, max %.1f us, samples %llu, audio u%u/o%u",
          double(SamplePercentile(samples, 0.5)) / 1000.0, double(SamplePercentile(samples, 0.99)) / 1000.0,
          samples.empty() ? 0.0 : double(samples.back()) / 1000.0, (unsigned long long)samples.size(), underruns, overruns);
  m_uiTime = m_runTime = m_pollToRender = m_pollToPresent = m_timedPasses = m_timedPresents = 0;
  m_presentWaited = m_presentConfirmed = m_presentLate = 0;
  m_nextTimingReport = now + kSecond;
}

void CSessionLoop::HotkeysGroup1()
{
  if (Pressed(SessionHotkey::ToggleOverlay))
  {
    // Without a panel the key does nothing.
    if (m_overlay && m_overlay->IsReady())
    {
      m_overlay->Toggle(m_config);
      LogInfo("Overlay: panel %s by the toggle key.", m_overlay->IsOpen() ? "opened" : "closed");
    }
  }
  else if (Pressed(SessionHotkey::ToggleStatsOsd))
  {
    if (m_overlay && m_overlay->IsReady())
      m_overlay->StatsToggle();
    else
      LogInfo("Statistics readout: no overlay backend is available in this session.");
  }
  else if (Pressed(SessionHotkey::ToggleVrr))
  {
    // Pressing the key in VRR 2x switches to VRR 1x. From any other mode it switches to 2x, but
    // only when VrrMultipleFits says the panel allows it. The choice is stored as RefreshRateMode
    // in the settings.
    const PaceMode mode = GetPaceMode(m_config);
    const double panel = GetPanelRefreshRate(m_config, m_host.CurrentDisplayHz());
    if (mode == kPaceVrr2x)
    {
      m_config.StoreAt<int>("RefreshRateMode", kPaceVrr1x);
      PrintLine(Util::FormatText("Pace: VRR 1x (%.2f Hz)", kLogicHz));
      LogInfo("Pace: hotkey switched to VRR 1x (%.2f Hz).", kLogicHz);
    }
    else if (VrrMultipleFits(kPaceVrr2x, panel))
    {
      m_config.StoreAt<int>("RefreshRateMode", kPaceVrr2x);
      PrintLine(Util::FormatText("Pace: VRR 2x (%.2f Hz)", 115.0483202945237));
      LogInfo("Pace: hotkey switched to VRR 2x (%.2f Hz).", 115.0483202945237);
    }
    else
    {
      PrintLine(Util::FormatText("Pace: VRR 2x needs a 120 Hz or faster display; this one reports %.1f Hz.", panel));
      LogInfo("Pace: hotkey ignored - VRR 2x needs 120 Hz, display reports %.1f Hz.", panel);
    }
  }
  else if (Pressed(SessionHotkey::ToggleHDTextures))
  {
    // Only the setting is flipped here; new textures are loaded by the separate reload key.
    const bool old = m_config["LoadHDTextures"].ReadAsOr<bool>(false);
    m_config.StoreAt<bool>("LoadHDTextures", !old);
    PrintLine(Util::FormatText("HD textures: %s.", old ? "original artwork" : "replacement pack on"));
    LogInfo("HD textures: %s with the F4 shortcut.", old ? "replacements disabled" : "replacements enabled");
  }
  else if (Pressed(SessionHotkey::ReloadHDTextures))
  {
    m_host.RequestHDTextureReload();
    PrintLine("HD textures: reload requested.");
    LogInfo("HD textures: reload requested with the F3 shortcut.");
  }
}

void CSessionLoop::PrintVolume(const char* what, int value)
{
  // The bounds are marked: 200 prints " (maximum)" and 0 prints " (muted)".
  const char* tail = value >= 200 ? " (maximum)" : value <= 0 ? " (muted)" : "";
  PrintLine(Util::FormatText("%s volume: %d%%%s", what, value, tail));
}

// Flips FullScreen in the settings and reapplies the window mode at the configured resolution. The
// existing renderers are then re-initialised, not recreated, and reattached to the emulator. A
// false result makes HotkeysGroup2 quit through FailureTeardown.
bool CSessionLoop::ToggleFullScreen()
{
  const bool fullScreen = !m_config["FullScreen"].ReadAs<bool>();
  m_config.StoreAt<bool>("FullScreen", fullScreen);
  m_geometry.width = m_geometry.windowWidth = m_config["XResolution"].ReadAs<unsigned>();
  m_geometry.height = m_geometry.windowHeight = m_config["YResolution"].ReadAs<unsigned>();
  const bool keepAspect = !m_config["Stretch"].ReadAs<bool>();
  if (m_host.ApplyWindowMode(m_geometry, keepAspect, m_config["FullScreen"].ReadAs<bool>(), m_exclusiveKind))
    return false;
  if (m_host.InitRenderers(m_geometry, m_upscaleMode))
    return false;
  m_host.AttachRenderers(m_emulator);
  m_host.UpdateStatsRenderInfo(m_geometry);
  m_host.SetMouseVisible(!fullScreen);
  return true;
}

// Only the first pressed key of the chain is handled in a pass. Reset, save, load and NVRAM
// clearing run on a held board, and a pause already in place is left as it is.
void CSessionLoop::HotkeysGroup2()
{
  const bool gunGame = (m_game->inputs & kGunGroups) != 0;
  bool didPause = false;
  if (Pressed(SessionHotkey::Exit))
  {
    // A player presses Escape to leave the panel, not the game; the panel-state step that
    // follows lifts the pause the panel took.
    if (m_overlay && m_overlay->IsReady() && m_overlay->IsOpen())
    {
      m_overlay->SetOpen(m_config, false);
      LogInfo("Overlay: panel closed by the exit key.");
    }
    else
      m_quit = true;
  }
  else if (Pressed(SessionHotkey::Reset))
  {
    PauseForAction(didPause);
    m_emulator->Reset();
    ResumeAfterAction(didPause);
    PrintLine("Vozar 3 reset.");
  }
  else if (Pressed(SessionHotkey::Pause))
  {
    // A pause toggled by the key belongs to the key, so closing the panel later does not lift it.
    m_pause.pausedByOverlay = false;
    SetPaused(!m_pause.paused);
  }
  else if (Pressed(SessionHotkey::FullScreen))
  {
    if (!ToggleFullScreen())
    {
      m_fullScreenFailed = true;
      m_quit = true;
    }
  }
  else if (Pressed(SessionHotkey::SaveState))
  {
    PauseForAction(didPause);
    WriteSaveStateSlot(m_emulator);
    ResumeAfterAction(didPause);
  }
  else if (Pressed(SessionHotkey::ChangeSlot))
  {
    CurrentSaveSlot() = NextSaveSlot(*m_game, CurrentSaveSlot());
    PrintLine(Util::FormatText("Save slot: %u", CurrentSaveSlot()));
    LogInfo("Quick-save slot %u (%s).", CurrentSaveSlot(), SaveSlotExists(*m_game, CurrentSaveSlot()) ? "occupied" : "empty");
  }
  else if (Pressed(SessionHotkey::LoadState))
  {
    PauseForAction(didPause);
    // A pending deferred load is cancelled so it cannot overwrite the state loaded by this key.
    m_deferred.path.clear();
    if (m_deferred.startupArtworkShown)
    {
      m_deferred.startupArtworkShown = false;
      m_host.CloseStartupArtwork();
    }
    LogInfo("F7: loading save slot %u.", CurrentSaveSlot());
    LoadStateSlot(m_emulator, "");
    ResumeAfterAction(didPause);
  }
  else if (Pressed(SessionHotkey::MusicVolUp) || Pressed(SessionHotkey::MusicVolDown))
  {
    if (m_game->mpeg_board.empty())
      PrintLine("This game does not have an MPEG music board.");
    else
    {
      const int current = m_config["MusicVolume"].ReadAs<int>();
      const bool up = Pressed(SessionHotkey::MusicVolUp);
      // Volumes move in steps of 10 within 0..200: 195 up gives 200, and 5 down gives 0. The live
      // value takes effect at once, and SetUp resets it to -1 for the next game.
      const int v = up ? std::min(current + 10, 200) : std::max(current - 10, 0);
      m_config.StoreAt<int>("MusicVolume", v);
      LiveMusicVolume().store(v);
      PrintVolume("Music", v);
    }
  }
  else if (Pressed(SessionHotkey::SoundVolUp) || Pressed(SessionHotkey::SoundVolDown))
  {
    const int current = m_config["SoundVolume"].ReadAs<int>();
    const bool up = Pressed(SessionHotkey::SoundVolUp);
    const int v = up ? std::min(current + 10, 200) : std::max(current - 10, 0);
    m_config.StoreAt<int>("SoundVolume", v);
    LiveSoundVolume().store(v);
    PrintVolume("Sound", v);
  }
  else if (gunGame && Pressed(SessionHotkey::SelectCrosshairs))
  {
    // The crosshair setting cycles 0, 1, 2, 3, 0 through the & 3 mask, and the value also indexes
    // the message table.
    const unsigned v = (m_config["Crosshairs"].ReadAs<unsigned>() + 1) & 3;
    m_config.StoreAt<unsigned>("Crosshairs", v);
    static const char* const kLines[] = { "Crosshairs disabled.", "Showing Player 1 crosshair only.",
                                          "Showing Player 2 crosshair only.", "Crosshairs enabled." };
    PrintLine(kLines[v]);
  }
  else if (Pressed(SessionHotkey::ClearNVRAM))
  {
    PauseForAction(didPause);
    m_emulator->ClearNVRAM();
    ResumeAfterAction(didPause);
    PrintLine("NVRAM cleared.");
  }
  else if (Pressed(SessionHotkey::ToggleFrameLimit))
  {
    const bool throttle = !m_config["Throttle"].ReadAs<bool>();
    m_config.StoreAt<bool>("Throttle", throttle);
    PrintLine(Util::FormatText("Frame limiting: %s", throttle ? "On" : "Off"));
  }
  else if (Pressed(SessionHotkey::ScreenShot))
  {
    TakeScreenshot();
  }
}

// The frame triggers fire once each, and only on a pass that stepped. The scripted save borrows
// the slot from TSLR_SAVE_STATE_SLOT and restores the current slot afterwards. The time trigger
// shares the screenshot flag, so at most one scripted screenshot is taken.
void CSessionLoop::TestTriggers(bool stepped)
{
  if (!m_screenshotFired && m_screenshotFrame != 0 && m_frames >= m_screenshotFrame && stepped)
  {
    m_screenshotFired = true;
    LogInfo("Screenshot: TSLR_SCREENSHOT_FRAME fired at emulated frame %llu (requested %llu).", (unsigned long long)m_frames,
            (unsigned long long)m_screenshotFrame);
    TakeScreenshot();
  }
  if (!m_saveFired && m_saveFrame != 0 && m_frames >= m_saveFrame && stepped)
  {
    m_saveFired = true;
    LogInfo("Save state: TSLR_SAVE_STATE_FRAME fired at emulated frame %llu (requested %llu).", (unsigned long long)m_frames,
            (unsigned long long)m_saveFrame);
    const unsigned remembered = CurrentSaveSlot();
    if (unsigned(m_saveSlot) <= 99)
      CurrentSaveSlot() = unsigned(m_saveSlot);
    bool didPause;
    PauseForAction(didPause);
    WriteSaveStateSlot(m_emulator);
    ResumeAfterAction(didPause);
    CurrentSaveSlot() = remembered;
  }
  const char* at = std::getenv("TSLR_SCREENSHOT_AT");
  if (at && *at && !m_screenshotFired)
  {
    // A TSLR_SCREENSHOT_AT value that is not a number parses to 0 seconds, so the screenshot fires
    // on the first pass.
    const double requested = std::strtod(at, nullptr);
    const double elapsed = double(m_host.Now() - m_setupTick) / 1e9;
    if (elapsed >= requested)
    {
      m_screenshotFired = true;
      LogInfo("Screenshot: TSLR_SCREENSHOT_AT fired at %.3f s (requested %.3f s).", elapsed, requested);
      TakeScreenshot();
    }
  }
}

void CSessionLoop::UpdateTitleRate(uint64_t now)
{
  if (!m_config["ShowFrameRate"].ReadAs<bool>())
    return;
  ++m_titlePasses;
  if (now - m_titleStamp < kSecond)
    return;
  unsigned underruns = 0, overruns = 0;
  m_host.AudioRunCounts(underruns, overruns);
  // For example, 60 passes in 1.002 s give 59.880 FPS.
  const double fps = double(m_titlePasses) * 1e9 / double(now - m_titleStamp);
  m_host.SetTitle(Cut255(Util::FormatText("%s - %1.3f FPS%s [audio u%u/o%u]", m_baseTitle.c_str(), fps,
                                m_pause.paused ? " (Paused)" : "", underruns, overruns)));
  m_titleStamp = now;
  m_titlePasses = 0;
}

// The teardown order matters. Slot callbacks are cleared first so the panel cannot load or save,
// and the board is held. Captures are finished before the pending save is flushed so its thumbnail
// can be written. NVRAM and audio follow, then the panel save, the overlay and the renderers.
// Thumbnail staging is removed only after the renderers are destroyed.
int CSessionLoop::Exit()
{
  if (m_overlay)
    m_overlay->ClearSlotCallbacks();
  HoldBoard();
  FinishCaptures();
  // A save still waiting for its thumbnail would be lost with the process.
  FlushPendingSave();
  WriteNvramFile(m_emulator);
  m_host.CloseAudio();
  m_audioOpen = false;
  // The panel's last changes, when their save still waits for another copy, get what is left
  // of its time (none when the program is asked to quit).
  m_panelSave.WaitOut();
  ShutdownOverlay();
  LogInfo("Session: overlay and statistics shut down; destroying the renderers.");
  m_host.DestroyRenderers();
  // The capture writer has finished: a thumbnail that came too late for its save goes.
  RemoveThumbnailStaging();
  LogInfo("Session: 2D renderer destroyed.");
  LogInfo("Session: 3D renderer destroyed.");
  LogInfo("Session: released. Returning to the settings window.");
  if (m_watchdog)
    m_watchdog->Stop();
  return 0;
}

void CSessionLoop::FinishCaptures()
{
  // A screenshot or a save's thumbnail asked for in the last frames is copied out of a
  // frame still to come and written by the presenter's writer after it: the last picture
  // is shown again (the board held, as while paused) until every one is on the disk, for
  // a bounded time. What is still missing then is reported by the presenter. These frames
  // come as fast as they are drawn, so they are not counted as the passes a pending save
  // waits for its thumbnail: the exit's flush takes the thumbnail once it is written.
  const uint64_t start = m_host.Now();
  unsigned frames = 0;
  // The 5-second budget is shared by the re-rendering and the writer wait. For example, 1.2 s
  // spent re-rendering leaves the writer 3.8 s.
  while (m_host.CapturesNeedFrames() && m_host.Now() - start < kCaptureDrainNs)
  {
    m_emulator->RenderFrameInterpolated(1.0, false);
    ++frames;
  }
  const uint64_t spent = m_host.Now() - start;
  const bool written = m_host.WaitForCaptureWriter(spent < kCaptureDrainNs ? kCaptureDrainNs - spent : 0);
  if (frames > 0 || !written || m_host.CapturesNeedFrames())
    LogInfo("Session: %u frame(s) shown again at exit for captures still asked for%s.", frames,
            written && !m_host.CapturesNeedFrames() ? "; all written" : "; some were not taken in time");
}

// Reached when renderer set-up fails in SetUp or when the full-screen switch fails. Only in the
// full-screen case has the board run, so only then are the pending save and NVRAM written. Audio
// and renderers are released only when they were made, and the result is always 1.
int CSessionLoop::FailureTeardown()
{
  if (m_watchdog)
    m_watchdog->Stop();
  if (m_fullScreenFailed)
  {
    // The board ran; what it kept since the start is not to be lost with the window.
    HoldBoard();
    FlushPendingSave();
    WriteNvramFile(m_emulator);
  }
  if (m_audioOpen)
    m_host.CloseAudio();
  m_audioOpen = false;
  ShutdownOverlay();
  if (m_renderersMade)
    m_host.DestroyRenderers();
  m_renderersMade = false;
  RemoveThumbnailStaging();
  return 1;
}

// Themes 1 and 2 are kept and any other value becomes 0. The DPI scale is clamped to 1..2.5, so
// 3.0 is passed as 2.5. When the overlay fails to start, the pointer is dropped, and every later
// overlay step is skipped.
void CSessionLoop::SetUpOverlay()
{
  m_host.UpdateStatsRenderInfo(m_geometry);
  m_overlay = m_host.Overlay();
  m_lastPanelOpen = false;
  m_cadenceNoticeShown = false;
  if (!m_overlay)
    return;
  const int theme = m_config["UITheme"].ReadAsOr<int>(0);
  m_overlay->SetTheme(theme == 1 || theme == 2 ? theme : 0);
  // Without the panel's back end there is neither panel nor readout in this session.
  if (!m_host.InitOverlay(std::clamp(m_host.InterfaceDpiScale(), 1.0f, 2.5f)))
  {
    m_overlay = nullptr;
    return;
  }
  m_overlay->StatsSetVisible(m_config["ShowStatsOsd"].ReadAsOr<bool>(false));
}

// Does nothing without an overlay. The slot callbacks are cleared before the statistics and the
// host's overlay are shut down.
void CSessionLoop::ShutdownOverlay()
{
  if (!m_overlay)
    return;
  m_overlay->ClearSlotCallbacks();
  m_overlay->StatsShutdown();
  m_host.ShutdownOverlay();
  m_overlay = nullptr;
}

// Sends the pacer's figures to the statistics readout on every pass; at most 8 slot weights are
// copied. The uneven-cadence notice is logged and posted at most once per session.
void CSessionLoop::FeedStatistics()
{
  if (!m_overlay)
    return;
  const FramePacer& p = m_pacer;
  m_overlay->StatsSetEmulatedRate(float(p.TargetPresentHz()));
  StatsOsdPaceInfo info;
  info.logicHz = p.MeasuredLogicHz();
  info.presentHz = p.MeasuredPresentHz();
  info.targetHz = p.TargetPresentHz();
  info.panelHz = p.Settings().panelHz;
  info.alpha = p.Alpha();
  info.presentsPerLogicFrame = p.PresentsPerLogicFrame();
  info.cuts = uint32_t(m_host.RendererCutTotal());
  info.interpolationActive = p.InterpolationActive();
  info.valid = true;
  info.modeName = PaceModeName(p.Settings().mode);
  info.slotCount = p.SlotCount();
  info.vrrMultiple = info.slotCount > 0;
  info.lastSlot = p.LastPresentedSlot();
  p.CopySlotWeights(info.slotWeights, 8);
  info.subFrameRenderMs = m_subCount ? double(m_subTime) / double(m_subCount) / 1e6 : 0.0;
  m_overlay->StatsSetPaceInfo(info);
  if (!m_cadenceNoticeShown && m_overlay->StatsCadenceIsUneven())
  {
    m_cadenceNoticeShown = true;
    LogInfo("Frame cadence: borderless fullscreen, and the panel rate (%d Hz) does not divide evenly into the emulated rate, "
            "so frames are shown unevenly if the panel is running at its own rate. An exclusive sync mode on the Common tab "
            "removes this. Note that a driver applying VRR to windowed output would remove it as well; this cannot be "
            "detected from here, so check the display's own refresh readout.",
            m_overlay->StatsPanelRefreshHz());
    m_overlay->PostCadenceNotice();
  }
}

// The panel save advances on every pass, even without an overlay. When DrawFrame returns true, the
// panel changed settings and they are saved. A change in the readout's visibility is stored as
// ShowStatsOsd and saved as well.
void CSessionLoop::OverlayPass()
{
  if (m_overlayCountdown > 0)
    --m_overlayCountdown;
  else if (m_overlayCountdown == 0)
  {
    m_overlayCountdown = -1;
    if (m_overlay && !m_overlay->IsOpen())
    {
      m_overlay->SetOpen(m_config, true);
      if (m_overlay->IsOpen())
        LogInfo("Overlay: panel opened by TSLR_OVERLAY_OPEN.");
    }
  }
  m_panelSave.Continue();
  if (!m_overlay)
    return;
  if (m_overlay->IsReady() && m_overlay->DrawFrame(m_config))
    SaveOverlayChanges();
  if (m_overlay->StatsTakeVisibilityChanged())
  {
    m_config.StoreAt<bool>("ShowStatsOsd", m_overlay->StatsIsVisible());
    SaveOverlayChanges();
  }
}

// Only one save runs at a time. The game name and the path are copied into the save so later
// changes to them do not affect it, while the settings themselves are read through this loop when
// the save is made.
void CSessionLoop::SaveOverlayChanges()
{
  // A save that waits for another copy writes what the panel holds when it is made, later
  // changes with it.
  if (m_panelSave.Active())
    return;
  const std::string gameName = m_game ? m_game->name : std::string();
  const std::string path = m_host.SettingsFilePath();
  m_panelSave.Start(
    path,
    [this, gameName, path](const Util::Config::IniLockWait& wait) {
      return SaveOverlaySettings(m_config, m_overlayBaseline, gameName, path, wait);
    },
    [this](const Util::Config::IniSaveResult& result) { TellOverlaySave(result); });
}

// A successful save says nothing; a failed one is posted on the panel unless it was given up for a
// quit.
void CSessionLoop::TellOverlaySave(const Util::Config::IniSaveResult& result)
{
  // A save given up for a quit is told on the terminal only: the game is ending.
  if (!result && result.outcome != Util::Config::IniSaveResult::EOutcome::GaveUp && m_overlay)
    m_overlay->PostSaveFailure(m_config, result);
}

// Acts only when the panel's open state changes. The mouse is shown while the panel is open or the
// game is windowed. Opening the panel pauses an unpaused game and marks the pause as the panel's;
// closing it resumes only a pause the panel took.
void CSessionLoop::PanelFollowUp()
{
  if (!m_overlay || !m_overlay->IsReady())
    return;
  const bool open = m_overlay->IsOpen();
  if (open == m_lastPanelOpen)
    return;
  m_lastPanelOpen = open;
  m_host.SetMouseVisible(open || !m_config["FullScreen"].ReadAs<bool>());
  m_host.SetOverlayActive(open);
  if (open && !m_pause.paused)
  {
    m_pause.pausedByOverlay = true;
    SetPaused(true);
  }
  else if (!open && m_pause.pausedByOverlay)
  {
    // A pause taken by the key outlives the panel.
    m_pause.pausedByOverlay = false;
    SetPaused(false);
  }
}

// The chosen slot stays current after the action. A load cancels any deferred load and closes the
// start-up artwork before it applies the slot.
void CSessionLoop::UseSlot(unsigned slot, bool save)
{
  bool didPause;
  PauseForAction(didPause);
  CurrentSaveSlot() = slot;
  if (save)
    WriteSaveStateSlot(m_emulator);
  else
  {
    m_deferred.path.clear();
    if (m_deferred.startupArtworkShown)
    {
      m_deferred.startupArtworkShown = false;
      m_host.CloseStartupArtwork();
    }
    LogInfo("Overlay: loading save slot %u.", slot);
    LoadStateSlot(m_emulator, "");
  }
  ResumeAfterAction(didPause);
}
