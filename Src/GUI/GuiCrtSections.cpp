/*
 * Draws the CRT filter, light-gun border and backdrop parts of the settings window with ImGui,
 * reading and writing the config tree directly so each control stores its key in the frame it
 * changes. The CRT section passes the desktop panel height to the preset combo and the beat
 * analysis from GuiCrtRules, so the recommended scanline counts follow the display's resolution.
 * The CRT and border sections are drawn disabled when the Vulkan engine is off, and the backdrop
 * section also when widescreen is on. A function-local static keeps the backdrop path being typed
 * from frame to frame.
 */
#include "GUI/GuiCrtSections.h"
#include "GUI/GuiPathPrompt.h"

#include "GUI/GuiCrtRules.h"
#include "GUI/GuiSettingsWidgets.h"
#include "GUI/GuiTextDraw.h"
#include "GUI/GuiTexts.h"
#include "GUI/GuiWidgets.h"
#include "OSD/PlatformWindow.h"
#include "Session/Displays.h"

#include <imgui.h>

#include <algorithm>
#include <cmath>

namespace
{
  constexpr float kSliderWidth = 220.0f;

  // The backdrop field keeps the user's typing until the tree brings a different path; its
  // buffer grows with the text, so a long path is neither shown nor stored cut.
  struct BackdropText
  {
    // The last path seen in the tree. A mismatch means the tree changed elsewhere, and the buffer
    // is then reset to the new path.
    std::string cache;
    // The text being edited. It reaches the tree only when the field is left after an edit or a
    // file is picked.
    std::string buffer;
  };

  BackdropText& Backdrop()
  {
    static BackdropText text;
    return text;
  }

  bool Slider(const char* label, int& value, int low, int high, const char* format)
  {
    ImGui::SetNextItemWidth(kSliderWidth);
    // The format string is translated too, before ImGui inserts the value into it.
    return ImGui::SliderInt(TranslateUi(label), &value, low, high, TranslateUi(format));
  }

  // A slider over an int key, stored in the frame it moves.
  void KeySlider(Util::Config::Node& tree, const char* key, int fallback, const char* label, int low, int high,
                 const char* format)
  {
    // Read with the fallback every frame, so an absent key shows the fallback and is only written
    // once the slider moves.
    int value = tree[key].ReadAsOr<int>(fallback);
    if (Slider(label, value, low, high, format))
      tree.StoreAt<int>(key, value);
  }

  bool CollapsingHeader(const char* label, ImGuiTreeNodeFlags flags)
  {
    const bool open = ImGui::CollapsingHeader(TranslateUi(label), flags);
    GuiHandCursorIfHovered();
    return open;
  }

  void IntegerScalingScanlineHints(const Util::Config::Node& tree, int scanlines)
  {
    // Hints appear only when integer scaling and full screen are both on and the scaling
    // description reports an active scale with positive heights.
    if (!tree["IntegerScale"].ReadAsOr<bool>(false) || !tree["FullScreen"].ReadAsOr<bool>(false))
      return;
    const IntegerScaleInfo info = DescribeIntegerScaling(tree);
    if (!info.valid || !info.integerScaleActive || info.scaledHeight <= 0 || info.displayHeight <= 0)
      return;
    ImGui::Indent();
    FormattedHintText("整数缩放时可见区域高 %d 像素，因此画面内大约有 %d 条扫描线。",
                      info.scaledHeight, VisibleCrtScanlines(scanlines, info.scaledHeight, info.displayHeight));
    FormattedHintText("要得到正好 384 行（街机的行数），请设为 %d。",
                      static_cast<int>(std::lround(static_cast<double>(info.displayHeight) * 384.0 / info.scaledHeight)));
    ImGui::Unindent();
  }

  void BeatAnalysis(const Util::Config::Node& tree, int panelHeight)
  {
    const int crt = tree["PostCRT"].ReadAsOr<int>(0);
    const int scanlines = ReadCrtValue(tree, kCrtScanlines);
    // Nothing is shown when the filter is off or the scanline count is automatic (0).
    if (crt < 1 || scanlines < 1)
      return;
    const CrtBeat beat = AnalyseCrtBeat(panelHeight, scanlines, tree["PostMaskType"].ReadAsOr<int>(1),
                                        ReadCrtValue(tree, kCrtMaskScale));
    ImGui::Indent();
    GuiHintF("扫描线间距 %.1f px，遮罩周期 %d px，比例 %.2f x", beat.scanlinePitch, beat.maskPeriod, beat.ratio);
    if (beat.whole)
      TranslatedHintText("整数比例：没有色带。");
    else
      GuiWarningF("不是整数比例：色带间隔约 %.0f px。", beat.bandSpacing);
    ImGui::Unindent();
  }

