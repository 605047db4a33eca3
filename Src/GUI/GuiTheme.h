#pragma once
// The interface themes (0 Light, 1 Dark, 2 Original): their palettes, the Dear ImGui style
// built from them, rescaling for a display of another content scale, and the settings
// window's minimum and default size.

class PlatformWindow;

// 20 RGBA colours and three backdrop numbers, 83 floats in this order.
struct ThemePalette
{
  float PanelFill[4];
  float PanelFillAlt[4];
  float InsetFill[4];
  float WindowBackground[4];
  float PanelHighlight[4];
  float PanelShade[4];
  float ChildBackground[4];
  float PopupBackground[4];
  float FrameBackground[4];
  float Text[4];
  float TextDim[4];
  float Border[4];
  float BorderLight[4];
  float Accent[4];
  float AccentSoft[4];
  float FrameHovered[4];
  float FrameActive[4];
  float Button[4];
  float ButtonHovered[4];
  float BackdropTint[4];
  float BackdropMix0;
  float BackdropMix1;
  float BackdropMix2;
};
static_assert(sizeof(ThemePalette) == 83 * sizeof(float));

extern int UiThemeIndex;
extern ThemePalette CurrentThemePalette;

void SetUiThemeIndex(int index);
bool GuiThemeIsDark();
bool GuiThemeIsClassic();
ThemePalette FillThemePalette(int index);
// Tint red, green, blue, alpha, then saturation, brightness and vignette.
void GuiBackdropParams(float out[7]);
void GuiApplyTheme();
void GuiRescale(float scale);
void GuiApplyMinWindowSize(PlatformWindow* window, float previousScale);

// The sizes GuiApplyMinWindowSize settles on, apart from the window itself, so that the
// rule can be checked without a display.
struct MinWindowSizeInput
{
  float scale = 1.0f;
  int usableWidth = 0, usableHeight = 0;
  int left = 0, top = 0, right = 0, bottom = 0;
  bool maximised = false;
  int width = 0, height = 0;
  float previousScale = 0.0f;
};
struct MinWindowSizeResult
{
  int minWidth = 0, minHeight = 0;
  bool resize = false;
  int width = 0, height = 0;
};
MinWindowSizeResult ComputeMinWindowSize(const MinWindowSizeInput& input);
