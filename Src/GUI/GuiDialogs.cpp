// The settings window's folder, open and save dialogs over SDL's file dialogs. Each is
// waited for while the event queue is pumped; a dialog that cannot be shown (no portal or
// helper on the display) counts as cancelled.

#include "GUI/GuiCrtSections.h"
#include "GUI/GuiSettingsFiles.h"

#include "GUI/GuiTexts.h"
#include "OSD/PlatformWindow.h"

#include <SDL3/SDL.h>

namespace
{
  struct DialogResult
  {
    bool done = false;
    bool chosen = false;
    std::string path;
  };

  void SDLCALL OnDialogDone(void* userdata, const char* const* files, int)
  {
    DialogResult* result = static_cast<DialogResult*>(userdata);
    if (files && files[0])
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
    const SDL_PropertiesID props = SDL_CreateProperties();
    if (!props)
      return false;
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
