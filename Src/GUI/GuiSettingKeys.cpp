/*
 * Static lookup tables keyed by settings-file key names, consulted by the data-driven settings
 * rows: labels, help texts, renderer scopes, keys with hand-written widgets, and combo option
 * labels. Each table is a function-local static built on first use and returned by reference, so
 * later lookups reuse it and returned text pointers stay valid for the whole program. Labels and
 * help texts are stored untranslated, and only SettingLabel translates. Unknown keys fall back to
 * the bare key, a null help text, scope 0 or no option labels.
 */
#include "GUI/GuiSettingKeys.h"

#include "GUI/GuiTexts.h"

#include <array>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

namespace
{
  // Untranslated source labels; SettingLabel translates them and appends the key as the ImGui id.
  const std::unordered_map<std::string, const char*>& LabelTable()
  {
    static const std::unordered_map<std::string, const char*> table = {
      {"PowerPCFrequency", "PowerPC 频率（MHz，0=自动）"},
      {"MultiThreaded", "多线程"},
      {"GPUMultiThreaded", "多线程 GPU"},
      {"QuadRendering", "四边形渲染"},
      {"BorderlessWindow", "无边框窗口"},
      {"Supersampling", "超级采样"},
      {"CRTcolors", "CRT 色彩"},
      {"UpscaleMode", "2D 放大"},
      {"WideBackground", "宽屏背景"},
      {"Throttle", "帧率限制"},
      {"RefreshRate", "刷新率"},
      {"Crosshairs", "准星"},
      {"CrosshairStyle", "准星样式"},
      {"NoWhiteFlash", "禁用白闪"},
      {"Balance", "前/后平衡"},
      {"BalanceLeftRight", "左/右平衡"},
      {"BalanceFrontRear", "前/后声道"},
      {"NbSoundChannels", "声道"},
      {"SurroundUpmix51", "智能 5.1 环绕升混"},
      {"RecordWav", "录制多声道无损音频"},
      {"RecordWavFormat", "音频录制格式"},
      {"SoundFreq", "音频采样率"},
      {"FlipStereo", "交换左右声道"},
      {"DirectInputConstForceLeftMax", "恒定力（左）"},
      {"DirectInputConstForceRightMax", "恒定力（右）"},
      {"DirectInputSelfCenterMax", "自动回正力"},
      {"DirectInputFrictionMax", "摩擦力"},
      {"DirectInputVibrateMax", "震动"},
      {"XInputConstForceThreshold", "XInput 恒定力阈值"},
      {"XInputConstForceMax", "XInput 恒定力"},
      {"XInputVibrateMax", "XInput 震动"},
      {"XInputStereoVibration", "XInput 立体声震动"},
      {"SDLConstForceMax", "SDL 恒定力"},
      {"SDLSelfCenterMax", "SDL 自动回正力"},
      {"SDLFrictionMax", "SDL 摩擦力"},
      {"SDLVibrateMax", "SDL 震动"},
      {"SDLConstForceThreshold", "SDL 恒定力阈值"},
      {"Outputs", "输出"},
      {"OutputsWithLF", "输出带换行"},
      {"OutputsTCPPort", "TCP 端口"},
      {"OutputsUDPBroadcastPort", "UDP 广播端口"},
      {"DumpMemory", "退出时转储内存"},
      {"DumpTextures", "退出时转储纹理"},
      {"InputDigitalSensitivity", "数字输入灵敏度"},
      {"InputDigitalDecaySpeed", "数字输入衰减速度"},
      {"InputKeySensitivity", "键盘灵敏度"},
      {"InputKeyDecaySpeed", "键盘衰减速度"},
      {"InputMouseXDeadZone", "鼠标 X 死区"},
      {"InputMouseYDeadZone", "鼠标 Y 死区"},
      {"InputMouseZDeadZone", "鼠标 Z 死区"},
      // Keys of the default settings that would otherwise show their bare names.
      {"AsyncSoundBoardThread", "异步声音板线程"},
      {"Benchmark", "性能测试模式（解锁逻辑节拍）"},
      {"BenchmarkSeconds", "性能测试时长（秒，0=按 Esc 停止）"},
      {"DisplayNumber", "输出显示器"},
      {"AudioLatency", "音频缓冲（占最大值的百分比）"},
      {"HighPriority", "提高进程优先级"},
    };
    return table;
  }

