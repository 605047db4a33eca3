/*
 * Keeps the active theme index and palette, turns the palette into Dear ImGui's style colours and
 * sizes, and sizes the settings window for its display. SetUiThemeIndex only records the choice.
 * GuiApplyTheme then copies the matching palette into CurrentThemePalette and rewrites the global
 * style, and GuiRescale reapplies it before scaling for a new display. ComputeMinWindowSize holds
 * the window-size rule as a pure function, and GuiApplyMinWindowSize gathers its inputs from the
 * platform window and display and applies the result.
 */
#include "GUI/GuiTheme.h"

#include "Core/Logger.h"
#include "OSD/PlatformWindow.h"

#include <imgui.h>

#include <algorithm>
#include <cmath>

// Read by GuiApplyTheme; SetUiThemeIndex keeps it at 0, 1 or 2.
int UiThemeIndex = 0;
// Starts as the Light palette and is replaced on each GuiApplyTheme, which GuiBackdropParams then
// reads.
ThemePalette CurrentThemePalette = FillThemePalette(0);

namespace
{
  // Values follow ThemePalette's field order: 20 RGBA colours, then BackdropMix0, BackdropMix1 and
  // BackdropMix2.
  const ThemePalette kLight = {
    {0.957f, 0.941f, 0.91f, 0.78f},  {0.98f, 0.969f, 0.945f, 0.93f},  {0.886f, 0.863f, 0.82f, 0.42f},
    {0.957f, 0.941f, 0.91f, 0.97f},  {1.0f, 1.0f, 1.0f, 0.65f},       {0.235f, 0.216f, 0.176f, 0.1f},
    {0.925f, 0.906f, 0.867f, 0.65f}, {0.98f, 0.969f, 0.945f, 0.98f},  {0.886f, 0.863f, 0.82f, 0.7f},
    {0.149f, 0.145f, 0.133f, 1.0f},  {0.431f, 0.416f, 0.388f, 1.0f},  {0.235f, 0.216f, 0.176f, 0.1f},
    {0.235f, 0.216f, 0.176f, 0.06f}, {0.784f, 0.427f, 0.231f, 1.0f},  {0.784f, 0.427f, 0.231f, 0.16f},
    {0.847f, 0.82f, 0.769f, 0.88f},  {0.8f, 0.769f, 0.714f, 0.95f},   {0.863f, 0.835f, 0.788f, 0.8f},
    {0.854f, 0.786f, 0.721f, 0.92f}, {0.957f, 0.941f, 0.91f, 0.3f},   0.55f, 0.92f, 0.2f};

  const ThemePalette kDark = {
    {0.102f, 0.11f, 0.125f, 0.72f},  {0.118f, 0.129f, 0.153f, 0.86f}, {0.055f, 0.063f, 0.078f, 0.34f},
    {0.094f, 0.102f, 0.122f, 0.95f}, {1.0f, 1.0f, 1.0f, 0.14f},       {1.0f, 1.0f, 1.0f, 0.06f},
    {0.149f, 0.161f, 0.188f, 0.55f}, {0.125f, 0.137f, 0.161f, 0.98f}, {0.173f, 0.188f, 0.22f, 0.55f},
    {0.918f, 0.902f, 0.875f, 1.0f},  {0.604f, 0.588f, 0.557f, 1.0f},  {1.0f, 1.0f, 1.0f, 0.1f},
    {1.0f, 1.0f, 1.0f, 0.06f},       {0.878f, 0.624f, 0.353f, 1.0f},  {0.878f, 0.624f, 0.353f, 0.2f},
    {0.204f, 0.22f, 0.259f, 0.7f},   {0.259f, 0.278f, 0.322f, 0.85f}, {0.188f, 0.204f, 0.235f, 0.62f},
    {0.255f, 0.27f, 0.3f, 0.82f},    {0.102f, 0.11f, 0.125f, 0.62f},  0.55f, 0.8f, 0.55f};

