/*
 * Draws the Common page of the settings window, one section after another, each reading and
 * writing keys of the edited config node directly so a change shows on the next frame.
 * GuiCommonPage calls the sections in screen order: language and theme, hardware presets, video
 * (renderer notice, validation layer, Vulkan device, resolution, display, switches, integer
 * scaling, full-screen refresh mode), sound, then the controller sections. File-scope state
 * outlives a frame: the custom resolution flag, and the audio device list built on first use. The
 * device and display combos map item 0 to an automatic empty or zero value and item n to list
 * entry n-1.
 */
#include "GUI/GuiCommonPage.h"

#include "GUI/GuiCommonRules.h"
#include "GUI/GuiPacingRules.h"
#include "GUI/GuiPacingSection.h"
#include "GUI/GuiSettingsWidgets.h"
#include "GUI/GuiState.h"
#include "GUI/GuiTextDraw.h"
#include "GUI/GuiTexts.h"
#include "GUI/GuiTheme.h"
#include "GUI/GuiWidgets.h"
#include "OSD/PlatformWindow.h"
#include "Render/VulkanPreflight.h"
#include "Session/Displays.h"

#include <imgui.h>

#include <algorithm>
#include <string>

namespace
{
  // The rate each monitor range is tested against in MonitorRanges: a range holds it when minHz <=
  // rate <= maxHz, so a 48-75 Hz range does and a 60-144 Hz range does not.
  constexpr float kArcadeProbeRate = 57.5242f;

  // Set by the "Custom" resolution entry; the combo keeps showing it until a preset is picked.
  bool g_customResolutionChosen = false;

  // Filled at most once per process; built stays true after the first scan even when no device was
  // found, so an empty list is not scanned again each frame.
  struct AudioDeviceList
  {
    std::vector<std::string> names;
    bool built = false;
  };
  AudioDeviceList g_audioDevices;

  // Queries the platform on the first call only; null or empty names are skipped, so a position in
  // this list need not equal the platform's device index, which is harmless because the combo
  // stores names.
  const std::vector<std::string>& AudioDeviceNames()
  {
    if (!g_audioDevices.built)
    {
      g_audioDevices.built = true;
      for (int i = 0, count = PlatformAudioDeviceCount(); i < count; ++i)
        if (const char* name = PlatformAudioDeviceName(i); name && *name)
          g_audioDevices.names.push_back(name);
    }
    return g_audioDevices.names;
  }

  // A GuiCombo whose whole row (combo and label) counts as one item for hover tests.
  bool GroupedCombo(const char* label, int* index, const char* const* options, int count)
  {
    ImGui::BeginGroup();
    const bool changed = GuiCombo(label, index, options, count);
    ImGui::EndGroup();
    return changed;
  }

  // The text is translated here, so callers pass the untranslated key; items inside a disabled
  // block need ImGuiHoveredFlags_AllowWhenDisabled or the tooltip never shows.
  void TooltipWhenHovered(const char* text, ImGuiHoveredFlags flags = 0)
  {
    if (ImGui::IsItemHovered(flags))
      GuiTooltip(TranslateUi(text));
  }

