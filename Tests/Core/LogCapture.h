/*
 * CCapturingLogger formats each debug, info and error line into a 4096-byte buffer and appends it
 * to the vector for its level. CLogCapture reads the current logger before it installs a fresh
 * capturing one, puts the old one back when it is destroyed, and gives access to the captured
 * lines through * and ->.
 */
#pragma once
// Installs a logger that keeps every line for the test to inspect, and restores the previous
// logger afterwards.

#include "Core/Logger.h"

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

class CCapturingLogger : public CLogger
{
public:
  void WriteDebug(const char* format, va_list args) override { Keep("debug", format, args); }
  void WriteInfo(const char* format, va_list args) override { Keep("info", format, args); }
  void WriteError(const char* format, va_list args) override { Keep("error", format, args); }

  std::vector<std::string> errors;
  std::vector<std::string> infos;
  std::vector<std::string> debugs;

private:
  // va_copy leaves the caller's list unread. vsnprintf cuts text longer than 4095 characters.
  void Keep(const std::string& level, const char* format, va_list args)
  {
    char buffer[4096];
    va_list copy;
    va_copy(copy, args);
    vsnprintf(buffer, sizeof(buffer), format, copy);
    va_end(copy);
    (level == "error" ? errors : level == "info" ? infos : debugs).push_back(buffer);
  }
};

class CLogCapture
{
public:
  CLogCapture() : m_previous(GetLogger()), m_logger(std::make_shared<CCapturingLogger>()) { InstallLogger(m_logger); }
  ~CLogCapture() { InstallLogger(m_previous); }
  // Copying is deleted, so the previous logger is put back only once.
  CLogCapture(const CLogCapture&) = delete;
  CLogCapture& operator=(const CLogCapture&) = delete;

  CCapturingLogger& operator*() const { return *m_logger; }
  CCapturingLogger* operator->() const { return m_logger.get(); }

private:
  std::shared_ptr<CLogger> m_previous;
  std::shared_ptr<CCapturingLogger> m_logger;
};
