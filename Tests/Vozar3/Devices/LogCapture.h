#pragma once
// Installs a logger that keeps every formatted line for the test to inspect, and puts
// the previous logger back afterwards.

#include "Core/Logger.h"

#include <cstdarg>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

class CCapturingLogger : public CLogger
{
public:
  void WriteDebug(const char* format, va_list args) override { Keep("D ", format, args); }
  void WriteInfo(const char* format, va_list args) override { Keep("I ", format, args); }
  void WriteError(const char* format, va_list args) override { Keep("E ", format, args); }

  std::vector<std::string> lines;

private:
  void Keep(const char* prefix, const char* format, va_list args)
  {
    char buffer[1024];
    vsnprintf(buffer, sizeof(buffer), format, args);
    lines.push_back(std::string(prefix) + buffer);
  }
};

class CLogCapture
{
public:
  CLogCapture() : m_previous(GetLogger()), m_logger(std::make_shared<CCapturingLogger>()) { InstallLogger(m_logger); }
  ~CLogCapture() { InstallLogger(m_previous); }
  CLogCapture(const CLogCapture&) = delete;
  CLogCapture& operator=(const CLogCapture&) = delete;

  const std::vector<std::string>& Lines() const { return m_logger->lines; }
  void Clear() { m_logger->lines.clear(); }
  // True when a line of the given level ("D", "I", "E") equals text exactly.
  bool Has(const std::string& level, const std::string& text) const
  {
    for (const auto& line : m_logger->lines)
    {
      if (line == level + " " + text)
        return true;
    }
    return false;
  }
  bool HasError(const std::string& text) const { return Has("E", text); }
  bool HasDebug(const std::string& text) const { return Has("D", text); }

private:
  std::shared_ptr<CLogger> m_previous;
  std::shared_ptr<CCapturingLogger> m_logger;
};