  void LanguageAndAppearance(Util::Config::Node& config)
  {
    ImGui::SeparatorText(TranslateUi("语言"));
    const char* languages[] = {UiLanguageName(0), UiLanguageName(1)};
    // Any stored language other than 1 shows as item 0; SetUiLanguage takes true for item 1.
    int language = GetUiLanguage() == 1 ? 1 : 0;
    if (GuiCombo(TranslateUi("界面语言##UiLanguage"), &language, languages, 2))
    {
      SetUiLanguage(language == 1);
      config.StoreAt<int>("UiLanguage", language);
    }

    ImGui::SeparatorText(TranslateUi("外观"));
    // The static pointer array is translated again every frame, so a language switch shows at
    // once.
    static const char* const kThemes[] = {"浅色（护眼）", "深色", "原版界面"};
    static const char* themes[3];
    TranslateLabels(kThemes, 3, themes);
    // Theme indices other than 1 and 2 show as item 0.
    int theme = UiThemeIndex == 1 || UiThemeIndex == 2 ? UiThemeIndex : 0;
    if (GroupedCombo(TranslateUi("主题##UITheme"), &theme, themes, 3))
    {
      SetUiThemeIndex(theme);
      config.StoreAt<int>("UITheme", theme);
    }
    TooltipWhenHovered("浅色：温暖的雪花石膏色面板配赤陶色强调色，默认主题。\n深色：温暖的岩灰色玻璃配琥珀色强调色，夜间更舒适。\n原版：毛玻璃改版之前的平面暖纸色外观（蓝色强调色，不透明，无背景）。\n前两个主题都不用纯黑或纯白。切换立即生效。");

    // With the original theme (index 2) the checkbox is greyed but its stored value is left as it
    // is.
    ImGui::BeginDisabled(theme == 2);
    GuiConfigCheckbox(config, "毛玻璃##UiFrostedGlass", "UiFrostedGlass");
    ImGui::EndDisabled();
    TooltipWhenHovered("用画面的模糊副本（双重 Kawase 模糊）绘制面板背景，并带 1px 玻璃边。\n关闭后改为不透明填充，在性能较弱的 GPU 上应首先尝试关闭它。\n原版主题设计上就是不透明的，因此此开关在那里不起作用。", ImGuiHoveredFlags_AllowWhenDisabled);
  }

  void RendererNotice()
  {
    // Stays until dismissed with the button, which clears the shared GuiRendererNotice.
    if (GuiRendererNotice.empty())
      return;
    TranslatedWarningText(GuiRendererNotice.c_str());
    ImGui::SameLine();
    if (ImGui::SmallButton(TranslateUi("知道了##RendererNotice")))
      GuiRendererNotice.clear();
    GuiHandCursorIfHovered();
  }

  void Resolution(Util::Config::Node& config)
  {
    const int width = config["XResolution"].ReadAsOr<int>(0);
    const int height = config["YResolution"].ReadAsOr<int>(0);
    // A stored size that matches no preset also yields kCustomResolutionIndex, so 1280 x 1024 from
    // the file opens the custom fields without the flag.
    int index = g_customResolutionChosen ? kCustomResolutionIndex : ResolutionPresetIndex(width, height);
    const char* labels[kResolutionPresetCount + 1];
    for (int i = 0; i < kResolutionPresetCount; ++i)
      labels[i] = TranslateUi(ResolutionPresetRow(i).label);
    labels[kCustomResolutionIndex] = TranslateUi("自定义");
    if (GuiCombo(TranslateUi("分辨率"), &index, labels, kResolutionPresetCount + 1))
    {
      // Items 0..6 store a preset size; item 7 only sets the flag and leaves the stored size
      // unchanged.
      if (index < kResolutionPresetCount)
      {
        ApplyResolutionPreset(config, index);
        g_customResolutionChosen = false;
      }
      else
        g_customResolutionChosen = true;
    }
    // index already holds this frame's choice, so the custom fields appear on the same frame that
    // Custom is picked.
    if (index == kCustomResolutionIndex)
    {
      const float fieldWidth = 0.62f * ImGui::GetContentRegionAvail().x;
      int customWidth = config["XResolution"].ReadAsOr<int>(0);
      ImGui::SetNextItemWidth(fieldWidth);
      // Typed values are stored unchecked (step 1, fast step 100); the clamp below corrects them
      // on the same frame.
      if (ImGui::InputInt(TranslateUi("自定义宽度##XResolution"), &customWidth, 1, 100))
        config.StoreAt<int>("XResolution", customWidth);
      int customHeight = config["YResolution"].ReadAsOr<int>(0);
      ImGui::SetNextItemWidth(fieldWidth);
      if (ImGui::InputInt(TranslateUi("自定义高度##YResolution"), &customHeight, 1, 100))
        config.StoreAt<int>("YResolution", customHeight);
    }
    // Every frame, so that an out-of-range size from the file is written back corrected.
    ClampOutputSize(config);
  }

