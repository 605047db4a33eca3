/*
 * Draws the bottom bar of the settings window: five action buttons, an about badge, a read-me
 * link, a status line, and the modals these lead to. The buttons only open modals. Choices made in
 * the modals set shared flags such as SaveRequested, SaveAsPath, EditedTreeReplaced, commitOnLeave
 * and startRequested, which other code acts on. Popups chosen while another popup is open or
 * closing are held in g_pendingPopup or g_saveFailurePopup, and OpenPendingPopup opens them later.
 * GuiTellSettingsSave turns a save result into a status message or one of four failure popups.
 * DrawPopups runs at the end of DrawBottomBar in every frame, so any open modal keeps being drawn.
 */
#include "GUI/GuiBottomBar.h"

#include "Core/DataPath.h"
#include "Core/DefaultSettings.h"
#include "Core/Logger.h"
#include "GUI/GuiLinkButton.h"
#include "GUI/GuiPathPrompt.h"
#include "GUI/GuiPopups.h"
#include "GUI/GuiSaveFailure.h"
#include "GUI/GuiSettingsFiles.h"
#include "GUI/GuiTextDraw.h"
#include "GUI/GuiTexts.h"
#include "GUI/GuiTheme.h"
#include "GUI/GuiWidgets.h"
#include "GUI/RomLibrary.h"

#include <imgui_internal.h>

#include <algorithm>
#include <initializer_list>

namespace
{
  // The popups' titles (interface texts; the "##id" part stays hidden).
  constexpr const char* kAboutPopup = "关于与许可##AboutLegalModal";
  constexpr const char* kNoGamePopup = "未选择游戏##NoGame";
  constexpr const char* kSavePopup = "保存设置##SaveSettings";
  constexpr const char* kLoadPopup = "载入设置##LoadSettings";
  constexpr const char* kLoadDonePopup = "设置已载入##LoadDone";
  constexpr const char* kLoadFailedPopup = "载入失败##LoadFailed";
  constexpr const char* kDefaultsPopup = "恢复默认##ConfirmDefaults";
  constexpr const char* kExitPopup = "退出##ConfirmExit";
  constexpr const char* kLinkFailedPopup = "无法打开说明文档##LinkFailed";
  constexpr const char* kSaveFailedPopup = "设置未保存##SaveFailed";
  constexpr const char* kQuitSaveFailedPopup = "设置未保存##QuitSaveFailed";
  // A save that wrote the file without the settings no line can hold: the rest were saved.
  constexpr const char* kSavedPartlyPopup = "部分设置未保存##SavedPartly";
  constexpr const char* kQuitSavedPartlyPopup = "部分设置未保存##QuitSavedPartly";

  // Set from inside the Load popups and opened by OpenPendingPopup instead of on the spot.
  const char* g_pendingPopup = nullptr;
  std::string g_linkPath;
  bool g_linkHandlerRan = false;
  std::string g_status;
  // -1 means no status has been set yet. A status shows only for 3 seconds after this time.
  double g_statusTime = -1.0;
  // What the status row says once the save a button asked for has been written ("Saved"),
  // and what the failure popup says when it was not.
  const char* g_savedMessage = nullptr;
  std::string g_saveFailure;
  // Set by GuiTellSettingsSave and cleared once OpenPendingPopup opens it.
  const char* g_saveFailurePopup = nullptr;
  // The settings file a save waits for while another copy holds it.
  std::string g_waitingFile;

  // The about box's own lines (the program's name and version stay as they are).
  const char* const kAboutLines[] = {
    "Kestrel 是 Vozar 3 街机主板的模拟器，由其作者编写和维护。",
    "本程序按其随附许可证的条款分发，不提供任何形式的担保。",
    "使用 SDL3、Dear ImGui、volk、libwebp、tinyxml2、zlib、minizip、libmpg123 和 zstd，各自遵循其许可证。",
    "所有商标归其各自所有者所有。Kestrel 与它们没有关联，也未获得它们的认可。",
    "不附带任何游戏 ROM；请只使用你自己拥有的游戏的 ROM。",
  };