  // Gives PanelHighlight, PanelShade and the backdrop tint zero alpha, with backdrop numbers 0, 1
  // and 0.
  const ThemePalette kOriginal = {
    {0.965f, 0.957f, 0.937f, 1.0f},  {0.992f, 0.988f, 0.973f, 1.0f},  {0.984f, 0.98f, 0.965f, 1.0f},
    {0.965f, 0.957f, 0.937f, 1.0f},  {0.0f, 0.0f, 0.0f, 0.0f},        {0.0f, 0.0f, 0.0f, 0.0f},
    {0.984f, 0.98f, 0.965f, 1.0f},   {0.992f, 0.988f, 0.973f, 1.0f},  {1.0f, 1.0f, 1.0f, 1.0f},
    {0.165f, 0.157f, 0.141f, 1.0f},  {0.49f, 0.475f, 0.447f, 1.0f},   {0.867f, 0.847f, 0.808f, 1.0f},
    {0.906f, 0.89f, 0.855f, 1.0f},   {0.102f, 0.388f, 0.78f, 1.0f},   {0.89f, 0.929f, 0.988f, 1.0f},
    {0.941f, 0.933f, 0.914f, 1.0f},  {0.902f, 0.89f, 0.863f, 1.0f},   {0.933f, 0.922f, 0.898f, 1.0f},
    {0.941f, 0.933f, 0.914f, 1.0f},  {0.965f, 0.957f, 0.937f, 0.0f},  0.0f, 1.0f, 0.0f};

  ImVec4 Colour(const float c[4])
  {
    return ImVec4(c[0], c[1], c[2], c[3]);
  }

  ImVec4 WithAlpha(const float c[4], float alpha)
  {
    return ImVec4(c[0], c[1], c[2], alpha);
  }

  // Scales red, green and blue by 1.1 without clamping and forces full alpha. The Light accent's
  // red 0.784 becomes about 0.862, and any component above about 0.909 passes 1.0.
  ImVec4 Brighter(const float c[4])
  {
    return ImVec4(c[0] * 1.1f, c[1] * 1.1f, c[2] * 1.1f, 1.0f);
  }
}

void SetUiThemeIndex(int index)
{
  // Any index other than 1 or 2, including a negative one, falls back to Light. The style is
  // untouched until GuiApplyTheme runs.
  UiThemeIndex = index == 1 || index == 2 ? index : 0;
}

bool GuiThemeIsDark()
{
  return UiThemeIndex == 1;
}

bool GuiThemeIsClassic()
{
  return UiThemeIndex == 2;
}

// Returns a copy, so a caller can alter it without changing the tables.
ThemePalette FillThemePalette(int index)
{
  if (index == 1)
    return kDark;
  if (index == 2)
    return kOriginal;
  return kLight;
}

// Reads CurrentThemePalette, so the result follows the theme last applied, not a UiThemeIndex
// changed since.
void GuiBackdropParams(float out[7])
{
  const ThemePalette& p = CurrentThemePalette;
  for (int i = 0; i < 4; ++i)
    out[i] = p.BackdropTint[i];
  out[4] = p.BackdropMix0;
  out[5] = p.BackdropMix1;
  out[6] = p.BackdropMix2;
}

