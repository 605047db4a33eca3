#pragma once
// Drives kscene for the scene tests: several scenes in one process (its "--next" runs share
// the window and the Vulkan device, which cost more to start than most scenes), the output
// cut into each run's part, and pixels probed with one ImageMagick call per picture.

#include "Support/Command.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace KsceneRuns
{
  struct Run
  {
    std::string scene;
    std::string options; // kscene options after "SCENE OUT"
  };

  struct Result
  {
    int exitCode = -1;
    std::string output;
    // Run i's lines, up to and including its summary line ("kscene: frames=...").
    std::vector<std::string> parts;
  };

  struct Probe
  {
    int x, y;
    int r, g, b;
  };

  // Runs kscene in dir, writing run i's picture to out<i>.png; env is put before the command.
  inline Result RunAll(const std::string& dir, const std::string& program, const std::vector<Run>& runs, const std::string& env = "")
  {
    std::string command = "cd '" + dir + "' && " + env + " " + ShellQuoted(program);
    for (size_t i = 0; i < runs.size(); i++)
      command += std::string(i ? " --next" : "") + " '" + runs[i].scene + "' out" + std::to_string(i) + ".png " + runs[i].options;
    CommandResult r = RunCommand(command + " 2>&1");
    Result result;
    result.exitCode = r.exitCode;
    result.output = r.output;
    size_t start = 0;
    for (size_t at = r.output.find("kscene: frames="); at != std::string::npos; at = r.output.find("kscene: frames=", at + 1))
    {
      if (at > 0 && r.output[at - 1] != '\n')
        continue;
      const size_t end = r.output.find('\n', at);
      const size_t stop = end == std::string::npos ? r.output.size() : end;
      result.parts.push_back(r.output.substr(start, stop - start));
      start = stop + 1;
    }
    return result;
  }

  // The last line of a run's part: its summary.
  inline std::string Summary(const std::string& part)
  {
    const size_t at = part.rfind('\n');
    return at == std::string::npos ? part : part.substr(at + 1);
  }

  // Every probe within 3 per channel of the picture's pixel.
  inline void ExpectPixels(const std::string& png, const std::vector<Probe>& probes)
  {
    std::string format;
    for (const Probe& p : probes)
    {
      char one[200];
      snprintf(one, sizeof(one), "%%[fx:int(255*p{%d,%d}.r+0.5)],%%[fx:int(255*p{%d,%d}.g+0.5)],%%[fx:int(255*p{%d,%d}.b+0.5)];", p.x,
               p.y, p.x, p.y, p.x, p.y);
      format += one;
    }
    CommandResult r = RunCommand("convert '" + png + "' -format '" + format + "' info:");
    ASSERT_EQ(r.exitCode, 0) << r.output;
    const char* text = r.output.c_str();
    for (const Probe& p : probes)
    {
      int rgb[3] = {-1, -1, -1};
      int used = 0;
      ASSERT_EQ(sscanf(text, "%d,%d,%d;%n", &rgb[0], &rgb[1], &rgb[2], &used), 3) << r.output;
      text += used;
      EXPECT_NEAR(rgb[0], p.r, 3) << png << " at " << p.x << "," << p.y;
      EXPECT_NEAR(rgb[1], p.g, 3) << png << " at " << p.x << "," << p.y;
      EXPECT_NEAR(rgb[2], p.b, 3) << png << " at " << p.x << "," << p.y;
    }
  }
}