  float ButtonLabelWidth(const char* label)
  {
    return ImGui::CalcTextSize(TranslateUi(label)).x;
  }

  // Buttons in a row of a popup share one width, wide enough for the longest label.
  float PopupButtonWidth(std::initializer_list<const char*> labels)
  {
    float widest = 0.0f;
    for (const char* label : labels)
      widest = std::max(widest, ButtonLabelWidth(label));
    // For example, a widest label of 80 with a frame padding of 4 gives 80+8+16 = 104, which is
    // raised to the 120 minimum.
    return std::max(120.0f, widest + 2.0f * ImGui::GetStyle().FramePadding.x + 16.0f);
  }

  // A popup sizes itself to its contents: a line wraps at 520 s from where it starts (or at
  // the popup's edge when the popup is given a width), so a short message stays one line.
  void PopupText(const char* text, bool hint)
  {
    // The scale is the font size over 18, never below 1. A 27-pixel font gives 1.5 and a wrap
    // width of 780.
    const float s = std::max(1.0f, ImGui::GetFontSize() / 18.0f);
    const ImGuiWindow* window = ImGui::GetCurrentWindow();
    const bool autoSized = (window->Flags & ImGuiWindowFlags_AlwaysAutoResize) != 0;
    // A wrap position of 0 makes ImGui wrap at the window's edge.
    ImGui::PushTextWrapPos(autoSized ? ImGui::GetCursorPosX() + 520.0f * s : 0.0f);
    if (hint)
      ImGui::PushStyleColor(ImGuiCol_Text, ImGui::GetStyleColorVec4(ImGuiCol_TextDisabled));
    ImGui::TextUnformatted(TranslateUi(text));
    if (hint)
      ImGui::PopStyleColor();
    ImGui::PopTextWrapPos();
  }

  // The file "Save to Default" writes: the settings file this program read, in the settings
  // folder of its layout (Data/Config/ beside it, or $XDG_CONFIG_HOME/kestrel/ installed).
  std::string DefaultSettingsFile()
  {
    // No settings file has been read yet, so this falls back to the layout's config folder.
    if (LastSettingsPath.empty())
      return CurrentDataLayout().configFolder + "Kestrel.ini";
    return ResolveAgainstExecutableDirectory(LastSettingsPath);
  }

  void WrappedText(const char* text)
  {
    PopupText(text, false);
  }