  void PresetCombo(Util::Config::Node& tree, int panelHeight)
  {
    const char* names[kCrtPresetCount + 1];
    names[0] = TranslateUi("自定义（手动）");
    for (int i = 0; i < kCrtPresetCount; ++i)
      names[i + 1] = TranslateUi(CrtPresetRow(i).name);
    // MatchCrtPreset returns -1 when nothing matches, so adding 1 maps that to the Custom entry 0
    // and preset i to entry i + 1.
    int selected = MatchCrtPreset(tree, panelHeight) + 1;
    // Choosing Custom stores nothing. A preset entry stores its full set of values, including
    // PostCRT 2, so the mask rows then appear.
    if (GuiCombo(TranslateUi("推荐预设##PostPreset"), &selected, names, kCrtPresetCount + 1) && selected > 0)
      ApplyCrtPreset(tree, selected - 1, panelHeight);
    GuiHelpMarker("扫描线和遮罩的周期对不齐时会相互干涉，产生彩色条纹；这些组合不会。\n它们只改变扫描线/遮罩和增益，不改变 CRT 色彩。");
  }

  void MaskRows(Util::Config::Node& tree)
  {
    static const char* const kMaskTypes[] = {"栅状荫罩（特丽珑）", "开槽荫罩（世嘉街机）",
                                             "荫罩（点状三色组）"};
    const char* maskTypes[3];
    TranslateLabels(kMaskTypes, 3, maskTypes);
    int maskType = tree["PostMaskType"].ReadAsOr<int>(1);
    if (GuiCombo(TranslateUi("遮罩类型##PostMaskType"), &maskType, maskTypes, 3))
      tree.StoreAt<int>("PostMaskType", maskType);
    GuiHelpMarker("荧光粉的排列方式。\n栅状荫罩：特丽珑式显示器。\n开槽荫罩：世嘉街机显示器；要原版观感就选它。\n点状荫罩：普通彩色显示器。");

    // Read before the slider so the format names the 1:1 case for the value shown this frame.
    // After a move, the label catches up in the next frame.
    const int pitch = ReadCrtValue(tree, kCrtMaskScale);
    KeySlider(tree, kCrtMaskScale.key, kCrtMaskScale.fallback, "遮罩间距##PostMaskScale", kCrtMaskScale.low,
              kCrtMaskScale.high, pitch == 1 ? "1 像素（1:1）" : "%d 像素");
    GuiHelpMarker("一个荧光点覆盖多少像素。4K 用 2-3，1080p 用 1。");
    KeySlider(tree, "PostMaskIntensity", 50, "遮罩强度##PostMaskIntensity", 0, 100, "%d%%");
    GuiHelpMarker("红、绿、蓝荧光粉亮度差别有多大。越低越像普通显示器；越高颗粒感越强。");
    // An absent PostGain shows as 135 here, while MatchCrtPreset reads it as 190. Neither equals a
    // preset gain, so the combo shows Custom in both cases.
    KeySlider(tree, "PostGain", 135, "亮度补偿##PostGain", 100, 250, "%d%%");
    GuiHelpMarker("遮罩和扫描线会让画面变暗；这里进行补偿。结果偏暗时调高。");
  }

  void GlassGlow(Util::Config::Node& tree)
  {
    ImGui::SeparatorText(TranslateUi("玻璃辉光"));
    const int glow = tree["PostGlow"].ReadAsOr<int>(0);
    KeySlider(tree, "PostGlow", 0, "辉光强度##PostGlow", 0, 100, glow == 0 ? "关" : "%d%%");
    GuiHelpMarker("模拟光在 CRT 玻璃面上散射形成的柔和光晕：亮处向外溢出，暗处不受影响。");
    // Re-read after the slider so the detail rows appear in the same frame the glow is turned on.
    if (tree["PostGlow"].ReadAsOr<int>(0) <= 0)
      return;
    KeySlider(tree, "PostGlowLevels", 4, "辉光层数##PostGlowLevels", 1, 8, "%d");
    GuiHelpMarker("辉光扩散多远：层数越多光晕越大越柔。4K 用 5，1080p 用 4。");
    KeySlider(tree, "PostGlowThreshold", 40, "辉光阈值##PostGlowThreshold", 0, 100, "%d%%");
    GuiHelpMarker("像素要多亮才会发光；越高越干净，越低整个画面越发白。");
  }
}

