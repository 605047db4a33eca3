// Palettes, the style built from them, the window-size rules and the widgets' animation,
// in a Dear ImGui context without a back end.

#include "GUI/GuiTextDraw.h"
#include "GUI/GuiTheme.h"
#include "GUI/GuiWidgets.h"
#include "GUI/GuiWindow.h"

#include <gtest/gtest.h>
#include <imgui.h>

#include <cmath>
#include <cstring>

namespace
{
  // A context with a built atlas, so that frames can run without any renderer.
  class HeadlessImGui : public ::testing::Test
  {
  protected:
    void SetUp() override
    {
      ImGui::CreateContext();
      ImGuiIO& io = ImGui::GetIO();
      // A null IniFilename keeps ImGui from reading or writing a settings file during the tests.
      io.IniFilename = nullptr;
      // NewFrame needs a positive display size even with no window behind it.
      io.DisplaySize = ImVec2(800, 600);
      unsigned char* pixels = nullptr;
      int width = 0, height = 0;
      io.Fonts->AddFontDefault();
      io.Fonts->GetTexDataAsRGBA32(&pixels, &width, &height);
    }
    void TearDown() override
    {
      ImGui::DestroyContext();
      // The theme index is global and outlives the context, so it is reset for the next test.
      SetUiThemeIndex(0);
    }
    // Opens a window named "test" so that draw lists and widgets have a current window; every
    // Frame must be followed by EndFrame.
    void Frame(float dt)
    {
      ImGui::GetIO().DeltaTime = dt;
      ImGui::NewFrame();
      ImGui::Begin("test");
    }
    void EndFrame()
    {
      ImGui::End();
      ImGui::Render();
    }
  };

  bool Near(float a, float b)
  {
    return std::fabs(a - b) < 1e-6f;
  }
}

// Themes 0 to 2 each have their own palette, and any other index gives a byte-for-byte copy of
// palette 0.
TEST(ThemePalette, TheThreeThemesAndTheirNumbers)
{
  const ThemePalette light = FillThemePalette(0);
  const ThemePalette dark = FillThemePalette(1);
  const ThemePalette original = FillThemePalette(2);
  // Reads the palette as consecutive floats, so l[0] is the first float of the light palette.
  const float* l = reinterpret_cast<const float*>(&light);
  EXPECT_FLOAT_EQ(l[0], 0.957f);
  EXPECT_FLOAT_EQ(l[3], 0.78f);
  EXPECT_FLOAT_EQ(l[79], 0.3f);
  EXPECT_FLOAT_EQ(l[80], 0.55f);
  EXPECT_FLOAT_EQ(l[82], 0.2f);
  EXPECT_FLOAT_EQ(dark.Accent[0], 0.878f);
  EXPECT_FLOAT_EQ(dark.BackdropMix2, 0.55f);
  EXPECT_FLOAT_EQ(original.Accent[2], 0.78f);
  EXPECT_FLOAT_EQ(original.BackdropTint[3], 0.0f);
  for (int other : {3, -1, 5})
  {
    const ThemePalette fallback = FillThemePalette(other);
    EXPECT_EQ(std::memcmp(&light, &fallback, sizeof(ThemePalette)), 0) << other;
  }
}

// An out-of-range index stores 0 instead of the value given, so the dark and classic queries fall
// back to theme 0's answers.
TEST(ThemePalette, TheIndexKeepsOnlyTheThreeThemes)
{
  const struct
  {
    int in, stored;
    bool dark, classic;
  } cases[] = {{0, 0, false, false}, {1, 1, true, false}, {2, 2, false, true}, {5, 0, false, false}, {-1, 0, false, false}};
  for (const auto& c : cases)
  {
    SetUiThemeIndex(c.in);
    EXPECT_EQ(UiThemeIndex, c.stored) << c.in;
    EXPECT_EQ(GuiThemeIsDark(), c.dark) << c.in;
    EXPECT_EQ(GuiThemeIsClassic(), c.classic) << c.in;
  }
  SetUiThemeIndex(0);
}

