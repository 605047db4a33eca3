// The settings window's folder, open and save dialogs over SDL's file dialogs. Each is
// waited for while the event queue is pumped. A dialog that cannot be shown (no portal or
// helper such as zenity on the display) is logged and remembered as failed, so that the
// window can ask for the path in a field of its own.

#include "GUI/GuiCrtSections.h"
#include "GUI/GuiSettingsFiles.h"

#include "Core/Logger.h"
#include "GUI/GuiTexts.h"
#include "OSD/PlatformWindow.h"

#include <SDL3/SDL.h>

#include <atomic>

namespace
{
  struct DialogResult
  {
    // Set last, from the thread SDL runs the dialog on.
    std::atomic<bool> done{false};
    bool chosen = false;
    bool failed = false;
    std::string error;
    std::string path;
  };

  bool g_lastFailed = false;
  std::string g_lastError;

  // SDL hands an empty list for a cancelled dialog and none at all for one it could not show.
  void SDLCALL OnDialogDone(void* userdata, const char* const* files, int)
  {
    DialogResult* result = static_cast<DialogResult*>(userdata);
    if (!files)
    {
      result->failed = true;
      const char* error = SDL_GetError();
      result->error = error && error[0] ? error : "no file dialog is available";
    }
    else if (files[0])
    {
      result->chosen = true;
      result->path = files[0];
    }
    result->done = true;
  }

  // The first filter is the kind the dialog asks for (label untranslated), the second all files.
  struct DialogFilter
  {
    const char* label;
    const char* pattern;
  };
  constexpr DialogFilter kIniFilter = {"Lumenforge 设置文件 (*.ini)", "ini"};
  constexpr DialogFilter kPngFilter = {"PNG 图片 (*.png)", "png"};

  bool RunDialog(SDL_FileDialogType type, PlatformWindow* window, const char* title, const std::string& location,
                 const DialogFilter* filter, std::string& path)
  {
    static std::string kindLabel, allLabel;
    kindLabel = TranslateUi(filter ? filter->label : "");
    allLabel = TranslateUi("所有文件 (*.*)");
    const SDL_DialogFileFilter filters[] = {{kindLabel.c_str(), filter ? filter->pattern : "*"}, {allLabel.c_str(), "*"}};
    const std::string titleText = TranslateUi(title);

    DialogResult result;
    g_lastFailed = false;
    g_lastError.clear();
    const SDL_PropertiesID props = SDL_CreateProperties();
    if (!props)
    {
      g_lastFailed = true;
      g_lastError = SDL_GetError();
      LogError("GUI: the file dialog could not be opened (%s); the path can be typed instead.", g_lastError.c_str());
      return false;
    }
    SDL_SetStringProperty(props, SDL_PROP_FILE_DIALOG_TITLE_STRING, titleText.c_str());
    if (SDL_Window* sdlWindow = PlatformWindow::SdlWindow(window))
      SDL_SetPointerProperty(props, SDL_PROP_FILE_DIALOG_WINDOW_POINTER, sdlWindow);
    if (!location.empty())
      SDL_SetStringProperty(props, SDL_PROP_FILE_DIALOG_LOCATION_STRING, location.c_str());
    if (filter)
    {
      SDL_SetPointerProperty(props, SDL_PROP_FILE_DIALOG_FILTERS_POINTER, const_cast<SDL_DialogFileFilter*>(filters));
      SDL_SetNumberProperty(props, SDL_PROP_FILE_DIALOG_NFILTERS_NUMBER, 2);
    }
    SDL_ShowFileDialogWithProperties(type, OnDialogDone, &result, props);
    while (!result.done)
    {
      SDL_PumpEvents();
      SDL_Delay(10);
    }
    SDL_DestroyProperties(props);
    if (result.failed)
    {
      g_lastFailed = true;
      g_lastError = result.error;
      LogError("GUI: the file dialog could not be opened (%s); the path can be typed instead.", result.error.c_str());
      return false;
    }
    if (!result.chosen)
      return false;
    path = result.path;
    return true;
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
