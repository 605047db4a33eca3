// The run loop over a host of the test's own: set-up, passes, hotkeys, triggers, the
// benchmark and both exits, with a clock that only the pacer's waits move.

#include "Core/Config.h"
#include "Core/DefaultSettings.h"
#include "Core/IniFile.h"
#include "Session/SaveSlots.h"
#include "Session/SaveStates.h"
#include "Session/SessionLoop.h"
#include "Session/SessionOverlay.h"
#include "SessionFakes.h"
#include "Support/FolderLockHolder.h"
#include "Support/Files.h"
#include "Support/LogCapture.h"
#include "Support/TempDir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <set>
#include <utility>

namespace fs = std::filesystem;

namespace
{
  // The panel and readout as the loop drives them, with the panel's own rules left out.
  class CFakeOverlay : public ISessionOverlay
  {
  public:
    // Init always succeeds and marks the fake ready. Readiness gates both IsOpen and the opening
    // branch of SetOpen, so when the host's InitOverlay refuses before reaching here
    // (failOverlay), the panel can never count as open.
    bool Init(CVulkanPresenter*, PlatformWindow*, float) override { return ready = true; }
    // Shutdown clears the open flag with readiness and counts each call, so a test can check that
    // the loop shut the panel exactly once.
    void Shutdown() override { ready = open = false; ++shutdowns; }
    bool IsReady() override { return ready; }
    // A panel that was toggled open reads as closed again once Shutdown has cleared readiness.
    bool IsOpen() override { return ready && open; }
    void SetOpen(Util::Config::Node&, bool value) override
    {
      // Opening needs a ready panel, while closing is always taken: SetOpen(true) before Init
      // leaves open false, and SetOpen(false) works at any time.
      if (ready || !value)
        open = value;
    }
    // Unlike SetOpen, the toggle flips the flag even before Init, and IsOpen masks the result with
    // readiness.
    void Toggle(Util::Config::Node&) override { open = !open; }
    bool DrawFrame(Util::Config::Node& settings) override
    {
      // Frames are counted from 1, so applyAtFrame and a test's onFrame hook both name the first
      // drawn frame as 1.
      ++frames;
      // The hook runs before the apply check, so a setting it stores in the frame before
      // applyAtFrame is already there when the apply is reported.
      if (onFrame)
        onFrame(frames, settings);
      // With the default of -1 this never matches, because frames starts at 1. Otherwise it
      // matches once and closes the panel in that same frame.
      const bool apply = applyAtFrame == frames;
      if (apply)
        open = false;
      return apply;
    }
    void RenderDrawData(VkCommandBuffer) override {}
    bool WantsBackdrop() override { return false; }
    void SetBackdropSource(OverlayBackdropSource) override {}
    // The callbacks the loop hands over are kept, so a test's onFrame can list slots and call use
    // on them. After ClearSlotCallbacks, slots.list tests false.
    void SetSlotCallbacks(OverlaySlotCallbacks value) override { slots = std::move(value); }
    void ClearSlotCallbacks() override { slots = OverlaySlotCallbacks(); }
    void SetTheme(int index) override { theme = index; }
    void StatsSetVisible(bool value) override { statsVisible = value; }
    void StatsToggle() override
    {
      // A toggle both flips the readout and marks a change, while StatsSetVisible only sets it and
      // leaves the change mark alone.
      statsVisible = !statsVisible;
      statsChanged = true;
    }
    // std::exchange returns the mark and clears it, so each toggle is reported to the loop once
    // only.
    bool StatsTakeVisibilityChanged() override { return std::exchange(statsChanged, false); }
    bool StatsIsVisible() override { return statsVisible; }
    void StatsTick() override { ++ticks; }
    void StatsSetWindow(PlatformWindow*) override {}
    void StatsSetRenderer(int) override {}
    void StatsSetGpuName(const char*) override {}
    void StatsSetSyncMode(int mode) override { syncMode = mode; }
    void StatsSetEmulatedRate(float hz) override { rate = hz; }
    void StatsSetPaceInfo(const StatsOsdPaceInfo& info) override { pace = info; }
    void StatsSetRenderInfo(const StatsOsdRenderInfo&) override {}
    // When uneven is set, the loop is told the cadence is uneven. notices then counts how often it
    // posts the notice.
    bool StatsCadenceIsUneven() override { return uneven; }
    // This fixed rate is the 144 Hz the cadence log line quotes.
    int StatsPanelRefreshHz() override { return 144; }
    void StatsShutdown() override { ++statsShutdowns; }
    void PostCadenceNotice() override { ++notices; }
    void PostSaveFailure(Util::Config::Node&, const Util::Config::IniSaveResult& result) override
    {
      // Each failure the loop reports is kept whole, so a test can check its file and reason.
      saveFailures.push_back(result);
    }

    // ready starts false, so nothing opens until the host's InitOverlay has run Init.
    bool ready = false, open = false, statsVisible = false, statsChanged = false, uneven = false;
    int frames = 0, ticks = 0, shutdowns = 0, statsShutdowns = 0, notices = 0, theme = -1, syncMode = -1;
    int applyAtFrame = -1;
    float rate = 0.0f;
    StatsOsdPaceInfo pace;
    OverlaySlotCallbacks slots;
    std::function<void(int, Util::Config::Node&)> onFrame;
    std::vector<Util::Config::IniSaveResult> saveFailures;
  };

