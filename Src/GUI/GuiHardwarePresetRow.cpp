// The hardware presets row of the Common page: the tier the settings match is worked out
// every frame, so the combo falls back to its custom item as soon as one setting differs.

#include "GUI/GuiCommonPage.h"

#include "GUI/GuiHardwareTiers.h"
#include "GUI/GuiSettingsWidgets.h"
#include "GUI/GuiTextDraw.h"
#include "GUI/GuiTexts.h"
#include "OSD/PlatformWindow.h"

#include <imgui.h>

#include <cmath>

namespace
{
  // Lives for the process: a tier applied on a smaller desktop still shows as that tier.
  AppliedTier g_applied;
}

void GuiHardwarePresetRow(Util::Config::Node& config)
{
  int desktopWidth = 0, desktopHeight = 0;
  PlatformDisplayMode desktop;
  if (PlatformGetDesktopDisplayMode(0, desktop) && desktop.width > 0 && desktop.height > 0)
  {
    desktopWidth = static_cast<int>(std::lround(desktop.width * desktop.pixelDensity));
    desktopHeight = static_cast<int>(std::lround(desktop.height * desktop.pixelDensity));
  }
  const TierSettings current = ReadTierSettings(config);
  int tier = CurrentHardwareTier(current, g_applied);

  ImGui::SeparatorText(TranslateUi("硬件预设"));
  const char* labels[kHardwareTierCount + 1];
  for (int i = 0; i < kHardwareTierCount; ++i)
    labels[i] = TranslateUi(HardwareTierRow(i).label);
  labels[kCustomHardwareTier] = TranslateUi("自定义（单独设置下面的选项）");
  if (GuiCombo(TranslateUi("档位##QualityTier"), &tier, labels, kHardwareTierCount + 1))
  {
    if (tier == kCustomHardwareTier)
      g_applied.customChosen = true;
    else
      ApplyHardwareTier(config, tier, desktopWidth, desktopHeight, g_applied);
  }
  if (!GuiInGamePanelMode)
  {
    GuiHelpMarkerSign();
    if (ImGui::IsItemHovered())
      GuiTooltip(TranslateUi("一次设定分辨率、MSAA、半透明排序、纹理过滤等选项；下次开始游戏时生效。\n超低：原生 496x384 3D + 保持比例放大；无插值和后期处理。\n集成显卡均衡：原生 2 倍 992x768 3D + 保持比例放大；画质和速度均衡。\n集成显卡 / 低端：1080p、1x、原版半透明和硬件过滤 - 最稳妥的选择。\n入门独立显卡：1080p + 2x MSAA。\n中端：2K + 2x MSAA + 逐像素排序 + 锐利过滤。\n高端：4K + 4x MSAA，同样的最佳画质设置。\n自定义：不应用任何设置；单独设置下面的选项。"));
  }
  if (UltraLowSizeWithoutFastPath(current))
    TranslatedWarningText("超低档位的低开销来自低分辨率渲染（或整数缩放）；两者都关闭时，全屏按面板分辨率渲染，帧率会明显下降。");
}
