#pragma once
// The Core page's benchmark button: a timed run with unlocked logic pacing from the
// selected set's newest save.

// Draws the block; true when the button was pressed (PendingLaunchRequest is then filled).
bool GuiBenchmarkBlock(int selectedRow);
