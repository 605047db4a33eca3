// kinputs: drives the game inputs from a script of device commands and prints what the
// inputs, the board's ports and the interactive tools make of them.
//
//   kinputs SCRIPT [--system script] [--game NAME] [--groups TYPE,...] [--set KEY=VALUE]...
//           [--clear-bindings] [--keyboards N] [--mice N] [--window WxH+X+Y] [--picture WxH+X+Y]
//           [--print ID,...] [--ports] [--evdev NAME[@XMIN:XMAX:YMIN:YMAX[=X,Y]]]...
//   kinputs --list
//
// --window places the window on the screen; --picture is the game picture inside it, in
// the window's own coordinates (the whole window unless given). Pointer positions in
// scripts are window coordinates, as the pointer is.
//
// Device commands (they act at the next poll): key [K] NAME down|up; mouse N at X Y
// (N from 1, 0 the pointer); mouse N button B down|up (B 1-5); wheel NOTCHES;
// joy add NAME AXES BUTTONS HATS [wheel] [ff] (_ in NAME is a space); joy J axis A V
// (A 0-7 or X, Y, Z, RX, RY, RZ, S1, S2); joy J button B down|up (B from 1);
// joy J hat H ANGLE (H 0-3, -1 centred); joy J remove; quit.
//
// With --system sdl or sdlgamepad the devices are real: xkey KEYSYM down|up; xmove X Y
// (window coordinates); xbutton 1-3 down|up; xwheel N; xfocus (the focus away and back,
// not waited for); joy add NAME gamepad|joystick
// AXES BUTTONS HATS [rumble]; mice; family; and for the --evdev devices on pipes (an
// absolute one gives its axis ranges and the values its axes hold at the start):
// evdev N rel DX DY | abs X Y | button NAME down|up, and evdev N lost followed by one of
// these, whose report the kernel's queue overflow loses (the reader sees only the drop).
#include "ScriptInputSystem.h"
#include "ScriptCommands.h"
#include "Watchdog.h"

#include <cstdio>
#include <cstring>
#include <string>

int main(int argc, char** argv)
{
  // Line by line, so that a run the watchdog ends still shows what it printed.
  setvbuf(stdout, nullptr, _IOLBF, 0);
  WatchdogStep("starting");
  KinputsOptions options;
  std::string error;
  if (!ParseKinputsOptions(argc, argv, options, error))
  {
    fprintf(stderr, "kinputs: %s\n", error.c_str());
    fprintf(stderr, "Usage: kinputs SCRIPT [--system script] [--game NAME] [--groups TYPE,...] [--set KEY=VALUE]... "
                    "[--clear-bindings] [--keyboards N] [--mice N] [--window WxH+X+Y] [--picture WxH+X+Y] "
                    "[--print ID,...] [--ports] [--evdev NAME[@XMIN:XMAX:YMIN:YMAX[=X,Y]]]...\n"
                    "       kinputs --list\n");
    return 1;
  }
  if (options.list)
  {
    PrintCatalogue();
    return 0;
  }
  const int status = RunKinputsScript(options);
  WatchdogStep("ending");
  return status;
}
