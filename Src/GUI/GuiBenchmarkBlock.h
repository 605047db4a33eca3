#pragma once
// The Core page's benchmark button: a timed run with unlocked logic pacing from the
// selected set's newest save.

#include <string>

// Draws the block; true when the button was pressed (PendingLaunchRequest is then filled).
bool GuiBenchmarkBlock(int selectedRow);
// The same with the newest save already found (UTF-8; empty: none).
bool GuiBenchmarkBlockWith(const std::string& newestSave);
