#include "Core/Logger.h"
#include "Core/DataPath.h"
#include "OSD/TerminationSignals.h"

#include <cerrno>
#include <fcntl.h>
#include <map>
#include <sys/file.h>
#include <sys/stat.h>
#include <syslog.h>
#include <unistd.h>

namespace
{
  std::shared_ptr<CLogger> s_logger;

  // Log files taken in place of one another copy holds: the name asked for, the one written.
  std::mutex s_takenMutex;
  std::map<std::string, std::string> s_taken;

  constexpr int kMaxLogCopies = 99;

  constexpr size_t kLineBuffer = 4096;

  // Lines are cut at 4095 characters, so an over-long info or error line loses its
  // line end, as the log format has always done.
  void FormatLine(char* line, const char* prefix, bool newline, const char* format, va_list args)
  {
    char message[kLineBuffer];
    va_list copy;
    va_copy(copy, args);
    vsnprintf(message, sizeof(message), format, copy);
    va_end(copy);
    snprintf(line, kLineBuffer, newline ? "%s%s\n" : "%s%s", prefix, message);
  }

  // "Kestrel.log" as "Kestrel-2.log": the number goes before the extension of the file name.
  std::string NumberedName(const std::string& path, int number)
  {
    const size_t slash = path.find_last_of('/');
    const size_t dot = path.find_last_of('.');
    const size_t cut = dot == std::string::npos || (slash != std::string::npos && dot < slash) || dot == slash + 1 ? path.size() : dot;
    return path.substr(0, cut) + "-" + std::to_string(number) + path.substr(cut);
  }

  // Opens the log file (the first of its numbered names that no other logger holds) and
  // locks it; the file is emptied for this run once it is ours. `lock` is the descriptor
  // that holds the lock, -1 when the file could not be opened (a folder that is missing
  // now may be made later; the streams retry then, without a lock).
  std::string ClaimLogFile(const std::string& path, int& lock)
  {
    lock = -1;
    for (int number = 1; number <= kMaxLogCopies; ++number)
    {
      const std::string candidate = number == 1 ? path : NumberedName(path, number);
      const int fd = open(candidate.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
      if (fd < 0)
        return path;
      struct stat info;
      if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode))
      {
        // A device or a pipe named as the log (/dev/null, a terminal) is shared as it is.
        close(fd);
        return path;
      }
      if (flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK)
      {
        close(fd);
        continue;
      }
      // Held by us, or on a file system without locks, where a log was always emptied.
      if (ftruncate(fd, 0) != 0)
      {
        close(fd);
        return candidate;
      }
      lock = fd;
      return candidate;
    }
    // Every name is held: this copy adds its lines to the first file rather than empty it.
    return path;
  }
}

void CLogger::WriteWarning(const char* format, va_list args)
{
  char message[kLineBuffer];
  va_list copy;
  va_copy(copy, args);
  vsnprintf(message, sizeof(message), format, copy);
  va_end(copy);
  WriteInfoLine("Warning: %s", message);
}

void CLogger::WriteInfoLine(const char* format, ...)
{
  va_list args;
  va_start(args, format);
  WriteInfo(format, args);
  va_end(args);
}

void CConsoleErrorLogger::WriteWarning(const char* format, va_list args)
{
  char message[kLineBuffer];
  va_list copy;
  va_copy(copy, args);
  vsnprintf(message, sizeof(message), format, copy);
  va_end(copy);
  fprintf(stderr, "Warning: %s\n", message);
}

void CConsoleErrorLogger::WriteError(const char* format, va_list args)
{
  char message[kLineBuffer];
  va_list copy;
  va_copy(copy, args);
  vsnprintf(message, sizeof(message), format, copy);
  va_end(copy);
  fprintf(stderr, "Error: %s\n", message);
}

CFileLogger::CFileLogger(LogSeverity threshold, std::vector<std::string> fileNames, std::vector<FILE*> consoleStreams)
  : m_threshold(threshold), m_consoleStreams(std::move(consoleStreams))
{
  for (const auto& name : fileNames)
  {
    const std::string path = ResolveAgainstExecutableDirectory(name);
    int lock = -1;
    const std::string taken = ClaimLogFile(path, lock);
    if (lock >= 0)
      m_locks.push_back(lock);
    if (taken != path)
    {
      std::lock_guard<std::mutex> guard(s_takenMutex);
      s_taken[path] = taken;
      std::fprintf(stderr, "Kestrel: another running copy writes the log %s; this copy writes %s.\n", path.c_str(),
                   taken.c_str());
      std::fflush(stderr);
    }
    m_fileNames.push_back(taken);
  }
  // Only a file this logger holds (not a device, not a file another copy writes), and
  // only when info lines are wanted there.
  if (!m_locks.empty() && m_threshold <= LogSeverity::Info)
    m_signalLog = SetTerminationLogFile(m_fileNames.front().c_str());
  RefreshStreams();
}

CFileLogger::~CFileLogger()
{
  ForgetTerminationLogFile(m_signalLog);
  m_files.clear();
  {
    std::lock_guard<std::mutex> guard(s_takenMutex);
    for (auto it = s_taken.begin(); it != s_taken.end();)
    {
      bool ours = false;
      for (const auto& name : m_fileNames)
        ours = ours || it->second == name;
      it = ours ? s_taken.erase(it) : std::next(it);
    }
  }
  for (int lock : m_locks)
    close(lock);
}

