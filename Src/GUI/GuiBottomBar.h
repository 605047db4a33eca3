#pragma once
// The settings window's bottom bar (start, save, load, restore defaults, quit, the ROM
// count and status, the about badge) and the popups its buttons open.

#include "Core/IniSaveResult.h"
#include "GUI/GuiSaveFailure.h"
#include "GUI/GuiState.h"

#include <imgui.h>

#include <memory>
#include <string>

struct BottomBarLayout
{
  float s = 1.0f, sp = 0.0f, fh = 0.0f, rh = 0.0f;
  float W = 0.0f, H = 0.0f, B = 0.0f, pad = 0.0f;
  bool narrow = false;
  ImVec2 base;
};

void DrawBottomBar(const BottomBarLayout& layout, Util::Config::Node& edited, int& selectedRow, bool& startRequested,
                   bool& commitOnLeave, PlatformWindow* window, std::shared_ptr<CInputs>& keyPageInputs);
// Opens the popup a finished action left for this frame ("LoadDone", "LoadFailed").
void OpenPendingPopup();
void SetGuiStatusMessage(const char* text);
// What the window says once a save of the settings is done: the message the button asked
// for ("Saved") only when the file was written; else "Not saved" and a popup with the file,
// the reason and what became of the change (for "Save and Quit", with the choice to quit
// without saving or to go back).
void GuiTellSettingsSave(const Util::Config::IniSaveResult& result, ESaveFailurePlace place);
// While a save waits for another copy that holds the settings file, the status row says so
// (an empty file: no save waits).
void GuiShowSaveWaiting(const std::string& file);
bool GuiAboutBadge(float width, float height);