  class CFakeHost : public ISessionHost
  {
  public:
    void SetTitle(const std::string& title) override { titles.push_back(title); }
    void SetWindowSize(unsigned, unsigned) override {}
    void PlaceWindow(bool, int, int) override {}
    void SetBordered(bool) override {}
    void SetMouseGrab(bool grab) override { mouseGrab = grab; }
    void SetMouseVisible(bool) override {}
    float WindowPixelScale() override { return 1.0f; }
    float InterfaceDpiScale() override { return 1.0f; }
    double CurrentDisplayHz() override { return panelHz; }
    int ConfiguredDisplay() override { return 0; }
    bool DisplayOffersArcadeMode(int) override { return false; }
    int HighestDisplayRate(int) override { return 0; }
    int SelectExclusiveMode() override { return 0; }
    // Each request is recorded with its full-screen flag. With failWindowMode set, the first call
    // succeeds and every later call returns 1: the first call gives size 1 and returns 0, and a
    // FullScreen key press later gives size 2 and returns 1.
    int ApplyWindowMode(GameScreenGeometry&, bool, bool fullScreen, int&) override
    {
      windowModes.push_back(fullScreen);
      return failWindowMode && windowModes.size() > 1 ? 1 : 0;
    }
    bool ShowStartupArtwork() override { return false; }
    void CloseStartupArtwork() override {}
    bool HasPresenter() override { return true; }
    bool WaitsOnPresents() override { return false; }
    bool WaitForPresent(uint64_t) override { return false; }
    int CreateRenderers(const GameScreenGeometry&, int) override { return 0; }
    // A failing InitRenderers makes the set-up return 1 before any pass.
    int InitRenderers(const GameScreenGeometry&, int) override { return failRenderers ? 1 : 0; }
    void AttachRenderers(IEmulator*) override {}
    void DestroyRenderers() override { ++rendererDestroys; }
    uint32_t RendererCutsInLastFrame() override { return 0; }
    uint32_t RendererDrawCount() override { return 0; }
    uint64_t RendererCutTotal() override { return 0; }
    void RequestHDTextureReload() override {}
    void SetAudioGame(int, const std::string&) override {}
    int OpenAudio() override { ++audioOpens; return 0; }
    void CloseAudio() override { ++audioCloses; }
    void SetAudioEnabled(bool enabled) override
    {
      audioEnabled = enabled;
      // Only enabling counts as an unmute, so a session that stays muted keeps unmutes at 0.
      unmutes += enabled ? 1 : 0;
    }
    void ResetAudioBuffer() override {}
    void AudioRunCounts(unsigned& u, unsigned& o) override { u = o = 0; }
    void LoadCustomMusic() override {}
    void AttachInputsAndOutputs(IEmulator*) override {}
    void LogJoystickCalibration() override {}
    bool PollInputs(const GameScreenGeometry&, float) override
    {
      // Polls are counted from 1 and are never reset by the fixture, so script and closeAtPoll
      // refer to poll numbers across every RunFor call on this host.
      ++polls;
      // The pressed set is replaced on every poll, so a scripted key is down for exactly one poll.
      // Polls with no script entry press nothing.
      pressed = script.count(polls) ? script[polls] : std::set<SessionHotkey>();
      // Returning false reports the window closed on that poll. The default of -1 is never
      // reached.
      return polls != closeAtPoll;
    }
    void RepollGameInputs() override {}
    void RepollGunInputs() override {}
    void UpdateCrosshairs(const GameScreenGeometry&, float) override {}
    bool HotkeyPressed(SessionHotkey key) override { return pressed.count(key) != 0; }
    void SetPauseOutput(bool paused) override { pauseOutput = paused; }
    void RequestScreenshot(const std::string& path) override { screenshots.push_back(path); }
    void RequestSaveThumbnail(const std::string&, unsigned, unsigned) override {}
    // The presenter's captures: the next frames each serve one.
    bool CapturesNeedFrames() override
    {
      // One needed frame is used up only when the board has rendered since the previous check. The
      // first check does nothing, because the count starts at -1. With 3 needed, the next three
      // renders use them up.
      if (board && renderedAtCaptureCheck >= 0 && board->rendered > renderedAtCaptureCheck && captureFramesNeeded > 0)
        --captureFramesNeeded;
      // Without a board, 0 is stored and the count never moves, so captureFramesNeeded is only
      // useful with board set.
      renderedAtCaptureCheck = board ? board->rendered : 0;
      return captureFramesNeeded > 0;
    }
    bool WaitForCaptureWriter(uint64_t) override
    {
      // The writer is always reported done at once. writerWaits counts how often the loop waited
      // for it.
      ++writerWaits;
      return true;
    }
    // Every read moves the clock forward by tick. Pacing and the benchmark's length therefore
    // depend on how often the loop reads the time: with a tick of 250'000'000, one read is a
    // quarter second.
    uint64_t Now() override { return clock += tick; }
    // A wait jumps the clock to its target without sleeping, and never moves it back.
    void WaitUntil(uint64_t tick) override { clock = std::max(clock, tick); }
    ISessionOverlay* Overlay() override { return overlay; }
    // Init is reached only with an overlay set and failOverlay false, and it gets no presenter or
    // window.
    bool InitOverlay(float scale) override { return overlay && !failOverlay && overlay->Init(nullptr, nullptr, scale); }
    void ShutdownOverlay() override
    {
      if (overlay)
        overlay->Shutdown();
    }
    void SetOverlayActive(bool active) override { overlayActive = active; }
    std::string SettingsFilePath() override { return settingsPath; }

    // Used only by CapturesNeedFrames to see whether a new frame was rendered.
    CFakeEmulator* board = nullptr;
    int captureFramesNeeded = 0;
    int renderedAtCaptureCheck = -1;
    int writerWaits = 0;
    ISessionOverlay* overlay = nullptr;
    bool failOverlay = false;
    bool overlayActive = false;
    std::string settingsPath;

    uint64_t clock = 1'000'000'000ull;
    uint64_t tick = 1000;
    double panelHz = 60.0;
    int polls = 0;
    int closeAtPoll = -1;
    std::map<int, std::set<SessionHotkey>> script;
    std::set<SessionHotkey> pressed;
    std::vector<std::string> titles;
    std::vector<std::string> screenshots;
    std::vector<bool> windowModes;
    bool failWindowMode = false;
    bool failRenderers = false;
    bool mouseGrab = false;
    bool audioEnabled = true;
    bool pauseOutput = false;
    int audioOpens = 0, audioCloses = 0, rendererDestroys = 0, unmutes = 0;
  };

