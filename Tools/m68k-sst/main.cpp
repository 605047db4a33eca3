// m68k-sst FILE.json|FOLDER... [--failures] [--expected LIST] [--skip-missing]
//
// Runs 68000 single-instruction test vectors. One line per file, "FILE: P passed,
// F failed", then "N passed, M failed". Exits 0 when every failure is allowed by the
// reviewed list of expected differences (see ExpectedDifferences.txt).

#include "SingleStepRunner.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace
{

// One allowed failure: the fields a test may differ in and the reason shown with it.
struct ExpectedDifference
{
  std::set<std::string> Fields;
  std::string Reason;
};

// Strips spaces, tabs and carriage returns from both ends; an all-blank string gives an empty one.
std::string Trim(const std::string& text)
{
  size_t begin = text.find_first_not_of(" \t\r");
  size_t end = text.find_last_not_of(" \t\r");
  return begin == std::string::npos ? std::string() : text.substr(begin, end - begin + 1);
}

// Lines "FILE:TEST NAME | field,field | reason"; '#' starts a comment line.
bool LoadExpected(const std::string& path, std::map<std::string, ExpectedDifference>& out)
{
  std::ifstream in(path);
  if (!in)
    return false;
  std::string line;
  int number = 0;
  while (std::getline(in, line))
  {
    ++number;
    std::string text = Trim(line);
    if (text.empty() || text[0] == '#')
      continue;
    size_t bar1 = text.find('|');
    // The second bar is sought only after a first one, so a line with fewer than two bars fails
    // here.
    size_t bar2 = bar1 == std::string::npos ? bar1 : text.find('|', bar1 + 1);
    if (bar2 == std::string::npos)
    {
      std::cerr << path << ":" << number << ": expected \"FILE:TEST | fields | reason\"\n";
      return false;
    }
    ExpectedDifference entry;
    std::stringstream fields(text.substr(bar1 + 1, bar2 - bar1 - 1));
    std::string field;
    // Example: "ops.json:ADD 1 | d0, sr | flags" gives the key "ops.json:ADD 1", the fields d0 and
    // sr, and the reason "flags"; empty pieces between commas are dropped.
    while (std::getline(fields, field, ','))
      if (!Trim(field).empty())
        entry.Fields.insert(Trim(field));
    entry.Reason = Trim(text.substr(bar2 + 1));
    if (entry.Reason.empty())
    {
      std::cerr << path << ":" << number << ": an expected difference needs its reason\n";
      // One bad line rejects the whole list, and main then exits with 2.
      return false;
    }
    // A key listed again replaces the earlier entry.
    out[Trim(text.substr(0, bar1))] = entry;
  }
  return true;
}

} // namespace

int main(int argc, char** argv)
{
  bool showFailures = false;
  bool skipMissing = false;
  std::string expectedPath = M68K_SST_EXPECTED_DEFAULT;
  std::vector<std::filesystem::path> inputs;
  for (int i = 1; i < argc; ++i)
  {
    std::string arg = argv[i];
    if (arg == "--failures")
      showFailures = true;
    else if (arg == "--skip-missing")
      skipMissing = true;
    else if (arg == "--expected" && i + 1 < argc)
      expectedPath = argv[++i];
    else if (!arg.empty() && arg[0] == '-')
    {
      std::cerr << "Usage: m68k-sst FILE.json|FOLDER... [--failures] [--expected LIST] [--skip-missing]\n";
      return 2;
    }
    else
      inputs.push_back(arg);
  }
  if (inputs.empty())
  {
    std::cerr << "Usage: m68k-sst FILE.json|FOLDER... [--failures] [--expected LIST] [--skip-missing]\n";
    return 2;
  }

  std::vector<std::filesystem::path> files;
  for (const auto& input : inputs)
  {
    std::error_code ec;
    // Folders are read one level deep, only .json files, sorted so the run order and output do not
    // depend on the directory listing.
    if (std::filesystem::is_directory(input, ec))
    {
      std::vector<std::filesystem::path> found;
      for (const auto& entry : std::filesystem::directory_iterator(input, ec))
        if (entry.path().extension() == ".json")
          found.push_back(entry.path());
      std::sort(found.begin(), found.end());
      files.insert(files.end(), found.begin(), found.end());
    }
    else if (std::filesystem::exists(input, ec))
      files.push_back(input);
    else if (skipMissing)
    {
      std::cout << input.string() << " not found; skipped\n";
      // 77 is the exit code that Automake-style test drivers treat as a skipped test; the first
      // missing input ends the run even if others exist.
      return 77;
    }
    else
    {
      std::cerr << input.string() << ": no such file or folder\n";
      return 2;
    }
  }

  std::map<std::string, ExpectedDifference> expected;
  // An empty path or a file that does not exist leaves the allowed list empty; only a list that
  // exists and cannot be parsed stops the run.
  if (!expectedPath.empty() && std::filesystem::exists(expectedPath) && !LoadExpected(expectedPath, expected))
    return 2;

  // One runner serves every file, so its saved core context passes from test to test.
  CSingleStepRunner runner;
  uint64_t totalPassed = 0, totalFailed = 0, unexpected = 0, allowed = 0;
  bool inputError = false;
  for (const auto& file : files)
  {
    nlohmann::json tests;
    try
    {
      std::ifstream in(file);
      tests = nlohmann::json::parse(in);
    }
    catch (const std::exception& e)
    {
      std::cerr << file.string() << ": not a test file (" << e.what() << ")\n";
      inputError = true;
      continue;
    }
    uint64_t passed = 0, failed = 0;
    std::string fileName = file.filename().string();
    for (const auto& test : tests)
    {
      // A malformed test counts as neither passed nor failed, but still makes the exit status 1.
      if (!test.is_object() || test.empty())
        continue; // the files end with an empty object
      SingleStepResult result;
      try
      {
        result = runner.Run(test);
      }
      catch (const std::exception& e)
      {
        std::cerr << fileName << ": malformed test (" << e.what() << ")\n";
        inputError = true;
        continue;
      }
      if (result.Passed)
      {
        ++passed;
        continue;
      }
      ++failed;
      // The key uses the file name without its folder, so the same name in two folders shares one
      // entry.
      auto entry = expected.find(fileName + ":" + result.Name);
      // Every differing field must be listed; an entry allowing only sr does not cover a failure
      // in sr and memory.
      bool isAllowed = entry != expected.end() &&
                       std::all_of(result.Fields.begin(), result.Fields.end(),
                                   [&](const std::string& f) { return entry->second.Fields.count(f) != 0; });
      if (isAllowed)
        ++allowed;
      else
        ++unexpected;
      if (showFailures)
      {
        // entry is dereferenced only when isAllowed, which guarantees it was found.
        std::cout << "  " << fileName << ":" << result.Name << (isAllowed ? " (expected: " + entry->second.Reason + ")" : "")
                  << "\n";
        for (const auto& d : result.Differences)
          std::cout << "    " << d << "\n";
      }
    }
    std::cout << file.string() << ": " << passed << " passed, " << failed << " failed\n";
    totalPassed += passed;
    totalFailed += failed;
  }
  // Written to standard error so that standard output keeps only the per-file lines and the total.
  if (allowed)
    std::cerr << allowed << " of the failures are listed expected differences\n";
  std::cout << totalPassed << " passed, " << totalFailed << " failed\n";
  // Allowed failures still count as failed in the totals but do not change the exit status.
  return (unexpected == 0 && !inputError) ? 0 : 1;
}
