/*
 * Holds the platform-independent part of an input system: device counts, caches of one source per
 * device part, per-device settings layered over common ones, force-feedback forwarding and
 * settings printing. The device calls and leaf source classes come from a platform subclass.
 * Initialize must run first, since it counts devices and sizes the caches; lookups then create
 * each part's source lazily, keep one reference in the cache and return the same pointer to every
 * caller. A device count of -1 means only a system-wide device exists, and -1 as a device number
 * means any device or the common settings. LoadSettings empties the caches so that sources built
 * afterwards use the new settings.
 */
#include "Inputs/InputSystem.h"
#include "Core/Config.h"
#include "Core/Logger.h"
#include "Core/Thread.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

// This flag is shared by all systems, so only the first dropped force-feedback command in the
// process is logged. exchange keeps that true when drive boards call from their own threads.
std::atomic<bool> CInputSystem::s_ffbDropReported{ false };

namespace
{
  enum SourceKind
  {
    KIND_KEY = 0,
    KIND_MOUSE = 1,
    KIND_JOYSTICK = 2
  };

  const char* const kAxisNames[kNumJoyAxes] = { "X-Axis", "Y-Axis", "Z-Axis", "RX-Axis",
                                                "RY-Axis", "RZ-Axis", "Slider1", "Slider2" };
  const char* const kAxisShortNames[kNumJoyAxes] = { "X", "Y", "Z", "RX", "RY", "RZ", "S1", "S2" };
  const char* const kMouseAxisShortNames[3] = { "X", "Y", "Z" };

  // The type of one device part's own source.
  SourceType PartType(int kind, int part)
  {
    // Mouse parts 0..11 and joystick parts 0..31 come four per axis: the first two are full axes,
    // the last two half axes. Every other part is a switch. Example: mouse part 6 is axis 1,
    // sub-part 2, a half axis.
    if (kind == KIND_MOUSE && part < 12)
      return part % 4 < 2 ? SourceTypeFullAxis : SourceTypeHalfAxis;
    if (kind == KIND_JOYSTICK && part < 32)
      return part % 4 < 2 ? SourceTypeFullAxis : SourceTypeHalfAxis;
    return SourceTypeSwitch;
  }

  // Device -1 gives the common prefix: ("Key", -1) is InputKey, and ("Key", 0) is InputKey1.
  std::string DevicePrefix(const char* kind, int device)
  {
    std::string prefix = std::string("Input") + kind;
    if (device >= 0)
      prefix += std::to_string(device + 1);
    return prefix;
  }

  // A per-device key that exists without a value raises the tree's error, as it should.
  template <typename T>
  bool ReadKey(const Util::Config::Node& node, const std::string& key, T& value)
  {
    // A missing key leaves value as it was and reports false, so the caller keeps the inherited
    // setting.
    const Util::Config::Node* found = node.Find(key);
    if (!found)
      return false;
    value = found->ReadAs<T>();
    return true;
  }

  void RampFromSettings(unsigned sensitivity, unsigned decaySpeed, int& increment, int& decrement)
  {
    // Sensitivity is held to 1..100 and decay to 1..200. The defaults 25 and 50 give an increment
    // of 2500 and a decrement of 1250.
    const int sens = static_cast<int>(std::clamp(sensitivity, 1u, 100u));
    const int decay = static_cast<int>(std::clamp(decaySpeed, 1u, 200u));
    increment = sens * 100;
    decrement = sens * decay;
  }
}

JoySettings::JoySettings()
{
  // Each axis starts with the full signed 16-bit range centred on 0, dead zone 3 and saturation
  // 100.
  for (int axis = 0; axis < kNumJoyAxes; axis++)
  {
    axisMinVals[axis] = -32768;
    axisOffVals[axis] = 0;
    axisMaxVals[axis] = 32767;
    deadZones[axis] = 3;
    saturations[axis] = 100;
  }
}

CInputSystem::CInputSystem(const char* systemName)
  : m_name(systemName ? systemName : "")
{
  // An empty OR is never active. It stands for parts and devices that do not exist, and the system
  // holds one reference to it until destruction.
  m_noneSource = new CMultiInputSource(true, {});
  m_noneSource->Acquire();
}

CInputSystem::~CInputSystem()
{
  // Cached table entries can also point at the none source, and their references keep it alive
  // until ClearSourceTables releases them.
  m_noneSource->Release();
  ClearSettings();
  ClearSourceTables(true);
}