  class SessionLoopTest : public ::testing::Test
  {
  protected:
    void SetUp() override
    {
      // The session's folders go under the temp directory, which is why tests look for
      // dir/NVRAM/scud.nv and dir/Saves.
      SetSessionFoldersRoot(dir.Path().string());
      // By default every request for the host core fails. A test that needs a saved container
      // installs AcceptingHostCore instead, and TearDown puts the real source back.
      SetHostCoreSource(+[]() -> OSD::HostCore::Bridge::Result<OSD::HostCore::Bridge::ApiPtr> {
        return OSD::HostCore::Bridge::Failure { 2, "The host core module was not loaded." };
      });
      // Trigger variables left in the environment would fire in every test, so each test starts
      // without them. Tests that set a variable also clear it themselves.
      for (const char* name : { "TSLR_SCREENSHOT_FRAME", "TSLR_SAVE_STATE_FRAME", "TSLR_SAVE_STATE_SLOT", "TSLR_SCREENSHOT_AT",
                                "TSLR_DEFER_LOAD_SECONDS", "TSLR_LOAD_DEBUG" })
        unsetenv(name);
      // With a music board, the volume keys act. AGameWithoutAMusicBoardSaysSo clears it.
      board.game.mpeg_board = "DSB1";
    }
    void TearDown() override
    {
      SetHostCoreSource(&OSD::HostCore::Bridge::Get);
      SetSessionFoldersRoot("");
    }

    int RunFor(int maxPasses)
    {
      // A new loop is built on each call over the same config, host and board. A test can call
      // RunFor twice, but the host's counters and script carry over.
      CSessionLoop loop(config, host, &board);
      // A failed set-up returns its code without running a single pass.
      if (int failed = loop.SetUp(board.game, nullptr))
        return failed;
      int passes = 0;
      // Pass runs before the count, so maxPasses 1 still runs one pass. The loop stops when Pass
      // returns false (exit key, closed window, finished benchmark) or after maxPasses passes.
      while (loop.Pass() && ++passes < maxPasses)
      {
      }
      // The frame count is taken after the last pass and before the teardown.
      frames = loop.EmulatedFrames();
      // A failed full-screen switch ends through FailureTeardown and returns its code. Every other
      // end goes through Exit.
      return loop.FullScreenFailed() ? loop.FailureTeardown() : loop.Exit();
    }

    CTempDir dir;
    CLogCapture log;
    Util::Config::Node config = BuildDefaultSettings();
    CFakeHost host;
    CFakeEmulator board;
    uint64_t frames = 0;
  };
}

TEST(SessionHelpers, SamplePercentileAndTrimLower)
{
  // The expectations fit taking the element at p times (n - 1), rounded down. For 0.5, 4 × 0.5 = 2
  // gives 30. For 0.99, 3.96 gives index 3, which is 40, not the maximum. An empty list gives 0.
  const std::vector<uint64_t> samples { 10, 20, 30, 40, 50 };
  EXPECT_EQ(SamplePercentile({}, 0.5), 0u);
  EXPECT_EQ(SamplePercentile(samples, 0.5), 30u);
  EXPECT_EQ(SamplePercentile(samples, 0.99), 40u);
  EXPECT_EQ(SamplePercentile(samples, 1.0), 50u);
  EXPECT_EQ(SamplePercentile(samples, 0.0), 10u);
  EXPECT_EQ(SamplePercentile({ 7 }, 0.99), 7u);
  // Spaces and tabs are trimmed at both ends and the rest is lowercased. An all-blank string
  // becomes empty.
  EXPECT_EQ(TrimLower(" \tDELL U2720Q \t"), "dell u2720q");
  EXPECT_EQ(TrimLower(" \t "), "");
}

TEST_F(SessionLoopTest, TheExitKeyEndsTheSessionWithNvramWritten)
{
  // Exit and Pause come in the same poll. The exit wins, and the pause key does not toggle
  // anything.
  host.script[5] = { SessionHotkey::Exit, SessionHotkey::Pause };
  EXPECT_EQ(RunFor(1000), 0);
  EXPECT_EQ(host.polls, 5);
  // This passes once the board was paused at some point, which here is the exit's hold.
  EXPECT_FALSE(board.paused == false && board.pauses == 0);
  EXPECT_EQ(board.resumes, 0);  // the pause key in the same poll did not act
  EXPECT_TRUE(fs::exists(dir.Path() / "NVRAM" / "scud.nv"));
  EXPECT_EQ(host.audioCloses, 1);
  EXPECT_EQ(host.rendererDestroys, 1);
  // One present per poll, including the exit's poll, gives 5 renders.
  EXPECT_EQ(board.rendered, 5);
  EXPECT_TRUE(log->HasInfo("Session: released. Returning to the settings window."));
  // The first title is set at set-up, without the pause suffix.
  EXPECT_EQ(host.titles.front(), "Kestrel v0.9.9.8 - Scud Race");
}

// Captures asked for in the last frames still need frames to be copied out of: the exit
// shows the last picture again, the board held, until they are taken and written.
TEST_F(SessionLoopTest, TheExitShowsTheLastPictureAgainUntilTheCapturesAreTaken)
{
  // Without the board, CapturesNeedFrames could not see the repeated frames and would never run
  // out.
  host.board = &board;
  host.script[5] = { SessionHotkey::Exit };
  host.captureFramesNeeded = 3;
  EXPECT_EQ(RunFor(1000), 0);
  // The 5 passes present 5 frames. The exit then presents once for each of the 3 needed captures.
  EXPECT_EQ(board.rendered, 5 + 3);
  EXPECT_EQ(board.lastAlpha, 1.0);
  // The repeated frames are drawn at full alpha with no new emulated frame.
  EXPECT_FALSE(board.lastNewFrame);
  EXPECT_EQ(host.writerWaits, 1);
  EXPECT_EQ(board.resumes, 0);
  EXPECT_TRUE(log->HasInfo("Session: 3 frame(s) shown again at exit for captures still asked for; all written."));
  EXPECT_TRUE(fs::exists(dir.Path() / "NVRAM" / "scud.nv"));
}

