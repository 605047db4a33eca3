/*
 * Runs the settings window. GuiInit builds the config trees, starts the platform layer, creates a
 * hidden window behind a splash, then brings up the Vulkan presenter, ImGui and the
 * settings-window backend, undoing every earlier step when a later one fails. GuiRunSettingsWindow
 * is one visit: it pumps events, draws frames, lets CGuiVisitSaves make the requested saves after
 * each frame, and retires the splash on the first presented frame or after a deadline. When a
 * visit ends without committing, it writes only the window's own keys. GuiShutdown tears
 * everything down, and the installed hooks route the generic settings-window calls to these three
 * functions.
 */
#include "GUI/GuiWindow.h"

#include "Core/IniFile.h"
#include "Core/Logger.h"
#include "GUI/GuiBottomBar.h"
#include "GUI/GuiCovers.h"
#include "GUI/GuiFonts.h"
#include "GUI/GuiPacingSection.h"
#include "GUI/GuiPlatform.h"
#include "GUI/GuiSaveManager.h"
#include "GUI/GuiSettingsFiles.h"
#include "GUI/GuiTexts.h"
#include "GUI/GuiTheme.h"
#include "GUI/GuiVisitSaves.h"
#include "GUI/RomLibrary.h"
#include "GUI/SettingsWindowBackend.h"
#include "Games/GameLoader.h"
#include "Inputs/PlatformInput.h"
#include "Inputs/PlatformMice.h"
#include "OSD/PlatformWindow.h"
#include "OSD/TerminationSignals.h"
#include "Render/VulkanPresenter.h"
#include "Session/GameScreen.h"
#include "Session/StartupSplash.h"
#include "Session/Startup.h"

#include <SDL3/SDL.h>
#include <imgui.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace
{
  // Created by GuiInit and deleted by GuiShutdown, or by GuiInit itself when the backend fails to
  // start; GuiVulkanHost returns null outside those bounds.
  CSettingsWindowBackend* g_host = nullptr;
  std::string g_deviceName;

  double MillisecondsSince(uint64_t startNs)
  {
    return static_cast<double>(PlatformTicksNs() - startNs) / 1e6;
  }

  // Test hook: each visit ends like a window close once this many frames were presented.
  int ExitAfterFrames()
  {
    const char* value = std::getenv("TSLR_GUI_EXIT_AFTER");
    if (!value || !*value)
      return 0;
    // Unset, empty, non-numeric and negative values all give 0, which turns the hook off; for
    // example, "120" ends each visit after 120 presented frames.
    return std::max(0, std::atoi(value));
  }

  void DestroyWindowAndPlatform(GuiState* state)
  {
    // The window is destroyed before the platform layer that created it is shut down.
    PlatformWindow::Destroy(state->window);
    state->window = nullptr;
    PlatformShutdown();
  }

  void* InitHook(const std::string& settingsPath, Util::Config::Node& fileNode, const SettingsFileStamp& fileStamp,
                 int uiLanguage)
  {
    // Only the value 1 sets the language flag; every other value clears it.
    SetUiLanguage(uiLanguage == 1);
    LogInfo("GUI: interface language = %s (UiLanguage = %d).", UiLanguageName(uiLanguage == 1), uiLanguage);
    // The state comes back as an opaque pointer, which RunHook and ShutdownHook cast back; it is
    // null when init failed.
    return GuiInit(settingsPath, fileNode, fileStamp);
  }

  std::vector<std::string> RunHook(void* state, GameLaunchRequest* request)
  {
    return GuiRunSettingsWindow(static_cast<GuiState*>(state), request);
  }

  void ShutdownHook(void* state)
  {
    GuiShutdown(static_cast<GuiState*>(state));
  }
}

GuiWindowSize ComputeGuiWindowSize(float displayScale, int savedWidth, int savedHeight, int usableWidth, int usableHeight)
{
  // A scale below 1 counts as 1, so the window is never smaller than 1280×720 before the display
  // clamp. With s = 1.5 and no saved size, the window starts at 1920×1200.
  const float s = std::max(1.0f, displayScale);
  GuiWindowSize size;
  if (savedWidth < 1 || savedHeight < 1)
  {
    size.width = static_cast<int>(1280 * s);
    size.height = static_cast<int>(800 * s);
  }
  else
  {
    size.width = std::max(savedWidth, static_cast<int>(1280 * s));
    // A saved width below 1280·s is raised to 1280·s, while the saved height is kept as it is
    // until the floor below.
    size.height = savedHeight;
  }
  size.height = std::max(size.height, static_cast<int>(720 * s));
  if (usableWidth > 0 && usableHeight > 0)
  {
    size.width = std::min(size.width, usableWidth);
    // 48·s is left free below the usable area, but the height never drops under 720·s. For
    // example, saved 1000×600 with usable 1366×728 at s = 1 gives 1280 wide and min(720, max(720,
    // 680)) = 720 high.
    size.height = std::min(size.height, std::max(static_cast<int>(720 * s), usableHeight - static_cast<int>(48 * s)));
  }
  return size;
}