const char* CInputSystem::GetAxisName(int axis)
{
  // Out-of-range axes give an empty name instead of indexing the table.
  return axis >= 0 && axis < kNumJoyAxes ? kAxisNames[axis] : "";
}

const char* CInputSystem::GetAxisShortName(int axis)
{
  return axis >= 0 && axis < kNumJoyAxes ? kAxisShortNames[axis] : "";
}

float CInputSystem::GetMouseAxisFloat(int mouse, int axis)
{
  return static_cast<float>(GetMouseAxisValue(mouse, axis));
}

bool CInputSystem::IsPointerInCentre()
{
  // The any-device mouse position is tested against the middle half of the display. For a display
  // at 0,0 of 800x600, the box is x 200..600 and y 150..450.
  const int x = GetMouseAxisValue(-1, 0);
  const int y = GetMouseAxisValue(-1, 1);
  const int w = static_cast<int>(m_dispW);
  const int h = static_cast<int>(m_dispH);
  const int minX = m_dispX + w / 4;
  const int minY = m_dispY + h / 4;
  return x >= minX && x <= minX + w / 2 && y >= minY && y <= minY + h / 2;
}

bool CInputSystem::Initialize()
{
  // Device counts are taken before the tables, which are sized from them.
  if (!InitializeSystem())
    return false;
  m_numKbds = GetNumKeyboards();
  m_numMice = GetNumMice();
  m_numJoys = GetNumJoysticks();
  CreateSourceTables();
  GrabMouse();
  return true;
}

void CInputSystem::SetDisplayGeom(int left, int top, unsigned width, unsigned height)
{
  m_dispX = left;
  m_dispY = top;
  m_dispW = width;
  m_dispH = height;
}

void CInputSystem::CreateSourceTables()
{
  // The any-device tables always cover every part. Per-device tables exist only for a positive
  // count, so a count of -1 gets none.
  m_anyKeySources.assign(kNumKeySources, nullptr);
  m_anyMseSources.assign(kNumMouseParts, nullptr);
  m_anyJoySources.assign(kNumJoyParts, nullptr);
  m_keySources.assign(static_cast<size_t>(std::max(m_numKbds, 0)), SourceTable(kNumKeySources, nullptr));
  m_mseSources.assign(static_cast<size_t>(std::max(m_numMice, 0)), SourceTable(kNumMouseParts, nullptr));
  m_joySources.assign(static_cast<size_t>(std::max(m_numJoys, 0)), SourceTable(kNumJoyParts, nullptr));
}

void CInputSystem::ClearSourceTables(bool freeTables)
{
  auto releaseTable = [](SourceTable& table) {
    for (CInputSource*& source : table)
    {
      // Each cached entry holds exactly one reference, released here.
      if (source)
        source->Release();
      source = nullptr;
    }
  };
  for (SourceTable* table : { &m_anyKeySources, &m_anyMseSources, &m_anyJoySources })
    releaseTable(*table);
  for (std::vector<SourceTable>* tables : { &m_keySources, &m_mseSources, &m_joySources })
  {
    for (SourceTable& table : *tables)
      releaseTable(table);
  }
  // Without freeing, the tables keep their sizes with empty entries, and later lookups rebuild
  // sources lazily. LoadSettings relies on this so that new sources see new settings.
  if (freeTables)
  {
    m_anyKeySources.clear();
    m_anyMseSources.clear();
    m_anyJoySources.clear();
    m_keySources.clear();
    m_mseSources.clear();
    m_joySources.clear();
  }
}

bool CInputSystem::UpdateJoystickCount()
{
  const int count = GetNumJoysticks();
  // An unchanged count leaves the caches alone. A change rebuilds every table, but trees already
  // held by inputs keep their own references and are not rebuilt here.
  if (count == m_numJoys)
    return false;
  ClearSourceTables(true);
  m_numJoys = count;
  CreateSourceTables();
  return true;
}

namespace
{
  // Through the virtual creators, so that a platform can say what "any device" means.
  CInputSource* CreateAnyOfKind(CInputSystem& system, int kind, int part)
  {
    switch (kind)
    {
    case KIND_KEY: return system.CreateAnyKeySource(part);
    case KIND_MOUSE: return system.CreateAnyMouseSource(part);
    default: return system.CreateAnyJoySource(part);
    }
  }
}