  void SwitchesAndStatistics(Util::Config::Node& config)
  {
    GuiConfigCheckbox(config, "全屏##FullScreen", "FullScreen");
    ImGui::SameLine();
    GuiConfigCheckbox(config, "拉伸##Stretch", "Stretch");
    ImGui::SameLine();
    GuiConfigCheckbox(config, "宽屏##WideScreen", "WideScreen");

    GuiConfigCheckbox(config, "垂直同步##VSync", "VSync");
    ImGui::SameLine();
    GuiConfigCheckbox(config, "标题栏显示帧率##ShowFrameRate", "ShowFrameRate");
    TooltipWhenHovered("每秒把帧率和音频缓冲欠载/溢出计数写到标题栏；独占全屏下看不到。");
    ImGui::SameLine();
    static const char* const kStyles[] = {"琥珀", "石板", "高对比", "描边"};
    static const char* styles[4];
    TranslateLabels(kStyles, 4, styles);
    // Values outside 0..3 show as the first style but are not written back until the user picks
    // one.
    int style = config["StatsOsdStyle"].ReadAsOr<int>(0);
    if (style < 0 || style > 3)
      style = 0;
    // The style combo is greyed while the statistics panel is off; the checkbox is drawn after it,
    // so toggling takes effect on the combo from the next frame.
    ImGui::BeginDisabled(!config["ShowStatsOsd"].ReadAsOr<bool>(false));
    if (GroupedCombo("##StatsOsdStyle", &style, styles, 4))
      config.StoreAt<int>("StatsOsdStyle", style);
    ImGui::EndDisabled();
    TooltipWhenHovered("统计面板的配色预设（请先启用统计面板）。\n琥珀：青色标签配琥珀色数值，按 57/50 fps 阈值变色。\n石板：较安静的标签配暖黄色数值。\n高对比：深色底和白色标签，适合明亮场景。\n描边：无底色，文字带 1 px 黑色描边。", ImGuiHoveredFlags_AllowWhenDisabled);
    ImGui::SameLine();
    GuiConfigCheckbox(config, "统计面板##ShowStatsOsd", "ShowStatsOsd");
    GuiHelpMarker("在左上角显示引擎、刷新率、CPU/GPU 频率和负载、内存、帧率和 1% low 帧。\n游戏中按 ` 键开关；两种渲染器都可用。");
  }

  void IntegerScalingSummary(const Util::Config::Node& config)
  {
    const IntegerScaleInfo info = DescribeIntegerScaling(config);
    // Nothing at all is shown when the description is invalid or integer scaling is not active.
    if (!info.valid || !info.integerScaleActive)
      return;
    ImGui::Indent();
    FormattedHintText("整数缩放生效：%dx，可见区域 %d x %d。", info.factor, info.scaledWidth,
                      info.scaledHeight);
    if (info.sizeFromDisplayList)
      FormattedHintText("面板 %d x %d：高度只允许 %dx。", info.displayWidth, info.displayHeight, info.factor);
    else
      TranslatedHintText("无法读取面板尺寸，以上数字根据窗口估算。");
    // Shown when the next factor needs more panel rows than there are, e.g. a next height of 1152
    // rows on a 1080-row panel.
    if (info.displayHeight < info.nextScaledHeight)
      FormattedHintText("%dx 至少需要 %d 行面板像素；此面板只有 %d 行，无法达到。", info.nextFactor, info.nextScaledHeight,
                        info.displayHeight);
    const int width = config["XResolution"].ReadAsOr<int>(0);
    const int height = config["YResolution"].ReadAsOr<int>(0);
    // Tells the user when the stored output size is overridden by the scaled size.
    if (info.scaledWidth != width || info.scaledHeight != height)
      FormattedHintText("分辨率中设定的 %d x %d 在此模式下被改为 %d x %d。", width, height, info.scaledWidth, info.scaledHeight);
    ImGui::Unindent();
  }

  void HelpMarkerAlways(const char* help)
  {
    GuiHelpMarkerSign();
    TooltipWhenHovered(help);
  }

  bool RefreshRadio(const char* label, bool active)
  {
    // The hand cursor also shows over a disabled radio, since the fixed-rate option sits inside a
    // disabled block.
    const bool pressed = ImGui::RadioButton(TranslateUi(label), active);
    if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
      ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
    return pressed;
  }

