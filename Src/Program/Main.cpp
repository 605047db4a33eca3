// The program's entry: arguments arrive as UTF-8 already.

#include "GUI/GuiSessionOverlay.h"
#include "GUI/GuiWindow.h"
#include "Session/Program.h"

int main(int argc, char** argv)
{
  InstallGuiSettingsWindow();
  InstallGuiSessionOverlay();
  return RunProgram(argc, argv);
}