CInputSource* CInputSystem::GetCachedSource(SourceTable& anyTable, std::vector<SourceTable>& deviceTables, int count,
                                            int device, int part, int tableSize, int kind)
{
  // A part outside the table gives nullptr, whereas an absent device gives the none source.
  if (part < 0 || part >= tableSize)
    return nullptr;
  if (device == -1)
  {
    // Before Initialize, or after the tables were freed, any-device lookups get the none source.
    if (anyTable.empty())
      return m_noneSource;
    CInputSource*& entry = anyTable[static_cast<size_t>(part)];
    if (!entry)
    {
      // With only a system-wide device, the part is created directly for device -1. Otherwise the
      // virtual any-device creator combines the devices.
      entry = count == -1 ? CreateSourceOfKind(kind, -1, part) : CreateAnyOfKind(*this, kind, part);
      // A failed creation is not cached, so the next lookup tries again.
      if (!entry)
        return nullptr;
      entry->Acquire();
    }
    return entry;
  }
  // A numbered device must be below a known, non-negative count and have a table.
  if (device < 0 || count == -1 || device >= count || static_cast<size_t>(device) >= deviceTables.size())
    return m_noneSource;
  CInputSource*& entry = deviceTables[static_cast<size_t>(device)][static_cast<size_t>(part)];
  if (!entry)
  {
    entry = CreateSourceOfKind(kind, device, part);
    if (!entry)
      return nullptr;
    entry->Acquire();
  }
  return entry;
}

CInputSource* CInputSystem::GetKeySource(int keyboard, int keyIndex)
{
  return GetCachedSource(m_anyKeySources, m_keySources, m_numKbds, keyboard, keyIndex, kNumKeySources, KIND_KEY);
}

CInputSource* CInputSystem::GetMouseSource(int mouse, int part)
{
  return GetCachedSource(m_anyMseSources, m_mseSources, m_numMice, mouse, part, kNumMouseParts, KIND_MOUSE);
}

CInputSource* CInputSystem::GetJoySource(int joystick, int part)
{
  return GetCachedSource(m_anyJoySources, m_joySources, m_numJoys, joystick, part, kNumJoyParts, KIND_JOYSTICK);
}

CInputSource* CInputSystem::CreateSourceOfKind(int kind, int device, int part)
{
  switch (kind)
  {
  case KIND_KEY: return CreateKeySource(device, part);
  case KIND_MOUSE: return CreateMouseSource(device, part);
  default: return CreateJoySource(device, part);
  }
}

CInputSource* CInputSystem::CreateAnySource(int kind, int count, int part)
{
  std::vector<CInputSource*> members;
  bool realPart = false;
  // Each device's member is created fresh, not taken from the per-device cache. A device that
  // cannot make the part is skipped.
  for (int device = 0; device < count; device++)
  {
    CInputSource* source = CreateSourceOfKind(kind, device, part);
    if (!source)
      continue;
    // realPart records whether any member is more than the none source. If none is, the OR is
    // typed Any instead of with the part's type.
    realPart = realPart || source != m_noneSource;
    members.push_back(source);
  }
  // Several devices' copies of one axis are still that one axis, not an invalid mix of
  // full axes.
  return new CMultiInputSource(true, std::move(members), realPart ? PartType(kind, part) : SourceTypeAny);
}

CInputSource* CInputSystem::CreateAnyKeySource(int keyIndex)
{
  return CreateAnySource(KIND_KEY, m_numKbds, keyIndex);
}

CInputSource* CInputSystem::CreateAnyMouseSource(int part)
{
  return CreateAnySource(KIND_MOUSE, m_numMice, part);
}

CInputSource* CInputSystem::CreateAnyJoySource(int part)
{
  return CreateAnySource(KIND_JOYSTICK, m_numJoys, part);
}

CInputSource* CInputSystem::CreateKeySource(int keyboard, int keyIndex)
{
  // Settings come from the keyboard's own entry, else the common entry, else the built-in default.
  const KeySettings* settings = GetKeySettings(keyboard);
  int increment, decrement;
  RampFromSettings(settings->sensitivity, settings->decaySpeed, increment, decrement);
  return new CKeyInputSource(this, keyboard, keyIndex, increment, decrement);
}

