/*
 * Runs a kinputs test script against the input layer and prints what the inputs read frame by
 * frame. The runner first builds a settings tree from the defaults and the --set values, then
 * creates either the scripted input system or the SDL system with real devices, and wraps it in
 * CInputs and the system I/O ports. Script lines are then read one at a time: each is offered
 * first to the device commands, then to frame, which polls and prints the chosen values, and then
 * to the setting, tool and per-input commands. The interactive tools run inside the input layer
 * through a poll hook that keeps reading script lines until the tool returns. The first error is
 * kept with its line number and stops the run.
 */
#include "ScriptCommands.h"
#include "ScriptInputSystem.h"
#include "SdlDevices.h"
#include "SourceText.h"
#include "Watchdog.h"
#include "Core/Config.h"
#include "Core/DefaultInputBindings.h"
#include "Core/DefaultSettings.h"
#include "Core/Logger.h"
#include "Core/Thread.h"
#include "Games/Game.h"
#include "Games/InputGroupFlags.h"
#include "Inputs/Inputs.h"
#include "Inputs/MappingNames.h"
#include "Inputs/SDLInputSystem.h"
#include "Inputs/WinOutputs.h"
#include "Vozar3/Devices/93C46.h"
#include "Vozar3/Devices/IOPorts.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>

namespace
{
  // Info and error lines on the standard output, in order with the tools' own text.
  class CStdoutLogger : public CLogger
  {
  public:
    // Debug text is dropped; info and error both pass through Write with the same "log: " prefix.
    void WriteDebug(const char*, va_list) override {}
    void WriteInfo(const char* format, va_list args) override { Write(format, args); }
    void WriteError(const char* format, va_list args) override { Write(format, args); }

  private:
    static void Write(const char* format, va_list args)
    {
      char text[2048];
      va_list copy;
      // vsnprintf uses up the list it is given, so it works on a copy and the caller's list is
      // left untouched. Text longer than 2047 characters is cut short.
      va_copy(copy, args);
      vsnprintf(text, sizeof(text), format, copy);
      va_end(copy);
      size_t length = strlen(text);
      // Trailing newlines are removed so each message ends in exactly one; "x\n\n" prints as "log:
      // x".
      while (length > 0 && text[length - 1] == '\n')
        text[--length] = '\0';
      printf("log: %s\n", text);
    }
  };

  // The whole text must be a decimal number: "12a" and "" fail, while "-3" and " 5" pass, because
  // strtol skips leading whitespace.
  bool ParseInt(const std::string& text, int& value)
  {
    if (text.empty())
      return false;
    char* end = nullptr;
    const long number = strtol(text.c_str(), &end, 10);
    if (*end != '\0')
      return false;
    value = static_cast<int>(number);
    return true;
  }

  // Follows the same rule as ParseInt, but value is written even when the text is rejected.
  bool ParseFloat(const std::string& text, float& value)
  {
    if (text.empty())
      return false;
    char* end = nullptr;
    value = strtof(text.c_str(), &end);
    return *end == '\0';
  }

  // Empty parts between separators are kept ("a,,b" gives three parts), but a trailing separator
  // adds none ("a," gives one).
  std::vector<std::string> Split(const std::string& text, char separator)
  {
    std::vector<std::string> parts;
    std::string part;
    std::istringstream stream(text);
    while (std::getline(stream, part, separator))
      parts.push_back(part);
    return parts;
  }

  // Tokens split on any whitespace, tabs included. NextLine never returns a blank line, so callers
  // can rely on words[0] existing.
  std::vector<std::string> Tokens(const std::string& line)
  {
    std::vector<std::string> tokens;
    std::istringstream stream(line);
    std::string token;
    while (stream >> token)
      tokens.push_back(token);
    return tokens;
  }

  // The text after the first count words and the one space that follows them.
  std::string RestAfter(const std::string& line, int count)
  {
    // Leading spaces are skipped before each word, and only the single space after the last word
    // is dropped. For example, RestAfter("set A  x y", 2) returns " x y".
    size_t pos = 0;
    for (int word = 0; word < count; word++)
    {
      while (pos < line.size() && line[pos] == ' ')
        pos++;
      while (pos < line.size() && line[pos] != ' ')
        pos++;
    }
    if (pos < line.size())
      pos++;
    return pos < line.size() ? line.substr(pos) : std::string();
  }