TEST_F(HeadlessImGui, TheStyleFollowsTheTheme)
{
  SetUiThemeIndex(1);
  GuiApplyTheme();
  const ImGuiStyle& style = ImGui::GetStyle();
  EXPECT_TRUE(Near(style.Colors[ImGuiCol_Text].x, 0.918f));
  EXPECT_TRUE(Near(style.Colors[ImGuiCol_HeaderHovered].w, 0.30f));
  // Some colours are derived: the active slider grab is the dark accent scaled up, 0.878 × 1.1,
  // and the dimmed tab's alpha is 0.62 × 0.55.
  EXPECT_TRUE(Near(style.Colors[ImGuiCol_SliderGrabActive].x, 0.878f * 1.1f));
  EXPECT_TRUE(Near(style.Colors[ImGuiCol_TabDimmed].w, 0.62f * 0.55f));
  EXPECT_TRUE(Near(style.Colors[ImGuiCol_ModalWindowDimBg].w, 0.45f));
  EXPECT_EQ(style.FrameBorderSize, 1.0f);
  float params[7];
  GuiBackdropParams(params);
  EXPECT_FLOAT_EQ(params[3], 0.62f);
  EXPECT_FLOAT_EQ(params[5], 0.8f);

  // Theme 2 changes metrics as well as colours: one-pixel child borders and 12-pixel frame
  // padding.
  SetUiThemeIndex(2);
  GuiApplyTheme();
  EXPECT_EQ(style.ChildBorderSize, 1.0f);
  EXPECT_EQ(style.FramePadding.x, 12.0f);
  EXPECT_TRUE(Near(style.Colors[ImGuiCol_HeaderHovered].w, 0.22f));
  EXPECT_TRUE(Near(style.Colors[ImGuiCol_ModalWindowDimBg].x, 0.10f));

  // A rescale writes the metrics unscaled again before scaling them.
  GuiRescale(2.0f);
  EXPECT_EQ(style.FramePadding.x, 24.0f);
  // At scale 2 the base font size is 36, so it is 18 before scaling.
  EXPECT_EQ(style.FontSizeBase, 36.0f);
  // A second rescale to the same factor still gives 24 and not 48.
  GuiRescale(2.0f);
  EXPECT_EQ(style.FramePadding.x, 24.0f);
}

TEST(WindowSizes, MinimumAndDefaultSize)
{
  MinWindowSizeInput in;
  in.usableWidth = 1366;
  in.usableHeight = 768;
  in.left = in.right = 8;
  in.top = 31;
  in.bottom = 8;
  in.width = 1600;
  in.height = 900;
  // The minimum 1280×720 fits the usable area, so the 1600×900 window shrinks to the area less its
  // decorations: 1366 − 8 − 8 = 1350 wide and 768 − 31 − 8 = 729 high.
  MinWindowSizeResult out = ComputeMinWindowSize(in);
  EXPECT_EQ(out.minWidth, 1280);
  EXPECT_EQ(out.minHeight, 720);
  EXPECT_TRUE(out.resize);
  EXPECT_EQ(out.width, 1350);
  EXPECT_EQ(out.height, 729);

  // Another display scale resets the size before clamping; the same scale only clamps.
  in.scale = 1.25f;
  in.usableWidth = 3840;
  in.usableHeight = 2160;
  in.previousScale = 1.0f;
  out = ComputeMinWindowSize(in);
  // The reset size is 1280×800 scaled by 1.25, which gives 1600×1000.
  EXPECT_EQ(out.width, 1600);
  EXPECT_EQ(out.height, 1000);
  in.previousScale = 1.25f;
  in.width = 2000;
  in.height = 1200;
  out = ComputeMinWindowSize(in);
  // At the same scale a 2000×1200 window already fits the 3840×2160 area, so no resize is asked
  // for.
  EXPECT_FALSE(out.resize);

  // No usable area: only the minimum.
  MinWindowSizeInput unknown;
  out = ComputeMinWindowSize(unknown);
  EXPECT_EQ(out.minWidth, 1280);
  EXPECT_FALSE(out.resize);
  // Without known decorations 48 scaled pixels are kept free.
  MinWindowSizeInput small;
  small.usableWidth = 1024;
  small.usableHeight = 700;
  small.width = 1024;
  small.height = 700;
  out = ComputeMinWindowSize(small);
  EXPECT_EQ(out.minWidth, 1024);
  // The minimum shrinks to what is usable: 1024 wide, since 1280 doesn't fit, and 700 − 48 = 652
  // high.
  EXPECT_EQ(out.minHeight, 652);
}

// With nothing saved, the start size is 1280×800 times the scale, and a scale below 1 doesn't
// shrink it; a saved size is raised to at least 1280×720; a known usable area caps the width,
// while the height keeps the 720 minimum.
TEST(WindowSizes, TheStartSize)
{
  const struct
  {
    float scale;
    int savedWidth, savedHeight, usableWidth, usableHeight;
    int width, height;
  } cases[] = {
    {1.0f, 0, 0, 0, 0, 1280, 800},
    {1.5f, 0, 0, 0, 0, 1920, 1200},
    {1.0f, 1000, 600, 0, 0, 1280, 720},
    {1.0f, 1600, 900, 0, 0, 1600, 900},
    {1.0f, 1600, 900, 1366, 768, 1366, 720},
    {1.0f, 0, 0, 1920, 1000, 1280, 800},
    {0.5f, 0, 0, 0, 0, 1280, 800},
  };
  for (const auto& c : cases)
  {
    const GuiWindowSize size = ComputeGuiWindowSize(c.scale, c.savedWidth, c.savedHeight, c.usableWidth, c.usableHeight);
    EXPECT_EQ(size.width, c.width) << c.savedWidth << "x" << c.savedHeight;
    EXPECT_EQ(size.height, c.height) << c.savedWidth << "x" << c.savedHeight;
  }
}

