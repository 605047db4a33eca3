#pragma once
// A Dear ImGui context without a back end for drawing settings sections in tests: frames of
// one full-size window, and the mouse moved and clicked through ImGui's input events to find
// an item by its id and to pick an option of an open combo.

#include "Core/Config.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <functional>
#include <map>
#include <string>

class CHeadlessGui
{
public:
  // windowFlags: those of the one window the sections draw in.
  explicit CHeadlessGui(float width = 900.0f, float height = 2400.0f, ImGuiWindowFlags windowFlags = 0)
    : m_windowFlags(windowFlags | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoResize)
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
  ~CHeadlessGui() { ImGui::DestroyContext(m_context); }
  CHeadlessGui(const CHeadlessGui&) = delete;
  CHeadlessGui& operator=(const CHeadlessGui&) = delete;

  using Draw = std::function<void()>;

  // One frame; lookup names an item id whose hover state and id the frame records.
  void Frame(const Draw& draw, const char* lookup = nullptr)
  {
    ImGuiIO& io = ImGui::GetIO();
    io.DeltaTime = 1.0f / 60.0f;
    ImGui::NewFrame();
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(io.DisplaySize);
    ImGui::Begin("page", nullptr, m_windowFlags);
    if (lookup)
      m_lookupId = ImGui::GetID(lookup);
    draw();
    m_hoveredId = ImGui::GetCurrentContext()->HoveredId;
    ImGui::End();
    ImGui::Render();
  }

  // Moves the mouse down the window's left edge until the item with that id is hovered.
  bool FindItem(const char* id, const Draw& draw, ImVec2& at) { return Scan(id, draw, at); }

  // The same for an item of the topmost popup (a modal, say), from its label.
  bool ClickPopupItem(const char* label, const Draw& draw)
  {
    // A new popup is measured on its first frame and placed on its second.
    Frame(draw);
    Frame(draw);
    ImGuiContext& g = *ImGui::GetCurrentContext();
    if (g.OpenPopupStack.empty() || !g.OpenPopupStack.back().Window)
      return false;
    const ImGuiWindow* popup = g.OpenPopupStack.back().Window;
    const ImGuiID id = ImHashStr(label, 0, popup->ID);
    for (float y = popup->Pos.y + 1.0f; y < popup->Pos.y + popup->Size.y; y += 4.0f)
      for (float x = popup->Pos.x + 1.0f; x < popup->Pos.x + popup->Size.x; x += 16.0f)
      {
        ImGui::GetIO().AddMousePosEvent(x, y);
        Frame(draw);
        if (m_hoveredId != 0 && m_hoveredId == id)
        {
          Click(ImVec2(x, y), draw);
          return true;
        }
      }
    return false;
  }

  bool Scan(const char* id, const Draw& draw, ImVec2& at)
  {
    const float height = ImGui::GetIO().DisplaySize.y;
    const float columns[] = {14.0f, 60.0f, 200.0f};
    for (float x : columns)
      for (float y = 2.0f; y < height; y += 5.0f)
      {
        ImGui::GetIO().AddMousePosEvent(x, y);
        Frame(draw, id);
        if (m_hoveredId != 0 && m_hoveredId == m_lookupId)
        {
          at = ImVec2(x, y);
          return true;
        }
      }
    return false;
  }

  void Click(const ImVec2& at, const Draw& draw)
  {
    ImGuiIO& io = ImGui::GetIO();
    io.AddMousePosEvent(at.x, at.y);
    Frame(draw);
    io.AddMouseButtonEvent(0, true);
    Frame(draw);
    io.AddMouseButtonEvent(0, false);
    Frame(draw);
    io.AddMousePosEvent(-1000.0f, -1000.0f);
  }

  bool ClickItem(const char* id, const Draw& draw)
  {
    ImVec2 at;
    if (!FindItem(id, draw, at))
      return false;
    Click(at, draw);
    return true;
  }

  // Opens the combo with that id and clicks option index of its popup.
  bool PickComboOption(const char* id, int index, const Draw& draw)
  {
    if (!ClickItem(id, draw))
      return false;
    // The popup window exists from the frame after the click and is measured on its first.
    Frame(draw);
    Frame(draw);
    ImGuiContext& g = *ImGui::GetCurrentContext();
    if (g.OpenPopupStack.empty() || !g.OpenPopupStack.back().Window)
      return false;
    const ImGuiWindow* popup = g.OpenPopupStack.back().Window;
    const ImGuiStyle& style = ImGui::GetStyle();
    const float step = ImGui::GetFontSize() + style.ItemSpacing.y;
    const ImVec2 at(popup->Pos.x + popup->WindowPadding.x + 4.0f,
                    popup->Pos.y + popup->WindowPadding.y + step * static_cast<float>(index) + 0.5f * ImGui::GetFontSize());
    Click(at, draw);
    return true;
  }

private:
  ImGuiWindowFlags m_windowFlags;
  ImGuiContext* m_context = nullptr;
  ImGuiID m_lookupId = 0;
  ImGuiID m_hoveredId = 0;
};

// Every leaf value of a tree as text, to compare before and after a frame.
inline std::map<std::string, std::string> TreeValues(const Util::Config::Node& tree)
{
  std::map<std::string, std::string> values;
  for (const Util::Config::Node& child : tree)
    if (child.HasValue())
      values[child.Key()] = child.ReadAs<std::string>();
  return values;
}