  const char* KindName(const CInput& input)
  {
    // Anything that matches none of the four casts is reported as "trigger".
    if (dynamic_cast<const CSwitchInput*>(&input))
      return "switch";
    if (dynamic_cast<const CAnalogInput*>(&input))
      return "analog";
    if (dynamic_cast<const CAxisInput*>(&input))
      return "axis";
    if (dynamic_cast<const CGearShift4Input*>(&input))
      return "gear";
    return "trigger";
  }

  int AxisNumber(const std::string& text)
  {
    // Short axis names are matched first, ignoring case; then a plain index from 0 to kNumJoyAxes
    // - 1 is accepted. Anything else gives -1.
    for (int axis = 0; axis < kNumJoyAxes; axis++)
    {
      if (EqualsNoCase(text, CInputSystem::GetAxisShortName(axis)))
        return axis;
    }
    int number = -1;
    if (ParseInt(text, number) && number >= 0 && number < kNumJoyAxes)
      return number;
    return -1;
  }

  class CScriptRunner
  {
  public:
    explicit CScriptRunner(const KinputsOptions& options) : m_options(options) {}
    int Run();

  private:
    // Only the first message is kept, so a later failure cannot hide the original cause. The
    // function always returns false, so callers can write return Fail(...).
    bool Fail(const std::string& message)
    {
      if (m_error.empty())
        m_error = "line " + std::to_string(m_lineNumber) + ": " + message;
      return false;
    }
    bool NextLine(std::string& line);
    bool DeviceCommand(const std::vector<std::string>& words, bool& handled);
    bool Command(const std::string& line, const std::vector<std::string>& words);
    bool Frame(const std::vector<std::string>& words);
    bool ToolPoll();
    template <typename Tool>
    bool RunTool(Tool tool);
    std::shared_ptr<CInput> FindInput(const std::string& id);
    void PrintFrameValues();
    // Null when no game was given, so polling and printing then run without a game.
    const Game* GamePtr() const { return m_options.haveGame ? &m_game : nullptr; }

    // Held by reference, so the options must outlive the runner; RunKinputsScript keeps them alive
    // for the whole run.
    const KinputsOptions& m_options;
    std::vector<std::string> m_lines;
    // m_next is the index of the next unread line, and m_lineNumber is the 1-based number of the
    // last line returned, used in error messages.
    size_t m_next = 0;
    int m_lineNumber = 0;
    std::string m_error;
    bool m_quit = false;
    Util::Config::Node m_root{ "Global" };
    Game m_game;
    std::shared_ptr<CInputSystem> m_system;
    // The script system's own commands; null for the SDL systems.
    CScriptInputSystem* m_script = nullptr;
    std::unique_ptr<CSdlDevices> m_devices;
    std::unique_ptr<COutputs> m_outputs;
    std::unique_ptr<CInputs> m_inputs;
    // Declared before m_ports, so it is built before the ports that receive it and destroyed after
    // them.
    CSerialEEPROM m_eeprom;
    std::unique_ptr<CSystemIOPorts> m_ports;
    // The game picture in window coordinates, where the pointer is measured.
    int m_pictureX = 0;
    int m_pictureY = 0;
    unsigned m_pictureW = 0;
    unsigned m_pictureH = 0;
    // m_frame counts polls and is printed as "F<n>". m_toolFrames holds the frames a tool still
    // runs before the next line is read. m_toolEnded is set when the script runs out during a
    // tool, and it stops the main loop.
    unsigned m_frame = 0;
    int m_toolFrames = 0;
    bool m_toolEnded = false;
  };

  bool CScriptRunner::NextLine(std::string& line)
  {
    while (m_next < m_lines.size())
    {
      line = m_lines[m_next++];
      m_lineNumber = static_cast<int>(m_next);
      if (!line.empty() && line.back() == '\r')
        line.pop_back();
      const size_t first = line.find_first_not_of(" \t");
      if (first == std::string::npos || line[first] == '#')
        continue;
      return true;
    }
    return false;
  }

  std::shared_ptr<CInput> CScriptRunner::FindInput(const std::string& id)
  {
    for (const auto& input : m_inputs->inputs)
    {
      if (id == input->id)
        return input;
    }
    return nullptr;
  }