  // The failure as SettingsSaveFailureText gave it, already in the interface language.
  void FailureText()
  {
    const float s = std::max(1.0f, ImGui::GetFontSize() / 18.0f);
    ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + 520.0f * s);
    ImGui::TextUnformatted(g_saveFailure.c_str());
    ImGui::PopTextWrapPos();
  }

  void PopupHint(const char* text)
  {
    PopupText(text, true);
  }

  // A settings file chosen in the dialog or typed by hand: loaded over the edited tree.
  void LoadSettingsFrom(Util::Config::Node& edited, const std::string& path, bool& commitOnLeave,
                        std::shared_ptr<CInputs>& keyPageInputs)
  {
    bool romFolderKept = false;
    // On failure only the failure popup is queued, and no save or replace flag is set.
    if (!GuiLoadSettingsFile(edited, path, &romFolderKept))
    {
      g_pendingPopup = kLoadFailedPopup;
      return;
    }
    // Dropping the input object makes the key and axis pages build a new one from the loaded tree.
    keyPageInputs.reset();
    EditedTreeReplaced = true;
    EditedTreeKeptRomFolder = romFolderKept;
    SaveRequested = true;
    commitOnLeave = true;
    SetGuiStatusMessage("设置已载入");
    g_pendingPopup = kLoadDonePopup;
  }

  void SaveSettingsTo(const std::string& path, bool& commitOnLeave)
  {
    // The save itself happens elsewhere. g_savedMessage is used by GuiTellSettingsSave once the
    // result arrives.
    SaveAsPath = path;
    SaveRequested = true;
    commitOnLeave = true;
    g_savedMessage = "已保存到所选文件";
  }

  // What a path typed in place of a dialog that could not open stands for.
  void ApplyTypedPath(PathPromptKind kind, const std::string& path, Util::Config::Node& edited, bool& commitOnLeave,
                      std::shared_ptr<CInputs>& keyPageInputs)
  {
    switch (kind)
    {
    case PathPromptKind::RomFolder: edited.StoreAt<std::string>("ROMPath", path); break;
    case PathPromptKind::SaveSettingsAs: SaveSettingsTo(path, commitOnLeave); break;
    case PathPromptKind::LoadSettings: LoadSettingsFrom(edited, path, commitOnLeave, keyPageInputs); break;
    case PathPromptKind::BackdropImage: edited.StoreAt<std::string>("BezelImage", path); break;
    }
  }

  void DrawPopups(Util::Config::Node& edited, int& selectedRow, bool& startRequested, bool& commitOnLeave,
                  PlatformWindow* window, std::shared_ptr<CInputs>& keyPageInputs, float s)
  {
    const ImVec2 ok(120, 0);
    const ImGuiIO& io = ImGui::GetIO();
    // The window closes after this frame, its settings saved first or not.
    const auto leave = [&](bool save)
    {
      selectedRow = -1;
      commitOnLeave = save;
      startRequested = true;
      ImGui::CloseCurrentPopup();
    };

    // For example, a display 1280 wide at s = 1 gives min(1232, 580) = 580.
    GuiCentreNextPopup(ImVec2(std::min(io.DisplaySize.x - 48.0f * s, 580.0f * s), 0));
    if (ImGui::BeginPopupModal(GuiPopupName(kAboutPopup).c_str(), nullptr, 0))
    {
      ImGui::TextUnformatted("Kestrel v0.9.9.8");
      ImGui::Separator();
      for (const char* line : kAboutLines)
        WrappedText(line);
      if (AnimatedButton("确定", ok))
        ImGui::CloseCurrentPopup();
      ImGui::EndPopup();
    }
    if (GuiBeginCentredModal(kNoGamePopup))
    {
      WrappedText("请先在左侧选择一个游戏。");
      if (AnimatedButton("确定", ok))
        ImGui::CloseCurrentPopup();
      ImGui::EndPopup();
    }
    if (GuiBeginCentredModal(kDefaultsPopup))
    {
      WrappedText("恢复默认设置？ROM 目录会保留。");
      if (AnimatedButton("恢复", ok))
      {
        // A missing or valueless ROMPath is stored back as an empty string.
        const Util::Config::Node* rom = edited.Find("ROMPath");
        const std::string romPath = rom && rom->HasValue() ? rom->ReadAs<std::string>() : std::string();
        edited = BuildDefaultSettings();
        edited.StoreAt("ROMPath", romPath);
        ListState.previewSplit = -1.0f;
        keyPageInputs.reset();
        EditedTreeReplaced = true;
        // Tells the consumer of the replaced tree that the ROM folder was carried over.
        EditedTreeKeptRomFolder = true;
        SaveRequested = true;
        commitOnLeave = true;
        ImGui::CloseCurrentPopup();
      }
      ImGui::SameLine();
      if (AnimatedButton("取消", ok))
        ImGui::CloseCurrentPopup();
      ImGui::EndPopup();
    }
    if (GuiBeginCentredModal(kSavePopup))
    {
      WrappedText("设置保存到哪里？");
      PopupHint("默认位置（设置文件夹中的 Kestrel.ini）：");
      ImGui::TextUnformatted(DefaultSettingsFile().c_str());
      if (AnimatedButton("保存到默认位置", ImVec2(190, 0)))
      {
        SaveRequested = true;
        commitOnLeave = true;
        g_savedMessage = "已保存";
        ImGui::CloseCurrentPopup();
      }
      ImGui::SameLine();
      if (AnimatedButton("另存为...", ImVec2(140, 0)))
      {
        // The starting path is kept so the typed-path prompt can start from it when the picker
        // returns false.
        std::string path = ResolveAgainstExecutableDirectory(LastSettingsPath);
        const std::string start = path;
        if (PickIniSavePath(window, path))
          SaveSettingsTo(path, commitOnLeave);
        else
          GuiPathPromptAfterDialog(PathPromptKind::SaveSettingsAs, start);
        ImGui::CloseCurrentPopup();
      }
      ImGui::SameLine();
      if (AnimatedButton("取消", ok))
        ImGui::CloseCurrentPopup();
      ImGui::EndPopup();
    }
    if (GuiBeginCentredModal(kLoadPopup))
    {
      WrappedText("从文件载入设置？");
      PopupHint("这会覆盖当前设置。只有当文件中的 ROM 目录在本机存在时才会替换 ROM 目录。");
      if (AnimatedButton("选择文件", ImVec2(140, 0)))
      {
        std::string path;
        if (PickIniOpenPath(window, path))
          LoadSettingsFrom(edited, path, commitOnLeave, keyPageInputs);
        else
          GuiPathPromptAfterDialog(PathPromptKind::LoadSettings, std::string());
        ImGui::CloseCurrentPopup();
      }
      ImGui::SameLine();
      if (AnimatedButton("取消", ok))
        ImGui::CloseCurrentPopup();
      ImGui::EndPopup();
    }
    if (GuiBeginCentredModal(kLoadDonePopup))
    {
      WrappedText("设置已载入。");
      ImGui::TextUnformatted(LoadSummary.c_str());
      if (AnimatedButton("确定", ok))
        ImGui::CloseCurrentPopup();
      ImGui::EndPopup();
    }
    if (GuiBeginCentredModal(kLoadFailedPopup))
    {
      WrappedText("该文件中没有可用的设置。");
      PopupHint("它可能无法读取，或者是空的。");
      if (AnimatedButton("确定", ok))
        ImGui::CloseCurrentPopup();
      ImGui::EndPopup();
    }
    if (GuiBeginCentredModal(kLinkFailedPopup))
    {
      WrappedText("说明文档无法打开。");
      PopupHint(g_linkHandlerRan ? "xdg-open 未能用任何程序打开它（例如浏览器）。它的位置："
                                 : "打开它需要一个处理 file: 地址的程序（xdg-open）。它的位置：");
      ImGui::TextUnformatted(g_linkPath.c_str());
      if (AnimatedButton("确定", ok))
        ImGui::CloseCurrentPopup();
      ImGui::EndPopup();
    }
    // Both popups show the same body; only their titles differ.
    for (const char* popup : { kSaveFailedPopup, kSavedPartlyPopup })
      if (GuiBeginCentredModal(popup))
      {
        FailureText();
        if (AnimatedButton("确定", ok))
          ImGui::CloseCurrentPopup();
        ImGui::EndPopup();
      }
    // The quit variants offer leaving without saving or going back, but never a retry.
    for (const char* popup : { kQuitSaveFailedPopup, kQuitSavedPartlyPopup })
      if (GuiBeginCentredModal(popup))
      {
        FailureText();
        const float width = PopupButtonWidth({"不保存并退出", "返回"});
        if (AnimatedButton("不保存并退出", ImVec2(width, 0)))
          leave(false);
        ImGui::SameLine();
        if (AnimatedButton("返回", ImVec2(width, 0)))
          ImGui::CloseCurrentPopup();
        ImGui::EndPopup();
      }
    if (GuiBeginCentredModal(kExitPopup))
    {
      WrappedText("退出前保存设置？");
      const float width = PopupButtonWidth({"保存并退出", "不保存", "取消"});
      if (AnimatedButton("保存并退出", ImVec2(width, 0)))
        leave(true);
      ImGui::SameLine();
      if (AnimatedButton("不保存", ImVec2(width, 0)))
        leave(false);
      ImGui::SameLine();
      if (AnimatedButton("取消", ImVec2(width, 0)))
        ImGui::CloseCurrentPopup();
      ImGui::EndPopup();
    }
    // GuiPathPromptDraw fills kind and typed only when it returns true.
    PathPromptKind kind = PathPromptKind::RomFolder;
    std::string typed;
    if (GuiPathPromptDraw(kind, typed))
      ApplyTypedPath(kind, typed, edited, commitOnLeave, keyPageInputs);
  }

  // The read-me's path, for opening it some other way.
  void ShowLinkFailure(const std::string& url, bool handlerRan)
  {
    // Turns the file URL into a plain path so it can be shown for copying.
    g_linkPath = PathOfFileUrl(url);
    g_linkHandlerRan = handlerRan;
    GuiOpenModal(kLinkFailedPopup);
  }

  void OpenReadme()
  {
    const std::string url = GuiReadmeUrl();
    std::string error;
    // An immediate failure means no handler ran. A later failure arrives through GuiLinkFailed
    // with handlerRan set to true.
    if (!GuiOpenLink(url, error))
      ShowLinkFailure(url, false);
  }
}

