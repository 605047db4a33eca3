// The settings window's folder, open and save dialogs. Each is waited for while the event
// queue is pumped. They are shown by zenity, which Kestrel starts and can end: a SIGTERM or
// Ctrl+C while a dialog is open ends the dialog and the wait, and the window then closes as
// a quit does. Without zenity, or when SDL_FILE_DIALOG_DRIVER asks for another of SDL's
// dialog drivers, SDL shows the dialog; that one cannot be ended, but the wait still stops
// on the signal. A dialog that cannot be shown (no display for zenity, no portal) is logged
// and remembered as failed, so that the window can ask for the path in a field of its own.

#include "GUI/GuiCrtSections.h"
#include "GUI/GuiSettingsFiles.h"

#include "Core/Logger.h"
#include "GUI/GuiTexts.h"
#include "OSD/FileDialogHelper.h"
#include "OSD/PlatformWindow.h"
#include "OSD/TerminationSignals.h"

#include <SDL3/SDL.h>

#include <atomic>
#include <cstring>

namespace
{
  bool g_lastFailed = false;
  bool g_lastByHelper = false;
  std::string g_lastError;

  // The first filter is the kind the dialog asks for (label untranslated), the second all files.
  struct DialogFilter
  {
    const char* label;
    const char* pattern;
  };
  constexpr DialogFilter kIniFilter = {"Lumenforge 设置文件 (*.ini)", "ini"};
  constexpr DialogFilter kPngFilter = {"PNG 图片 (*.png)", "png"};
  constexpr const char* kAllFiles = "所有文件 (*.*)";

  bool Failed(const std::string& error)
  {
    g_lastFailed = true;
    g_lastError = error;
    LogError("GUI: the file dialog could not be opened (%s); the path can be typed instead.", error.c_str());
    return false;
  }

  // The dialog's window as the helper names it: the X11 window, when there is one.
  unsigned long X11WindowOf(PlatformWindow* window)
  {
    SDL_Window* sdlWindow = PlatformWindow::SdlWindow(window);
    if (!sdlWindow)
      return 0;
    return static_cast<unsigned long>(
      SDL_GetNumberProperty(SDL_GetWindowProperties(sdlWindow), SDL_PROP_WINDOW_X11_WINDOW_NUMBER, 0));
  }

  bool RunHelperDialog(const std::string& helper, SDL_FileDialogType type, PlatformWindow* window, const char* title,
                       const std::string& location, const DialogFilter* filter, std::string& path)
  {
    FileDialogRequest request;
    request.kind = type == SDL_FILEDIALOG_OPENFOLDER ? FileDialogKind::OpenFolder
                   : type == SDL_FILEDIALOG_SAVEFILE ? FileDialogKind::SaveFile
                                                      : FileDialogKind::OpenFile;
    request.title = TranslateUi(title);
    request.location = location;
    if (filter)
      request.filters = { { TranslateUi(filter->label), { std::string("*.") + filter->pattern } },
                          { TranslateUi(kAllFiles), { "*" } } };
    request.parentWindow = X11WindowOf(window);
    const FileDialogAnswer answer = RunFileDialogHelper(helper, request, [] { SDL_PumpEvents(); });
    switch (answer.outcome)
    {
    case FileDialogOutcome::Chosen:
      path = answer.path;
      return true;
    case FileDialogOutcome::Cancelled:
      return false;
    case FileDialogOutcome::Interrupted:
      LogInfo("GUI: %s received; the file dialog is closed as if cancelled.", TerminationSignalName(answer.signal));
      return false;
    case FileDialogOutcome::Failed:
      break;
    }
    return Failed(answer.error);
  }

  // One SDL dialog, shared by the wait and SDL's callback: a wait that gives up on a
  // signal leaves the dialog to SDL, whose callback may still come and reads the filters.
  struct SdlDialog
  {
    std::atomic<int> holders{2};
    // Set last, from the thread SDL runs the dialog on.
    std::atomic<bool> done{false};
    bool chosen = false;
    bool failed = false;
    std::string error;
    std::string path;
    std::string kindLabel, allLabel;
    SDL_DialogFileFilter filters[2] = {};
    SDL_PropertiesID props = 0;

    void Release()
    {
      if (holders.fetch_sub(1) == 1)
      {
        if (props)
          SDL_DestroyProperties(props);
        delete this;
      }
    }
  };

  // SDL hands an empty list for a cancelled dialog and none at all for one it could not show.
  void SDLCALL OnSdlDialogDone(void* userdata, const char* const* files, int)
  {
    SdlDialog* dialog = static_cast<SdlDialog*>(userdata);
    if (!files)
    {
      dialog->failed = true;
      const char* error = SDL_GetError();
      dialog->error = error && error[0] ? error : "no file dialog is available";
    }
    else if (files[0])
    {
      dialog->chosen = true;
      dialog->path = files[0];
    }
    dialog->done = true;
    dialog->Release();
  }