  bool CScriptRunner::DeviceCommand(const std::vector<std::string>& w, bool& handled)
  {
    // handled starts true and is cleared only when the command is none of the device commands.
    // With SDL devices, m_devices decides handled itself.
    handled = true;
    const std::string& cmd = w[0];
    if (m_devices)
    {
      std::string error;
      if (!m_devices->Command(w, handled, error))
        return Fail(error);
      fflush(stdout);
      return true;
    }
    if (cmd == "key")
    {
      // "key NAME down" uses keyboard 1, while "key 2 NAME up" picks keyboard 2, which is queued
      // as index 1. A count of 0 or less from --keyboards sets no upper limit.
      int keyboard = 1;
      size_t at = 1;
      if (w.size() == 4 && !ParseInt(w[1], keyboard))
        return Fail("bad keyboard number");
      if (w.size() == 4)
        at = 2;
      if (w.size() != at + 2 || (w[at + 1] != "down" && w[at + 1] != "up"))
        return Fail("usage: key [K] NAME down|up");
      const int index = CScriptInputSystem::KeyTableIndex(w[at]);
      if (index < 0)
        return Fail("unknown key " + w[at]);
      if (keyboard < 1 || (m_options.keyboards > 0 && keyboard > m_options.keyboards))
        return Fail("no keyboard " + w[1]);
      m_script->QueueKey(keyboard - 1, index, w[at + 1] == "down");
      return true;
    }
    if (cmd == "mouse")
    {
      int mouse = 0;
      // Mouse 0 is accepted and queued as index -1. Numbers above the --mice count are refused,
      // and above 0 when that count is negative.
      if (w.size() < 3 || !ParseInt(w[1], mouse) || mouse < 0 || mouse > std::max(m_options.mice, 0))
        return Fail("bad mouse number");
      if (w[2] == "at" && w.size() == 5)
      {
        float x, y;
        if (!ParseFloat(w[3], x) || !ParseFloat(w[4], y))
          return Fail("bad mouse position");
        m_script->QueueMouseMove(mouse - 1, x, y);
        return true;
      }
      int button = 0;
      // Buttons 1 to 5 are queued as 0 to 4.
      if (w[2] == "button" && w.size() == 5 && ParseInt(w[3], button) && button >= 1 && button <= 5 &&
          (w[4] == "down" || w[4] == "up"))
      {
        m_script->QueueMouseButton(mouse - 1, button - 1, w[4] == "down");
        return true;
      }
      return Fail("usage: mouse N at X Y | mouse N button B down|up");
    }
    if (cmd == "wheel")
    {
      int notches = 0;
      if (w.size() != 2 || !ParseInt(w[1], notches))
        return Fail("usage: wheel STEPS");
      m_script->QueueWheel(notches);
      return true;
    }
    if (cmd == "quit")
    {
      m_script->QueueQuit();
      return true;
    }
    if (cmd != "joy")
    {
      handled = false;
      return true;
    }
    if (w.size() >= 6 && w[1] == "add")
    {
      int axes, buttons, hats;
      if (!ParseInt(w[3], axes) || !ParseInt(w[4], buttons) || !ParseInt(w[5], hats) || axes < 0 ||
          axes > kNumJoyAxes || buttons < 0 || buttons > 128 || hats < 0 || hats > 4)
        return Fail("usage: joy add NAME AXES(0-8) BUTTONS(0-128) HATS(0-4) [wheel] [ff]");
      bool wheel = false, feedback = false;
      for (size_t i = 6; i < w.size(); i++)
      {
        if (w[i] == "wheel")
          wheel = true;
        else if (w[i] == "ff")
          feedback = true;
        else
          return Fail("unknown joystick flag " + w[i]);
      }
      // Tokens cannot hold spaces, so underscores stand for them: "joy add My_Pad 2 10 1" adds "My
      // Pad".
      std::string name = w[2];
      std::replace(name.begin(), name.end(), '_', ' ');
      m_script->QueueJoystickAdd(name, axes, buttons, hats, wheel, feedback);
      return true;
    }
    int joystick = 0;
    if (w.size() < 3 || !ParseInt(w[1], joystick) || joystick < 1)
      return Fail("bad joystick command");
    const int joy = joystick - 1;
    if (w[2] == "remove" && w.size() == 3)
    {
      m_script->QueueJoystickRemove(joy);
      return true;
    }
    int number = 0, value = 0;
    if (w[2] == "axis" && w.size() == 5)
    {
      const int axis = AxisNumber(w[3]);
      if (axis < 0 || !ParseInt(w[4], value))
        return Fail("usage: joy J axis A V");
      // Values are clamped to the signed 16-bit range, so 40000 becomes 32767.
      m_script->QueueJoystickAxis(joy, axis, std::clamp(value, -32768, 32767));
      return true;
    }
    if (w[2] == "button" && w.size() == 5 && ParseInt(w[3], number) && number >= 1 && number <= 128 &&
        (w[4] == "down" || w[4] == "up"))
    {
      m_script->QueueJoystickButton(joy, number - 1, w[4] == "down");
      return true;
    }
    // Only the hat index is checked, from 0 to 3; the hat value is queued as given.
    if (w[2] == "hat" && w.size() == 5 && ParseInt(w[3], number) && number >= 0 && number < 4 &&
        ParseInt(w[4], value))
    {
      m_script->QueueJoystickHat(joy, number, value);
      return true;
    }
    return Fail("bad joystick command");
  }