void SetGuiStatusMessage(const char* text)
{
  // Translated once when set. A later change of language does not retranslate it.
  g_status = TranslateUi(text);
  g_statusTime = ImGui::GetTime();
}

void OpenPendingPopup()
{
  GuiPathPromptOpenPending();
  // A pending popup takes precedence, and a save failure waits for a later call.
  if (g_pendingPopup)
  {
    GuiOpenModal(g_pendingPopup);
    g_pendingPopup = nullptr;
    return;
  }
  // A failed save waits for the popup before it ("Settings loaded" of the load it wrote).
  if (g_saveFailurePopup && !ImGui::IsPopupOpen("", ImGuiPopupFlags_AnyPopupId | ImGuiPopupFlags_AnyPopupLevel))
  {
    GuiOpenModal(g_saveFailurePopup);
    g_saveFailurePopup = nullptr;
  }
}

void GuiShowSaveWaiting(const std::string& file)
{
  g_waitingFile = file;
}

void GuiTellSettingsSave(const Util::Config::IniSaveResult& result, ESaveFailurePlace place)
{
  // Taken and cleared for every result, so a later save never shows an older save's message.
  const char* saved = g_savedMessage;
  g_savedMessage = nullptr;
  // A save without some settings is told as a failed one is, naming them.
  if (result && result.leftOut.empty())
  {
    if (saved)
      SetGuiStatusMessage(saved);
    return;
  }
  // Given up for a quit: told on the terminal only, the window is going.
  if (result.outcome == Util::Config::IniSaveResult::EOutcome::GaveUp)
    return;
  // A true result with settings left out is a partial save. A false result is a failed save.
  if (result)
    LogInfo("GUI: the settings were saved without some that no line can hold; the window names them.");
  else
  {
    SetGuiStatusMessage("未保存");
    LogInfo("GUI: the settings were not saved; the window shows why.");
  }
  g_saveFailure = SettingsSaveFailureText(result, place);
  // A quit gets popups that can leave without saving. Otherwise only OK is offered.
  if (place == ESaveFailurePlace::Quit)
    g_saveFailurePopup = result ? kQuitSavedPartlyPopup : kQuitSaveFailedPopup;
  else
    g_saveFailurePopup = result ? kSavedPartlyPopup : kSaveFailedPopup;
}