TEST_F(SessionLoopTest, AClosedWindowEndsTheSessionAfterThatPass)
{
  host.closeAtPoll = 3;
  EXPECT_EQ(RunFor(1000), 0);
  // The pass that sees the close still presents, so 3 polls give 3 renders.
  EXPECT_EQ(board.rendered, 3);
  EXPECT_TRUE(fs::exists(dir.Path() / "NVRAM" / "scud.nv"));
}

TEST_F(SessionLoopTest, EveryPassPresentsOnceAndStepsAtTheLogicRate)
{
  // With this mode set, the test expects steps and presents to keep roughly one to one.
  config.StoreAt<int>("RefreshRateMode", 0);
  host.closeAtPoll = 58;
  EXPECT_EQ(RunFor(1000), 0);
  EXPECT_EQ(board.rendered, 58);
  // The pass runs a little after each present, so at most one step slips to a later pass.
  EXPECT_GE(frames, 57u);
  EXPECT_LE(frames, 58u);
  EXPECT_EQ(board.begun, int(frames));
  EXPECT_EQ(board.ended, int(frames) + 1);  // and once more at the exit, before the board is held
  EXPECT_EQ(board.lastAlpha, 1.0);
}

TEST_F(SessionLoopTest, PauseHoldsTheBoardAndKeepsPresenting)
{
  // The Pause key at poll 2 holds the board, and at poll 10 it resumes it. Only the resume counts,
  // so resumes is 1.
  host.script[2] = { SessionHotkey::Pause };
  host.script[10] = { SessionHotkey::Pause };
  host.closeAtPoll = 12;
  EXPECT_EQ(RunFor(1000), 0);
  EXPECT_EQ(board.rendered, 12);
  EXPECT_EQ(board.resumes, 1);
  // Title 0 is set at set-up, title 1 by the pause and title 2 by the resume.
  EXPECT_EQ(host.titles[1], "Kestrel v0.9.9.8 - Scud Race (Paused)");
  EXPECT_EQ(host.titles[2], "Kestrel v0.9.9.8 - Scud Race");
  EXPECT_TRUE(host.audioEnabled);
  EXPECT_FALSE(host.pauseOutput);
}

TEST_F(SessionLoopTest, VolumeKeysClampAndSay)
{
  // Whatever the step, 195 reaches the 200 cap on the first press, and the second press stays
  // there and says maximum again. The sound volume of 5 drops to the 0 floor and says muted.
  config.StoreAt<int>("MusicVolume", 195);
  config.StoreAt<int>("SoundVolume", 5);
  host.script[1] = { SessionHotkey::MusicVolUp };
  host.script[2] = { SessionHotkey::MusicVolUp };
  host.script[3] = { SessionHotkey::SoundVolDown };
  host.closeAtPoll = 4;
  testing::internal::CaptureStdout();
  EXPECT_EQ(RunFor(1000), 0);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("Music volume: 200% (maximum)\nMusic volume: 200% (maximum)\nSound volume: 0% (muted)\n"), std::string::npos)
    << out;
  // The clamped values are stored back into the settings, not only printed.
  EXPECT_EQ(config["MusicVolume"].ReadAs<int>(), 200);
  EXPECT_EQ(config["SoundVolume"].ReadAs<int>(), 0);
}

TEST_F(SessionLoopTest, AGameWithoutAMusicBoardSaysSo)
{
  // Clearing the board name is what makes the volume key report the missing board.
  board.game.mpeg_board.clear();
  host.script[1] = { SessionHotkey::MusicVolDown };
  host.closeAtPoll = 1;
  testing::internal::CaptureStdout();
  RunFor(1000);
  EXPECT_NE(testing::internal::GetCapturedStdout().find("This game does not have an MPEG music board.\n"), std::string::npos);
}

TEST_F(SessionLoopTest, SaveAndLoadKeysUseTheCurrentSlot)
{
  host.script[3] = { SessionHotkey::SaveState };
  host.script[6] = { SessionHotkey::LoadState };
  host.closeAtPoll = 7;
  // A value to save at poll 3. The load at poll 6 is counted by loads.
  board.state = 41;
  testing::internal::CaptureStdout();
  EXPECT_EQ(RunFor(1000), 0);
  testing::internal::GetCapturedStdout();
  // The first free slot chosen at set-up is 1, so the quick save lands in st1.
  EXPECT_TRUE(fs::exists(dir.Path() / "Saves" / "scud.st1"));
  EXPECT_EQ(board.loads, 1);
  EXPECT_EQ(board.pauses, 3);  // save, load, exit
  EXPECT_EQ(board.resumes, 2);
}

TEST_F(SessionLoopTest, TriggersFireOnceAtTheirFrames)
{
  setenv("TSLR_SCREENSHOT_FRAME", "4", 1);
  setenv("TSLR_SAVE_STATE_FRAME", "6", 1);
  setenv("TSLR_SAVE_STATE_SLOT", "9", 1);
  // This keeps emulated frames in step with passes, so frames 4 and 6 fire within the 10 polls.
  config.StoreAt<int>("RefreshRateMode", 0);
  host.closeAtPoll = 10;
  // This value is replaced at set-up, which picks the first free slot.
  CurrentSaveSlot() = 3;
  testing::internal::CaptureStdout();
  EXPECT_EQ(RunFor(1000), 0);
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(host.screenshots.size(), 1u);
  EXPECT_TRUE(log->HasInfo("Screenshot: TSLR_SCREENSHOT_FRAME fired at emulated frame 4 (requested 4)."));
  EXPECT_TRUE(log->HasInfo("Save state: TSLR_SAVE_STATE_FRAME fired at emulated frame 6 (requested 6)."));
  // The save-state trigger writes to its own slot 9, not to the current slot.
  EXPECT_TRUE(fs::exists(dir.Path() / "Saves" / "scud.st9"));
  EXPECT_EQ(CurrentSaveSlot(), 1u);  // the set-up chose the first free slot; the trigger put it back
  unsetenv("TSLR_SCREENSHOT_FRAME");
  unsetenv("TSLR_SAVE_STATE_FRAME");
  unsetenv("TSLR_SAVE_STATE_SLOT");
}

