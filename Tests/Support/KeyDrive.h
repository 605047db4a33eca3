#pragma once
// Shell functions for the scripts that drive a program's window with xdotool, waiting for
// what the program shows rather than for a time:
//   await CHECK        until the shell command CHECK succeeds
//   hold CHECK KEY...  the keys held down until CHECK succeeds
// Both give up after the tests' event limit (and then fail).

#include "Support/Waits.h"

#include <string>

inline std::string KeyDriveFunctions()
{
  return "limit=" + EventWaitSeconds() + "\n"
         "await() { end=$((SECONDS + limit)); until eval \"$1\"; do [ $SECONDS -ge $end ] && return 1; sleep 0.1; done; }\n"
         // A program that reads the keyboard's state once a frame sees no release and new
         // press made within one slow frame: a press that has shown nothing for a while is
         // released and made again.
         "hold() { check=$1; shift; end=$((SECONDS + limit)); while :; do "
         "for k in \"$@\"; do xdotool keydown $k; done; again=$((SECONDS + 5)); "
         "until eval \"$check\" || [ $SECONDS -ge $again ]; do sleep 0.1; done; "
         "for k in \"$@\"; do xdotool keyup $k; done; "
         "eval \"$check\" && { sleep 0.2; return 0; }; [ $SECONDS -ge $end ] && return 1; sleep 0.5; done; }\n";
}