  // Only keys with an entry get help text; SettingHelpText returns null for the rest.
  const std::unordered_map<std::string, const char*>& HelpTable()
  {
    static const std::unordered_map<std::string, const char*> table = {
      {"NoWhiteFlash",
       "街机硬件在块剔除时会让屏幕闪白，在读取和场景切换时最明显；此选项跳过白闪。\n只影响画面，不影响模拟。"},
      {"SurroundUpmix51",
       "声道设为 6（5.1 环绕）时，由前/后共模信号合成中置声道，\n并经二阶巴特沃斯低通滤波器（< 120 Hz）送入 LFE 低音炮。"},
      {"RecordWav",
       "通过无锁环形缓冲区，将原始 4.0 / 5.1 多声道混音输出异步录制为无损 WAV 或 FLAC 文件\n（保存在 Data/Recordings/Sound/ 下），可用于 Premiere、DaVinci Resolve 和 Audacity。"},
      {"RecordWavFormat",
       "WAV 支持 32 位 IEEE 浮点（不削波的无损浮点）和 16 位 PCM；\nFLAC 标准只定义整数无损压缩，提供 24 位 PCM（高动态范围）和 16 位 PCM（紧凑）。"},
    };
    return table;
  }

  // Membership only decides that no data-driven row is drawn. BorderlessWindow, WideBackground,
  // CRTcolors and UpscaleMode appear here and in LabelTable as well, and SettingKeyHasNoRow still
  // hides their rows.
  const std::unordered_set<std::string>& HandWrittenKeys()
  {
    static const std::unordered_set<std::string> keys = {
      "Vulkan3DEngine", "VkValidation", "VulkanDevice", "Div3OEngine", "XResolution", "YResolution", "FullScreen",
      "BorderlessWindow", "Stretch", "WideScreen", "VSync", "ShowFrameRate", "ShowStatsOsd", "StatsOsdStyle",
      "IntegerScale", "UiLanguage", "UITheme", "UiFrostedGlass", "ExclusiveFullscreen", "ExclusiveRefreshRate",
      "RefreshRateMode", "FixedRefreshRate", "MotionInterpolation", "LowLatency", "InterpolationScope",
      "CameraCutAngleDegrees", "InstanceCutAngleDegrees", "CutDistanceScale", "GamepadSteeringSmoothing",
      "GamepadSteeringSensitivity", "ChaseCameraStabilizer", "AutoLaunchGame", "InstanceInterpolation", "PowerPCMode",
      "PaceAssumePanelHz", "BezelMode", "BezelImage", "BezelBrightness", "LoadHDTextures", "DumpHDTextures",
      "WideBackground", "CRTcolors", "UpscaleMode", "SindenBorder", "SindenBorderWidth", "SindenBorderBrightness",
      "MSAA", "TexFilter", "AlphaSortMode", "PostFXAA", "QuadInterpolation", "InternalResolution", "PostCRT",
      "PostScanlines", "PostScanlineIntensity", "PostMaskType", "PostMaskScale", "PostMaskIntensity", "PostGlow",
      "PostGlowLevels", "PostGlowThreshold", "PostGain", "SoundVolume", "MusicVolume", "EmulateSound", "EmulateDSB",
      "AudioDevice", "LegacySoundDSP", "InputSystem", "ForceFeedback", "Network", "SimulateNet", "PortIn", "PortOut",
      "AddressOut", "AddressIn"};
    return keys;
  }

  bool StartsWith(const std::string& text, std::string_view prefix)
  {
    // The size check comes first, so compare never reads past the text's end. A prefix longer than
    // the text gives false.
    return text.size() >= prefix.size() && text.compare(0, prefix.size(), prefix) == 0;
  }

  // The label array always has four slots. count says how many are used, and the unused slots are
  // null.
  struct OptionLabels
  {
    const char* key;
    size_t count;
    std::array<const char*, 4> labels;
  };