CInputSource* CInputSystem::CreateMouseSource(int mouse, int part)
{
  if (part >= 0 && part < 12)
  {
    // There are four parts per mouse axis, so part 5 is axis 1, sub-part 1. The dead zone is
    // capped at 99.
    const int axis = part / 4;
    const MouseSettings* settings = GetMouseSettings(mouse);
    const int deadZone = static_cast<int>(std::min(settings->deadZones[axis], 99u));
    return new CMseAxisInputSource(this, mouse, axis, part % 4, deadZone);
  }
  // Buttons from part 12 use the common digital ramp, not per-mouse settings.
  if (part >= 12 && part < kNumMouseParts)
  {
    int increment, decrement;
    RampFromSettings(m_digitalSensitivity, m_digitalDecaySpeed, increment, decrement);
    return new CMseButInputSource(this, mouse, part - 12, increment, decrement);
  }
  return nullptr;
}

CInputSource* CInputSystem::CreateJoySource(int joystick, int part)
{
  if (part < 0 || part >= kNumJoyParts)
    return nullptr;
  const JoyDetails* details = GetJoyDetails(joystick);
  // Missing details, or a part the joystick lacks, give the none source instead of failing. A
  // mapping to such a part still binds but never triggers.
  if (!details)
    return m_noneSource;
  int increment, decrement;
  RampFromSettings(m_digitalSensitivity, m_digitalDecaySpeed, increment, decrement);
  // Part layout: 0..31 are axes (four per axis), 32..47 are POV hats (four directions each), and
  // 48 onward are buttons. Example: part 37 is hat 1, direction 1; part 50 is button 2.
  if (part >= 48)
  {
    const int button = part - 48;
    if (button >= details->numButtons)
      return m_noneSource;
    return new CJoyButInputSource(this, joystick, button, increment, decrement);
  }
  if (part >= 32)
  {
    const int hat = (part - 32) / 4;
    if (hat >= details->numPOVs)
      return m_noneSource;
    return new CJoyPOVInputSource(this, joystick, hat, (part - 32) % 4, increment, decrement);
  }
  const int axis = part / 4;
  if (!details->hasAxis[axis])
    return m_noneSource;
  const JoySettings* settings = GetJoySettings(joystick);
  return new CJoyAxisInputSource(this, joystick, axis, part % 4, settings->axisMinVals[axis],
                                 settings->axisOffVals[axis], settings->axisMaxVals[axis], settings->deadZones[axis],
                                 settings->saturations[axis]);
}

namespace
{
  template <typename Settings>
  const Settings* LookupSettings(const std::vector<std::unique_ptr<Settings>>& list, int device,
                                 const Settings& fallback)
  {
    // An exact device match wins, then the first common (-1) entry, then the built-in default. A
    // lookup for -1 finds the common entry as its own exact match.
    const Settings* common = nullptr;
    for (const auto& entry : list)
    {
      if (entry->deviceNum == device)
        return entry.get();
      if (entry->deviceNum == -1 && !common)
        common = entry.get();
    }
    return common ? common : &fallback;
  }
}

const KeySettings* CInputSystem::GetKeySettings(int keyboard) const
{
  return LookupSettings(m_keySettings, keyboard, m_defKeySettings);
}

const MouseSettings* CInputSystem::GetMouseSettings(int mouse) const
{
  return LookupSettings(m_mseSettings, mouse, m_defMseSettings);
}

const JoySettings* CInputSystem::GetJoySettings(int joystick) const
{
  return LookupSettings(m_joySettings, joystick, m_defJoySettings);
}

void CInputSystem::ClearSettings()
{
  m_keySettings.clear();
  m_mseSettings.clear();
  m_joySettings.clear();
}

std::unique_ptr<KeySettings> CInputSystem::ReadKeySettings(const Util::Config::Node& node, int device)
{
  // A device entry starts from the current common settings, so the common entry must already be
  // stored when devices are read. The common entry itself starts from the built-in defaults.
  const KeySettings& base = device == -1 ? m_defKeySettings : *GetKeySettings(-1);
  const std::string prefix = DevicePrefix("Key", device);
  auto settings = std::make_unique<KeySettings>(base);
  settings->deviceNum = device;
  bool changed = false;
  if (ReadKey(node, prefix + "Sensitivity", settings->sensitivity))
    changed = true;
  else
  {
    // A missing key takes the global digital value. The entry is kept only if some value differs
    // from its base.
    settings->sensitivity = m_digitalSensitivity;
    changed = m_digitalSensitivity != base.sensitivity;
  }
  if (ReadKey(node, prefix + "DecaySpeed", settings->decaySpeed))
    changed = true;
  else
  {
    settings->decaySpeed = m_digitalDecaySpeed;
    changed = changed || m_digitalDecaySpeed != base.decaySpeed;
  }
  return changed ? std::move(settings) : nullptr;
}

