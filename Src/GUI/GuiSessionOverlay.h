#pragma once
// The in-game panel and the statistics readout handed to the session.

// Installs them for every later session of the program.
void InstallGuiSessionOverlay();