  // An entry matches only on both key and value count. SoundFreq fills two slots, so a SoundFreq
  // combo with three allowed values gets no labels here.
  const OptionLabels kOptionLabels[] = {
    {"NbSoundChannels", 4, {"1（单声道）", "2（立体声）", "4（4.0 四声道环绕）", "6（5.1 环绕）"}},
    {"SoundFreq", 2, {"57.524 Hz", "60 Hz", nullptr, nullptr}},
    {"Crosshairs", 4, {"关", "仅玩家 1", "仅玩家 2", "玩家 1 和 2"}},
    {"RecordWavFormat",
     4,
     {"WAV - 32 位 IEEE 浮点（无损）", "WAV - 16 位 PCM（标准整数）",
      "FLAC - 24 位 PCM（无损，高动态范围）", "FLAC - 16 位 PCM（无损，紧凑）"}},
  };
}

// ImGui shows only the text before "##" but uses the whole string as the widget id. Keys that
// translate to the same label therefore still get distinct ids: "Throttle" gives the translated
// label followed by "##Throttle". An unknown key is returned bare and serves as both label and id.
std::string SettingLabel(const std::string& key)
{
  const auto& table = LabelTable();
  auto found = table.find(key);
  if (found == table.end())
    return key;
  return std::string(TranslateUi(found->second)) + "##" + key;
}

const char* SettingHelpText(const std::string& key)
{
  const auto& table = HelpTable();
  auto found = table.find(key);
  return found == table.end() ? nullptr : found->second;
}

// Any key missing from the map gets scope 0 and is always shown. For example, "Supersampling" has
// scope 2 and shows only while the Vulkan 3D engine is off.
int SettingRendererScope(const std::string& key)
{
  static const std::unordered_map<std::string, int> scopes = {
    {"MSAA", 1},          {"QuadInterpolation", 1},     {"PostFXAA", 1},         {"PostCRT", 1},
    {"PostScanlines", 1}, {"PostScanlineIntensity", 1}, {"PostMaskType", 1},     {"PostMaskScale", 1},
    {"PostMaskIntensity", 1}, {"PostGlow", 1},          {"PostGlowLevels", 1},   {"PostGlowThreshold", 1},
    {"PostGain", 1},      {"BezelMode", 1},             {"BezelImage", 1},       {"BezelBrightness", 1},
    {"SindenBorder", 1},  {"SindenBorderWidth", 1},     {"SindenBorderBrightness", 1},
    {"Supersampling", 2}, {"QuadRendering", 3},         {"MultiTexture", 4},     {"VertexShader", 4},
    {"FragmentShader", 4}};
  auto found = scopes.find(key);
  return found == scopes.end() ? 0 : found->second;
}

bool RendererScopeShows(int scope, bool vulkan3DEngine, bool div3OEngine)
{
  // Worked case: scope 3 with vulkan3DEngine false and div3OEngine true shows, but turning the
  // Vulkan engine on hides it. 0 and any number outside 1 to 4 always show.
  switch (scope)
  {
  case 1: return vulkan3DEngine;
  case 2: return !vulkan3DEngine;
  case 3: return !vulkan3DEngine && div3OEngine;
  case 4: return !vulkan3DEngine && !div3OEngine;
  default: return true;
  }
}

bool IsHandWrittenSettingKey(const std::string& key)
{
  return HandWrittenKeys().count(key) != 0;
}

// The prefix checks hide every DirectInput* and XInput* key, such as XInputVibrateMax, even though
// LabelTable has labels for them. SDL force-feedback keys keep their rows.
bool SettingKeyHasNoRow(const std::string& key)
{
  // The console setting shows a Windows console; here the streams already are the
  // terminal's, so a row for it would change nothing.
  return IsHandWrittenSettingKey(key) || key == "RefreshRate" || key == "ShowConsole" ||
         StartsWith(key, "DirectInput") || StartsWith(key, "XInput");
}

// Linear scan over the four entries. The returned pointer addresses the static array, and the
// caller may read only count entries from it.
const char* const* SettingOptionLabels(const std::string& key, size_t count)
{
  for (const OptionLabels& entry : kOptionLabels)
    if (key == entry.key && count == entry.count)
      return entry.labels.data();
  return nullptr;
}
