#pragma once
// Session values that the launch, the run loop and their helpers share for one game.

// Whether RefreshRateMode was given for this launch (settings file, game section or
// command line); the arcade-panel detection keeps auto when it was.
bool& RefreshRateModeExplicit();
// The running game's input-type bits, read by the crosshair probe; 0 between sessions.
unsigned& LightGunState();
