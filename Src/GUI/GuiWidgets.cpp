/*
 * Keeps one hover progress per widget in a shared table keyed by ImGui ID, eased each frame
 * towards 0 or 1. The animated button and checkbox draw with a colour blended by that progress
 * between their normal and hovered style colours. A widget reads its progress before drawing and
 * steps it afterwards, using the hover ImGui reports for the item just drawn, so the colour trails
 * the pointer by one frame. The table key comes from the untranslated label under the current ID
 * stack, and the translated text is only what is shown. DrawRoundedPanel paints the themed panels,
 * with an optional screen-aligned backdrop under a translucent fill.
 */
#include "GUI/GuiWidgets.h"

#include "GUI/GuiTexts.h"
#include "GUI/GuiTheme.h"

#include <algorithm>
#include <cmath>
#include <mutex>

namespace
{
  constexpr size_t kMaxAnimations = 4096;

  ImU32 PaletteColour(const float c[4], float alphaScale)
  {
    return ImGui::ColorConvertFloat4ToU32(ImVec4(c[0], c[1], c[2], c[3] * alphaScale));
  }
}

GuiAnimationTable& GuiWidgetAnimations()
{
  static GuiAnimationTable* table = nullptr;
  static std::once_flag once;
  // The table is created once on the heap and never deleted, so every caller shares the same map
  // until the process exits.
  std::call_once(once, [] { table = new GuiAnimationTable(); });
  return *table;
}

float AnimationProgress(const char* label)
{
  if (!label)
    return 0.0f;
  GuiAnimationTable& table = GuiWidgetAnimations();
  const uint32_t id = ImGui::GetID(label);
  auto it = table.find(id);
  if (it != table.end())
    return it->second;
  // Past 4096 entries the whole table is dropped, and every widget starts again from 0 the next
  // time it is read.
  if (table.size() > kMaxAnimations)
    table.clear();
  // Only this call adds entries; AnimationStep ignores IDs it cannot find, so a widget must read
  // its progress before stepping it.
  table.emplace(id, 0.0f);
  return 0.0f;
}

float AnimationAdvance(float progress, bool hovered, float dt)
{
  const float target = hovered ? 1.0f : 0.0f;
  // Exponential easing with a 0.04 s time constant, with dt capped at 0.1 s so a long stall cannot
  // overshoot. At 60 fps (dt ≈ 0.0167), k ≈ 0.66, so each frame covers about 34% of the remaining
  // gap.
  const float k = std::exp(-std::min(dt, 0.1f) / 0.04f);
  progress += (target - progress) * (1.0f - k);
  // Snaps to the target within 0.002, so the value settles exactly at 0 or 1 instead of
  // approaching it forever.
  if (std::fabs(progress - target) <= 0.002f)
    progress = target;
  return progress;
}

void AnimationStep(const char* label, bool hovered)
{
  if (!label)
    return;
  GuiAnimationTable& table = GuiWidgetAnimations();
  auto it = table.find(ImGui::GetID(label));
  if (it == table.end())
    return;
  it->second = AnimationAdvance(it->second, hovered, ImGui::GetIO().DeltaTime);
}

ImVec4 LerpColour(const ImVec4& a, const ImVec4& b, float t)
{
  if (t <= 0.0f)
    return a;
  if (t >= 1.0f)
    return b;
  return ImVec4(a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t, a.z + (b.z - a.z) * t, a.w + (b.w - a.w) * t);
}

bool AnimatedButton(const char* label, const ImVec2& size)
{
  const float t = AnimationProgress(label);
  const ImGuiStyle& style = ImGui::GetStyle();
  const ImVec4 colour = LerpColour(style.Colors[ImGuiCol_Button], style.Colors[ImGuiCol_ButtonHovered], t);
  // The eased colour is pushed for both the plain and the hovered slot, so ImGui's instant hover
  // switch does not replace it.
  ImGui::PushStyleColor(ImGuiCol_Button, colour);
  ImGui::PushStyleColor(ImGuiCol_ButtonHovered, colour);
  const bool clicked = ImGui::Button(TranslateUi(label), size);
  ImGui::PopStyleColor(2);
  const bool hovered = ImGui::IsItemHovered();
  AnimationStep(label, hovered);
  if (hovered)
    ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
  return clicked;
}