  bool CScriptRunner::ToolPoll()
  {
    // Called each time the running tool polls. "frame 3" sets two pending frames and returns true,
    // and the next two polls only count them down, so the tool gets three frames before another
    // line is read.
    if (m_toolFrames > 0)
    {
      m_toolFrames--;
      return true;
    }
    std::string line;
    while (m_error.empty() && NextLine(line))
    {
      const std::vector<std::string> words = Tokens(line);
      bool handled = false;
      if (!DeviceCommand(words, handled))
        return false;
      if (handled)
        continue;
      if (words[0] == "frame")
      {
        int count = 1;
        if (words.size() > 2 || (words.size() == 2 && (!ParseInt(words[1], count) || count < 1)))
          return Fail("usage: frame [N]");
        m_toolFrames = count - 1;
        return true;
      }
      // Setting, tool and per-input commands are refused while a tool runs.
      return Fail("only device commands and frame may follow a tool: " + words[0]);
    }
    // A false return with no error means the script ended inside the tool; the flag then stops the
    // main loop.
    m_toolEnded = true;
    return false;
  }

  template <typename Tool>
  bool CScriptRunner::RunTool(Tool tool)
  {
    // Only the script system takes a poll hook. The hook is cleared afterwards so that later frame
    // commands poll normally instead of reading lines.
    if (!m_script)
      return Fail("the interactive tools need the script system");
    m_toolFrames = 0;
    m_script->SetPollHook([this] { return ToolPoll(); });
    tool();
    m_script->SetPollHook(nullptr);
    fflush(stdout);
    return m_error.empty();
  }

  void CScriptRunner::PrintFrameValues()
  {
    printf("F%u", m_frame);
    for (const std::string& id : m_options.printIds)
    {
      // An id like "view2" prints whether that view is active, using the digit after "view"; Run
      // accepts only view0 to view3.
      if (id.size() == 5 && id.compare(0, 4, "view") == 0)
      {
        printf(" %s=%d", id.c_str(), m_inputs->IsViewActive(static_cast<unsigned>(id[4] - '0')) ? 1 : 0);
        continue;
      }
      const CInput* input = m_inputs->Find(id);
      // Triggers print value/offscreen value; switches add "*" while Pressed.
      if (const auto* trigger = dynamic_cast<const CTriggerInput*>(input))
        printf(" %s=%u/%u", id.c_str(), trigger->value, trigger->offscreenValue);
      else if (const auto* sw = dynamic_cast<const CSwitchInput*>(input))
        printf(" %s=%u%s", id.c_str(), sw->value, sw->Pressed() ? "*" : "");
      else
        printf(" %s=%u", id.c_str(), input->value);
    }
    if (m_options.ports)
    {
      // Port 0x00 is written with 0 before the three input ports are read. Port 0x3C is then
      // written once and read eight times, and each read is printed as one channel.
      m_ports->WriteIOPort(0x00, 0);
      const unsigned p04 = m_ports->ReadIOPort(0x04);
      const unsigned p08 = m_ports->ReadIOPort(0x08);
      const unsigned p0C = m_ports->ReadIOPort(0x0C);
      printf(" p04=%02X p08=%02X p0C=%02X an=", p04, p08, p0C);
      m_ports->WriteIOPort(0x3C, 0);
      for (int channel = 0; channel < 8; channel++)
        printf("%s%02X", channel ? "," : "", m_ports->ReadIOPort(0x3C));
    }
    printf("\n");
  }

  bool CScriptRunner::Frame(const std::vector<std::string>& words)
  {
    int count = 1;
    if (words.size() > 2 || (words.size() == 2 && (!ParseInt(words[1], count) || count < 1)))
      return Fail("usage: frame [N]");
    for (int pass = 0; pass < count; pass++)
    {
      // Both settings are read again on every pass, so a "set" line changes steering on the next
      // frame without "load". They fall back to 3 and 66 when missing.
      const Util::Config::Node* smoothing = m_root.Find("GamepadSteeringSmoothing");
      const Util::Config::Node* sensitivity = m_root.Find("GamepadSteeringSensitivity");
      m_inputs->SetSteeringSmoothing(smoothing ? smoothing->ReadAsOr<int>(3) : 3);
      m_inputs->SetSteeringSensitivity(sensitivity ? sensitivity->ReadAsOr<int>(66) : 66);
      m_frame++;
      // A failed poll means quit: "F<n> quit" is printed, the remaining passes are skipped and the
      // main loop ends.
      if (!m_inputs->Poll(GamePtr(), m_pictureX, m_pictureY, m_pictureW, m_pictureH))
      {
        printf("F%u quit\n", m_frame);
        m_quit = true;
        return true;
      }
      // Gun inputs and then game inputs are polled again after Poll and before the values are
      // printed.
      m_inputs->RepollGunInputs(GamePtr());
      m_inputs->RepollGameInputs(GamePtr());
      PrintFrameValues();
    }
    return true;
  }