  // Used only when no exclusive arcade mode exists: lists each probed range and whether the probe
  // rate falls inside it; with no ranges (EDID unreadable) only the hint shows.
  void MonitorRanges(const ArcadeDisplayProbe& probe)
  {
    float accent[4];
    GuiThemeAccent(accent);
    const ImVec4 colour(accent[0], accent[1], accent[2], accent[3]);
    TranslatedColouredText(colour, "没有找到 57/58 Hz 显示模式，此选项不可用。");
    if (probe.ranges.empty())
    {
      TranslatedHintText("无法读取显示器 EDID，不知道 57.5 Hz 是否在其时序范围内。");
      return;
    }
    for (const MonitorVrrRange& range : probe.ranges)
    {
      std::string line = range.name + "  " + std::to_string(range.minHz) + "-" + std::to_string(range.maxHz) + " Hz";
      // The VRR span is appended only for ranges that declare VRR.
      if (range.declaresVrr)
        line += std::string("  ") + TranslateUi("（声明 VRR") + " " + std::to_string(range.vrrMinHz) + "-" +
                std::to_string(range.vrrMaxHz) + " Hz";
      ImGui::PushStyleColor(ImGuiCol_Text, colour);
      ImGui::TextWrapped("%s", line.c_str());
      ImGui::PopStyleColor();
      const bool inside = range.minHz <= kArcadeProbeRate && kArcadeProbeRate <= range.maxHz;
      FormattedHintText("    %s", TranslateUi(inside ? "-> 57.5 Hz 在时序范围内；值得尝试自定义分辨率" : "-> 57.5 Hz 在时序范围外；创建自定义分辨率是白费功夫"));
    }
  }

  void FullscreenRefreshMode(Util::Config::Node& config)
  {
    // The whole section is hidden while full screen is off.
    if (!config["FullScreen"].ReadAsOr<bool>(false))
      return;
    const int choice = ExclusiveFullscreenChoice(config);
    const ArcadeDisplayProbe& probe = ProbeArcadeDisplayMode(config);
    const bool available = probe.hasExclusiveArcadeMode;

    TranslatedText("全屏刷新模式");
    HelpMarkerAlways(available ? "选项 1：无边框；由桌面合成器决定节奏。最简单。\n选项 2：显示器跟随模拟器。需要 VRR。\n选项 3：把显示器锁定在 57.5 Hz；需要已有 57/58 Hz 模式。\n怎么选：有 VRR 用选项 2，否则用选项 1。"
                               : "选项 1：无边框；由桌面合成器决定节奏。最简单。\n选项 2：显示器跟随模拟器。需要 VRR。\n选项 3：把显示器锁定在 57.5 Hz；请先创建自定义分辨率。\n怎么选：有 VRR 用选项 2，否则用选项 1。");

    // Stays -1 unless a radio was clicked this frame, so the row is written at most once, after
    // all three radios.
    int picked = -1;
    if (RefreshRadio("无边框全屏（默认）##SyncOff", choice == 0))
      picked = 0;
    HelpMarkerAlways("与设置界面共用窗口，切换无缝；帧率可能略低。\n如果驱动为窗口模式开启了 G-SYNC，面板在这里也能跟随。");

    if (RefreshRadio("独占全屏 - G-SYNC/VRR##SyncGSync", choice == 1))
      picked = 1;
    HelpMarkerAlways("独占全屏；显示器跟随呈现节奏。需要 VRR。\n面板的 VRR 范围必须包含当前的呈现频率（见视频页）。");
    // Only for choice 1: shows the present rate worked out from the config and the desktop
    // refresh, with desktopHz 0.0 when the desktop mode cannot be read.
    if (choice == 1)
    {
      PlatformDisplayMode desktop;
      const double desktopHz = PlatformGetDesktopDisplayMode(0, desktop) ? desktop.refreshHz : 0.0;
      ImGui::Indent();
      FormattedHintText("面板跟随呈现频率（%.2f Hz）；频率本身在视频页设置。",
                        PresentRateForMode(config, desktopHz));
      ImGui::Unindent();
    }

    // The fixed-rate radio is disabled without a 57/58 Hz mode, but a stored choice of 2 still
    // shows as selected.
    ImGui::BeginDisabled(!available);
    if (RefreshRadio("独占全屏 - 固定街机 57.524 Hz##SyncFixedRate", choice == 2))
      picked = 2;
    ImGui::EndDisabled();
    HelpMarkerAlways(available ? "把显示器锁定在街机的 57.5 Hz，每帧扫描一次。\n少数显示器或驱动不接受该时序；如果黑屏，请改回上面的选项。"
                               : "把显示器锁定在街机的 57.5 Hz，每帧扫描一次。\n不可用表示不存在固定的 57/58 Hz 模式；有 VRR 时，上面的选项效果相同。\n没有 VRR 时，请先在驱动中创建 57.524 Hz 自定义分辨率。");
    if (picked >= 0)
      GuiExclusiveFullscreenRow(config, picked);

    // Extra lines appear when the option is unavailable (the monitor ranges) or chosen (the
    // confirmation).
    if (!available || choice == 2)
    {
      ImGui::Indent();
      if (available)
        TranslatedHintText("检测到 57/58 Hz 显示模式；可以 1:1 输出。");
      else
        MonitorRanges(probe);
      ImGui::Unindent();
    }
  }