bool AnimatedCheckbox(const char* label, bool* value)
{
  const float t = AnimationProgress(label);
  const ImGuiStyle& style = ImGui::GetStyle();
  const ImVec4 colour = LerpColour(style.Colors[ImGuiCol_FrameBg], style.Colors[ImGuiCol_FrameBgHovered], t);
  ImGui::PushStyleColor(ImGuiCol_FrameBg, colour);
  ImGui::PushStyleColor(ImGuiCol_FrameBgHovered, colour);
  const bool changed = ImGui::Checkbox(TranslateUi(label), value);
  ImGui::PopStyleColor(2);
  const bool hovered = ImGui::IsItemHovered();
  AnimationStep(label, hovered);
  if (hovered)
    ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
  return changed;
}

void TranslatedColumn(const char* label, ImGuiTableColumnFlags flags, float widthOrWeight)
{
  ImGui::TableSetupColumn(TranslateUi(label), flags, widthOrWeight, 0);
}

void DrawRoundedPanel(ImDrawList* drawList, ImTextureID backdrop, const ImVec2& topLeft, const ImVec2& bottomRight,
                      float rounding, int kind, float glassAlpha)
{
  const float width = bottomRight.x - topLeft.x;
  const float height = bottomRight.y - topLeft.y;
  if (!drawList || width <= 0.5f || height <= 0.5f)
    return;
  // Rounding is limited to half the shorter side; for a 40×20 panel with rounding 16, r = 10.
  const float r = std::max(0.0f, std::min(rounding, 0.5f * std::min(width, height)));
  drawList->PushClipRect(topLeft, bottomRight, false);
  const ThemePalette& palette = CurrentThemePalette;
  const float* fill = palette.PanelFill;
  // Kind 1 takes the inset fill and gets no backdrop, border or highlight. Kind 2 and any other
  // value go through the glass path.
  if (kind == 1)
    fill = palette.InsetFill;
  else
  {
    const ImVec2 display = ImGui::GetIO().DisplaySize;
    if (backdrop != ImTextureID() && glassAlpha > 0.0f && display.x > 0.0f && display.y > 0.0f)
    {
      const int alpha = static_cast<int>(std::min(glassAlpha, 1.0f) * 255.0f);
      // UVs are the panel's corners as fractions of the display size, so the panel shows the part
      // of a full-screen backdrop that lies beneath it.
      drawList->AddImageRounded(ImTextureRef(backdrop), topLeft, bottomRight,
                                ImVec2(topLeft.x / display.x, topLeft.y / display.y),
                                ImVec2(bottomRight.x / display.x, bottomRight.y / display.y), IM_COL32(255, 255, 255, alpha), r);
    }
    if (kind == 2)
      fill = palette.PanelFillAlt;
  }
  // The fill's own alpha is also scaled by glassAlpha, so a glassAlpha of 0 leaves the fill fully
  // transparent.
  drawList->AddRectFilled(topLeft, bottomRight, PaletteColour(fill, glassAlpha), r);
  if (kind != 1 && glassAlpha > 0.0f)
  {
    // The border is inset by half a pixel so that its one-pixel lines fall on pixel centres.
    const ImVec2 a(topLeft.x + 0.5f, topLeft.y + 0.5f);
    const ImVec2 b(bottomRight.x - 0.5f, bottomRight.y - 0.5f);
    drawList->AddRect(a, b, PaletteColour(palette.PanelShade, glassAlpha), std::max(r - 0.5f, 0.0f), 0, 1.0f);
    // The top highlight is drawn only where a straight edge remains between the two corner arcs.
    if (b.x - a.x > 2.0f * r)
      drawList->AddLine(ImVec2(a.x + r, a.y), ImVec2(b.x - r, a.y), PaletteColour(palette.PanelHighlight, glassAlpha), 1.0f);
  }
  drawList->PopClipRect();
}

void GuiHandCursorIfHovered()
{
  if (ImGui::IsItemHovered())
    ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
}
