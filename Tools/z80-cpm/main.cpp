// z80-cpm PROGRAM.COM [--max-cycles N]: runs a CP/M program on the Z80 core and prints
// what it prints.

#include "CpmMachine.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>

int main(int argc, char** argv)
{
  const char* path = nullptr;
  uint64_t maxCycles = 0;
  for (int i = 1; i < argc; i++)
  {
    // The option only takes a value when one follows it. A trailing "--max-cycles" with nothing
    // after it becomes the program path, or the usage error if a path is already set.
    if (std::strcmp(argv[i], "--max-cycles") == 0 && i + 1 < argc)
    {
      char* end = nullptr;
      // Base 0 accepts decimal, "0x" hexadecimal and leading-zero octal. The default 0 means
      // Execute runs with no cycle limit.
      maxCycles = std::strtoull(argv[++i], &end, 0);
      // Any characters left after the number reject the argument, so "100k" fails instead of being
      // read as 100.
      if (!end || *end)
      {
        std::fprintf(stderr, "z80-cpm: invalid cycle count '%s'\n", argv[i]);
        return 1;
      }
    }
    else if (!path)
      path = argv[i];
    else
    {
      std::fprintf(stderr, "Usage: z80-cpm PROGRAM.COM [--max-cycles N]\n");
      return 1;
    }
  }
  if (!path)
  {
    std::fprintf(stderr, "Usage: z80-cpm PROGRAM.COM [--max-cycles N]\n");
    return 1;
  }

  std::ifstream file(path, std::ios::binary);
  if (!file)
  {
    std::fprintf(stderr, "z80-cpm: cannot open '%s'\n", path);
    return 1;
  }
  // The whole file is read as raw bytes. An empty file still reaches Load, which reports it as
  // empty.
  std::vector<uint8_t> program((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());

  CCpmMachine machine;
  std::string error;
  if (!machine.Load(program, &error))
  {
    std::fprintf(stderr, "z80-cpm: cannot run '%s': %s\n", path, error.c_str());
    return 1;
  }

  CCpmMachine::EResult result = machine.Execute(maxCycles, [](const std::string& text) {
    std::fwrite(text.data(), 1, text.size(), stdout);
  });
  // Flushing here makes the program's output come out before any message on stderr.
  std::fflush(stdout);
  if (result == CCpmMachine::EResult::CycleLimit)
  {
    std::fprintf(stderr, "z80-cpm: stopped after %llu cycles without the program ending\n",
                 static_cast<unsigned long long>(maxCycles));
    // Exit code 2 marks a run stopped by the cycle limit, apart from the code 1 used for usage,
    // open and load errors.
    return 2;
  }
  return 0;
}
