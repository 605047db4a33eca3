// The program's entry: arguments arrive as UTF-8 already.

#include "Session/Program.h"

int main(int argc, char** argv)
{
  return RunProgram(argc, argv);
}
