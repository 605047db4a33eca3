#pragma once
// The headless context of HeadlessGui.h with a window "page" of a fixed size and no title
// bar, and item activation by id for tests that compute widget ids themselves.

#include "GUI/HeadlessGui.h"

class CHeadlessImGui : public CHeadlessGui
{
public:
  explicit CHeadlessImGui(float width = 1000.0f, float height = 700.0f)
    : CHeadlessGui(width, height, ImGuiWindowFlags_NoTitleBar)
  {
  }

  // The id a widget labelled so gets directly in the named window (outside tables and
  // pushed ids), or inside the given parent id.
  static ImGuiID WindowId(const char* window) { return ImHashStr(window, 0, 0); }
  static ImGuiID Id(ImGuiID parent, const char* label) { return ImHashStr(label, 0, parent); }
  static ImGuiID Id(ImGuiID parent, int index) { return ImHashData(&index, sizeof(index), parent); }

  // The widget acts as if clicked in the next frame.
  static void Activate(ImGuiID id) { ImGui::ActivateItemByID(id); }
  static bool PopupOpen(const char* name)
  {
    ImGuiWindow* window = ImGui::FindWindowByName(name);
    return window && window->Active;
  }

  static void MouseTo(float x, float y) { ImGui::GetIO().AddMousePosEvent(x, y); }
  static void MouseButton(bool down) { ImGui::GetIO().AddMouseButtonEvent(ImGuiMouseButton_Left, down); }
};