bool GuiAboutBadge(float width, float height)
{
  const float s = std::max(1.0f, ImGui::GetFontSize() / 18.0f);
  const ImVec2 min = ImGui::GetCursorScreenPos();
  // The invisible button takes the clicks and the hover, and the badge is drawn over its
  // rectangle.
  const bool clicked = ImGui::InvisibleButton("##about_legal_badge", ImVec2(width, height), ImGuiButtonFlags_MouseButtonLeft);
  const bool hovered = ImGui::IsItemHovered();
  if (hovered)
  {
    ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
    GuiTooltip(TranslateUi("作者署名、开源许可与商标声明"));
  }
  const bool dark = GuiThemeIsDark();
  const ImU32 fill = dark ? (hovered ? IM_COL32(78, 72, 66, 245) : IM_COL32(58, 54, 50, 225))
                          : (hovered ? IM_COL32(224, 214, 200, 250) : IM_COL32(236, 228, 216, 235));
  const ImU32 outline = dark ? IM_COL32(236, 163, 74, 140) : IM_COL32(158, 92, 0, 120);
  const ImU32 icon = dark ? IM_COL32(236, 163, 74, 255) : IM_COL32(158, 92, 0, 255);
  const ImVec2 max(min.x + width, min.y + height);
  ImDrawList* drawList = ImGui::GetWindowDrawList();
  drawList->AddRectFilled(min, max, fill, 6.0f * s);
  drawList->AddRect(min, max, outline, 6.0f * s, 0, s);
  // The icon is centred 16 s from the left edge, and the label starts at 30 s.
  const ImVec2 centre(min.x + 16.0f * s, min.y + 0.5f * height);
  const float r = 7.04f * s;
  drawList->AddCircle(centre, r, icon, 16, 1.5f * s);
  // A dot above and a stem below the centre form an "i" inside the circle.
  drawList->AddCircleFilled(ImVec2(centre.x, centre.y - 0.42f * r), 1.3f * s, icon);
  drawList->AddLine(ImVec2(centre.x, centre.y - 0.08f * r), ImVec2(centre.x, centre.y + 0.52f * r), icon, 1.6f * s);
  const char* label = TranslateUi("关于与许可");
  const ImVec2 textSize = ImGui::CalcTextSize(label);
  drawList->AddText(ImVec2(min.x + 30.0f * s, min.y + 0.5f * (height - textSize.y)), ImGui::GetColorU32(ImGuiCol_Text), label);
  return clicked;
}