CSettingsWindowBackend* GuiVulkanHost()
{
  return g_host;
}

void InstallGuiSettingsWindow()
{
  SettingsWindowHooks hooks;
  hooks.init = InitHook;
  hooks.run = RunHook;
  hooks.shutdown = ShutdownHook;
  hooks.postNotice = GuiPostRendererNotice;
  hooks.takeDeferredSave = GuiTakeDeferredSaveLoad;
  InstallSettingsWindow(hooks);
}

GuiState* GuiInit(const std::string& settingsPath, Util::Config::Node& fileNode, const SettingsFileStamp& fileStamp)
{
  const uint64_t start = PlatformTicksNs();
  // Every failure below deletes this state and returns null, so a caller gets either a fully built
  // state or nothing.
  GuiState* state = new GuiState();
  state->settingsPath = settingsPath;
  LastSettingsPath = settingsPath;
  GuiBuildConfig(*state, fileNode, fileStamp);
  // A missing or unreadable UITheme gives theme 0.
  SetUiThemeIndex(state->editedConfig.At("UITheme").ReadAsOr<int>(0));
  CountBoxarts();

  // A game window closed between visits must not leave a quit for the settings window:
  // only this window's own close request (or a real quit) ends a visit.
  SDL_SetHint(SDL_HINT_QUIT_ON_LAST_WINDOW_CLOSE, "0");
  // The quit hint is set before the platform starts.
  if (!PlatformInit(PlatformInitVideo))
  {
    std::fprintf(stderr, "SDL could not initialize! Error: %s\n", PlatformLastError());
    delete state;
    return nullptr;
  }

  const float scale = std::max(1.0f, PlatformGetDisplayScale(PlatformDisplayIdAt(0)));
  const int savedWidth = state->editedConfig.At("GuiWindowWidth").ReadAsOr<int>(0);
  const int savedHeight = state->editedConfig.At("GuiWindowHeight").ReadAsOr<int>(0);
  PlatformDisplay primary;
  int usableWidth = 0, usableHeight = 0;
  // If the display cannot be queried, the usable size stays 0 and ComputeGuiWindowSize skips its
  // clamp to the display.
  if (PlatformGetDisplayInfo(0, primary))
  {
    usableWidth = std::max(0, primary.usableWidth);
    usableHeight = std::max(0, primary.usableHeight);
  }
  const GuiWindowSize size = ComputeGuiWindowSize(scale, savedWidth, savedHeight, usableWidth, usableHeight);
  LogInfo("GUI window: %dx%d (saved %dx%d, display DPI scale %.2f, usable area %dx%d).", size.width, size.height, savedWidth,
          savedHeight, scale, usableWidth, usableHeight);

  PlatformWindowDesc desc;
  desc.title = "Kestrel v0.9.9.8";
  desc.width = size.width;
  desc.height = size.height;
  desc.displayId = PlatformDisplayIdAt(0);
  // The window starts hidden; it is shown at once only when no splash could be shown, and
  // otherwise when the splash goes.
  desc.flags = PlatformWindowVulkan | PlatformWindowResizable | PlatformWindowHighPixelDensity | PlatformWindowHidden;
  state->window = PlatformWindow::Create(desc);
  if (!state->window)
  {
    std::fprintf(stderr, "Window could not be created! Error: %s\n", PlatformLastError());
    PlatformShutdown();
    delete state;
    return nullptr;
  }
  SetWindowIcon(state->window);
  LogInfo("GUI: window created (%.0f ms).", MillisecondsSince(start));
  GuiApplyMinWindowSize(state->window, 0.0f);

  ResetGuiListState();
  ResetGuiFrameState();
  ReopenManageSavesAfterSession = false;
  ManageSavesSet.clear();
  // The trees were built before there was a window: the repair that needs its display comes
  // now, in both trees, as every later build of them makes it.
  GuiApplyFixedRefreshRate(state->editedConfig, state->savedConfig, state->window);
  state->playerWord.Reset(state->editedConfig);

  FramePresented = false;
  FrameAcquireFailed = false;
  state->splashShown = ShowStartupSplash(*state->window, false);
  if (!state->splashShown)
    PlatformWindow::Show(state->window);
  LogInfo("GUI: splash %s (%.0f ms).", state->splashShown ? "shown" : "unavailable", MillisecondsSince(start));

  state->presenter = new CVulkanPresenter();
  const bool validation = state->editedConfig.At("VkValidation").ReadAsOr<bool>(false);
  const std::string device = state->editedConfig.At("VulkanDevice").ReadAsOr<std::string>(std::string());
  // A nonzero return means failure; the steps are then undone in reverse: presenter, splash,
  // window and platform, state.
  if (state->presenter->Init(state->window, validation, true, device, true, "ui") != 0)
  {
    LogError("GUI: the Vulkan settings window could not create its device.");
    delete state->presenter;
    state->presenter = nullptr;
    CloseStartupSplash();
    DestroyWindowAndPlatform(state);
    delete state;
    return nullptr;
  }
  g_deviceName = state->presenter->GetDeviceName();
  LogInfo("Vulkan: settings window context is on \"%s\".", g_deviceName.c_str());
  LogInfo("GUI: renderer context ready (%.0f ms).", MillisecondsSince(start));

  // The headers we were compiled with must be those of the library we link.
  IMGUI_CHECKVERSION();
  // With IniFilename null, ImGui neither loads nor saves a layout file.
  ImGui::CreateContext();
  ImGuiIO& io = ImGui::GetIO();
  io.ConfigFlags |= ImGuiConfigFlags_NavEnableKeyboard;
  io.IniFilename = nullptr;
  GuiApplyTheme();
  float fontScale = PlatformGetDisplayScale(PlatformWindow::DisplayId(state->window));
  // The negated comparison also catches NaN, which is then treated as 1.
  if (!(fontScale > 0.0f))
    fontScale = 1.0f;
  fontScale = std::clamp(fontScale, 1.0f, 2.5f);
  SelectInterfaceFont(io, fontScale);
  // The scale is clamped to 1–2.5, and style sizes are only scaled above 1.05. At 1.5 the base
  // font size is 27.
  if (fontScale > 1.05f)
    ImGui::GetStyle().ScaleAllSizes(fontScale);
  ImGui::GetStyle().FontSizeBase = 18.0f * fontScale;
  GuiPlatformInit(state->window);

  g_host = new CSettingsWindowBackend();
  const SettingsWindowResult hostResult = g_host->Init(state->window, state->presenter);
  // A backend failure also destroys the ImGui context and the platform hooks set up just above.
  if (!hostResult.ok)
  {
    LogError("GUI: %s", hostResult.error.c_str());
    g_host->Shutdown();
    delete g_host;
    g_host = nullptr;
    GuiPlatformShutdown();
    ImGui::DestroyContext();
    delete state->presenter;
    state->presenter = nullptr;
    CloseStartupSplash();
    DestroyWindowAndPlatform(state);
    delete state;
    return nullptr;
  }

  // A missing GameXMLFile is stored as an empty string, so At() finds a node and the empty value
  // reaches ResolveSettingsFile together with "Games.xml".
  if (!state->editedConfig.Find("GameXMLFile"))
    state->editedConfig.StoreAt("GameXMLFile", std::string());
  const std::string gamesXml = ResolveSettingsFile(state->editedConfig.At("GameXMLFile").ReadAsOr<std::string>(""), "Games.xml");
  delete state->gameLoader;
  state->gameLoader = new GameLoader(gamesXml);

  // Both request flags are cleared, so no save request from before this init runs in the first
  // visit.
  SaveRequested = false;
  AutoLaunchSaveRequested = false;
  ResetRomList();
  LogInfo("GUI: interface ready (%.0f ms).", MillisecondsSince(start));
  return state;
}