  bool CScriptRunner::Command(const std::string& line, const std::vector<std::string>& w)
  {
    const std::string& cmd = w[0];
    bool handled = false;
    if (!DeviceCommand(w, handled))
      return false;
    if (handled)
      return true;
    if (cmd == "frame")
      return Frame(w);
    if (cmd == "parse" || cmd == "parse-axis")
    {
      // Everything after the command word is the source text; parse-axis asks for an axis source.
      // A parsed source is acquired and released once after printing.
      CInputSource* source = m_system->ParseSource(RestAfter(line, 1).c_str(), cmd == "parse-axis");
      printf("parse %s %s\n", SourceTypeName(source), DescribeSource(*m_system, source).c_str());
      if (source)
      {
        source->Acquire();
        source->Release();
      }
      return true;
    }
    if (cmd == "set" && w.size() >= 2)
    {
      // The rest of the line is stored as written, so values may hold spaces. Apart from steering,
      // the new value takes effect only after "load".
      m_root.StoreAt(w[1], RestAfter(line, 2).c_str());
      return true;
    }
    if (cmd == "load" && w.size() == 1)
    {
      m_inputs->LoadFromConfig(m_root);
      return true;
    }
    if (cmd == "store-system" && w.size() == 1)
    {
      Util::Config::Node stored("Global");
      m_system->StoreSettings(stored);
      std::vector<std::string> lines;
      for (const Util::Config::Node& child : stored)
        lines.push_back(child.Key() + "=" + child.ReadAsOr<std::string>(""));
      // Sorting gives a fixed output order whatever order the system stores its settings in.
      std::sort(lines.begin(), lines.end());
      for (const std::string& text : lines)
        printf("stored %s\n", text.c_str());
      return true;
    }
    if (cmd == "print-inputs" && w.size() == 1)
    {
      m_inputs->PrintInputs(GamePtr());
      return true;
    }
    if (cmd == "print-settings" && w.size() == 1)
    {
      m_system->PrintSettings();
      return true;
    }
    if (cmd == "overlay" && w.size() == 2 && (w[1] == "0" || w[1] == "1"))
    {
      m_inputs->SetOverlayActive(w[1] == "1");
      return true;
    }
    if (cmd == "sleep" && w.size() == 2)
    {
      int ms = 0;
      if (!ParseInt(w[1], ms) || ms < 0)
        return Fail("usage: sleep MS");
      DelayMs(static_cast<unsigned>(ms));
      return true;
    }
    if (cmd == "configure" && w.size() == 1)
    {
      const Game none;
      bool kept = false;
      const bool ok = RunTool([&] {
        // ConfigureInputs takes a Game reference, so an empty Game stands in when none was given.
        kept = m_inputs->ConfigureInputs(m_options.haveGame ? m_game : none, m_pictureX, m_pictureY, m_pictureW,
                                         m_pictureH);
      });
      printf("configure %d\n", kept ? 1 : 0);
      return ok;
    }
    if (cmd == "calibrate" && w.size() == 3)
    {
      int joystick = 0;
      const int axis = AxisNumber(w[2]);
      if (!ParseInt(w[1], joystick) || joystick < 1 || axis < 0)
        return Fail("usage: calibrate J AXIS");
      bool accepted = false;
      const bool ok = RunTool([&] {
        accepted = m_system->CalibrateJoystickAxis(joystick - 1, static_cast<unsigned>(axis), "KEY_ESCAPE",
                                                   "KEY_RETURN");
      });
      // Every input is rebound after a calibration is accepted.
      if (accepted)
      {
        for (const auto& input : m_inputs->inputs)
          input->Rebind();
      }
      printf("calibrate %d\n", accepted ? 1 : 0);
      return ok;
    }

    if (cmd == "output" && w.size() == 3)
    {
      int index = 0, value = 0;
      if (!m_outputs || !ParseInt(w[1], index) || !ParseInt(w[2], value))
        return Fail("usage: output INDEX VALUE (with --outputs)");
      // The value is cut to 8 bits, so 300 is written as 44.
      m_outputs->SetValue(index, static_cast<uint8_t>(value));
      return true;
    }
    if (cmd == "portw" && w.size() == 3)
    {
      char* end = nullptr;
      // The port is read with base 0, so "0x3C", "60" and "074" all name the same port. The value
      // is always hex, so "portw 0x3C 80" writes 0x80.
      const unsigned long port = strtoul(w[1].c_str(), &end, 0);
      const unsigned long value = strtoul(w[2].c_str(), nullptr, 16);
      if (*end != '\0')
        return Fail("usage: portw PORT HEX");
      m_ports->WriteIOPort(static_cast<unsigned>(port), static_cast<uint8_t>(value));
      return true;
    }
    if (cmd == "wait-clients" && w.size() == 2)
    {
      int count = 0;
      auto* win = dynamic_cast<CWinOutputs*>(m_outputs.get());
      if (!win || !ParseInt(w[1], count))
        return Fail("usage: wait-clients N (with --outputs win)");
      // Waits at most 10 seconds in 5 ms steps, then prints the count even if it is below N.
      for (int waited = 0; waited < 10000 && static_cast<int>(win->ClientCount()) < count; waited += 5)
        DelayMs(5);
      printf("clients %zu\n", win->ClientCount());
      return true;
    }

    // The commands on one input.
    if (w.size() < 2)
      return Fail("unknown command " + cmd);
    std::shared_ptr<CInput> input = FindInput(w[1]);
    if (!input)
      return Fail("unknown input " + w[1]);
    if (cmd == "map")
    {
      // The text after the id becomes the mapping, spaces included.
      input->SetMapping(RestAfter(line, 2).c_str());
      return true;
    }
    if (cmd == "mapping" && w.size() == 2)
    {
      printf("mapping %s %s\n", input->id, input->mapping);
      return true;
    }
    if (cmd == "reset" && w.size() == 2)
    {
      ResetInputToDefault(input);
      return true;
    }
    if (cmd == "ffb" && w.size() == 4)
    {
      int id = 0;
      float force = 0.0f;
      if (!ParseInt(w[2], id) || !ParseFloat(w[3], force))
        return Fail("usage: ffb ID CMD FORCE");
      const bool taken = input->SendForceFeedbackCmd(ForceFeedbackCmd{ id, force });
      printf("ffb %s -> %d\n", input->id, taken ? 1 : 0);
      return true;
    }
    if (cmd == "capture" && (w.size() == 2 || (w.size() == 3 && w[2] == "append")))
    {
      CInput::CaptureResult result = CInput::CaptureResult::Cancelled;
      // A third word "append" passes true to Configure.
      const bool ok = RunTool([&] { result = input->Configure(w.size() == 3, "KEY_ESCAPE"); });
      if (result == CInput::CaptureResult::Stored)
        printf("capture %s %s\n", input->id, input->mapping);
      else if (result == CInput::CaptureResult::TooLong)
        printf("capture %s too long\n", input->id);
      else
        printf("capture %s cancelled\n", input->id);
      return ok;
    }
    return Fail("unknown command " + cmd);
  }

