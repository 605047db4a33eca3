// ppc-run [--jit] PROGRAM: runs a static 32-bit PowerPC Linux executable on the
// interpreter or the translator and exits with its status, printing nothing of its own on
// stdout, so that its output can be compared byte for byte with qemu-ppc's.

#include "ElfImage.h"
#include "GuestMachine.h"

#include "CPU/PowerPC/PowerPC.h"
#include "CPU/PowerPC/PowerPCState.h"
#include "Core/Logger.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

namespace
{
  int Usage()
  {
    std::fprintf(stderr, "Usage: ppc-run [--jit] [--verbose] [--max-cycles N] PROGRAM\n");
    return 2;
  }
}

int main(int argc, char** argv)
{
  std::string program;
  bool verbose = false;
  bool jit = false;
  uint64_t maxCycles = 0;
  for (int i = 1; i < argc; i++)
  {
    if (!std::strcmp(argv[i], "--jit"))
      jit = true;
    else if (!std::strcmp(argv[i], "--verbose"))
      verbose = true;
    else if (!std::strcmp(argv[i], "--max-cycles") && i + 1 < argc)
      maxCycles = std::strtoull(argv[++i], nullptr, 0);
    else if (argv[i][0] == '-' || !program.empty())
      return Usage();
    else
      program = argv[i];
  }
  if (program.empty())
    return Usage();

  // The translator's information lines (its statistics above all) go to standard error.
  if (verbose || jit)
    InstallLogger(std::make_shared<CFileLogger>(verbose ? LogSeverity::All : LogSeverity::Info, std::vector<std::string> {},
                                                std::vector<FILE*> { stderr }));
  else
    InstallLogger(std::make_shared<CConsoleErrorLogger>());

  auto machine = std::make_unique<CGuestMachine>();
  ElfImage image;
  std::string error = LoadElfImage(program, CGuestMachine::kRamSize, image);
  if (!error.empty())
  {
    std::fprintf(stderr, "ppc-run: %s\n", error.c_str());
    return 127;
  }
  for (const ElfSegment& segment : image.segments)
    machine->LoadBytes(segment.address, segment.bytes.data(), segment.bytes.size());

  PowerPCSetJitMode(jit);
  PowerPCInit(PowerPCConfig { 0x71202, 0x25, 7 });
  PowerPCAttachBus(machine.get());
  PowerPCSetFetchRegions(machine->FetchRegions());
  PowerPCSetFastMemory(machine->FastMemory());
  PowerPCReset();
  g_ppc.MSR = 0x2000; // FP available; exceptions vector to low memory
  g_ppc.GPR[1] = CGuestMachine::kRamSize - 0x1000;
  g_ppc.NPC = image.entry;
  PowerPCChangePC(image.entry);

  constexpr int kSlice = 1000000;
  uint64_t cycles = 0;
  while (!machine->Exited() && !g_ppc.halted)
  {
    cycles += static_cast<uint64_t>(PowerPCRun(kSlice));
    if (maxCycles && cycles >= maxCycles)
    {
      std::fflush(stdout);
      PowerPCReportStatistics();
      std::fprintf(stderr, "ppc-run: cycle limit reached at PC %08X\n", g_ppc.PC);
      return 124;
    }
  }
  std::fflush(stdout);
  PowerPCReportStatistics();
  if (!machine->Exited())
  {
    std::fprintf(stderr, "ppc-run: the processor halted at PC %08X\n", g_ppc.PC);
    return 125;
  }
  return machine->ExitStatus();
}