std::unique_ptr<MouseSettings> CInputSystem::ReadMouseSettings(const Util::Config::Node& node, int device)
{
  const MouseSettings& base = device == -1 ? m_defMseSettings : *GetMouseSettings(-1);
  const std::string prefix = DevicePrefix("Mouse", device);
  auto settings = std::make_unique<MouseSettings>(base);
  settings->deviceNum = device;
  bool present = false;
  // The key is read before present is tested, so every axis is read. One present key keeps the
  // whole entry.
  for (int axis = 0; axis < 3; axis++)
    present = ReadKey(node, prefix + kMouseAxisShortNames[axis] + "DeadZone", settings->deadZones[axis]) || present;
  return present ? std::move(settings) : nullptr;
}

std::unique_ptr<JoySettings> CInputSystem::ReadJoySettings(const Util::Config::Node& node, int device)
{
  const JoySettings& base = device == -1 ? m_defJoySettings : *GetJoySettings(-1);
  const std::string prefix = DevicePrefix("Joy", device);
  auto settings = std::make_unique<JoySettings>(base);
  settings->deviceNum = device;
  bool present = false;
  for (int axis = 0; axis < kNumJoyAxes; axis++)
  {
    const std::string axisPrefix = prefix + kAxisShortNames[axis];
    // Each read runs whatever the earlier ones found; any present key keeps the entry.
    present = ReadKey(node, axisPrefix + "MinVal", settings->axisMinVals[axis]) || present;
    present = ReadKey(node, axisPrefix + "OffVal", settings->axisOffVals[axis]) || present;
    present = ReadKey(node, axisPrefix + "MaxVal", settings->axisMaxVals[axis]) || present;
    present = ReadKey(node, axisPrefix + "DeadZone", settings->deadZones[axis]) || present;
    present = ReadKey(node, axisPrefix + "Saturation", settings->saturations[axis]) || present;
  }
  return present ? std::move(settings) : nullptr;
}

void CInputSystem::LoadSettings(const Util::Config::Node& node)
{
  ClearSettings();
  // Cached sources are dropped but the tables kept, so sources made afterwards use the settings
  // read below.
  ClearSourceTables(false);
  const Util::Config::Node* sensitivity = node.Find("InputDigitalSensitivity");
  // Without the key, the digital sensitivity is 25 and the decay speed 50.
  m_digitalSensitivity = sensitivity ? sensitivity->ReadAsOr<unsigned>(25u) : 25u;
  const Util::Config::Node* decay = node.Find("InputDigitalDecaySpeed");
  m_digitalDecaySpeed = decay ? decay->ReadAsOr<unsigned>(50u) : 50u;

  // Device -1 (common) is read and stored first, because the per-device reads take it as their
  // base. With a count of -1, only the common entry is read.
  for (int device = -1; device < (m_numKbds == -1 ? 0 : m_numKbds); device++)
  {
    if (auto settings = ReadKeySettings(node, device))
      m_keySettings.push_back(std::move(settings));
  }
  for (int device = -1; device < (m_numMice == -1 ? 0 : m_numMice); device++)
  {
    if (auto settings = ReadMouseSettings(node, device))
      m_mseSettings.push_back(std::move(settings));
  }
  for (int device = -1; device < (m_numJoys == -1 ? 0 : m_numJoys); device++)
  {
    if (auto settings = ReadJoySettings(node, device))
      m_joySettings.push_back(std::move(settings));
  }
}

void CInputSystem::WriteKeySettings(Util::Config::Node& node, const KeySettings& settings)
{
  const KeySettings& base = settings.deviceNum == -1 ? m_defKeySettings : *GetKeySettings(-1);
  const std::string prefix = DevicePrefix("Key", settings.deviceNum);
  // Only values that differ from the base are written, matching how the read functions inherit, so
  // an entry equal to its base writes nothing.
  if (settings.sensitivity != base.sensitivity)
    node.StoreAt<unsigned>(prefix + "Sensitivity", settings.sensitivity);
  if (settings.decaySpeed != base.decaySpeed)
    node.StoreAt<unsigned>(prefix + "DecaySpeed", settings.decaySpeed);
}

