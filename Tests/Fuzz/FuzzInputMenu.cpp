// The input menu driven by scripted keystrokes: the text configuration menu of every input
// over the script input system, one byte of the input per poll. Each byte is
//   bits 7-6  0: a key, 1: a button of joystick 1, 2: an axis of joystick 1, 3: a poll with nothing new
//   bit 5     pressed (or, for an axis, pushed to an end) when set, released when clear
//   bits 4-0  which one: a key of kKeys, a button (modulo 12), an axis (modulo 6; bit 4 picks the end)
// When the bytes run out the system reports a quit, which ends the menu as Escape would.
// scripts/fuzz-seeds.py writes its seeds with the same key table.
#include "Core/Config.h"
#include "FuzzSupport.h"
#include "Games/Game.h"
#include "Inputs/Inputs.h"
#include "ScriptInputSystem.h"

#include <cstdio>
#include <memory>

namespace
{
  const char* const kKeys[32] = {
    "RETURN",     "ESCAPE",    "A",              "C",            "S",         "R",           "B",  "I",
    "H",          "Q",         "UP",             "DOWN",         "HOME",      "0",           "1",  "2",
    "3",          "9",         "Y",              "N",            "RIGHTSHIFT", "LEFTSHIFT", "KEYPADMULTIPLY", "KEYPADDIVIDE",
    "BACKSPACE",  "LEFTBRACKET", "F1",           "F12",          "SPACE",     "TAB",         "INSERT", "LEFTCTRL",
  };
  // Enough for every byte of the largest input libFuzzer hands over, and a bound on a menu
  // that would otherwise wait for ever.
  constexpr size_t kMaxPolls = 1 << 16;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  Fuzz::QuietLogs();
  // The menu prints every prompt and answer; nobody reads them here.
  static const bool quiet = std::freopen("/dev/null", "w", stdout) != nullptr;
  (void)quiet;

  auto system = std::make_shared<CScriptInputSystem>(-1, 1);
  CInputs inputs(system);
  if (!inputs.Initialize())
    return 0;
  system->QueueJoystickAdd("Pad", 6, 12, 1, false, false);
  system->Poll();
  system->UpdateJoystickCount();

  size_t next = 0;
  size_t polls = 0;
  system->SetPollHook([&] {
    if (next >= size || ++polls > kMaxPolls)
      return false;
    const uint8_t byte = data[next++];
    const bool on = (byte & 0x20) != 0;
    const int which = byte & 0x1F;
    switch (byte >> 6)
    {
    case 0: system->QueueKey(0, CScriptInputSystem::KeyTableIndex(kKeys[which]), on); break;
    case 1: system->QueueJoystickButton(0, which % 12, on); break;
    case 2: system->QueueJoystickAxis(0, which % 6, on ? ((which & 0x10) ? -32768 : 32767) : 0); break;
    default: break;
    }
    return true;
  });
  const Game none;
  inputs.ConfigureInputs(none, 0, 0, 496, 384);
  system->SetPollHook(nullptr);

  // What the menu kept is what would be saved: every mapping must be whole and bindable.
  Util::Config::Node stored("Global");
  inputs.StoreToConfig(stored);
  inputs.LoadFromConfig(stored);
  return 0;
}