void GuiApplyTheme()
{
  // Refreshing the palette first keeps GuiBackdropParams in step with the style this call writes.
  CurrentThemePalette = FillThemePalette(UiThemeIndex);
  const ThemePalette& P = CurrentThemePalette;
  const bool dark = UiThemeIndex == 1;
  const bool orig = UiThemeIndex == 2;
  ImGuiStyle& style = ImGui::GetStyle();
  ImVec4* c = style.Colors;
  const ImVec4 clear(0.0f, 0.0f, 0.0f, 0.0f);

  c[ImGuiCol_Text] = Colour(P.Text);
  c[ImGuiCol_TextDisabled] = Colour(P.TextDim);
  for (ImGuiCol slot : {ImGuiCol_WindowBg, ImGuiCol_TitleBg, ImGuiCol_TitleBgActive, ImGuiCol_TitleBgCollapsed, ImGuiCol_MenuBarBg})
    c[slot] = Colour(P.WindowBackground);
  for (ImGuiCol slot : {ImGuiCol_ChildBg, ImGuiCol_TabSelected, ImGuiCol_TabDimmedSelected})
    c[slot] = Colour(P.ChildBackground);
  c[ImGuiCol_PopupBg] = Colour(P.PopupBackground);
  for (ImGuiCol slot : {ImGuiCol_Border, ImGuiCol_Separator, ImGuiCol_TableBorderStrong, ImGuiCol_TreeLines})
    c[slot] = Colour(P.Border);
  c[ImGuiCol_TableBorderLight] = Colour(P.BorderLight);
  // These four slots are fully transparent in every theme.
  for (ImGuiCol slot : {ImGuiCol_BorderShadow, ImGuiCol_ScrollbarBg, ImGuiCol_ResizeGrip, ImGuiCol_TableRowBg})
    c[slot] = clear;
  c[ImGuiCol_FrameBg] = Colour(P.FrameBackground);
  c[ImGuiCol_FrameBgHovered] = Colour(P.FrameHovered);
  c[ImGuiCol_FrameBgActive] = Colour(P.FrameActive);
  c[ImGuiCol_ButtonActive] = Colour(P.FrameActive);
  c[ImGuiCol_ScrollbarGrab] = WithAlpha(P.TextDim, 0.45f);
  c[ImGuiCol_ScrollbarGrabHovered] = WithAlpha(P.TextDim, 0.7f);
  // 1.92.2b has no UnsavedMarker slot.
  for (ImGuiCol slot : {ImGuiCol_ScrollbarGrabActive, ImGuiCol_CheckMark, ImGuiCol_SliderGrab, ImGuiCol_SeparatorActive,
                        ImGuiCol_ResizeGripActive, ImGuiCol_TabSelectedOverline, ImGuiCol_PlotLines, ImGuiCol_PlotHistogram,
                        ImGuiCol_TextLink, ImGuiCol_DragDropTarget, ImGuiCol_NavCursor})
    c[slot] = Colour(P.Accent);
  for (ImGuiCol slot : {ImGuiCol_SliderGrabActive, ImGuiCol_PlotLinesHovered, ImGuiCol_PlotHistogramHovered})
    c[slot] = Brighter(P.Accent);
  c[ImGuiCol_Button] = Colour(P.Button);
  c[ImGuiCol_Tab] = Colour(P.Button);
  // Dimmed tabs keep the button colour at 55% of its alpha; for Light, 0.8 × 0.55 = 0.44.
  c[ImGuiCol_TabDimmed] = WithAlpha(P.Button, P.Button[3] * 0.55f);
  c[ImGuiCol_ButtonHovered] = Colour(P.ButtonHovered);
  c[ImGuiCol_Header] = Colour(P.AccentSoft);
  c[ImGuiCol_ResizeGripHovered] = Colour(P.AccentSoft);
  // Light and Original share the lighter hover and active tints; only Dark gets the stronger ones.
  c[ImGuiCol_HeaderHovered] = WithAlpha(P.Accent, dark ? 0.30f : 0.22f);
  c[ImGuiCol_TabHovered] = WithAlpha(P.Accent, dark ? 0.30f : 0.22f);
  c[ImGuiCol_HeaderActive] = WithAlpha(P.Accent, dark ? 0.40f : 0.30f);
  c[ImGuiCol_SeparatorHovered] = WithAlpha(P.Accent, 0.6f);
  c[ImGuiCol_InputTextCursor] = Colour(P.Text);
  c[ImGuiCol_TabDimmedSelectedOverline] = WithAlpha(P.TextDim, 0.55f);
  c[ImGuiCol_TableHeaderBg] = WithAlpha(P.Text, dark ? 0.06f : 0.05f);
  c[ImGuiCol_TableRowBgAlt] = WithAlpha(P.Text, 0.035f);
  c[ImGuiCol_TextSelectedBg] = WithAlpha(P.Accent, 0.3f);
  // 1.92.2b has no DragDropTargetBg slot.
  c[ImGuiCol_NavWindowingHighlight] = WithAlpha(P.Accent, 0.7f);
  // Fixed colours rather than palette entries; only the alpha depends on the theme.
  c[ImGuiCol_NavWindowingDimBg] = ImVec4(0.02f, 0.02f, 0.03f, dark ? 0.25f : 0.18f);
  if (dark)
    c[ImGuiCol_ModalWindowDimBg] = ImVec4(0.02f, 0.02f, 0.03f, 0.45f);
  else if (orig)
    c[ImGuiCol_ModalWindowDimBg] = ImVec4(0.10f, 0.09f, 0.08f, 0.28f);
  else
    c[ImGuiCol_ModalWindowDimBg] = ImVec4(0.235f, 0.216f, 0.176f, 0.22f);

  // Every size is written as an absolute value, which undoes any earlier ScaleAllSizes; GuiRescale
  // relies on this.
  style.DisabledAlpha = 0.45f;
  // Original uses roomier padding and rounding and draws child borders but no frame borders, the
  // reverse of Light and Dark.
  style.WindowPadding = orig ? ImVec2(20, 18) : ImVec2(18, 16);
  style.WindowRounding = 14;
  style.WindowBorderSize = 0;
  style.WindowTitleAlign = ImVec2(0, 0.5f);
  style.ChildRounding = orig ? 12 : 10;
  style.ChildBorderSize = orig ? 1 : 0;
  style.PopupRounding = orig ? 12 : 10;
  style.PopupBorderSize = 1;
  style.FramePadding = orig ? ImVec2(12, 7) : ImVec2(10, 6);
  style.FrameRounding = orig ? 8 : 7;
  style.FrameBorderSize = orig ? 0 : 1;
  style.ItemSpacing = orig ? ImVec2(12, 9) : ImVec2(10, 9);
  style.ItemInnerSpacing = ImVec2(8, 6);
  style.CellPadding = ImVec2(10, 8);
  style.IndentSpacing = 20;
  style.ScrollbarSize = 12;
  style.ScrollbarRounding = orig ? 8 : 6;
  style.GrabMinSize = 12;
  style.GrabRounding = orig ? 8 : 6;
  style.TabRounding = orig ? 9 : 8;
  style.TabBorderSize = 0;
  style.TabBarBorderSize = 0;
  style.TabBarOverlineSize = 2;
  style.SelectableTextAlign = ImVec2(0, 0);
  style.SeparatorTextBorderSize = 1;
  style.SeparatorTextAlign = ImVec2(0, 0.5f);
  style.SeparatorTextPadding = orig ? ImVec2(0, 8) : ImVec2(0, 9);
  style.AntiAliasedLines = true;
  style.AntiAliasedLinesUseTex = true;
  style.AntiAliasedFill = true;
  style.CircleTessellationMaxError = 0.1f;
}