  int CScriptRunner::Run()
  {
    // The whole script is read into memory before any device starts.
    std::ifstream file(m_options.script);
    if (!file)
    {
      fprintf(stderr, "kinputs: cannot open %s\n", m_options.script.c_str());
      return 1;
    }
    for (std::string line; std::getline(file, line);)
      m_lines.push_back(line);

    // Settings are built in layers: defaults first, then --clear-bindings sets every default
    // binding to NONE except the two InputAutoTrigger keys, then the --set values in the order
    // given, so a later --set wins for the same key.
    m_root = BuildDefaultSettings();
    if (m_options.clearBindings)
    {
      for (const InputBindingDefault& binding : DefaultInputBindings())
      {
        if (strcmp(binding.key, "InputAutoTrigger") != 0 && strcmp(binding.key, "InputAutoTrigger2") != 0)
          m_root.StoreAt(binding.key, "NONE");
      }
    }
    for (const auto& [key, value] : m_options.settings)
      m_root.StoreAt(key, value.c_str());
    if (m_options.haveGame)
    {
      m_game.name = m_options.gameName.empty() ? "test" : m_options.gameName;
      m_game.title = m_game.name;
      m_game.inputs = m_options.groups;
    }

    // The pointer is in window coordinates, so the picture is too: the whole window unless
    // the picture is given, as a game shows it inside a larger window or screen.
    m_pictureW = m_options.havePicture ? m_options.pictureW : m_options.windowW;
    m_pictureH = m_options.havePicture ? m_options.pictureH : m_options.windowH;
    m_pictureX = m_options.havePicture ? m_options.pictureX : 0;
    m_pictureY = m_options.havePicture ? m_options.pictureY : 0;

    // Installed before the systems are created, so their log text appears on standard output among
    // the script's own output.
    InstallLogger(std::make_shared<CStdoutLogger>());
    if (m_options.system == "script")
    {
      auto script = std::make_shared<CScriptInputSystem>(m_options.keyboards, m_options.mice);
      m_script = script.get();
      m_system = script;
    }
    else
    {
      std::string error;
      m_devices = std::make_unique<CSdlDevices>();
      if (!m_devices->AddEvdevDevices(m_options.evdev, error) || !m_devices->OpenWindow(m_options, error))
      {
        fprintf(stderr, "kinputs: %s\n", error.c_str());
        return 1;
      }
      m_system = std::make_shared<CSDLInputSystem>(&m_root, m_options.system == "sdlgamepad");
    }
    m_inputs = std::make_unique<CInputs>(m_system);
    // --print ids are checked before Initialize; view ids pass only as view0 to view3.
    for (const std::string& id : m_options.printIds)
    {
      const bool view = id.size() == 5 && id.compare(0, 4, "view") == 0 && id[4] >= '0' && id[4] <= '3';
      if (!view && !m_inputs->Find(id))
      {
        fprintf(stderr, "kinputs: unknown input %s\n", id.c_str());
        return 1;
      }
    }
    if (!m_inputs->Initialize())
    {
      fprintf(stderr, "kinputs: the input system did not start\n");
      return 1;
    }
    // The tools measure the pointer against the picture before any frame has run.
    m_system->SetDisplayGeom(m_pictureX, m_pictureY, m_pictureW, m_pictureH);
    m_inputs->LoadFromConfig(m_root);
    // Gun range overrides are looked up by game name, or by an empty name when no game was given.
    m_inputs->ApplyGunRangeOverrides(m_options.haveGame ? m_game.name : std::string());
    m_ports = std::make_unique<CSystemIOPorts>(m_eeprom);
    Game portsGame = m_game;
    // Without a game, the ports see every input group.
    if (!m_options.haveGame)
      portsGame.inputs = GAME_INPUT_ALL;
    m_ports->SetGame(portsGame);
    m_ports->AttachInputs(m_inputs.get());
    if (!m_options.outputs.empty() && m_options.outputs != "none")
    {
      if (m_options.outputs == "win")
        m_outputs = std::make_unique<CWinOutputs>();
      else
        m_outputs = std::make_unique<CNetOutputs>();
      if (!m_outputs->Initialize())
      {
        fprintf(stderr, "kinputs: Unable to initialize outputs.\n");
        return 1;
      }
      m_outputs->SetGame(portsGame);
      m_outputs->Attach();
      m_ports->AttachOutputs(m_outputs.get());
    }

    std::string line;
    // The loop ends on quit, on the end of the script inside a tool, on the first error, or at the
    // end of the script.
    while (!m_quit && !m_toolEnded && m_error.empty() && NextLine(line))
    {
      WatchdogStep(line);
      const std::vector<std::string> words = Tokens(line);
      if (!Command(line, words))
        break;
    }
    WatchdogStep("closing the devices");
    fflush(stdout);
    if (!m_error.empty())
    {
      fprintf(stderr, "kinputs: %s\n", m_error.c_str());
      return 1;
    }
    return 0;
  }
}