TEST_F(SessionLoopTest, ABenchmarkEndsByItselfWithItsFigures)
{
  // The benchmark ends the session by itself, so no closeAtPoll is set. maxPasses is only a bound,
  // and it is high because each time read moves the clock by just 1000.
  config.StoreAt<bool>("Benchmark", true);
  config.StoreAt<int>("BenchmarkSeconds", 1);
  EXPECT_EQ(RunFor(5'000'000), 0);
  EXPECT_TRUE(log->HasInfo("BENCH: unlocked logic pacing; audio muted; will stop after the configured duration."));
  EXPECT_TRUE(log->Logged("BENCH: 1.00 s, "));
  EXPECT_FALSE(BenchmarkResultText().empty());
  // In a benchmark every present matches exactly one emulated frame.
  EXPECT_EQ(frames, uint64_t(board.rendered));
}

// The summary the settings window shows afterwards speaks the interface's language.
TEST_F(SessionLoopTest, TheBenchmarkSummaryFollowsTheInterfaceLanguage)
{
  config.StoreAt<bool>("Benchmark", true);
  config.StoreAt<int>("BenchmarkSeconds", 1);
  for (int language : {0, 1})
  {
    config.StoreAt<int>("UiLanguage", language);
    // The result text is cleared before each run, so the second language's check cannot pass on
    // the first run's text.
    BenchmarkResultText().clear();
    EXPECT_EQ(RunFor(5'000'000), 0);
    const std::string summary = BenchmarkResultText();
    // rfind at position 0 tests for a prefix. Language 1 expects the Chinese heading and any other
    // value expects the English one.
    EXPECT_EQ(summary.rfind(language == 1 ? "性能测试：" : "Benchmark: ", 0), 0u) << summary;
    EXPECT_NE(summary.find(" FPS"), std::string::npos) << summary;
  }
}

TEST_F(SessionLoopTest, ABenchmarkStaysMutedWhateverPausesAndResumesOnTheWay)
{
  config.StoreAt<bool>("Benchmark", true);
  config.StoreAt<int>("BenchmarkSeconds", 1);
  // Pause, unpause, reset, save, load and NVRAM clear each hold and release the board. None of
  // them may turn the benchmark's audio back on.
  host.script[3] = { SessionHotkey::Pause };
  host.script[5] = { SessionHotkey::Pause };
  host.script[7] = { SessionHotkey::Reset };
  host.script[9] = { SessionHotkey::SaveState };
  host.script[11] = { SessionHotkey::LoadState };
  host.script[13] = { SessionHotkey::ClearNVRAM };
  testing::internal::CaptureStdout();
  EXPECT_EQ(RunFor(5'000'000), 0);
  testing::internal::GetCapturedStdout();
  // The count assumes the first Pause press resumes nothing, while the second press and the four
  // actions each resume once, for 5.
  EXPECT_EQ(board.resumes, 5) << "the key's pause and four actions resumed the board";
  EXPECT_EQ(host.unmutes, 0);
  EXPECT_FALSE(host.audioEnabled);
  EXPECT_TRUE(log->Logged("BENCH: 1.00 s, "));
}

TEST_F(SessionLoopTest, OutsideABenchmarkTheActionsUnmuteAgain)
{
  // The second Pause at 5 and the Reset at 7 each turn the sound back on, which gives the two
  // unmutes.
  host.script[3] = { SessionHotkey::Pause };
  host.script[5] = { SessionHotkey::Pause };
  host.script[7] = { SessionHotkey::Reset };
  host.closeAtPoll = 9;
  testing::internal::CaptureStdout();
  EXPECT_EQ(RunFor(1000), 0);
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(host.unmutes, 2);
}

// Escape is how a player leaves the panel: with the panel open it closes the panel (and
// the panel's pause ends); only with the panel closed does it end the session.
TEST_F(SessionLoopTest, TheExitKeyClosesAnOpenPanelFirst)
{
  CFakeOverlay overlay;
  host.overlay = &overlay;
  // Poll 2 opens the panel, poll 4's exit only closes it, poll 6 saves, and poll 8's exit ends the
  // session, so the run stops at 8 polls.
  host.script[2] = { SessionHotkey::ToggleOverlay };
  host.script[4] = { SessionHotkey::Exit };
  host.script[6] = { SessionHotkey::SaveState };  // the other keys stay live after it
  host.script[8] = { SessionHotkey::Exit };
  EXPECT_EQ(RunFor(1000), 0);
  EXPECT_EQ(host.polls, 8);
  EXPECT_FALSE(overlay.open);
  EXPECT_TRUE(log->HasInfo("Overlay: panel closed by the exit key."));
  EXPECT_TRUE(log->Logged("Saved state to"));
  // The panel's pause ends when the exit key closes it, and the save holds and releases the board
  // on its own.
  EXPECT_EQ(board.resumes, 2) << "the panel's pause and the save's";
  EXPECT_EQ(host.titles.back(), "Kestrel v0.9.9.8 - Scud Race");
}

