#include <cstdio>

// The program starts here; the session and settings window come with their subsystems.
int main(int, char**)
{
  std::puts("Kestrel: the emulator is not yet able to run games.");
  return 0;
}
