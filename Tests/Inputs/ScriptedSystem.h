#pragma once
// The scripted input system of kinputs with a few shorthands for the tests: devices
// change, then one poll makes them current.

#include "ScriptInputSystem.h"
#include "SourceText.h"

#include <memory>
#include <string>

struct ScriptedSystem
{
  explicit ScriptedSystem(int keyboards = -1, int mice = 1)
    : system(std::make_shared<CScriptInputSystem>(keyboards, mice))
  {
    system->Initialize();
  }

  void Key(const char* name, bool down, int keyboard = 1)
  {
    system->QueueKey(keyboard - 1, CScriptInputSystem::KeyTableIndex(name), down);
  }
  void AddJoystick(const char* name, int axes, int buttons, int hats, bool wheel = false, bool feedback = false)
  {
    system->QueueJoystickAdd(name, axes, buttons, hats, wheel, feedback);
    Poll();
    system->UpdateJoystickCount();
  }
  void Poll() { system->Poll(); }

  // "TYPE TREE" of a mapping; the tree is freed again.
  std::string Parse(const char* mapping, bool fullAxis = false)
  {
    CInputSource* source = system->ParseSource(mapping, fullAxis);
    std::string text = std::string(SourceTypeName(source)) + " " + DescribeSource(*system, source);
    if (source)
    {
      source->Acquire();
      source->Release();
    }
    return text;
  }

  std::shared_ptr<CScriptInputSystem> system;
};
