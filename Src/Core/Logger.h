#pragma once
// The one process-wide logger behind LogDebug, LogInfo and LogError.

#include <cstdarg>
#include <cstdio>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace Util { namespace Config { class Node; } }

enum class LogSeverity : int
{
  All = 0,
  Debug = 1,
  Info = 2,
  Error = 3
};

class CLogger
{
public:
  virtual ~CLogger() = default;
  virtual void WriteDebug(const char* format, va_list args) = 0;
  virtual void WriteInfo(const char* format, va_list args) = 0;
  virtual void WriteError(const char* format, va_list args) = 0;
  // Something the user should know and may act on, though the program carries on as
  // intended. Loggers without a form of their own write it as an info line "Warning: ...".
  virtual void WriteWarning(const char* format, va_list args);

protected:
  void WriteInfoLine(const char* format, ...) __attribute__((format(printf, 2, 3)));
};

// Prints only errors, as "Error: %s", on the standard error stream.
class CConsoleErrorLogger : public CLogger
{
public:
  void WriteDebug(const char*, va_list) override {}
  void WriteInfo(const char*, va_list) override {}
  void WriteError(const char* format, va_list args) override;
  void WriteWarning(const char* format, va_list args) override;
};

// Log files (reopened after every info or error line so that they reach the disk, and
// opened close-on-exec, so that no program Kestrel starts holds one) and the console
// streams; warnings go to the files only, as the console error logger
// beside this one prints them. Each file is held under an advisory lock for the logger's
// lifetime: a second copy of the program on the same data folder finds it held and writes
// a file of its own beside it ("Kestrel-2.log", the next one free), saying so on the
// terminal, instead of emptying the log the first copy is writing. The first file is also
// where a second termination signal says that the program ended without its saves.
class CFileLogger : public CLogger
{
public:
  CFileLogger(LogSeverity threshold, std::vector<std::string> fileNames, std::vector<FILE*> consoleStreams);
  ~CFileLogger() override;
  void WriteDebug(const char* format, va_list args) override;
  void WriteInfo(const char* format, va_list args) override;
  void WriteError(const char* format, va_list args) override;
  void WriteWarning(const char* format, va_list args) override;

private:
  void WriteLine(LogSeverity severity, const char* prefix, bool newline, const char* format, va_list args,
                 bool toConsole = true);
  void RefreshStreams();

  std::mutex m_mutex;
  LogSeverity m_threshold;
  std::vector<std::string> m_fileNames;
  struct FileCloser
  {
    void operator()(FILE* file) const { std::fclose(file); }
  };
  std::vector<std::unique_ptr<FILE, FileCloser>> m_files;
  std::vector<FILE*> m_consoleStreams;
  // Descriptors of their own for the locks: the streams are closed after every line, and
  // a lock must outlive them.
  std::vector<int> m_locks;
  // The registration of the first file with the termination signals, 0 when none.
  int m_signalLog = 0;
};

// The debugger output of the original platform; syslog(3) here.
class CSystemLogger : public CLogger
{
public:
  explicit CSystemLogger(LogSeverity threshold);
  void WriteDebug(const char* format, va_list args) override;
  void WriteInfo(const char* format, va_list args) override;
  void WriteError(const char* format, va_list args) override;
  void WriteWarning(const char* format, va_list args) override;

private:
  void WriteLine(LogSeverity severity, const char* prefix, bool newline, const char* format, va_list args);
  LogSeverity m_threshold;
};

class CMultiLogger : public CLogger
{
public:
  explicit CMultiLogger(std::vector<std::shared_ptr<CLogger>> loggers);
  void WriteDebug(const char* format, va_list args) override;
  void WriteInfo(const char* format, va_list args) override;
  void WriteError(const char* format, va_list args) override;
  void WriteWarning(const char* format, va_list args) override;
  const std::vector<std::shared_ptr<CLogger>>& Loggers() const { return m_loggers; }

private:
  std::vector<std::shared_ptr<CLogger>> m_loggers;
};

struct LogSeverityResult
{
  bool failed;
  LogSeverity severity;
};

void LogDebug(const char* format, ...) __attribute__((format(printf, 1, 2)));
void LogInfo(const char* format, ...) __attribute__((format(printf, 1, 2)));
int LogError(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Shown at the info level, and on the console like an error.
void LogWarning(const char* format, ...) __attribute__((format(printf, 1, 2)));

void InstallLogger(std::shared_ptr<CLogger> logger);
// The file this process's file logger writes for the log file `path` (resolved): `path`
// itself, or the file of its own it took because another copy holds `path`.
std::string LogFileInUse(const std::string& path);
std::shared_ptr<CLogger> GetLogger();

// Built from the LogLevel and LogOutput settings.
LogSeverityResult ReadLogSeverity(const Util::Config::Node& settings);
std::shared_ptr<CLogger> BuildLoggerFromConfig(const Util::Config::Node& settings);
