#pragma once
// Makes the disk "full" for this process, root or not: files larger than the limit
// cannot be written while it holds (SIGXFSZ ignored, so the write fails with EFBIG
// instead of ending the process). The old limit and handler come back with its end.

#include <csignal>
#include <sys/resource.h>

class CFileSizeLimit
{
public:
  explicit CFileSizeLimit(rlim_t bytes)
  {
    m_oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    getrlimit(RLIMIT_FSIZE, &m_old);
    rlimit limit = m_old;
    limit.rlim_cur = bytes;
    setrlimit(RLIMIT_FSIZE, &limit);
  }
  ~CFileSizeLimit()
  {
    setrlimit(RLIMIT_FSIZE, &m_old);
    std::signal(SIGXFSZ, m_oldHandler);
  }
  CFileSizeLimit(const CFileSizeLimit&) = delete;
  CFileSizeLimit& operator=(const CFileSizeLimit&) = delete;

private:
  rlimit m_old {};
  void (*m_oldHandler)(int) = nullptr;
};