bool ParseKinputsOptions(int argc, char** argv, KinputsOptions& options, std::string& error)
{
  // Arguments are read left to right; the value lambda consumes the next argument or reports that
  // it is missing.
  for (int i = 1; i < argc; i++)
  {
    const std::string arg = argv[i];
    auto value = [&](std::string& out) {
      if (i + 1 >= argc)
      {
        error = arg + " needs a value";
        return false;
      }
      out = argv[++i];
      return true;
    };
    std::string text;
    if (arg == "--list")
      options.list = true;
    else if (arg == "--system")
    {
      if (!value(text))
        return false;
      if (text != "script" && text != "sdl" && text != "sdlgamepad")
      {
        error = "unknown input system " + text;
        return false;
      }
      options.system = text;
    }
    else if (arg == "--game")
    {
      if (!value(options.gameName))
        return false;
      options.haveGame = true;
    }
    else if (arg == "--groups")
    {
      if (!value(text))
        return false;
      options.haveGame = true;
      // Group bits are ORed together, so both "--groups a,b" and repeated --groups combine. Either
      // form also sets haveGame.
      for (const std::string& name : Split(text, ','))
      {
        const uint32_t bit = InputGroupBit(name);
        if (!bit)
        {
          error = "unknown input group " + name;
          return false;
        }
        options.groups |= bit;
      }
    }
    else if (arg == "--set")
    {
      if (!value(text))
        return false;
      const size_t equals = text.find('=');
      if (equals == std::string::npos || equals == 0)
      {
        error = "--set needs KEY=VALUE";
        return false;
      }
      // The text is split at the first '=', so the value may itself contain '=' or be empty, but
      // the key may not be empty.
      options.settings.emplace_back(text.substr(0, equals), text.substr(equals + 1));
    }
    else if (arg == "--clear-bindings")
      options.clearBindings = true;
    else if (arg == "--keyboards" || arg == "--mice")
    {
      int count = 0;
      if (!value(text) || !ParseInt(text, count) || count < -1 || count > 16)
      {
        error = arg + " needs a count from -1 to 16";
        return false;
      }
      (arg == "--keyboards" ? options.keyboards : options.mice) = count;
    }
    else if (arg == "--window")
    {
      char rest = 0;
      // The extra %c catches trailing text: "640x480+0+0" fills 4 fields, while "640x480+0+0x"
      // fills 5 and is refused. %d also accepts offsets such as "-10".
      if (!value(text) || sscanf(text.c_str(), "%ux%u%d%d%c", &options.windowW, &options.windowH, &options.windowX,
                                 &options.windowY, &rest) != 4)
      {
        error = "--window needs WxH+X+Y";
        return false;
      }
    }
    else if (arg == "--picture")
    {
      char rest = 0;
      if (!value(text) || sscanf(text.c_str(), "%ux%u%d%d%c", &options.pictureW, &options.pictureH, &options.pictureX,
                                 &options.pictureY, &rest) != 4)
      {
        error = "--picture needs WxH+X+Y";
        return false;
      }
      options.havePicture = true;
    }
    else if (arg == "--print")
    {
      if (!value(text))
        return false;
      for (const std::string& id : Split(text, ','))
        options.printIds.push_back(id);
    }
    else if (arg == "--ports")
      options.ports = true;
    else if (arg == "--evdev")
    {
      if (!value(text))
        return false;
      options.evdev.push_back(text);
    }
    else if (arg == "--outputs")
    {
      if (!value(options.outputs))
        return false;
      if (options.outputs != "none" && options.outputs != "win" && options.outputs != "net")
      {
        error = "--outputs needs none, win or net";
        return false;
      }
    }
    else if (!arg.empty() && arg[0] != '-' && options.script.empty())
      options.script = arg;
    else
    {
      error = "unknown argument " + arg;
      return false;
    }
  }
  // These checks run after every argument has been read, so the order of options does not matter
  // for them.
  if (!options.evdev.empty() && options.system == "script")
  {
    error = "--evdev needs --system sdl or sdlgamepad";
    return false;
  }
  if (!options.list && options.script.empty())
  {
    error = "no script given";
    return false;
  }
  return true;
}

