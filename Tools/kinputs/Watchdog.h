#pragma once
// A run that stops making progress ends on its own, naming the step it was in, instead of
// holding its caller until an outer timeout with nothing printed.

#include <string>

// The exit status of a run the watchdog ended.
constexpr int kKinputsStalledExit = 70;

// Starts (or re-arms) the watchdog: the run ends unless the next step comes within
// the given seconds.
void WatchdogStep(const std::string& what, unsigned seconds = 90);
