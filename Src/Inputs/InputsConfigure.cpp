// The text-mode configuration menu on the console, its joystick calibration dialogue, and
// the settings window's reset of one input to the default settings.
#include "Inputs/Inputs.h"
#include "Core/Config.h"
#include "Core/DefaultSettings.h"
#include "Games/Game.h"
#include "Games/InputGroupFlags.h"
#include "Inputs/InputSystem.h"
#include "Inputs/MappingNames.h"

#include <algorithm>
#include <cstdio>
#include <string>

namespace
{
  // Every menu read passes these flags to ReadMapping, together with the exit mapping as its
  // escape, so the command that comes back is a name such as "KEY_RETURN" or "KEY_5".
  constexpr unsigned kMenuFlags = READ_KEYBOARD | READ_MERGE_KEYBOARD | READ_MERGE_MOUSE | READ_MERGE_JOYSTICK;

  // Printed one entry per line by PrintConfigureHelp; the empty strings give the blank lines
  // between sections.
  const char* const kHelpLines[] = {
    "For each control, use the following keys to map the inputs:",
    "",
    "  Return  Set current input mapping and move to next control",
    "  c       Clear current input mapping and remain there",
    "  s       Set the current input mapping and remain there",
    "  a       Append to current input mapping (for multiple assignments)",
    "          and remain there",
    "  r       Reset current input mapping to default and remain there",
    "  Down    Move onto next control",
    "  Up      Go back to previous control",
    "  b       Calibrate joystick axes",
    "  i       Display information about input system and attached devices",
    "  h       Display this help again",
    "  q       Finish and save all changes",
    "  Esc     Finish without saving any changes",
    "",
    "To assign input(s), simply press the appropriate key(s), mouse button(s),",
    "joystick button(s), or move the mouse along one or more axes, or move a",
    "joystick's axis or POV hat controller(s).  The input(s) will be accepted",
    "as soon as all pressed keys and buttons are released and all moved mouse",
    "and joystick controllers are returned to their rest positions.",
    "",
    "Notes:",
    " - In order to assign keys the configuration window must on top.",
    " - In order to assign mouse buttons the mouse must be clicked within the",
    "   window.",
    " - In order to assign mouse axes, the cursor must first be placed in the",
    "   center of the window and then moved in the corresponding direction to the",
    "   window's edge and then returned to the center.",
    "",
  };

  // The digit d of a "KEY_d" command, or -1.
  int CommandDigit(const char* command)
  {
    // Accepts exactly five characters with a case-insensitive "KEY_" prefix, so "key_7" gives 7
    // while "KEY_10" (six characters) and "KEY_A" both give -1.
    const std::string text(command);
    if (text.size() != 5 || !EqualsNoCase(text.substr(0, 4), "KEY_") || text[4] < '0' || text[4] > '9')
      return -1;
    return text[4] - '0';
  }
}

void CInputs::PrintConfigureHelp() const
{
  for (const char* line : kHelpLines)
    puts(line);
}

// Without an input system it returns false before printing anything; the display geometry is set
// before the menu starts reading input.
bool CInputs::ConfigureInputs(const Game& game, int dispX, int dispY, unsigned dispW, unsigned dispH)
{
  if (!inputSystem)
    return false;
  inputSystem->SetDisplayGeom(dispX, dispY, dispW, dispH);
  return RunConfigureMenu(game);
}

