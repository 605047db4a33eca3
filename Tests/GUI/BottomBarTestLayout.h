#pragma once
// The bottom bar laid out over the whole of the current ImGui window, as the settings window
// lays it out at scale 1: the popups' tests draw it inside a headless frame.

#include "GUI/GuiBottomBar.h"

#include <imgui.h>

inline BottomBarLayout WholeWindowBottomBarLayout()
{
  BottomBarLayout layout;
  layout.s = 1.0f;
  layout.sp = ImGui::GetStyle().ItemSpacing.x;
  layout.fh = ImGui::GetFrameHeight();
  layout.rh = 30.0f;
  layout.W = ImGui::GetContentRegionAvail().x;
  layout.H = ImGui::GetContentRegionAvail().y;
  layout.B = layout.rh + layout.fh + 2.0f * layout.sp + 28.0f;
  layout.pad = 16.0f;
  layout.base = ImGui::GetCursorPos();
  return layout;
}