// A library that takes every container it is given, so that the loop's own saving is what
// is looked at.
OSD::HostCore::Bridge::Result<OSD::HostCore::Bridge::ApiPtr> AcceptingHostCore()
{
  // The API is built once and shared by every call. Its save writes the nine bytes of the literal
  // "container" and reports success, which is the 9-byte size the quick-save test checks.
  static const OSD::HostCore::Bridge::ApiPtr api = [] {
    auto made = std::make_shared<OSD::HostCore::Bridge::Api>();
    made->SaveVkState = [](const char* path, KestrelHostCore::HostSaveMeta*, const uint8_t*, uint64_t, const uint8_t*, uint64_t,
                           char*, uint64_t) -> int32_t {
      WriteWholeFile(path, "container");
      return 0;
    };
    return OSD::HostCore::Bridge::ApiPtr(std::move(made));
  }();
  return api;
}

// A quick save and the quit at once: the save still waits for its thumbnail when the quit
// comes, and the quit finishes it. It is told once on the terminal and once in the log.
TEST_F(SessionLoopTest, AQuickSaveFinishedByTheQuitIsToldOnce)
{
  // Without this, the fixture's host core fails every request, and no container would be written
  // for the quick save.
  SetHostCoreSource(&AcceptingHostCore);
  host.script[2] = { SessionHotkey::SaveState };
  host.script[3] = { SessionHotkey::Exit };
  testing::internal::CaptureStdout();
  EXPECT_EQ(RunFor(1000), 0);
  const std::string out = testing::internal::GetCapturedStdout();
  const std::string container = (dir.Path() / "Saves" / "scud.zst1").string();
  // Standard output holds exactly one line, so the quit's finishing of the save does not print it
  // a second time.
  EXPECT_EQ(out, "Saved state to '" + container + "'.\n");
  EXPECT_EQ(log->CountLogged("Saved state to"), 1) << ::testing::PrintToString(log->lines);
  EXPECT_TRUE(log->HasInfo("Saved state to '" + container + "' (zstd container, 9 bytes from 103, thumbnail 0 bytes)."));
}

TEST_F(SessionLoopTest, ABenchmarkOnASlowMachineRunsOnUntilItsScriptedTriggersHaveFired)
{
  // Each pass takes a quarter of a second: the second of warm-up and the one measured
  // end long before frame 20.
  host.tick = 250'000'000;
  // The screenshot comes at frame 12 and the save at frame 20. Both come after the benchmark's own
  // time has run out.
  setenv("TSLR_SCREENSHOT_FRAME", "12", 1);
  setenv("TSLR_SAVE_STATE_FRAME", "20", 1);
  config.StoreAt<bool>("Benchmark", true);
  config.StoreAt<int>("BenchmarkSeconds", 1);
  // The session still ends by itself. The 1000-pass bound is never reached.
  EXPECT_EQ(RunFor(1000), 0);
  unsetenv("TSLR_SCREENSHOT_FRAME");
  unsetenv("TSLR_SAVE_STATE_FRAME");
  EXPECT_EQ(host.screenshots.size(), 1u);
  EXPECT_TRUE(log->HasInfo("Save state: TSLR_SAVE_STATE_FRAME fired at emulated frame 20 (requested 20)."));
  EXPECT_TRUE(log->Logged("BENCH: "));
  EXPECT_EQ(frames, 24u) << "the benchmark ended once the save's frame was four frames behind";
}

TEST_F(SessionLoopTest, AFailedFullScreenSwitchReturnsOneAndStillWritesNvram)
{
  // The set-up's window call succeeds, and the FullScreen key at poll 2 makes the second call
  // fail.
  host.failWindowMode = true;
  host.script[2] = { SessionHotkey::FullScreen };
  // RunFor returns 1 through FailureTeardown, right after the failing poll.
  EXPECT_EQ(RunFor(1000), 1);
  EXPECT_EQ(host.polls, 2);
  // Even after the failure, NVRAM is written and audio and renderers are released once each.
  EXPECT_TRUE(fs::exists(dir.Path() / "NVRAM" / "scud.nv"));
  EXPECT_EQ(host.audioCloses, 1);
  EXPECT_EQ(host.rendererDestroys, 1);
}

TEST_F(SessionLoopTest, ARendererThatCannotStartFailsTheSetUp)
{
  // The set-up fails before any pass, yet audio is closed and the renderers are destroyed once.
  host.failRenderers = true;
  EXPECT_EQ(RunFor(1000), 1);
  EXPECT_EQ(host.audioCloses, 1);
  EXPECT_EQ(host.rendererDestroys, 1);
  // No session ran, so no NVRAM file is written.
  EXPECT_FALSE(fs::exists(dir.Path() / "NVRAM" / "scud.nv"));
}

TEST_F(SessionLoopTest, TheSlotKeyMovesToTheNextFreeSlot)
{
  // Set-up picked slot 1, so the key moves to 2, which is empty in a fresh temp directory.
  host.script[1] = { SessionHotkey::ChangeSlot };
  host.closeAtPoll = 1;
  testing::internal::CaptureStdout();
  RunFor(1000);
  EXPECT_NE(testing::internal::GetCapturedStdout().find("Save slot: 2\n"), std::string::npos);
  EXPECT_TRUE(log->HasInfo("Quick-save slot 2 (empty)."));
}

TEST_F(SessionLoopTest, TheVrrKeyNeedsA120HzPanel)
{
  // 100 Hz is below the 120 Hz that the 2x mode needs, so the key is ignored.
  host.panelHz = 100.0;
  host.script[1] = { SessionHotkey::ToggleVrr };
  host.closeAtPoll = 1;
  testing::internal::CaptureStdout();
  RunFor(1000);
  testing::internal::GetCapturedStdout();
  EXPECT_TRUE(log->HasInfo("Pace: hotkey ignored - VRR 2x needs 120 Hz, display reports 100.0 Hz."));
  // The refresh mode is left at 1 and not switched.
  EXPECT_EQ(config["RefreshRateMode"].ReadAs<int>(), 1);
}

