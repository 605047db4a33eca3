/*
 * Draws the video, scaling, upscale, HD texture and gamepad steering rows of the settings window
 * and the in-game panel, all bound to one config tree. Each row reads its value with a default and
 * brings an out-of-range value into the list only for display. It stores to the tree only when the
 * widget reports a change. Labels are Chinese keys passed through TranslateUi, with a "##" suffix
 * giving Dear ImGui a fixed ID. Under OpenGL, GuiVideoSection opens a disabled block that
 * SettingsWindowRows or its own in-game branch must close, so these calls stay paired.
 */
#include "GUI/GuiVideoSection.h"

#include "Core/Logger.h"
#include "GUI/GuiCrtSections.h"
#include "GUI/GuiPacingSection.h"
#include "GUI/GuiSettingsWidgets.h"
#include "GUI/GuiTextDraw.h"
#include "GUI/GuiTexts.h"
#include "GUI/GuiWidgets.h"
#include "Render/TextureCache.h"
#include "Session/Displays.h"

#include <imgui.h>

#include <algorithm>

namespace
{
  // A combo over translated labels showing index, storing what was picked.
  bool IndexCombo(const char* label, int& index, const char* const* labels, int count)
  {
    // Room for eight labels, so count must not exceed 8; the callers here pass at most 4.
    const char* translated[8];
    TranslateLabels(labels, count, translated);
    // The label is looked up with its "##" suffix as a single key; on a miss it is shown as given.
    return GuiCombo(TranslateUi(label), &index, translated, count);
  }

  int ShownIndex(int value, int count, int fallback)
  {
    // Example: a stored TexFilter of 5 shows as 0, and nothing is written back unless the user
    // picks an entry.
    return value >= 0 && value < count ? value : fallback;
  }