// Each step closes 1 − e^(−dt/0.04) of the gap to the target, so four 10 ms steps compose to 1 −
// e^(−1).
TEST(Animation, TheStepSettlesWithA40MillisecondConstant)
{
  float progress = 0.0f;
  for (int i = 0; i < 4; ++i)
    progress = AnimationAdvance(progress, true, 0.01f);
  EXPECT_NEAR(progress, 1.0f - std::exp(-1.0f), 1e-4f);
  // A stall of a second counts as 100 ms.
  EXPECT_NEAR(AnimationAdvance(0.0f, true, 1.0f), 1.0f - std::exp(-2.5f), 1e-6f);
  // Within a small distance of the target the value snaps to exactly 1 or 0.
  EXPECT_EQ(AnimationAdvance(0.999f, true, 0.016f), 1.0f);
  EXPECT_EQ(AnimationAdvance(0.001f, false, 0.016f), 0.0f);
  // The interpolation factor is clamped to the range 0 to 1, so −1 and 2 give the end colours.
  EXPECT_EQ(LerpColour(ImVec4(0, 0, 0, 0), ImVec4(1, 1, 1, 1), -1.0f).x, 0.0f);
  EXPECT_EQ(LerpColour(ImVec4(0, 0, 0, 0), ImVec4(1, 1, 1, 1), 2.0f).x, 1.0f);
  EXPECT_FLOAT_EQ(LerpColour(ImVec4(0, 0, 0, 0), ImVec4(1, 1, 1, 1), 0.25f).w, 0.25f);
}

// Reading a progress value creates an entry at 0, and stepping one that was never read creates
// nothing.
TEST_F(HeadlessImGui, AnimationEntriesAreMadeOnDemandAndBounded)
{
  Frame(0.016f);
  GuiWidgetAnimations().clear();
  AnimationStep("never drawn", true);
  EXPECT_TRUE(GuiWidgetAnimations().empty());
  EXPECT_EQ(AnimationProgress("button"), 0.0f);
  EXPECT_EQ(GuiWidgetAnimations().size(), 1u);
  AnimationStep("button", true);
  EXPECT_GT(AnimationProgress("button"), 0.0f);
  // nullptr gives 0 and adds no entry, which the count of 4097 below relies on: "button" plus 4096
  // controls.
  EXPECT_EQ(AnimationProgress(nullptr), 0.0f);
  for (int i = 0; i < 4096; ++i)
    AnimationProgress(("control " + std::to_string(i)).c_str());
  EXPECT_EQ(GuiWidgetAnimations().size(), 4097u);
  AnimationProgress("one more");
  // With more than 4096 entries held, a new name clears the map and leaves only itself.
  EXPECT_EQ(GuiWidgetAnimations().size(), 1u);
  EndFrame();
}

TEST_F(HeadlessImGui, RoundedPanelsDrawOnlyWhatTheyShould)
{
  Frame(0.016f);
  ImDrawList* list = ImGui::GetWindowDrawList();
  const int before = list->VtxBuffer.Size;
  // A panel from y 10 to 10.4 is too thin and adds no vertices, and a null draw list is ignored.
  DrawRoundedPanel(list, ImTextureID(), ImVec2(10, 10), ImVec2(200, 10.4f), 10.0f, 0, 1.0f);
  EXPECT_EQ(list->VtxBuffer.Size, before);
  DrawRoundedPanel(nullptr, ImTextureID(), ImVec2(10, 10), ImVec2(200, 100), 10.0f, 0, 1.0f);
  // A 50-pixel radius on a 40-pixel-tall panel still draws something.
  DrawRoundedPanel(list, ImTextureID(), ImVec2(10, 10), ImVec2(200, 50), 50.0f, 0, 1.0f);
  EXPECT_GT(list->VtxBuffer.Size, before);
  // Glass alpha 0: the fill is fully transparent and there is no rim.
  const int filled = list->VtxBuffer.Size;
  DrawRoundedPanel(list, ImTextureID(), ImVec2(10, 60), ImVec2(200, 100), 4.0f, 0, 0.0f);
  // With a glass alpha of 0, every vertex added for this panel has an alpha of zero.
  for (int i = filled; i < list->VtxBuffer.Size; ++i)
    EXPECT_EQ(list->VtxBuffer[i].col >> IM_COL32_A_SHIFT, 0u);
  EndFrame();
}