void DrawBottomBar(const BottomBarLayout& l, Util::Config::Node& edited, int& selectedRow, bool& startRequested,
                   bool& commitOnLeave, PlatformWindow* window, std::shared_ptr<CInputs>& keyPageInputs)
{
  const ImGuiStyle& style = ImGui::GetStyle();
  const char* const buttons[] = {"开始游戏", "保存设置", "载入设置", "恢复默认", "退出"};
  float lw = 0.0f;
  for (const char* label : buttons)
    lw = std::max(lw, ButtonLabelWidth(label));
  // Each button is at least as wide as the widest label plus padding and 24.
  lw += 2.0f * style.FramePadding.x + 24.0f;
  const float bw = 40.0f * l.s + ButtonLabelWidth("关于与许可");
  const float kw = GuiLinkButtonWidth(l.s);
  const float ib = l.W - 2.0f * l.pad;
  // In the narrow layout the button row keeps no room for the badge and the link.
  const float reserved = l.narrow ? 0.0f : bw + l.sp + kw + l.sp;
  const float fw = std::max(1.0f, ib - reserved);
  // The narrow layout puts three buttons on the first row and starts the second row at index 3.
  const int n = l.narrow ? 3 : 5;
  // For example, fw 1000, sp 8 and n 5 give (1000-32)/5 = 193.6, below the 200 cap. The width
  // never drops below lw.
  const float width = std::max(lw, std::min((fw - (n - 1) * l.sp) / n, 200.0f));

  const float rowY = l.base.y + l.H - l.B + 0.5f * l.sp + l.pad;
  ImGui::SetCursorPos(ImVec2(l.base.x + l.pad, rowY));
  float lastRight = 0.0f;
  for (int i = 0; i < 5; ++i)
  {
    if (i > 0)
    {
      if (l.narrow && i == 3)
        ImGui::SetCursorPos(ImVec2(l.base.x + l.pad, rowY + l.fh + l.sp));
      else
        ImGui::SameLine();
    }
    const bool pressed = AnimatedButton(buttons[i], ImVec2(width, 0));
    // Records the right edge, relative to the window, of the last button on each row: index 4, and
    // also index 2 when narrow.
    if (i == 4 || (l.narrow && i == 2))
      lastRight = std::max(lastRight, ImGui::GetItemRectMax().x - ImGui::GetWindowPos().x);
    if (!pressed)
      continue;
    switch (i)
    {
    case 0:
      // Starting requires a selected game; otherwise the no-game popup opens.
      if (selectedRow < 0)
        GuiOpenModal(kNoGamePopup);
      else
      {
        ReopenManageSavesAfterSession = false;
        commitOnLeave = true;
        startRequested = true;
      }
      break;
    case 1: GuiOpenModal(kSavePopup); break;
    case 2: GuiOpenModal(kLoadPopup); break;
    case 3: GuiOpenModal(kDefaultsPopup); break;
    default: GuiOpenModal(kExitPopup); break;
    }
  }

  const float statusTop = l.base.y + l.H - l.pad - l.rh;
  const float badgeX = l.base.x + l.pad + ib - kw - l.sp - bw;
  const float linkX = l.base.x + l.pad + ib - kw;
  bool badgeOnStatusRow = false;
  float clip = l.base.x + l.W;
  // The badge and the link go on the button row when the buttons end one spacing before the badge.
  // Otherwise they go on the status row when at least 80 s is left for the status text; failing
  // both, they are not drawn.
  if (lastRight + l.sp < badgeX)
  {
    ImGui::SetCursorPos(ImVec2(badgeX, rowY));
    if (GuiAboutBadge(bw, l.fh))
      GuiOpenModal(kAboutPopup);
    ImGui::SetCursorPos(ImVec2(linkX, rowY));
    if (GuiLinkButton(kw, l.fh))
      OpenReadme();
  }
  else if (l.base.x + l.pad + 80.0f * l.s < badgeX)
  {
    badgeOnStatusRow = true;
    // The status text is then clipped one spacing before the badge.
    clip = badgeX - l.sp;
  }

  ImGui::SetCursorPos(ImVec2(l.base.x + l.pad, statusTop + 0.5f * (l.rh - ImGui::GetTextLineHeight())));
  const ImVec2 clipMin = ImGui::GetCursorScreenPos();
  ImGui::PushClipRect(clipMin, ImVec2(ImGui::GetWindowPos().x + clip, clipMin.y + l.rh), true);
  ImGui::BeginGroup();
  FormattedHintText("找到 %d 个 ROM", static_cast<int>(RomList().size()));
  // The waiting message replaces the timed status while a save waits for the settings file.
  if (!g_waitingFile.empty())
  {
    ImGui::SameLine();
    ImGui::TextUnformatted(TranslateUi("正在等待另一个 Kestrel 用完设置文件……"));
  }
  else if (!g_status.empty() && ImGui::GetTime() - g_statusTime < 3.0)
  {
    ImGui::SameLine();
    ImGui::TextColored(style.Colors[ImGuiCol_TextDisabled], "%s", g_status.c_str());
  }
  ImGui::EndGroup();
  ImGui::PopClipRect();
  if (badgeOnStatusRow)
  {
    ImGui::SetCursorPos(ImVec2(badgeX, statusTop));
    if (GuiAboutBadge(bw, l.rh))
      GuiOpenModal(kAboutPopup);
    ImGui::SetCursorPos(ImVec2(linkX, statusTop));
    if (GuiLinkButton(kw, l.rh))
      OpenReadme();
  }

  // xdg-open gives its verdict when it ends, which may be frames after the click.
  std::string failedUrl, error;
  // Polled every frame, because the outcome may come several frames after the click.
  if (GuiLinkFailed(failedUrl, error))
    ShowLinkFailure(failedUrl, true);

  // Drawn last, so modals opened by this frame's buttons appear on top of the bar.
  DrawPopups(edited, selectedRow, startRequested, commitOnLeave, window, keyPageInputs, l.s);
}