  void SettingsWindowRows(Util::Config::Node& tree, bool vulkan)
  {
    ImGui::SeparatorText(TranslateUi("抗锯齿"));
    static const int kMsaaValues[] = {0, 2, 4, 8};
    static const char* const kMsaa[] = {"关", "2x MSAA", "4x MSAA", "8x MSAA"};
    const int msaa = tree["MSAA"].ReadAsOr<int>(0);
    // Maps the stored sample count to its row. A value not in the list, such as 6, shows as off
    // and stays stored until the user picks another.
    int msaaIndex = 0;
    for (int i = 0; i < 4; ++i)
      if (kMsaaValues[i] == msaa)
        msaaIndex = i;
    if (IndexCombo("硬件 MSAA##MSAA", msaaIndex, kMsaa, 4))
      tree.StoreAt<int>("MSAA", kMsaaValues[msaaIndex]);
    GuiHelpMarker("对多边形边缘抗锯齿，纹理保持清晰。\n关：最快。\n2x / 4x：常用的画质与开销平衡。\n8x：更平滑，4K 下开销大，且需要驱动支持。");

    ImGui::SeparatorText(TranslateUi("纹理过滤"));
    static const char* const kFilters[] = {"硬件（径向，与真机相同）",
                                           "锐利（屏幕空间导数）", "锐利 + 4x 各向异性"};
    int filter = ShownIndex(tree["TexFilter"].ReadAsOr<int>(0), 3, 0);
    if (IndexCombo("纹理过滤##TexFilter", filter, kFilters, 3))
      tree.StoreAt<int>("TexFilter", filter);
    GuiHelpMarker("远处纹理使用哪一级 mip。\n硬件：街机的径向公式，最忠实。\n锐利：按像素覆盖范围，倾斜的路面和墙面更清楚。\n锐利 + 4x 各向异性：沿拉伸方向多采样四次。\n后两项不是街机行为，可能略有闪烁。");
    bool quad = tree["QuadInterpolation"].ReadAsOr<bool>(true);
    if (AnimatedCheckbox("精确四边形插值##QuadInterpolation", &quad))
      tree.StoreAt<bool>("QuadInterpolation", quad);
    GuiHelpMarker("关闭时使用光栅器的三角形插值，每个像素省去四次顶点读取和一次二次方程求解。\n适用于集成显卡；非平面四边形会出现 0-2 像素的对角接缝。下次开始游戏时生效。");

    ImGui::SeparatorText(TranslateUi("半透明排序"));
    static const char* const kSorts[] = {"原版（两层，位精确）", "逐像素排序（OIT）",
                                         "街机硬件（棋盘格，实验性）"};
    int sort = ShownIndex(tree["AlphaSortMode"].ReadAsOr<int>(0), 3, 0);
    if (IndexCombo("##AlphaSortMode", sort, kSorts, 3))
      tree.StoreAt<int>("AlphaSortMode", sort);
    GuiHelpMarker("重叠的半透明表面如何合成。下次开始游戏时生效。\nAlphaSortMode = 0：原版（两层，位精确）- 原版的双子通道混合。\nAlphaSortMode = 1：逐像素排序（OIT）- 4 槽 A 缓冲，现代高画质路径。\nAlphaSortMode = 2：街机硬件（棋盘格）- 实验性，只适合密集的雪和尘土。它无法重现 LOD 交叉淡化，瀑布和水面会变成闪烁的蓝色方块；这些场景请用 0 或 1。");

    GuiConfigCheckbox(tree, "FXAA 后期抗锯齿##PostFXAA", "PostFXAA");
    GuiHelpMarker("开销极低的后期抗锯齿，会让整个画面变柔；独立显卡上请优先用 MSAA。");

    ImGui::SeparatorText(TranslateUi("缩放"));
    // Closes the disabled block GuiVideoSection opened under OpenGL, so the scaling rows below
    // stay editable with either renderer; under Vulkan no block is open.
    if (!vulkan)
      ImGui::EndDisabled();

    static const char* const kInternal[] = {"关（按画面分辨率渲染）",
                                            "496x384（原生，保持比例放大）",
                                            "992x768（2 倍原生，保持比例放大）"};
    const int internalStored = tree["InternalResolution"].ReadAsOr<int>(0);
    int internal = ShownIndex(internalStored, 3, 0);
    if (IndexCombo("##InternalResolution", internal, kInternal, 3))
      tree.StoreAt<int>("InternalResolution", internal);
    GuiHelpMarker("以固定的小分辨率渲染 3D 场景，再放大到画面矩形；2D HUD 保持自身分辨率，依然清晰。\n关：按画面分辨率渲染 - 最清晰，也最慢。\n496x384：街机原生分辨率，与画面矩形比例相同；1080p 全屏时画面仍为 1395x1080，保留两侧黑边。\n992x768：2 倍原生，比 496x384 清晰，填充开销仍远低于画面分辨率。\n开启时整数缩放和宽屏不起作用。下次开始游戏时生效。");

    // Reads the tree again after the combo, so choosing a fixed resolution disables the
    // integer-scale box in the same frame.
    const bool lowResolution = tree["InternalResolution"].ReadAsOr<int>(0) != 0;
    ImGui::BeginDisabled(lowResolution);
    GuiConfigCheckbox(tree, "整数缩放（像素精确）##IntegerScale", "IntegerScale");
    ImGui::EndDisabled();
    GuiHelpMarker("只按整数倍放大，留出黑边；文字更均匀，但占用的屏幕面积更小。\n倍数来自面板的真实分辨率（496x384 的倍数），并覆盖“分辨率”设置。\n关闭时全屏按面板分辨率渲染（1080p 下约 1395x1080），集成显卡的帧率会下降很多。");
    if (lowResolution)
      TranslatedHintText("低分辨率渲染已开启；忽略整数缩放。");

    const IntegerScaleInfo info = DescribeIntegerScaling(tree);
    // The detail lines appear only when DescribeIntegerScaling reports a valid, active integer
    // scale.
    if (info.valid && info.integerScaleActive)
    {
      ImGui::Indent();
      GuiHintF("实际 %dx：可见区域 %d x %d（面板 %d x %d）。", info.factor, info.scaledWidth, info.scaledHeight,
               info.displayWidth, info.displayHeight);
      // Explains why the next factor is not used, for example a nextScaledHeight of 1152 against a
      // panel of 1080 rows.
      if (info.displayHeight < info.nextScaledHeight)
        FormattedHintText("%dx 需要 %d 行；此面板只有 %d 行。", info.nextFactor, info.nextScaledHeight,
                          info.displayHeight);
      ImGui::Unindent();
    }
  }