bool CInputs::RunConfigureMenu(const Game& game)
{
  // The mouse stays released while the menu runs and is grabbed again after the loop, on the q
  // path and the Esc path alike.
  inputSystem->UngrabMouse();
  // An unnamed game lists every group; a named one only the groups in its input mask.
  uint32_t mask = GAME_INPUT_ALL;
  if (!game.name.empty())
  {
    PrintHeading("Configure Inputs for '%s'", game.title.c_str());
    mask = game.inputs;
  }
  else
    PrintHeading("Configure Inputs");
  PrintConfigureHelp();

  const std::vector<std::shared_ptr<CInput>> listed = ListedInputs(mask);
  // Holds the mappings in the same order as listed, so Esc can restore each input by its index.
  std::vector<std::string> saved;
  for (const auto& input : listed)
    saved.emplace_back(input->mapping);

  bool result = true;
  std::string lastTitle;
  size_t index = 0;
  bool prompt = true;
  // The loop ends when Return or Down moves past the last control, or when q or Esc breaks out of
  // it.
  while (index < listed.size())
  {
    CInput& input = *listed[index];
    if (prompt)
    {
      const char* title = input.GetInputGroup();
      // A group heading is printed only when the group differs case-insensitively from the
      // previous prompt's, so a run of controls in one group shares a single heading.
      if (!EqualsNoCase(title, lastTitle))
        printf("%s:\n", title);
      lastTitle = title;
      // The first control's prompt leaves out Up, since Up cannot move back from there.
      printf(index == 0 ? " %s [%s]: Ret/c/s/a/r/Down/h/b/q/Esc? " : " %s [%s]: Ret/c/s/a/r/Up/Down/b/h/q/Esc? ",
             input.label, input.mapping);
      fflush(stdout);
    }
    // Commands that set prompt to false keep the cursor on the current prompt, so the next read
    // happens without printing it again.
    prompt = true;

    char command[50];
    // A false read counts as Esc: every listed input gets its saved mapping back and the method
    // returns false.
    if (!inputSystem->ReadMapping(command, sizeof(command), false, kMenuFlags, UIExit->mapping))
    {
      for (size_t i = 0; i < listed.size(); i++)
        listed[i]->SetMapping(saved[i].c_str());
      result = false;
      break;
    }
    const std::string cmd(command);
    auto is = [&](const char* name) { return EqualsNoCase(cmd, name); };
    // Return, s and a all capture a new mapping, but only Return moves on, and only when the
    // capture was stored; a appends to the existing mapping instead of replacing it.
    if (is("KEY_RETURN") || is("KEY_S") || is("KEY_A"))
    {
      const bool append = is("KEY_A");
      fputs(append ? "Appending... " : "Setting... ", stdout);
      fflush(stdout);
      switch (input.Configure(append, UIExit->mapping))
      {
      case CInput::CaptureResult::Stored:
        puts(input.mapping);
        if (is("KEY_RETURN"))
          index++;
        break;
      case CInput::CaptureResult::TooLong:
        printf("[Not appended: the mapping would be longer than %zu characters]\n", CInput::kMappingLimit);
        break;
      case CInput::CaptureResult::Cancelled:
        puts("[Cancelled]");
        break;
      }
    }
    else if (is("KEY_C"))
    {
      input.SetMapping("NONE");
      puts("Cleared");
    }
    else if (is("KEY_R"))
    {
      input.ResetToDefault();
      puts("Reset");
    }
    else if (is("KEY_DOWN"))
    {
      puts("");
      index++;
    }
    else if (is("KEY_UP"))
    {
      // Up on the first control does nothing except suppress the reprint.
      if (index == 0)
        prompt = false;
      else
      {
        puts("");
        index--;
      }
    }
    else if (is("KEY_HOME"))
    {
      puts("");
      index = 0;
    }
    else if (is("KEY_B"))
    {
      fputs("\n\n", stdout);
      ChooseJoystickToCalibrate(UIExit->mapping);
    }
    else if (is("KEY_I"))
    {
      fputs("\n\n", stdout);
      inputSystem->PrintSettings();
    }
    else if (is("KEY_H"))
    {
      fputs("\n\n", stdout);
      PrintConfigureHelp();
    }
    else if (is("KEY_Q"))
      break;
    else
      prompt = false;
  }
  fputs("\n\n", stdout);
  fflush(stdout);
  inputSystem->GrabMouse();
  return result;
}