void GuiRescale(float scale)
{
  // Resets the style to unscaled values first, so repeated rescales do not compound. With a scale
  // of 1.5, window padding 18x16 becomes 27x24 each time rather than growing again.
  GuiApplyTheme();
  ImGuiStyle& style = ImGui::GetStyle();
  // Scales at or below 1.05 keep the base sizes, but the font size below still follows the scale:
  // 0.8 gives 14.4.
  if (scale > 1.05f)
    style.ScaleAllSizes(scale);
  style.FontSizeBase = 18.0f * scale;
  style.FontScaleMain = 1.0f;
  LogInfo("GUI: interface rescaled to %.2fx for the new display.", scale);
}

MinWindowSizeResult ComputeMinWindowSize(const MinWindowSizeInput& in)
{
  MinWindowSizeResult out;
  // A non-positive scale counts as 1 and smaller scales are raised to 1, so scaling alone never
  // drops the minimum below 1280x720.
  const float s = std::max(1.0f, in.scale > 0.0f ? in.scale : 1.0f);
  out.minWidth = static_cast<int>(1280 * s);
  out.minHeight = static_cast<int>(720 * s);
  // Without a known work area, only the scaled minimum is returned and resize stays false.
  if (in.usableWidth <= 0 || in.usableHeight <= 0)
    return out;
  const int aw = in.usableWidth - in.left - in.right;
  int ah = in.usableHeight - in.top - in.bottom;
  // When no top or bottom border is reported, 48 pixels times the scale are held back from the
  // height.
  if (in.top + in.bottom == 0)
    ah -= static_cast<int>(48 * s);
  // The minimum shrinks to whatever fits, so it never exceeds a positive available size.
  if (aw > 0 && aw < out.minWidth)
    out.minWidth = aw;
  if (ah > 0 && ah < out.minHeight)
    out.minHeight = ah;
  // Example: scale 1.5, a 1920x1040 work area, no borders and a previous scale of 1.0. The minimum
  // is 1920x1080 and the available size 1920x968, so the minimum height becomes 968. The scale
  // change targets 1920x1200, which clamps to 1920x968.
  if (aw > 0 && ah > 0 && !in.maximised)
  {
    int targetWidth = in.width, targetHeight = in.height;
    // A change of more than 0.01 from a known previous scale replaces the current size with a
    // target of 1280x800 times the scale; a previous scale of 0 counts as unknown.
    if (in.previousScale > 0.0f && std::fabs(in.previousScale - s) > 0.01f)
    {
      targetWidth = static_cast<int>(1280 * s);
      targetHeight = static_cast<int>(800 * s);
    }
    // The minimum is at most the available size here, so each result lies between the two.
    out.width = std::max(out.minWidth, std::min(targetWidth, aw));
    out.height = std::max(out.minHeight, std::min(targetHeight, ah));
    // True only when the clamped size differs from the current one.
    out.resize = out.width != in.width || out.height != in.height;
  }
  return out;
}