int CrtPanelHeight()
{
  PlatformDisplayMode mode;
  if (PlatformGetDesktopDisplayMode(0, mode) && mode.height >= 1)
  {
    // The height in physical pixels, rounded. Example: 1080 at a pixel density of 2.0 gives 2160.
    const int height = static_cast<int>(std::lround(mode.height * mode.pixelDensity));
    if (height >= 1)
      return height;
  }
  // Used when display 0 cannot be queried or reports no usable height.
  return 2160;
}

void GuiPostFxSection(Util::Config::Node& tree)
{
  const bool vulkan = tree["Vulkan3DEngine"].ReadAsOr<bool>(false);
  // BeginDisabled covers both the header and the glass glow, and EndDisabled is reached whether or
  // not the header is open.
  ImGui::BeginDisabled(!vulkan);
  if (CollapsingHeader("CRT 滤镜##PostCRTSection", ImGuiTreeNodeFlags_DefaultOpen))
  {
    static const char* const kModes[] = {"关", "扫描线", "扫描线 + 荧光粉遮罩"};
    const char* modes[3];
    TranslateLabels(kModes, 3, modes);
    int crt = tree["PostCRT"].ReadAsOr<int>(0);
    if (GuiCombo(TranslateUi("CRT 滤镜##PostCRT"), &crt, modes, 3))
      tree.StoreAt<int>("PostCRT", crt);
    GuiHelpMarker("模拟街机 CRT 的扫描线和荧光粉遮罩。\n关：不处理。\n扫描线：只有水平线。\n扫描线 + 遮罩：加上荧光粉遮罩，最接近街机；4K 下效果最好。");

    const int panelHeight = CrtPanelHeight();
    PresetCombo(tree, panelHeight);
    BeatAnalysis(tree, panelHeight);

    // PostCRT is read again after the combo, so a change takes effect in the same frame.
    if (tree["PostCRT"].ReadAsOr<int>(0) > 0)
    {
      const int scanlines = ReadCrtValue(tree, kCrtScanlines);
      KeySlider(tree, kCrtScanlines.key, kCrtScanlines.fallback, "扫描线数量##PostScanlines", kCrtScanlines.low,
                kCrtScanlines.high, scanlines == 0 ? "自动（384 行）" : "%d 行");
      GuiHelpMarker("在画面高度上画多少条扫描线。0 = Vozar 3 原生的 384 行。");
    }
    // Called even when the filter is off. It reports against the stored scanline count.
    IntegerScalingScanlineHints(tree, ReadCrtValue(tree, kCrtScanlines));
    KeySlider(tree, "PostScanlineIntensity", 60, "扫描线强度##PostScanlineIntensity", 0, 100, "%d%%");
    // The mask rows appear only in mode 2, scanlines plus mask.
    if (tree["PostCRT"].ReadAsOr<int>(0) > 1)
      MaskRows(tree);
  }
  // Sits outside the header, so the glow stays reachable when the CRT header is collapsed. It is
  // still disabled without Vulkan.
  GlassGlow(tree);
  ImGui::EndDisabled();
}

void GuiSindenBorderSection(Util::Config::Node& tree)
{
  const bool vulkan = tree["Vulkan3DEngine"].ReadAsOr<bool>(false);
  ImGui::BeginDisabled(!vulkan);
  if (CollapsingHeader("光枪边框##SindenBorderSection", ImGuiTreeNodeFlags_None))
  {
    bool border = tree["SindenBorder"].ReadAsOr<bool>(false);
    // Built each frame from the translated text with a fixed ## id, so the checkbox keeps the same
    // ImGui id in every language.
    const std::string label = std::string(TranslateUi("Sinden 光枪边框")) + "##SindenBorder";
    if (ImGui::Checkbox(label.c_str(), &border))
      tree.StoreAt<bool>("SindenBorder", border);
    GuiHandCursorIfHovered();
    GuiHelpMarker("绘制 Sinden 光枪摄像头能看到的白色边框。\n它画在最终输出上，不受 CRT 或边框图影响；只对光枪游戏有用。");
    if (tree["SindenBorder"].ReadAsOr<bool>(false))
    {
      KeySlider(tree, "SindenBorderWidth", 16, "边框宽度##SindenBorderWidth", 0, 256, "%d px");
      GuiHelpMarker("边框宽度（输出像素）；1080p 用 16-32，4K 用 32-64。");
      KeySlider(tree, "SindenBorderBrightness", 100, "边框亮度##SindenBorderBrightness", 0, 100, "%d%%");
      GuiHelpMarker("边框亮度（100% intensity 为纯白）。明亮的房间里可以调低，但过低时摄像头会丢失边缘。");
    }
  }
  ImGui::EndDisabled();
}