void CInputs::ChooseJoystickToCalibrate(const char* escape)
{
  int count = inputSystem->GetNumJoysticks();
  // Both zero and -1 from GetNumJoysticks are treated as having no joystick.
  if (count == 0 || count == -1)
  {
    puts("No joysticks attached to calibrate!");
    puts("");
    return;
  }
  puts("Choose joystick to calibrate (or press Esc to cancel):");
  // Only ten joysticks are offered because each gets one digit; the tenth is shown as 0 through
  // (joy + 1) % 10.
  count = std::min(count, 10);
  for (int joy = 0; joy < count; joy++)
  {
    const JoyDetails* details = inputSystem->GetJoyDetails(joy);
    printf(" %u: %s\n", static_cast<unsigned>((joy + 1) % 10), details ? details->name : "");
  }
  fflush(stdout);
  char command[50];
  // Reading repeats until a valid digit arrives; the escape mapping ends the loop and leaves
  // through the final blank line.
  while (inputSystem->ReadMapping(command, sizeof(command), false, kMenuFlags, escape))
  {
    const int digit = CommandDigit(command);
    // Digit 0 selects index 9 and digit d selects d - 1. For example, with three joysticks "KEY_2"
    // picks joystick 1, while "KEY_0" gives 9, which is not below 3, so it is ignored. A -1 from
    // CommandDigit is rejected by the digit >= 0 test.
    const int joy = digit == 0 ? 9 : digit - 1;
    if (digit >= 0 && joy < count)
    {
      puts("");
      CalibrateJoystick(joy);
      puts("");
      return;
    }
  }
  puts("");
}

void CInputs::CalibrateJoystick(int joystick)
{
  const JoyDetails* details = inputSystem->GetJoyDetails(joystick);
  std::vector<unsigned> axes;
  // Only the axes the device reports are collected, and null details leave the list empty.
  for (unsigned axis = 0; details && axis < static_cast<unsigned>(kNumJoyAxes); axis++)
  {
    if (details->hasAxis[axis])
      axes.push_back(axis);
  }
  if (axes.empty())
  {
    puts("No axes available to calibrate on joystick!");
    return;
  }
  printf("Calibrating joystick '%s'.\n\n", details->name);
  puts("Choose axis to calibrate (or press Esc to cancel):");
  // Menu numbers count the present axes from 1, so a number may differ from the axis index. With
  // axes 0 and 2 present, "2" selects axis 2.
  for (size_t i = 0; i < axes.size(); i++)
    printf(" %u: %s\n", static_cast<unsigned>(i + 1), details->axisName[axes[i]]);
  printf(" 0: Unsure - help me choose...\n");
  fflush(stdout);

  unsigned axis = 0;
  char command[50];
  while (true)
  {
    if (!inputSystem->ReadMapping(command, sizeof(command), false, kMenuFlags, UIExit->mapping))
      return;
    const int digit = CommandDigit(command);
    if (digit == 0)
    {
      puts("");
      // Detection fills in axis, and a false result abandons the calibration.
      if (!inputSystem->DetectJoystickAxis(joystick, axis, "KEY_ESCAPE", "KEY_RETURN"))
        return;
      break;
    }
    if (digit >= 1 && static_cast<size_t>(digit) <= axes.size())
    {
      axis = axes[static_cast<size_t>(digit - 1)];
      break;
    }
  }
  puts("");
  // All inputs are rebound only after a successful calibration.
  if (inputSystem->CalibrateJoystickAxis(joystick, axis, "KEY_ESCAPE", "KEY_RETURN"))
    RebindAll();
}

void ResetInputToDefault(const std::shared_ptr<CInput>& input)
{
  // The settings key is "Input" followed by the id, so "Start1" is looked up as "InputStart1".
  const std::string key = std::string("Input") + input->id;
  // A complete default settings tree is built on every call just to read this one value.
  Util::Config::Node defaults = BuildDefaultSettings();
  const Util::Config::Node& node = defaults.Lookup(key);
  node.EnsureValue();
  input->SetMapping(node.ReadAs<std::string>().c_str());
}
