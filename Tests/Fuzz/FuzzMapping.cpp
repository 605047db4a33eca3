// The mapping language: any text parsed for a switch and for a full-axis input, the tree
// read once and freed.
#include "FuzzSupport.h"
#include "ScriptInputSystem.h"

#include <memory>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  Fuzz::QuietLogs();
  static const std::shared_ptr<CScriptInputSystem> system = [] {
    auto made = std::make_shared<CScriptInputSystem>(2, 2);
    made->Initialize();
    made->QueueJoystickAdd("Pad", 6, 12, 1, false, false);
    made->Poll();
    made->UpdateJoystickCount();
    return made;
  }();
  const std::string text(reinterpret_cast<const char*>(data), size);
  for (bool fullAxis : { false, true })
  {
    CInputSource* source = system->ParseSource(text.c_str(), fullAxis);
    if (!source)
      continue;
    source->Acquire();
    bool on = false;
    int value = 0;
    (void)source->GetValueAsSwitch(on);
    (void)source->GetValueAsAnalog(value, 0, 128, 255);
    source->Release();
  }
  return 0;
}