TEST_F(SessionLoopTest, TheEnvironmentTriggerOpensThePanelIn121stPassAndThePanelPausesTheSession)
{
  CFakeOverlay overlay;
  host.overlay = &overlay;
  // The fixture does not clear this variable, so the test clears it itself after the run.
  setenv("TSLR_OVERLAY_OPEN", "1", 1);
  int openedAt = -1;
  overlay.onFrame = [&](int, Util::Config::Node&) {
    // This records the poll of the first frame drawn with the panel open. Here that is poll 121.
    if (overlay.open && openedAt < 0)
      openedAt = host.polls;
  };
  // Poll 130 closes the panel by its key and resumes the board, five polls before the window
  // closes.
  host.script[130] = { SessionHotkey::ToggleOverlay };  // closed by its key
  host.closeAtPoll = 135;
  EXPECT_EQ(RunFor(1000), 0);
  unsetenv("TSLR_OVERLAY_OPEN");
  EXPECT_EQ(openedAt, 121);
  EXPECT_TRUE(log->HasInfo("Overlay: panel opened by TSLR_OVERLAY_OPEN."));
  EXPECT_TRUE(log->HasInfo("Overlay: panel closed by the toggle key."));
  // The exit's hold is the second pause, and only the panel's own pause was resumed.
  EXPECT_EQ(board.pauses, 2);  // the panel's pause and the exit's
  EXPECT_EQ(board.resumes, 1);
  EXPECT_EQ(host.titles[1], "Kestrel v0.9.9.8 - Scud Race (Paused)");
  EXPECT_EQ(host.titles[2], "Kestrel v0.9.9.8 - Scud Race");
  // After the run the host was told the overlay is inactive, and the slot callbacks were cleared.
  EXPECT_FALSE(host.overlayActive);
  EXPECT_EQ(overlay.shutdowns, 1);
  EXPECT_EQ(overlay.statsShutdowns, 1);
  EXPECT_FALSE(overlay.slots.list);
  // The readout ticks once per pass, paused or not, so 135 passes give 135 ticks.
  EXPECT_EQ(overlay.ticks, 135);
  EXPECT_EQ(overlay.syncMode, 0);
  EXPECT_TRUE(overlay.pace.valid);
}

TEST_F(SessionLoopTest, APauseTakenByTheKeyOutlivesThePanel)
{
  CFakeOverlay overlay;
  host.overlay = &overlay;
  // The Pause key at 2 holds the board. Opening the panel at 4 and closing it at 6 must not
  // release that hold.
  host.script[2] = { SessionHotkey::Pause };
  host.script[4] = { SessionHotkey::ToggleOverlay };
  host.script[6] = { SessionHotkey::ToggleOverlay };
  host.closeAtPoll = 8;
  EXPECT_EQ(RunFor(1000), 0);
  EXPECT_EQ(board.resumes, 0);
  EXPECT_EQ(host.titles.back(), "Kestrel v0.9.9.8 - Scud Race (Paused)");
  // The board was never resumed, so the output stays paused and the last title keeps the suffix.
  EXPECT_TRUE(host.pauseOutput);
}

TEST_F(SessionLoopTest, ThePanelsSlotsSaveAndLoadTheBoard)
{
  CFakeOverlay overlay;
  host.overlay = &overlay;
  overlay.onFrame = [&](int frame, Util::Config::Node&) {
    // Frame 3 saves into slot 4 with a marked state. The state is then zeroed, so the load at
    // frame 5 shows up only in board.state.
    if (frame == 3)
    {
      const std::vector<OverlaySaveSlot> before = overlay.slots.list();
      // The panel lists 16 slots. Entry 3 is slot 4, the one that use(4, ...) saves into.
      ASSERT_EQ(before.size(), 16u);
      EXPECT_FALSE(before[3].exists);
      board.state = 0x1234;
      // true saves to the slot and false loads from it. Either call makes slot 4 the current one.
      overlay.slots.use(4, true);
      board.state = 0;
    }
    if (frame == 5)
    {
      const std::vector<OverlaySaveSlot> after = overlay.slots.list();
      EXPECT_TRUE(after[3].exists);
      EXPECT_TRUE(after[3].isCurrent);
      overlay.slots.use(4, false);
    }
  };
  host.closeAtPoll = 7;
  EXPECT_EQ(RunFor(1000), 0);
  // Using slot 4 from the panel also moves the quick-save slot there.
  EXPECT_EQ(CurrentSaveSlot(), 4u);
  EXPECT_EQ(board.state, 0x1234u);
  EXPECT_TRUE(log->HasInfo("Overlay: loading save slot 4."));
  // Each action held the running board for its own length only; the exit holds it for good.
  EXPECT_EQ(board.pauses, 3);
  EXPECT_EQ(board.resumes, 2);
}

TEST_F(SessionLoopTest, ApplyAndTheReadoutKeyWriteThePanelKeysIntoTheSettingsFile)
{
  CFakeOverlay overlay;
  host.overlay = &overlay;
  host.settingsPath = (dir.Path() / "Kestrel.ini").string();
  // The file holds an unrelated global key and a game section, and both must survive the panel's
  // write.
  WriteWholeFile(host.settingsPath, "[ Global ]\nUpscaleMode = 1\nXResolution = 800\n\n[ scud ]\nPostCRT = 1\n");
  // The panel opens at poll 1, the stored UpscaleMode is applied at frame 2, and the readout key
  // at poll 4 writes again.
  overlay.applyAtFrame = 2;
  overlay.onFrame = [&](int frame, Util::Config::Node& settings) {
    if (frame == 1)
      settings.StoreAt<int>("UpscaleMode", 5);
  };
  host.script[1] = { SessionHotkey::ToggleOverlay };
  host.script[4] = { SessionHotkey::ToggleStatsOsd };
  host.closeAtPoll = 6;
  EXPECT_EQ(RunFor(1000), 0);
  EXPECT_TRUE(log->HasInfo("Overlay: settings saved to '" + host.settingsPath + "'."));
  Util::Config::Node file("Global");
  ASSERT_FALSE(Util::Config::LoadIniFile(file, host.settingsPath));
  EXPECT_EQ(file["UpscaleMode"].ReadAs<int>(), 5);
  // Only the panel's keys are written. XResolution and the scud section stay as the file had them.
  EXPECT_EQ(file["XResolution"].ReadAs<int>(), 800);
  EXPECT_TRUE(file["ShowStatsOsd"].ReadAs<bool>());
  EXPECT_TRUE(file["scud"]["PostCRT"].ReadAs<bool>());
  // The readout key changes the session settings as well as the file.
  EXPECT_TRUE(config["ShowStatsOsd"].ReadAs<bool>());
  EXPECT_TRUE(overlay.saveFailures.empty());
}

