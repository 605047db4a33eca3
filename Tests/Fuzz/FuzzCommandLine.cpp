// The command line: the input split at NUL bytes into arguments.
#include "FuzzSupport.h"
#include "Session/CommandLine.h"

#include <string>
#include <vector>

// Splits the input at NUL bytes into arguments after a fixed program name and parses them as a
// null-terminated argv. The remainder is always a last argument, so empty input passes one empty
// argument; bytes past the 63rd NUL are dropped.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  Fuzz::QuietLogs();
  std::vector<std::string> words{ "Kestrel" };
  std::string current;
  for (size_t i = 0; i < size && words.size() < 64; i++)
  {
    if (data[i] == 0)
    {
      words.push_back(current);
      current.clear();
    }
    else
      current += static_cast<char>(data[i]);
  }
  words.push_back(current);
  std::vector<const char*> argv;
  for (const std::string& word : words)
    argv.push_back(word.c_str());
  argv.push_back(nullptr);
  CommandLineSettings settings;
  ParseProgramArguments(settings, int(words.size()), argv.data());
  return 0;
}