void CInputSystem::WriteMouseSettings(Util::Config::Node& node, const MouseSettings& settings)
{
  const MouseSettings& base = settings.deviceNum == -1 ? m_defMseSettings : *GetMouseSettings(-1);
  const std::string prefix = DevicePrefix("Mouse", settings.deviceNum);
  for (int axis = 0; axis < 3; axis++)
  {
    if (settings.deadZones[axis] != base.deadZones[axis])
      node.StoreAt<unsigned>(prefix + kMouseAxisShortNames[axis] + "DeadZone", settings.deadZones[axis]);
  }
}

void CInputSystem::WriteJoySettings(Util::Config::Node& node, const JoySettings& settings)
{
  const JoySettings& base = settings.deviceNum == -1 ? m_defJoySettings : *GetJoySettings(-1);
  const std::string prefix = DevicePrefix("Joy", settings.deviceNum);
  for (int axis = 0; axis < kNumJoyAxes; axis++)
  {
    const std::string axisPrefix = prefix + kAxisShortNames[axis];
    if (settings.axisMinVals[axis] != base.axisMinVals[axis])
      node.StoreAt<int>(axisPrefix + "MinVal", settings.axisMinVals[axis]);
    if (settings.axisOffVals[axis] != base.axisOffVals[axis])
      node.StoreAt<int>(axisPrefix + "OffVal", settings.axisOffVals[axis]);
    if (settings.axisMaxVals[axis] != base.axisMaxVals[axis])
      node.StoreAt<int>(axisPrefix + "MaxVal", settings.axisMaxVals[axis]);
    if (settings.deadZones[axis] != base.deadZones[axis])
      node.StoreAt<unsigned>(axisPrefix + "DeadZone", settings.deadZones[axis]);
    if (settings.saturations[axis] != base.saturations[axis])
      node.StoreAt<unsigned>(axisPrefix + "Saturation", settings.saturations[axis]);
  }
}

void CInputSystem::StoreSettings(Util::Config::Node& node)
{
  // The digital values are always stored; per-device entries store only what they change.
  node.StoreAt<unsigned>("InputDigitalSensitivity", m_digitalSensitivity);
  node.StoreAt<unsigned>("InputDigitalDecaySpeed", m_digitalDecaySpeed);
  for (const auto& settings : m_keySettings)
    WriteKeySettings(node, *settings);
  for (const auto& settings : m_mseSettings)
    WriteMouseSettings(node, *settings);
  for (const auto& settings : m_joySettings)
    WriteJoySettings(node, *settings);
}

void CInputSystem::GrabMouse()
{
  m_grabMouse = true;
}

void CInputSystem::UngrabMouse()
{
  m_grabMouse = false;
  // Releasing the grab also shows the cursor, whereas GrabMouse only sets the flag.
  SetMouseVisibility(true);
}

bool CInputSystem::SendForceFeedbackCmd(int joystick, int axis, ForceFeedbackCmd cmd)
{
  const JoyDetails* details = GetJoyDetails(joystick);
  if (!details)
    return false;
  const bool axisValid = axis >= 0 && axis < kNumJoyAxes;
  // A command reaches the device only when it has force feedback on that very axis. Anything else,
  // including an out-of-range axis, is refused with false.
  if (details->hasFFeedback && axisValid && details->axisHasFF[axis])
    return ProcessForceFeedbackCmd(joystick, axis, cmd);
  // The message says whether the device has force feedback on other axes or none at all.
  if (!s_ffbDropReported.exchange(true))
  {
    if (details->hasFFeedback)
      LogInfo("FFB: command %d for joystick %d ('%s') dropped (hasFFeedback=%d, axis %d hasFF=%d); bind an analog "
              "axis to the steering input for force feedback.",
              cmd.id, joystick, details->name, 1, axis, 0);
    else
      LogInfo("FFB: command %d for joystick %d ('%s') dropped because neither SDL_Haptic nor gamepad rumble is "
              "available on this device.",
              cmd.id, joystick, details->name);
  }
  return false;
}

void CInputSystem::ToolDelay(unsigned milliseconds)
{
  DelayMs(milliseconds);
}