// While another copy holds the settings file, the panel's save waits across passes: the
// game goes on presenting and the panel drawing, and the changes are written once the other
// copy lets go.
TEST_F(SessionLoopTest, APanelSaveThatWaitsForAnotherCopyKeepsTheGameAndThePanelDrawn)
{
  CFakeOverlay overlay;
  host.overlay = &overlay;
  host.settingsPath = (dir.Path() / "Kestrel.ini").string();
  WriteWholeFile(host.settingsPath, "[ Global ]\nUpscaleMode = 1\n");
  const std::string before = ReadWholeFile(host.settingsPath);
  // The holder keeps the settings folder locked, so the panel's save has to wait until
  // holder.reset.
  auto holder = std::make_unique<CFolderLockHolder>(dir.Path());
  ASSERT_TRUE(holder->Holding());
  const std::string waits =
    "Settings: another copy of Kestrel is using the settings file '" + host.settingsPath + "'; the save waits for it.";
  bool waitedWhileDrawn = false;
  overlay.applyAtFrame = 2;
  overlay.onFrame = [&](int frame, Util::Config::Node& settings) {
    if (frame == 1)
      settings.StoreAt<int>("UpscaleMode", 5);
    // Frame 4 checks that the save is still waiting and then releases the lock. The next passes
    // can then write.
    if (frame == 4)
    {
      // Two passes after the Apply: the save still waits, nothing written.
      waitedWhileDrawn = log->HasInfo(waits) && ReadWholeFile(host.settingsPath) == before;
      holder.reset();
    }
  };
  host.script[1] = { SessionHotkey::ToggleOverlay };
  host.closeAtPoll = 8;
  EXPECT_EQ(RunFor(1000), 0);
  EXPECT_TRUE(waitedWhileDrawn) << ReadWholeFile(host.settingsPath);
  // All 8 passes presented, so the wait never held up the game.
  EXPECT_EQ(board.rendered, 8);
  Util::Config::Node file("Global");
  ASSERT_FALSE(Util::Config::LoadIniFile(file, host.settingsPath));
  EXPECT_EQ(file["UpscaleMode"].ReadAs<int>(), 5);
  EXPECT_TRUE(overlay.saveFailures.empty());
  EXPECT_FALSE(log->Logged("Configuration will not be saved"));
}

TEST_F(SessionLoopTest, AnUnreadableSettingsFileIsReportedAndNotWritten)
{
  CFakeOverlay overlay;
  host.overlay = &overlay;
  // The folder does not exist, so reading the file for the save fails.
  host.settingsPath = (dir.Path() / "missing" / "Kestrel.ini").string();
  // The readout key at poll 2 triggers the settings save that fails.
  host.script[2] = { SessionHotkey::ToggleStatsOsd };
  host.closeAtPoll = 3;
  EXPECT_EQ(RunFor(1000), 0);
  EXPECT_TRUE(log->HasError("Overlay: could not read '" + host.settingsPath + "' to save the panel settings."));
  EXPECT_FALSE(fs::exists(host.settingsPath));
  // The panel is told, with the file and the reason, to show the player.
  ASSERT_EQ(overlay.saveFailures.size(), 1u);
  EXPECT_EQ(overlay.saveFailures[0].file, host.settingsPath);
  // The reason is the system's text for a missing file, passed on to the panel.
  EXPECT_EQ(overlay.saveFailures[0].reason, "No such file or directory");
}

TEST_F(SessionLoopTest, WithoutAPanelTheReadoutKeySaysSoAndTheUnevenCadenceIsNotedOnce)
{
  CFakeOverlay overlay;
  host.overlay = &overlay;
  // With failOverlay set, the panel never initialises, so the toggle at poll 1 does nothing and
  // the readout key only logs.
  host.failOverlay = true;
  host.script[1] = { SessionHotkey::ToggleOverlay };
  host.script[2] = { SessionHotkey::ToggleStatsOsd };
  host.closeAtPoll = 3;
  EXPECT_EQ(RunFor(1000), 0);
  EXPECT_TRUE(log->HasInfo("Statistics readout: no overlay backend is available in this session."));
  // The panel was never drawn or ticked while it was unavailable.
  EXPECT_EQ(overlay.frames, 0);
  EXPECT_EQ(overlay.ticks, 0);

  CFakeOverlay working;
  working.uneven = true;
  host.overlay = &working;
  host.failOverlay = false;
  // The host keeps its poll count across runs, so it is reset here. The script entries at polls 1
  // and 2 then fire again, now with a working panel.
  host.polls = 0;
  host.closeAtPoll = 4;
  EXPECT_EQ(RunFor(1000), 0);
  // The cadence stays uneven through all 4 passes, yet the notice is posted once and the log line
  // appears once.
  EXPECT_EQ(working.notices, 1);
  EXPECT_EQ(log->CountLogged("Frame cadence: borderless fullscreen, and the panel rate (144 Hz)"), 1);
}
