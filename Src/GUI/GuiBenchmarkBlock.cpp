/*
 * Draws the benchmark block, which is disabled when the selected set has no save. Pressing the
 * button queues a 10-second benchmark launch from the newest save by filling PendingLaunchRequest,
 * which is read elsewhere.
 */
#include "GUI/GuiBenchmarkBlock.h"

#include "GUI/GuiSaveManager.h"
#include "GUI/GuiState.h"
#include "GUI/GuiTextDraw.h"
#include "GUI/GuiTexts.h"
#include "GUI/GuiWidgets.h"

#include <imgui.h>

#include <string>

bool GuiBenchmarkBlock(int selectedRow)
{
  // ScanSetSaves gives the newest save for the row, or an empty string when there is none.
  return GuiBenchmarkBlockWith(ScanSetSaves(selectedRow));
}

bool GuiBenchmarkBlockWith(const std::string& save)
{
  ImGui::SeparatorText(TranslateUi("性能测试"));
  // Without a save the run would only measure the boot screens.
  ImGui::BeginDisabled(save.empty());
  const bool pressed = AnimatedButton("性能测试（解锁帧率）##RunBenchmark");
  ImGui::EndDisabled();
  ImGui::SameLine();
  if (save.empty())
    TranslatedHintText("所选游戏还没有存档。性能测试必须从存档开始，否则只会测量启动画面。");
  else
    TranslatedHintText("从最新的存档开始，以解锁的 57.524 Hz 逻辑节拍运行 10 秒；游戏会加速并静音，结果写入日志。");
  // The empty check repeats the disabled state, so no request is queued without a save.
  if (!pressed || save.empty())
    return false;
  PendingLaunchRequest.Benchmark = true;
  PendingLaunchRequest.BenchmarkSeconds = 10;
  PendingLaunchRequest.InitStateFile = save;
  return true;
}
