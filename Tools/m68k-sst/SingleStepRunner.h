#pragma once
// Runs single-instruction 68000 test vectors on a flat 16 MB big-endian RAM and
// compares the whole register state and the listed memory afterwards.

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

struct SingleStepResult
{
  std::string Name;
  bool Passed = true;
  std::vector<std::string> Differences; // "d0: expected 0x..., got 0x..."
  std::vector<std::string> Fields;      // the names of the differing fields alone
};

class CSingleStepRunner
{
public:
  CSingleStepRunner();
  ~CSingleStepRunner();
  CSingleStepRunner(const CSingleStepRunner&) = delete;
  CSingleStepRunner& operator=(const CSingleStepRunner&) = delete;

  // A test object of the vector format; throws nlohmann::json exceptions on bad input.
  SingleStepResult Run(const nlohmann::json& test);

private:
  struct Impl;
  Impl* m_impl;
};