void GuiApplyMinWindowSize(PlatformWindow* window, float previousScale)
{
  if (!window)
    return;
  MinWindowSizeInput in;
  const uint32_t displayId = PlatformWindow::DisplayId(window);
  in.scale = PlatformGetDisplayScale(displayId);
  PlatformWindow::GetBordersSize(window, &in.left, &in.top, &in.right, &in.bottom);
  PlatformDisplay display;
  // If the display is not found, the usable size stays 0 and only the scaled minimum is set, with
  // no resize.
  if (PlatformFindDisplayInfo(displayId, display))
  {
    in.usableWidth = display.usableWidth;
    in.usableHeight = display.usableHeight;
  }
  in.maximised = PlatformWindow::IsMaximized(window);
  PlatformWindow::GetSize(window, in.width, in.height);
  in.previousScale = previousScale;
  const MinWindowSizeResult out = ComputeMinWindowSize(in);
  // The minimum is set on every call, even when no resize follows.
  PlatformWindow::SetMinimumSize(window, out.minWidth, out.minHeight);
  if (out.resize)
    PlatformWindow::SetSize(window, out.width, out.height);
  // Repeats ComputeMinWindowSize's scale rule so the log shows the scale actually used.
  const float s = std::max(1.0f, in.scale > 0.0f ? in.scale : 1.0f);
  LogInfo("GUI minimum window size: %dx%d (scale %.2f, work area %dx%d, borders %d/%d/%d/%d).", out.minWidth, out.minHeight,
          s, std::max(0, in.usableWidth), std::max(0, in.usableHeight), in.left, in.top, in.right, in.bottom);
}