void BringWindowToFront(PlatformWindow* window)
{
  SDL_Window* sdlWindow = PlatformWindow::SdlWindow(window);
  if (!sdlWindow)
    return;
  if (SDL_GetWindowFlags(sdlWindow) & SDL_WINDOW_MINIMIZED)
    SDL_RestoreWindow(sdlWindow);
  SDL_ShowWindow(sdlWindow);
  SDL_RaiseWindow(sdlWindow);
}

std::vector<std::string> GuiRunSettingsWindow(GuiState* state, GameLaunchRequest* request)
{
  std::vector<std::string> result;
  // Returns an empty list when there is no state or window. Otherwise the list holds the selected
  // row's ROM zip path when a game is started, and is empty in every other case.
  if (!state || !state->window)
    return result;

  const bool laterVisit = !state->firstVisit;
  // Every visit after the first rebuilds the trees with GuiReadConfig before anything is drawn.
  if (laterVisit)
    GuiReadConfig(*state);
  state->firstVisit = false;
  state->presenter->MakeCurrent();

  bool splashUp = state->splashShown;
  if (!splashUp)
    BringWindowToFront(state->window);
  const uint64_t visitStart = PlatformTicksNs();
  // The splash is removed at the latest 5 s after the visit starts.
  const uint64_t splashDeadline = visitStart + 5'000'000'000ull;
  PlatformShowCursor(true);
  ControllerSummaryFresh = false;
  ActiveGameLoader = state->gameLoader;

  // This only happens after a session that was started from Manage Saves with a set chosen, and
  // the flag is cleared so it happens once.
  if (laterVisit && ReopenManageSavesAfterSession && !ManageSavesSet.empty())
  {
    ReopenManageSavesAfterSession = false;
    LogInfo("GUI: returning from a session started in Manage Saves; reopening '%s'.", ManageSavesSet.c_str());
    OpenManageSavesFor(ManageSavesSet);
  }

  const int exitAfter = ExitAfterFrames();
  int framesPresented = 0;
  bool startRequested = false;
  bool quit = false;
  CGuiVisitSaves saves;
  while (!quit)
  {
    bool resized = false;
    PlatformUpdateMice();
    PlatformEvent event;
    // Drains the whole event queue, stopping early once a quit is seen.
    while (PlatformPollEvent(&event))
    {
      GuiPlatformProcessEvent(event);
      switch (event.kind)
      {
      case PlatformEventQuit:
        quit = true;
        break;
      case PlatformEventCloseRequested:
        // A close request for another window, such as a game window left over from a session, does
        // not end the visit.
        quit = !event.window || event.window == state->window;
        break;
      case PlatformEventJoystickAdded:
      case PlatformEventJoystickRemoved:
      case PlatformEventGamepadRemapped:
        // Any controller change marks the controller summary stale so that it is rebuilt.
        ControllerSummaryFresh = false;
        break;
      case PlatformEventResized:
        resized = true;
        break;
      default:
        break;
      }
      if (quit)
        break;
    }
    // A termination signal ends the visit in the same way as a quit, checked after the event pump.
    if (const int signal = TerminationSignal(); signal != 0 && !quit)
    {
      LogInfo("GUI: %s received; closing the settings window as a quit does.", TerminationSignalName(signal));
      quit = true;
    }
    if (quit)
      break;
    // After a resize, the swapchain is rebuilt before the frame is drawn.
    if (resized && state->presenter)
      state->presenter->RecreateSwapchain();

    // While a save waits for another copy the window is drawn, says so, and takes no
    // clicks or keys but a close: what was asked for is already on its way.
    ImGuiIO& io = ImGui::GetIO();
    // These flags are recomputed every pass, so input comes back on the first frame after the wait
    // ends.
    if (saves.Waiting())
      io.ConfigFlags |= ImGuiConfigFlags_NoMouse | ImGuiConfigFlags_NoKeyboard;
    else
      io.ConfigFlags &= ~(ImGuiConfigFlags_NoMouse | ImGuiConfigFlags_NoKeyboard);
    GuiShowSaveWaiting(saves.Waiting() ? saves.WaitingFile() : std::string());

    const bool presentedBefore = FramePresented;
    FramePresented = false;
    GuiDrawFrame(state->editedConfig, state->gameLoader, state->selectedRow, startRequested, state->commitOnLeave,
                 state->window, state->keyPageInputs, state->bindingEditor);
    // framesPresented counts only the passes in which this frame was presented, for the test hook.
    if (FramePresented)
      ++framesPresented;
    const bool presentedThisPass = FramePresented;
    // Once set in any pass, FramePresented stays set, so the splash check below still sees a
    // presentation from an earlier pass.
    FramePresented = presentedBefore || presentedThisPass;

    // The saves asked for, and the commit of a visit that ends with a start or "Save and
    // Quit", are made before the window goes: a failed write is told in it, and "Save and
    // Quit" lets the player still go back.
    int width = 0, height = 0;
    PlatformWindow::GetSize(state->window, width, height);
    // AfterFrame clears startRequested while saves are pending and sets it again once they are
    // done, so the break below waits for them.
    saves.AfterFrame(*state, startRequested, width, height);

    // Sleeps 5 ms on every pass.
    PlatformSleepNs(5'000'000);

    // If the hidden window cannot acquire a frame, it is shown while the splash is still up, so
    // that a frame can be presented.
    if (splashUp && !state->windowRevealed && FrameAcquireFailed)
    {
      state->windowRevealed = true;
      PlatformWindow::Show(state->window);
      LogInfo("Splash: revealing the window early; it could not acquire a frame while hidden.");
    }
    FrameAcquireFailed = false;

    // A start leaves before the splash is dealt with; the splash is then closed in the leaving
    // block below.
    if (startRequested)
      break;

    if (splashUp && (FramePresented || PlatformTicksNs() >= splashDeadline))
    {
      splashUp = false;
      state->splashShown = false;
      state->windowRevealed = true;
      CloseStartupSplash();
      PlatformWindow::Show(state->window);
      BringWindowToFront(state->window);
      LogInfo("Splash: %s after %.2f s.", FramePresented ? "replaced by the first presented frame" : "removed by the safety deadline",
              static_cast<double>(PlatformTicksNs() - visitStart) / 1e9);
    }

    if (exitAfter > 0 && framesPresented >= exitAfter)
      quit = true;
  }
  // A quit does not wait for another copy: a save still waiting ends now, and so does the
  // write of the window's keys behind it.
  const bool gaveUp = saves.Waiting();
  // Whether a save was still waiting is read before GiveUp ends it.
  saves.GiveUp();
  // A visit that does not commit drops the player's changes: said, so that the write of the
  // window's own keys is not taken for theirs.
  const bool commits = startRequested && state->commitOnLeave;
  // commits is true only when a start was allowed through and the visit commits on leaving.
  if (!commits)
    GuiSayUnsavedChangesLeft(*state);
  GuiShowSaveWaiting(std::string());
  ImGui::GetIO().ConfigFlags &= ~(ImGuiConfigFlags_NoMouse | ImGuiConfigFlags_NoKeyboard);

  // Leaving the visit.
  if (startRequested)
  {
    // The splash is still open here only when a start came before any frame retired it.
    if (state->splashShown)
    {
      state->splashShown = false;
      CloseStartupSplash();
    }
    const std::string path = RomListZipPath(state->selectedRow);
    // A row without a zip path gives an empty result, even though a start was requested.
    if (!path.empty())
      result.push_back(path);
  }
  if (!result.empty())
  {
    // The key page's preview and inputs are released only when a game is about to run.
    ReleasePreview(state->bindingEditor);
    state->keyPageInputs.reset();
  }
  // A visit that committed has written the player's changes; any other writes only the
  // window's keys, into the file as it is now.
  if (!commits)
  {
    // After a save was given up, the window-key write does not wait either: a zero limit and a
    // give-up test that always returns true.
    int width = 0, height = 0;
    PlatformWindow::GetSize(state->window, width, height);
    Util::Config::IniLockWait wait = SettingsSaveWait();
    if (gaveUp)
    {
      wait.limit = std::chrono::milliseconds(0);
      wait.giveUp = [] { return true; };
    }
    GuiWriteWindowKeys(*state, width, height, wait);
  }
  // The window is only hidden, not destroyed, so a later visit reuses it.
  if (startRequested)
    PlatformWindow::Hide(state->window);
  // The pending launch request is handed over and then reset, so the next visit cannot return it a
  // second time.
  if (request)
  {
    *request = PendingLaunchRequest;
    PendingLaunchRequest = GameLaunchRequest();
  }
  return result;
}

void GuiShutdown(GuiState* state)
{
  if (!state)
    return;
  // Everything GUI-related is torn down only when a window exists; the loader and the state are
  // freed either way.
  if (state->window)
  {
    CloseStartupSplash();
    FreeSaveCardTextures();
    FreeCoverTextures();
    if (g_host)
    {
      // The backend is torn down before the ImGui context and the presenter it was started with
      // are destroyed.
      g_host->Teardown();
      g_host->Shutdown();
      delete g_host;
      g_host = nullptr;
    }
    GuiPlatformShutdown();
    if (ImGui::GetCurrentContext())
      ImGui::DestroyContext();
    delete state->presenter;
    state->presenter = nullptr;
    PlatformWindow::Destroy(state->window);
    state->window = nullptr;
  }
  // The global pointer is cleared before the loader it points to is deleted.
  ActiveGameLoader = nullptr;
  delete state->gameLoader;
  delete state;
}