  void InGameRows(Util::Config::Node& tree, bool vulkan)
  {
    // Under OpenGL the steering and wide-screen rows are left out; only the post-effect and border
    // sections draw, inside the caller's disabled block.
    if (vulkan)
    {
      GuiGamepadSteeringRows(tree);

      ImGui::SeparatorText(TranslateUi("宽屏"));
      const bool lowResolution = tree["InternalResolution"].ReadAsOr<int>(0) != 0;
      ImGui::BeginDisabled(lowResolution);
      GuiConfigCheckbox(tree, "宽屏##WideScreen", "WideScreen");
      ImGui::EndDisabled();
      TranslatedHintText(lowResolution ? "低分辨率渲染已开启；宽屏不适用于本次游戏。"
                                       : "此开关立即生效，无需重新开始游戏。");
      // Warns when the background fill is left on while wide screen is off.
      if (!tree["WideScreen"].ReadAsOr<bool>(false) && tree["WideBackground"].ReadAsOr<bool>(false))
        TranslatedWarningText("宽屏背景已开启：2D 背景仍会横向拉伸铺满窗口，因此关闭宽屏后两侧是填充的边框而不是黑边。要黑边请关闭宽屏背景。");
    }
    GuiPostFxSection(tree);
    GuiSindenBorderSection(tree);
  }
}

void GuiVideoSection(Util::Config::Node& tree, bool inGame)
{
  // Held for the whole function, so every row drawn below is inside its scope.
  GuiPanelModeScope mode(inGame);
  const bool vulkan = tree["Vulkan3DEngine"].ReadAsOr<bool>(false);
  TranslatedHintText(inGame ? "滤镜和宽屏开关实时生效；抗锯齿等选项仍需重新开始游戏。"
                            : "这些设置在开始新游戏时生效；无需退出程序 - 按 Esc 回到这里再开始游戏即可。");
  if (!vulkan)
  {
    ImGui::Separator();
    TranslatedText("当前运行的渲染器是 OpenGL，本页的抗锯齿和滤镜不起作用。");
    TranslatedText("要使用它们，请在“常用”页把渲染器切换为 Vulkan 3D。");
    ImGui::Separator();
    // Left open here: the settings-window path closes it in SettingsWindowRows, and the in-game
    // path closes it just below.
    ImGui::BeginDisabled();
  }
  if (inGame)
  {
    InGameRows(tree, vulkan);
    if (!vulkan)
      ImGui::EndDisabled();
  }
  else
    SettingsWindowRows(tree, vulkan);
}

void GuiUpscaleSection(Util::Config::Node& tree, bool inGame)
{
  GuiPanelModeScope mode(inGame);
  ImGui::SeparatorText(TranslateUi("色彩与缩放"));
  static const char* const kColours[] = {"关", "ARI/D93（日本）", "PVM", "BT.601 525/D93",
                                         "BT.601 525/D65（美国）", "BT.601 625/D65（欧洲）"};
  int colours = ShownIndex(tree["CRTcolors"].ReadAsOr<int>(0), 6, 0);
  // The ID is appended after translation, so the widget keeps the same ID in either language.
  std::string colourLabel = std::string(TranslateUi("CRT 色彩")) + "##CRTcolors";
  const char* translated[6];
  // translated is reused for the second combo below; its six entries cover both combos.
  TranslateLabels(kColours, 6, translated);
  if (GuiCombo(colourLabel.c_str(), &colours, translated, 6))
    tree.StoreAt<int>("CRTcolors", colours);
  GuiHelpMarker("把街机 CRT 的白点转换到 sRGB；只影响色彩。\n关：不转换，原始色彩。\nARI/D93：日本机台，偏冷的白。\nPVM：专业监视器的白。\nBT.601 525/D93、525/D65：美国 525 线标准（冷白 / 标准白）。\nBT.601 625/D65：欧洲 625 线标准。\n不确定就保持关闭；立即生效。");

  static const char* const kUpscale[] = {"锐利", "双五次", "双线性", "双三次"};
  // Both the default and the fallback are 2, the third label.
  int upscale = ShownIndex(tree["UpscaleMode"].ReadAsOr<int>(2), 4, 2);
  std::string upscaleLabel = std::string(TranslateUi("2D 放大")) + "##UpscaleMode";
  TranslateLabels(kUpscale, 4, translated);
  if (GuiCombo(upscaleLabel.c_str(), &upscale, translated, 4))
    tree.StoreAt<int>("UpscaleMode", upscale);
  GuiHelpMarker("缩放 2D 图层（HUD、文字）所用的滤镜。\n锐利：最近邻，边缘最硬但有锯齿。\n双三次 / 五次：平滑且保留细节。\n双线性：最平滑也最柔。\n立即生效。");

  // This note shows only in the in-game panel under OpenGL; GuiVideoPage passes false.
  if (inGame && !tree["Vulkan3DEngine"].ReadAsOr<bool>(false))
    TranslatedHintText("OpenGL：这两项在开始新游戏时生效。");
}

