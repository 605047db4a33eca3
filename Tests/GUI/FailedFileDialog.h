#pragma once
// A file dialog that cannot be shown, as on a display with neither a portal nor zenity: SDL
// with no dialog driver by that name, and no display for zenity. The window then asks for
// the path in a field of its own (GuiPathPromptAfterDialog).

#include "GUI/GuiSettingsFiles.h"
#include "Support/ScopedEnv.h"

#include <SDL3/SDL.h>
#include <gtest/gtest.h>

#include <string>

inline ::testing::AssertionResult FailAFileDialog()
{
  ScopedEnv display("DISPLAY", nullptr), wayland("WAYLAND_DISPLAY", nullptr), driver("SDL_FILE_DIALOG_DRIVER", nullptr);
  if (!SDL_Init(SDL_INIT_EVENTS))
    return ::testing::AssertionFailure() << SDL_GetError();
  SDL_SetHint(SDL_HINT_FILE_DIALOG_DRIVER, "none");
  std::string picked;
  const bool chosen = PickIniOpenPath(nullptr, picked);
  SDL_ResetHint(SDL_HINT_FILE_DIALOG_DRIVER);
  SDL_Quit();
  if (chosen || !LastFileDialogFailed())
    return ::testing::AssertionFailure() << "the file dialog did not fail";
  return ::testing::AssertionSuccess();
}