  void SoundSection(Util::Config::Node& config)
  {
    ImGui::SeparatorText(TranslateUi("声音"));
    // Both sliders share one loop; each volume runs 0..200 percent and is stored as the int shown.
    for (const auto& [label, key] : {std::pair{"音效##SoundVolume", "SoundVolume"},
                                     std::pair{"音乐##MusicVolume", "MusicVolume"}})
    {
      int volume = config[key].ReadAs<int>();
      if (ImGui::SliderInt(TranslateUi(label), &volume, 0, 200, "%d%%"))
        config.StoreAt<int>(key, volume);
    }
    GuiConfigCheckbox(config, "游戏音效##EmulateSound", "EmulateSound");
    ImGui::SameLine();
    GuiConfigCheckbox(config, "MPEG 音乐##EmulateDSB", "EmulateDSB");
    GuiDeviceNameCombo(config, "音频设备##AudioDevice", "AudioDevice", AudioDeviceNames(),
                       "自动（系统默认）", "没有检测到可用的音频输出设备。");
    TranslatedHintText("Daytona 2 的背景音乐较轻；可尝试把音乐调到 150 以上。游戏中 F9/F10 调节音乐，F11/F12 调节音效。");
  }
}

// Only two colours: the dark theme's (index 1) and one shared by every other theme, with
// components in 0..1 and alpha 1.
void GuiThemeAccent(float out[4])
{
  const bool dark = UiThemeIndex == 1;
  out[0] = dark ? 0.925f : 0.62f;
  out[1] = dark ? 0.639f : 0.36f;
  out[2] = dark ? 0.29f : 0.0f;
  out[3] = 1.0f;
}

// Prefers the names the start-up check found; only when that list is empty does ListVulkanDevices
// run, once, and its static copy is reused afterwards.
const std::vector<std::string>& VulkanDeviceNames()
{
  const std::vector<std::string>& preflight = GetPreflightDeviceNames();
  if (!preflight.empty())
    return preflight;
  static const std::vector<std::string> listed = ListVulkanDevices();
  return listed;
}

void GuiDeviceNameCombo(Util::Config::Node& config, const char* label, const char* key,
                        const std::vector<std::string>& names, const char* autoLabel, const char* emptyText)
{
  const std::string stored = config[key].ReadAsOr<std::string>(std::string());
  std::vector<std::string> items;
  items.reserve(names.size() + 1);
  items.push_back(TranslateUi(autoLabel));
  // Only the audio combo tags its first device as the system default.
  const bool audio = std::string(key) == "AudioDevice";
  for (size_t i = 0; i < names.size(); ++i)
    items.push_back(audio && i == 0 ? names[i] + TranslateUi(" [系统默认]") : names[i]);
  // Pointers are taken only after items is complete, so no later push_back can move the strings
  // they point into.
  std::vector<const char*> texts;
  texts.reserve(items.size());
  for (const std::string& item : items)
    texts.push_back(item.c_str());
  // A stored name no longer listed shows as automatic but stays stored until the user picks.
  int selected = DeviceNameIndex(names, stored);
  if (GuiCombo(TranslateUi(label), &selected, texts.data(), static_cast<int>(texts.size())))
    config.StoreAt<std::string>(key, selected == 0 ? std::string() : names[static_cast<size_t>(selected - 1)]);
  if (names.empty() && emptyText)
    TranslatedHintText(emptyText);
}

