#pragma once
// The settings window's life: created once, visited between game sessions, destroyed at
// the end of the program.

#include "GUI/GuiState.h"

#include <string>
#include <vector>

class CSettingsWindowBackend;

// fileStamp: the settings file's stamp, taken before the file node was read from it (none:
// the window reads the file again at its first pass).
GuiState* GuiInit(const std::string& settingsPath, Util::Config::Node& fileNode, const SettingsFileStamp& fileStamp = {});
std::vector<std::string> GuiRunSettingsWindow(GuiState* state, GameLaunchRequest* request);
void GuiShutdown(GuiState* state);
void BringWindowToFront(PlatformWindow* window);
// The Vulkan host of the settings window, null when there is none.
CSettingsWindowBackend* GuiVulkanHost();
// The settings window as the program's loop calls it.
void InstallGuiSettingsWindow();

// The window size GuiInit settles on before the window exists.
struct GuiWindowSize
{
  int width = 0;
  int height = 0;
};
GuiWindowSize ComputeGuiWindowSize(float displayScale, int savedWidth, int savedHeight, int usableWidth, int usableHeight);

// The frame: GuiFrame.cpp.
void GuiDrawFrame(Util::Config::Node& edited, GameLoader* loader, int& selectedRow, bool& startRequested,
                  bool& commitOnLeave, PlatformWindow* window, std::shared_ptr<CInputs>& keyPageInputs,
                  BindingEditorState& bindingEditor);
// The frame's process-wide trackers back to their first-frame state (GuiInit).
void ResetGuiFrameState();
