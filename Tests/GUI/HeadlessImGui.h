#pragma once
// A Dear ImGui context without a back end for drawing pages in tests: frames of a fixed
// size inside one full-size window "page", with mouse events and item activation.

#include <imgui.h>
#include <imgui_internal.h>

#include <cstring>

class CHeadlessImGui
{
public:
  explicit CHeadlessImGui(float width = 1000.0f, float height = 700.0f)
  {
    m_context = ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;
    io.DisplaySize = ImVec2(width, height);
    unsigned char* pixels = nullptr;
    int w = 0, h = 0;
    io.Fonts->AddFontDefault();
    io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
  }
  ~CHeadlessImGui() { ImGui::DestroyContext(m_context); }
  CHeadlessImGui(const CHeadlessImGui&) = delete;
  CHeadlessImGui& operator=(const CHeadlessImGui&) = delete;

  template <typename Draw>
  void Frame(Draw draw)
  {
    ImGui::GetIO().DeltaTime = 1.0f / 60.0f;
    ImGui::NewFrame();
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImGui::GetIO().DisplaySize);
    ImGui::Begin("page", nullptr, ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove);
    draw();
    ImGui::End();
    ImGui::Render();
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

private:
  ImGuiContext* m_context;
};
