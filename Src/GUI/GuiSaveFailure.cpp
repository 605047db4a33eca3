/*
 * Builds the message shown when a settings save did not fully succeed. The first line depends on
 * whether the file was written, and the file name follows. If the file was written, the left-out
 * setting paths come next; if not, the system's reason comes next unless the file was busy. A
 * closing line chosen by the place ends the message.
 */
#include "GUI/GuiSaveFailure.h"

#include "GUI/GuiTexts.h"

std::string SettingsSaveFailureText(const Util::Config::IniSaveResult& result, ESaveFailurePlace place)
{
  using EOutcome = Util::Config::IniSaveResult::EOutcome;
  // GaveUp is worded like Busy, and neither of them shows a reason.
  const bool busy = result.outcome == EOutcome::Busy || result.outcome == EOutcome::GaveUp;
  std::string text;
  if (result)
  {
    // Written without the settings no line of the file can hold: each by its path.
    text = TranslateUi("设置已保存，但缺少以下设置：这个文件的任何一行都无法写下它们的值：");
    text += "\n" + result.file + "\n";
    for (const std::string& path : result.leftOut)
      text += "  " + path + "\n";
  }
  else
  {
    text = TranslateUi(busy ? "设置没有保存。另一个 Kestrel 正在使用这个设置文件："
                            : "设置没有保存。无法写入这个文件：");
    text += "\n" + result.file + "\n";
    if (!busy)
      text += std::string(TranslateUi("原因：")) + result.reason + "\n";
  }
  switch (place)
  {
  case ESaveFailurePlace::SettingsWindow:
    text += TranslateUi(result ? "它们在此窗口中仍然有效；改成文件能写下的值后请再次保存。"
                               : "你的更改在此窗口中仍然有效；请稍后再次保存。");
    break;
  case ESaveFailurePlace::Quit: text += TranslateUi("不保存就退出会丢失这些更改。"); break;
  case ESaveFailurePlace::GameStart: text += TranslateUi("这些更改没有保存，游戏使用的是文件中的设置。"); break;
  case ESaveFailurePlace::Game: text += TranslateUi("你的更改在本局游戏中仍然有效；请稍后再次应用。"); break;
  }
  return text;
}