void PrintCatalogue()
{
  // A CInputs with no system is built only to walk its list of inputs; positions are printed
  // starting from 1.
  CInputs inputs(nullptr);
  size_t position = 0;
  for (const auto& input : inputs.inputs)
  {
    printf("%zu %s \"%s\" %s 0x%X [%s]", ++position, input->id, input->label, KindName(*input), input->gameFlags,
           input->defaultMapping);
    if (const auto* axis = dynamic_cast<const CAxisInput*>(input.get()))
      printf(" %u/%u/%u %s/%s", axis->minValue, axis->offValue, axis->maxValue,
             axis->negInput ? axis->negInput->id : "-", axis->posInput ? axis->posInput->id : "-");
    else if (const auto* gear = dynamic_cast<const CGearShift4Input*>(input.get()))
      printf(" %s,%s,%s,%s,%s,%s,%s", gear->shift1->id, gear->shift2->id, gear->shift3->id, gear->shift4->id,
             gear->shiftN->id, gear->shiftUp->id, gear->shiftDown->id);
    else if (const auto* trigger = dynamic_cast<const CTriggerInput*>(input.get()))
      printf(" %s,%s", trigger->trigger->id, trigger->offscreen->id);
    printf("\n");
  }
}

int RunKinputsScript(const KinputsOptions& options)
{
  CScriptRunner runner(options);
  return runner.Run();
}