void GuiBezelSection(Util::Config::Node& tree, PlatformWindow* window)
{
  ImGui::SeparatorText(TranslateUi("机台背景"));
  const bool wide = tree["WideScreen"].ReadAsOr<bool>(false);
  const bool vulkan = tree["Vulkan3DEngine"].ReadAsOr<bool>(false);
  // The same flag opens and closes the disabled block. The warning is drawn after EndDisabled so
  // it is not greyed out.
  const bool disabled = wide || !vulkan;
  if (disabled)
    ImGui::BeginDisabled();

  static const char* const kModes[] = {"关", "内置机台美术", "我自己的图片"};
  const char* modes[3];
  TranslateLabels(kModes, 3, modes);
  int mode = tree["BezelMode"].ReadAsOr<int>(0);
  // A stored mode outside 0..2 shows as off, but it is only rewritten once the user picks a mode.
  if (mode < 0 || mode > 2)
    mode = 0;
  if (GuiCombo(TranslateUi("背景##BezelMode"), &mode, modes, 3))
    tree.StoreAt<int>("BezelMode", mode);

  if (tree["BezelMode"].ReadAsOr<int>(0) == 2)
  {
    BackdropText& text = Backdrop();
    const std::string stored = tree["BezelImage"].ReadAsOr<std::string>(std::string());
    // The buffer is resynced only when the tree's path differs from the last one seen, so the
    // user's typing is not overwritten every frame.
    if (stored != text.cache)
    {
      text.cache = stored;
      text.buffer = stored;
    }
    const ImGuiStyle& style = ImGui::GetStyle();
    const char* browse = TranslateUi("浏览##BezelBrowse");
    // The button is as wide as its visible label plus padding, and the text field takes the rest
    // of the row, but never less than 1 pixel.
    const float browseWidth = ImGui::CalcTextSize(browse, nullptr, true).x + 4.0f * style.FramePadding.x;
    ImGui::SetNextItemWidth(std::max(1.0f, ImGui::GetContentRegionAvail().x - browseWidth - style.ItemSpacing.x));
    GuiInputTextGrowing("##BezelImage", text.buffer);
    if (ImGui::IsItemDeactivatedAfterEdit())
    {
      text.cache = text.buffer;
      tree.StoreAt<std::string>("BezelImage", text.buffer);
    }
    ImGui::SameLine();
    std::string picked;
    if (AnimatedButton("浏览##BezelBrowse", ImVec2(browseWidth, 0)))
    {
      // A picked file is stored at once. Otherwise the buffer being edited is passed to
      // GuiPathPromptAfterDialog.
      if (PickPngImagePath(window, picked))
      {
        text.cache = picked;
        text.buffer = picked;
        tree.StoreAt<std::string>("BezelImage", picked);
      }
      else
        GuiPathPromptAfterDialog(PathPromptKind::BackdropImage, text.buffer);
    }
    TranslatedHintText("仅支持 PNG。留空则使用内置机台美术。");
  }
  // Brightness applies to both the built-in art and the user's own image.
  if (tree["BezelMode"].ReadAsOr<int>(0) != 0)
  {
    KeySlider(tree, "BezelBrightness", 100, "背景亮度##BezelBrightness", 10, 200, "%d%%");
    GuiHelpMarker("100% identical，即图片原样。如果抢了游戏画面的风头，就调低一些。");
    TranslatedHintText("背景只画在黑边上，从不盖住画面。\n更换图片或亮度需要重新开始游戏；在游戏内面板中关闭宽屏可立即看到。");
  }
  if (disabled)
  {
    ImGui::EndDisabled();
    TranslatedWarningText(wide ? "宽屏已开启：画面填满宽度，没有两侧黑边可填充，因此不显示背景。"
                               : "当前运行的渲染器是 OpenGL；背景由 Vulkan 后端绘制，因此在这里不起作用。");
  }
}
