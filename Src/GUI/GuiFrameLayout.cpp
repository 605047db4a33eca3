#include "GUI/GuiFrameLayout.h"

#include "GUI/GuiTexts.h"

#include <algorithm>

const char* const kSettingsTabLabels[7] = {"常用", "核心", "视频", "声音", "按键", "力反馈 / 灵敏度", "网络"};

float GuiTabBarWidth(const char* const* labels, int count)
{
  const ImGuiStyle& style = ImGui::GetStyle();
  float width = 0.0f;
  for (int i = 0; i < count; ++i)
    width += ImGui::CalcTextSize(TranslateUi(labels[i]), nullptr, true).x + 2.0f * style.FramePadding.x;
  if (count > 1)
    width += static_cast<float>(count - 1) * style.ItemInnerSpacing.x;
  // Rounding of each tab's width to whole pixels.
  return width + static_cast<float>(count);
}

float GuiLeftColumnWidth(const ColumnSplitInput& in)
{
  const float W = in.width;
  // The settings pane is W - L - sp wide, with the inset and its own padding on both sides.
  const float roomForTabs = W - in.spacing - 2.0f * in.inset - 2.0f * in.childPadding - in.tabsWidth;
  if (in.narrow)
  {
    // A scaled display makes the window narrow in layout units: where giving way lets every
    // tab show whole, the library gives way down to 30 %; otherwise the tabs scroll.
    const float share = std::max(0.4f * W, 360.0f * in.scale);
    return roomForTabs >= 0.3f * W ? std::min(share, roomForTabs) : share;
  }
  const float share = 0.52f * W - 0.5f * in.spacing;
  return std::max(std::min(share, roomForTabs), 0.36f * W);
}
