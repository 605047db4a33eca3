#pragma once
// The settings window's bottom bar (start, save, load, restore defaults, quit, the ROM
// count and status, the about badge) and the popups its buttons open.

#include "GUI/GuiState.h"

#include <imgui.h>

#include <memory>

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
bool GuiAboutBadge(float width, float height);
