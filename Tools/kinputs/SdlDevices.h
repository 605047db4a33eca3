#pragma once
// The real devices of kinputs' SDL systems: a window of its own with the X input focus,
// keys, pointer, buttons and wheel sent through XTest, SDL virtual joysticks, and mouse
// devices on pipes for the mouse thread. Every command waits until SDL (or the mouse
// thread) has seen it, without taking events off SDL's queue.

#include <memory>
#include <string>
#include <vector>

struct KinputsOptions;

class CSdlDevices
{
public:
  CSdlDevices();
  ~CSdlDevices();
  CSdlDevices(const CSdlDevices&) = delete;
  CSdlDevices& operator=(const CSdlDevices&) = delete;

  // Devices on pipes are set up before the input system starts; the window after.
  bool AddEvdevDevices(const std::vector<std::string>& specs, std::string& error);
  bool OpenWindow(const KinputsOptions& options, std::string& error);
  // handled is false for a command that is not a device command of these systems.
  bool Command(const std::vector<std::string>& words, bool& handled, std::string& error);

private:
  struct State;
  std::unique_ptr<State> m_state;
};
