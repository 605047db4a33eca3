#pragma once
// The path typed by hand when the shell's file dialog cannot be shown (no portal or helper
// on the display): a centred popup that says so and takes the path in a field instead.

#include <string>

enum class PathPromptKind : int
{
  RomFolder = 0,
  SaveSettingsAs = 1,
  LoadSettings = 2,
  BackdropImage = 3,
};

// After a picker returned false: when its dialog could not be shown, queues the prompt for
// the next frame with the given starting text and returns true; a cancelled dialog does
// nothing.
bool GuiPathPromptAfterDialog(PathPromptKind kind, const std::string& initial);
// Opens a queued prompt; called at the settings window's level at the start of a frame.
void GuiPathPromptOpenPending();
bool GuiPathPromptPending();
// Draws the prompt while it is open; true once the user confirmed a path, with its kind.
bool GuiPathPromptDraw(PathPromptKind& kind, std::string& path);
// The popup's name as ImGui knows it (its title in the current language, its id in none).
std::string GuiPathPromptTitle();