  bool RunSdlDialog(SDL_FileDialogType type, PlatformWindow* window, const char* title, const std::string& location,
                    const DialogFilter* filter, std::string& path)
  {
    SdlDialog* dialog = new SdlDialog;
    dialog->props = SDL_CreateProperties();
    if (!dialog->props)
    {
      const std::string error = SDL_GetError();
      delete dialog;
      return Failed(error);
    }
    dialog->kindLabel = TranslateUi(filter ? filter->label : "");
    dialog->allLabel = TranslateUi(kAllFiles);
    dialog->filters[0] = {dialog->kindLabel.c_str(), filter ? filter->pattern : "*"};
    dialog->filters[1] = {dialog->allLabel.c_str(), "*"};
    SDL_SetStringProperty(dialog->props, SDL_PROP_FILE_DIALOG_TITLE_STRING, TranslateUi(title));
    if (SDL_Window* sdlWindow = PlatformWindow::SdlWindow(window))
      SDL_SetPointerProperty(dialog->props, SDL_PROP_FILE_DIALOG_WINDOW_POINTER, sdlWindow);
    if (!location.empty())
      SDL_SetStringProperty(dialog->props, SDL_PROP_FILE_DIALOG_LOCATION_STRING, location.c_str());
    if (filter)
    {
      SDL_SetPointerProperty(dialog->props, SDL_PROP_FILE_DIALOG_FILTERS_POINTER, dialog->filters);
      SDL_SetNumberProperty(dialog->props, SDL_PROP_FILE_DIALOG_NFILTERS_NUMBER, 2);
    }
    SDL_ShowFileDialogWithProperties(type, OnSdlDialogDone, dialog, dialog->props);
    int signal = 0;
    while (!dialog->done && (signal = TerminationSignal()) == 0)
    {
      SDL_PumpEvents();
      SDL_Delay(10);
    }
    if (!dialog->done)
    {
      // SDL gives no way to close its dialog; it is left to answer nobody.
      LogInfo("GUI: %s received; the file dialog is left unanswered and counts as cancelled.", TerminationSignalName(signal));
      dialog->Release();
      return false;
    }
    const bool failed = dialog->failed, chosen = dialog->chosen;
    const std::string error = dialog->error, chosenPath = dialog->path;
    dialog->Release();
    if (failed)
      return Failed(error);
    if (!chosen)
      return false;
    path = chosenPath;
    return true;
  }

  // zenity is run by Kestrel itself unless SDL_FILE_DIALOG_DRIVER asks SDL for another of
  // its dialog drivers (the desktop portal, say).
  std::string HelperToRun()
  {
    const char* driver = SDL_GetHint(SDL_HINT_FILE_DIALOG_DRIVER);
    if (driver && *driver && std::strcmp(driver, "zenity") != 0)
      return std::string();
    return FindFileDialogHelper();
  }

  bool RunDialog(SDL_FileDialogType type, PlatformWindow* window, const char* title, const std::string& location,
                 const DialogFilter* filter, std::string& path)
  {
    g_lastFailed = false;
    g_lastError.clear();
    const std::string helper = HelperToRun();
    g_lastByHelper = !helper.empty();
    if (!helper.empty())
      return RunHelperDialog(helper, type, window, title, location, filter, path);
    return RunSdlDialog(type, window, title, location, filter, path);
  }
}

bool PickRomFolder(PlatformWindow* window, std::string& path)
{
  return RunDialog(SDL_FILEDIALOG_OPENFOLDER, window, "选择 Vozar 3 ROM 目录", path, nullptr, path);
}

bool PickIniSavePath(PlatformWindow* window, std::string& path)
{
  std::string location = path;
  if (location.empty())
    location = "Kestrel.ini";
  return RunDialog(SDL_FILEDIALOG_SAVEFILE, window, "设置另存为", location, &kIniFilter, path);
}

bool PickIniOpenPath(PlatformWindow* window, std::string& path)
{
  return RunDialog(SDL_FILEDIALOG_OPENFILE, window, "选择要载入的设置文件", std::string(), &kIniFilter, path);
}

bool PickPngImagePath(PlatformWindow* window, std::string& path)
{
  return RunDialog(SDL_FILEDIALOG_OPENFILE, window, "选择背景图片（仅 PNG）", std::string(), &kPngFilter, path);
}

bool LastFileDialogFailed()
{
  return g_lastFailed;
}

const std::string& LastFileDialogError()
{
  return g_lastError;
}

bool LastFileDialogByHelper()
{
  return g_lastByHelper;
}