void GuiPowerPcModeRow(Util::Config::Node& tree)
{
  static const char* const kModes[] = {"C 解释器（参考）", "混合 JIT（推荐）"};
  // A missing or out-of-range value shows as 1, the second mode.
  int mode = ShownIndex(tree["PowerPCMode"].ReadAsOr<int>(1), 2, 1);
  if (IndexCombo("PowerPC 执行模式##PowerPCMode", mode, kModes, 2))
    tree.StoreAt<int>("PowerPCMode", mode);
  GuiHelpMarker("C 解释器：逐条解码指令。最稳妥的选择，用于排查问题和 A/B 对比。\n混合 JIT：将常用指令翻译为原生 x86-64 代码，其余指令调用同一套解释器处理函数。\n两条路径行为完全一致，只有速度不同。下次开始游戏时生效。");
}

void GuiHdTextureSection(Util::Config::Node& tree, bool inGame)
{
  ImGui::SeparatorText(TranslateUi("高清纹理"));
  bool load = tree["LoadHDTextures"].ReadAsOr<bool>(false);
  if (AnimatedCheckbox("加载高清纹理包##LoadHDTextures", &load))
    tree.StoreAt<bool>("LoadHDTextures", load);
  // Only the settings window shows the help and path hints, and it returns before the reload
  // button; the in-game panel gets the button instead.
  if (!inGame)
    GuiHelpMarker("从 Data/Assets/HDTextures/<set>/ 读取替换纹理，按内容哈希匹配。\n支持 PNG、WebP 和 DDS（BC1/BC3/BC5/BC7，也可为 .dds.zst），\n任意倍率（2x、4x、8x ……）；DDS 可自带 mip 链。\n没有替换的纹理使用原版。");
  bool dump = tree["DumpHDTextures"].ReadAsOr<bool>(false);
  if (AnimatedCheckbox("转储本游戏的纹理##DumpHDTextures", &dump))
    tree.StoreAt<bool>("DumpHDTextures", dump);
  if (!inGame)
  {
    GuiHelpMarker("将游戏绘制的每个子纹理解码为 RGBA8 PNG，保存在\nData/Assets/DumpTextures/<set>/ 下，文件名带内容哈希。\n每个不同的纹理只写一次；放大后放进 HDTextures 即可。\n材质忽略 alpha 的纹理按不透明写出；使用 alpha 键的\n纹理保留原版的 1 位抖动，在看图软件中可能显示白点。");
    TranslatedHintText("替换纹理：Data/Assets/HDTextures/<set>/（PNG / WebP / DDS）");
    TranslatedHintText("转储：Data/Assets/DumpTextures/<set>/（PNG）");
    TranslatedHintText("游戏中按 F4 在替换纹理和原版美术之间切换；F3 重新扫描。");
    return;
  }
  if (AnimatedButton("重新加载高清纹理##ReloadHDTextures"))
  {
    Vulkan3D::RequestHDTextureReload();
    LogInfo("HD textures: reload requested from the in-game panel.");
  }
  ImGui::SameLine();
  TranslatedHintText("（F4 开关替换，F3 重新扫描；面板关闭时生效）");
}