// Builds one item per display: a role prefix, name, size, refresh, the arcade mode note and the
// system number after "#".
void GuiDisplaySelector(Util::Config::Node& config)
{
  const std::vector<DisplayInfo>& displays = EnumerateDisplays();
  if (displays.size() < 2)
    return;
  const int number = config["DisplayNumber"].ReadAsOr<int>(0);
  // The secondary label is used only when exactly one non-primary display exists; with several,
  // none of them is labelled.
  const size_t secondaries =
    static_cast<size_t>(std::count_if(displays.begin(), displays.end(), [](const DisplayInfo& d) { return !d.isPrimary; }));

  std::vector<std::string> items;
  items.push_back(TranslateUi("自动 - 跟随系统主显示器"));
  int selected = -1, firstPrimary = -1;
  for (size_t i = 0; i < displays.size(); ++i)
  {
    const DisplayInfo& display = displays[i];
    std::string item;
    if (display.isPrimary)
      item = std::string(TranslateUi("主显示器")) + " · ";
    else if (secondaries == 1)
      item = std::string(TranslateUi("副显示器")) + " · ";
    item += display.name;
    // Width and height both come from the mode when modeWidth > 0, else both from the bounds, so
    // the pair is never mixed.
    const int width = display.modeWidth > 0 ? display.modeWidth : display.boundsWidth;
    const int height = display.modeWidth > 0 ? display.modeHeight : display.boundsHeight;
    if (width > 0)
      item += "  " + std::to_string(width) + "x" + std::to_string(height) + " @" + std::to_string(display.refreshHz) + "Hz";
    if (display.hasArcadeMode)
      item += std::string("  ") + TranslateUi("57/58 Hz 可用");
    item += "  · #" + std::to_string(display.windowsNumber);
    items.push_back(item);
    // The first display whose system number equals the stored one is selected; with no match (e.g.
    // stored 0 or a removed display) the first primary display is shown, else Automatic.
    if (selected < 0 && display.windowsNumber == number)
      selected = static_cast<int>(i) + 1;
    if (firstPrimary < 0 && display.isPrimary)
      firstPrimary = static_cast<int>(i) + 1;
  }
  if (selected < 0)
    selected = firstPrimary >= 0 ? firstPrimary : 0;
  std::vector<const char*> texts;
  for (const std::string& item : items)
    texts.push_back(item.c_str());
  if (GuiCombo(TranslateUi("输出显示器##DisplayNumber"), &selected, texts.data(), static_cast<int>(texts.size())))
    config.StoreAt<int>("DisplayNumber", selected == 0 ? 0 : displays[static_cast<size_t>(selected - 1)].windowsNumber);
  HelpMarkerAlways("游戏窗口和两种独占全屏模式都在此显示器上打开；下次开始游戏时生效。\n自动跟随系统主显示器；#n 后缀是系统的显示器编号。");
}

void GuiCommonPage(Util::Config::Node& config, std::shared_ptr<CInputs>& keyPageInputs)
{
  LanguageAndAppearance(config);
  GuiHardwarePresetRow(config);

  ImGui::SeparatorText(TranslateUi("视频"));
  RendererNotice();
  GuiConfigCheckbox(config, "Vulkan 验证层##VkValidation", "VkValidation");
  GuiHelpMarker("用 Vulkan 验证层检查每一帧的绘制调用、描述符和同步，并把发现写入 Kestrel.log。正常游戏时请关闭（会慢很多）；排查花屏、闪烁或崩溃时临时开启。");
  GuiDeviceNameCombo(config, "显示设备##VulkanDevice", "VulkanDevice", VulkanDeviceNames(),
                     "自动（默认高性能 GPU）", "没有检测到可用的 Vulkan 设备。");
  Resolution(config);
  GuiDisplaySelector(config);
  SwitchesAndStatistics(config);
  IntegerScalingSummary(config);
  FullscreenRefreshMode(config);
  // No console row: started from a terminal the log already goes there, and there is no
  // console window to show or hide.

  SoundSection(config);
  // The controller sections may reset keyPageInputs so the Controls tab builds its inputs again.
  GuiControllerSections(config, keyPageInputs);
}