void CFileLogger::RefreshStreams()
{
  m_files.clear();
  for (const auto& name : m_fileNames)
  {
    // "e": close-on-exec, so that a program started from here (the "Read me" handler, a
    // browser it starts) does not keep the log open after Kestrel has ended.
    if (FILE* file = std::fopen(name.c_str(), "ae"))
      m_files.emplace_back(file);
  }
}

void CFileLogger::WriteLine(LogSeverity severity, const char* prefix, bool newline, const char* format, va_list args,
                            bool toConsole)
{
  if (severity < m_threshold)
    return;
  char line[kLineBuffer];
  FormatLine(line, prefix, newline, format, args);
  std::lock_guard<std::mutex> lock(m_mutex);
  for (auto& file : m_files)
    std::fputs(line, file.get());
  if (toConsole)
  {
    for (FILE* stream : m_consoleStreams)
      fputs(line, stream);
  }
  if (severity != LogSeverity::Debug)
    RefreshStreams();
}

void CFileLogger::WriteDebug(const char* format, va_list args) { WriteLine(LogSeverity::Debug, "[Debug] ", false, format, args); }
void CFileLogger::WriteInfo(const char* format, va_list args) { WriteLine(LogSeverity::Info, "[Info]  ", true, format, args); }
void CFileLogger::WriteError(const char* format, va_list args) { WriteLine(LogSeverity::Error, "[Error] ", true, format, args); }
// The console error logger built beside this one (BuildLoggerFromConfig) already puts every
// warning on standard error; the terminal gets it once, the files in their own form.
void CFileLogger::WriteWarning(const char* format, va_list args)
{
  WriteLine(LogSeverity::Info, "[Warn]  ", true, format, args, false);
}

CSystemLogger::CSystemLogger(LogSeverity threshold)
  : m_threshold(threshold)
{
}

void CSystemLogger::WriteLine(LogSeverity severity, const char* prefix, bool newline, const char* format, va_list args)
{
  if (severity < m_threshold)
    return;
  char line[kLineBuffer];
  FormatLine(line, prefix, newline, format, args);
  static const int priorities[] = { LOG_DEBUG, LOG_DEBUG, LOG_INFO, LOG_ERR };
  syslog(LOG_USER | priorities[static_cast<int>(severity)], "%s", line);
}

void CSystemLogger::WriteDebug(const char* format, va_list args) { WriteLine(LogSeverity::Debug, "[Debug] ", false, format, args); }
void CSystemLogger::WriteInfo(const char* format, va_list args) { WriteLine(LogSeverity::Info, "[Info]  ", true, format, args); }
void CSystemLogger::WriteError(const char* format, va_list args) { WriteLine(LogSeverity::Error, "[Error] ", true, format, args); }

void CSystemLogger::WriteWarning(const char* format, va_list args)
{
  if (LogSeverity::Info < m_threshold)
    return;
  char line[kLineBuffer];
  FormatLine(line, "[Warn]  ", true, format, args);
  syslog(LOG_USER | LOG_WARNING, "%s", line);
}

CMultiLogger::CMultiLogger(std::vector<std::shared_ptr<CLogger>> loggers)
  : m_loggers(std::move(loggers))
{
}

// Each member gets its own copy of the argument list: a va_list may be walked only once.
#define KESTREL_FAN_OUT(method)                 \
  for (auto& logger : m_loggers)                \
  {                                             \
    va_list copy;                               \
    va_copy(copy, args);                        \
    logger->method(format, copy);               \
    va_end(copy);                               \
  }

void CMultiLogger::WriteDebug(const char* format, va_list args) { KESTREL_FAN_OUT(WriteDebug) }
void CMultiLogger::WriteInfo(const char* format, va_list args) { KESTREL_FAN_OUT(WriteInfo) }
void CMultiLogger::WriteError(const char* format, va_list args) { KESTREL_FAN_OUT(WriteError) }
void CMultiLogger::WriteWarning(const char* format, va_list args) { KESTREL_FAN_OUT(WriteWarning) }
#undef KESTREL_FAN_OUT

void LogDebug(const char* format, ...)
{
  CLogger* logger = s_logger.get();
  if (!logger)
    return;
  va_list args;
  va_start(args, format);
  logger->WriteDebug(format, args);
  va_end(args);
}

void LogInfo(const char* format, ...)
{
  CLogger* logger = s_logger.get();
  if (!logger)
    return;
  va_list args;
  va_start(args, format);
  logger->WriteInfo(format, args);
  va_end(args);
}

int LogError(const char* format, ...)
{
  CLogger* logger = s_logger.get();
  if (logger)
  {
    va_list args;
    va_start(args, format);
    logger->WriteError(format, args);
    va_end(args);
  }
  return 1;
}

void LogWarning(const char* format, ...)
{
  CLogger* logger = s_logger.get();
  if (!logger)
    return;
  va_list args;
  va_start(args, format);
  logger->WriteWarning(format, args);
  va_end(args);
}

void InstallLogger(std::shared_ptr<CLogger> logger)
{
  std::shared_ptr<CLogger> old = s_logger;
  s_logger = std::move(logger);
  old.reset();
}

std::shared_ptr<CLogger> GetLogger()
{
  return s_logger;
}

std::string LogFileInUse(const std::string& path)
{
  std::lock_guard<std::mutex> guard(s_takenMutex);
  auto it = s_taken.find(path);
  return it == s_taken.end() ? path : it->second;
}