void CInputSystem::PrintDevices()
{
  puts("Keyboards:");
  // A count of 0 prints None and a negative count prints one system device. Numbered devices are
  // shown from 1.
  if (m_numKbds == 0)
    puts(" None");
  else if (m_numKbds < 0)
    puts(" System Keyboard");
  else
  {
    for (int kbd = 0; kbd < m_numKbds; kbd++)
    {
      const KeyDetails* details = GetKeyDetails(kbd);
      printf(" %d: %s\n", kbd + 1, details ? details->name : "");
    }
  }
  puts("Mice:");
  if (m_numMice == 0)
    puts(" None");
  else if (m_numMice < 0)
    puts(" System Mouse");
  else
  {
    for (int mse = 0; mse < m_numMice; mse++)
    {
      const MouseDetails* details = GetMouseDetails(mse);
      printf(" %d: %s\n", mse + 1, details ? details->name : "(removed)");
    }
  }
  puts("Joysticks:");
  if (m_numJoys == 0)
    puts(" None");
  else if (m_numJoys < 0)
    puts(" System Joystick");
  else
  {
    for (int joy = 0; joy < m_numJoys; joy++)
    {
      const JoyDetails* details = GetJoyDetails(joy);
      if (details && details->hasFFeedback)
        printf(" %d: %s [Force Feedback Available]\n", joy + 1, details->name);
      else
        printf(" %d: %s\n", joy + 1, details ? details->name : "");
    }
  }
}

void CInputSystem::PrintKeySettings(const KeySettings& settings)
{
  printf(" Sensitivity = %u %%\n", settings.sensitivity);
  printf(" Decay Speed = %u %%\n", settings.decaySpeed);
}

void CInputSystem::PrintMouseSettings(const MouseSettings& settings)
{
  for (int axis = 0; axis < 3; axis++)
    printf(" %-7s Dead Zone = %u %%\n", kAxisNames[axis], settings.deadZones[axis]);
}

void CInputSystem::PrintJoySettings(int joystick, const JoySettings& settings)
{
  const JoyDetails* details = joystick >= 0 ? GetJoyDetails(joystick) : nullptr;
  for (int axis = 0; axis < kNumJoyAxes; axis++)
  {
    // Axes the joystick lacks are skipped. The common settings (-1) print every axis.
    if (details && !details->hasAxis[axis])
      continue;
    const char* name = kAxisNames[axis];
    printf(" %-7s Min Value        = %d\n", name, settings.axisMinVals[axis]);
    printf(" %-7s Center/Off Value = %d\n", name, settings.axisOffVals[axis]);
    printf(" %-7s Max Value        = %d\n", name, settings.axisMaxVals[axis]);
    printf(" %-7s Dead Zone        = %u %%\n", name, settings.deadZones[axis]);
    printf(" %-7s Saturation       = %u %%\n", name, settings.saturations[axis]);
  }
}

void CInputSystem::PrintSettings()
{
  puts("Input System Settings");
  puts("---------------------");
  puts("");
  printf("Input System: %s\n", m_name.c_str());
  puts("");
  PrintDevices();
  puts("");
  puts("Common Settings:");
  printf(" Sensitivity = %u %%\n", m_digitalSensitivity);
  printf(" Decay Speed = %u %%\n", m_digitalDecaySpeed);
  // With a negative count, only the common entry is printed. Otherwise each device is printed with
  // its resolved settings, which may come from the common entry or the defaults.
  if (m_numKbds < 0)
  {
    puts("Common Keyboard Settings:");
    PrintKeySettings(*GetKeySettings(-1));
  }
  for (int kbd = 0; kbd < m_numKbds; kbd++)
  {
    printf("Keyboard %d Settings:\n", kbd + 1);
    PrintKeySettings(*GetKeySettings(kbd));
  }
  if (m_numMice < 0)
  {
    puts("Common Mouse Settings:");
    PrintMouseSettings(*GetMouseSettings(-1));
  }
  for (int mse = 0; mse < m_numMice; mse++)
  {
    printf("Mouse %d Settings:\n", mse + 1);
    PrintMouseSettings(*GetMouseSettings(mse));
  }
  if (m_numJoys < 0)
  {
    puts("Common Joystick Settings:");
    PrintJoySettings(-1, *GetJoySettings(-1));
  }
  for (int joy = 0; joy < m_numJoys; joy++)
  {
    printf("Joystick %d Settings:\n", joy + 1);
    PrintJoySettings(joy, *GetJoySettings(joy));
  }
  puts("");
}