void GuiGamepadSteeringRows(Util::Config::Node& tree)
{
  ImGui::SeparatorText(TranslateUi("手柄转向"));
  static const char* const kSmoothing[] = {"关（原始 1:1）", "轻度（保留转向手感）",
                                           "中度（手柄推荐）", "强（最平滑）"};
  int smoothing = ShownIndex(tree["GamepadSteeringSmoothing"].ReadAsOr<int>(3), 4, 3);
  if (IndexCombo("摇杆转向平滑##GamepadSteeringSmoothing", smoothing, kSmoothing, 4))
  {
    tree.StoreAt<int>("GamepadSteeringSmoothing", smoothing);
    // Turning smoothing off also resets sensitivity to 100, so a later return to smoothing starts
    // from full output.
    if (smoothing == 0)
      tree.StoreAt<unsigned>("GamepadSteeringSensitivity", 100u);
  }
  GuiHelpMarker("平滑手柄摇杆的阶跃输入，模拟方向盘阻尼。\n关：原始 1:1 输入（灵敏度恢复为 100%）。\n轻度 / 中度 / 强：约 55 / 95 / 155 ms 平滑，带非线性中心曲线。\n只作用于手柄；转向绑定到赛车方向盘时自动绕过（1:1 直接响应）。");
  // With smoothing off the slider shows 100 whatever is stored. Otherwise the stored value,
  // default 66, is clamped to 25-100 for display: 150 shows as 100 and is stored only if the
  // slider moves.
  int sensitivity = smoothing == 0
                      ? 100
                      : static_cast<int>(std::clamp(tree["GamepadSteeringSensitivity"].ReadAsOr<unsigned>(66), 25u, 100u));
  ImGui::BeginDisabled(smoothing == 0);
  // Applies only to the next widget, which is why it sits directly before the slider.
  ImGui::SetNextItemWidth(220.0f);
  if (ImGui::SliderInt(TranslateUi("摇杆转向灵敏度（%）##GamepadSteeringSensitivity"),
                       &sensitivity, 25, 100, "%d"))
    tree.StoreAt<unsigned>("GamepadSteeringSensitivity", static_cast<unsigned>(sensitivity));
  GuiHandCursorIfHovered();
  ImGui::EndDisabled();
  GuiHelpMarker("缩放摇杆的最大转向输出（25%-100%）。\n如果轻推摇杆仍然转得太急，请降到 60%-75%；平滑设为关或使用方向盘时自动恢复为 100%。");

  static const char* const kStabilizer[] = {"关（街机视角）", "轻度（抑制细微晃动）",
                                            "标准（NFS 式跟随）", "强（地平线最稳）"};
  // Defaults to 3, the strongest setting, as the smoothing combo does.
  int stabilizer = ShownIndex(tree["ChaseCameraStabilizer"].ReadAsOr<int>(3), 4, 3);
  if (IndexCombo("追尾视角稳定器##ChaseCameraStabilizer", stabilizer, kStabilizer, 4))
    tree.StoreAt<int>("ChaseCameraStabilizer", stabilizer);
  GuiHelpMarker("围绕车辆支点的弹簧阻尼平滑，让转向修正在稳定的画面中转动车辆，而不是甩动地平线。\n关：原版刚性的街机追尾视角。\n轻度 / 标准 / 强：阻尼和偏航余量逐级加强；立即生效。");
}

namespace
{
  void DrawWideBackgroundBlock(Util::Config::Node& edited)
  {
    ImGui::SeparatorText(TranslateUi("宽屏背景"));
    bool wideBackground = edited["WideBackground"].ReadAsOr<bool>(false);
    const std::string label = std::string(TranslateUi("用游戏背景填充两侧")) + "##WideBackground";
    // Uses a plain Checkbox whose label is the translated text plus a fixed ID, unlike the
    // animated boxes elsewhere.
    if (ImGui::Checkbox(label.c_str(), &wideBackground))
      edited.StoreAt<bool>("WideBackground", wideBackground);
    GuiHelpMarker("宽屏时将游戏底层 2D 背景横向拉伸铺满窗口，填充两侧黑边。");
    // Read after the checkbox, so the warning appears or clears in the same frame as the toggle.
    if (!edited["WideScreen"].ReadAsOr<bool>(false) && edited["WideBackground"].ReadAsOr<bool>(false))
      TranslatedWarningText("宽屏背景已开启：2D 背景仍会横向拉伸铺满窗口，因此关闭宽屏后两侧是填充的边框而不是黑边。要黑边请关闭宽屏背景。");
  }
}

void GuiVideoPage(Util::Config::Node& edited, PlatformWindow* window)
{
  // Sections draw in this order; the upscale section gets inGame false, so its OpenGL note never
  // shows on this page.
  GuiPacingSection(edited, window);
  GuiUpscaleSection(edited, false);
  GuiPostFxSection(edited);
  GuiSindenBorderSection(edited);
  DrawWideBackgroundBlock(edited);
  GuiBezelSection(edited, window);
}
