// The handler an address is opened in (xdg-open, here a script first on PATH) starts apart
// from the program: in a session of its own, so that a Ctrl+C in the program's terminal
// does not end the browser it opened; with the three standard descriptors only, so that it
// holds none of the program's files (its log); and with SIGPIPE as a shell would give it.

#include "OSD/UrlOpening.h"
#include "Support/TempDir.h"
#include "Support/Waits.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace
{
  std::string ReadText(const std::string& path)
  {
    std::ifstream file(path);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
  }

  // PATH with the folder first, for the test's length.
  class CPathFirst
  {
  public:
    explicit CPathFirst(const fs::path& folder)
    {
      const char* old = std::getenv("PATH");
      m_old = old ? old : "";
      setenv("PATH", (folder.string() + ":" + m_old).c_str(), 1);
    }
    ~CPathFirst() { setenv("PATH", m_old.c_str(), 1); }

  private:
    std::string m_old;
  };

  // The process's signals ignored, from /proc/<pid>/status.
  unsigned long long IgnoredSignals(pid_t pid)
  {
    std::istringstream status(ReadText("/proc/" + std::to_string(pid) + "/status"));
    for (std::string line; std::getline(status, line);)
      if (line.rfind("SigIgn:", 0) == 0)
        return std::stoull(line.substr(7), nullptr, 16);
    return 0;
  }
}

TEST(UrlOpening, TheHandlerRunsInASessionOfItsOwnWithOnlyTheStandardDescriptors)
{
  CTempDir folder;
  // The handler notes its process id where the address says and then waits, so that its
  // session and descriptors can be looked at while it runs (exec keeps both).
  const fs::path tools = folder.Path() / "tools";
  fs::create_directories(tools);
  {
    std::ofstream script(tools / "xdg-open");
    script << "#!/bin/sh\necho $$ > \"$1.tmp\" && mv \"$1.tmp\" \"$1\"\nexec sleep 600\n";
  }
  fs::permissions(tools / "xdg-open", fs::perms::owner_all);
  CPathFirst path(tools);

  // What a running Kestrel has open: a log file without close-on-exec stands for any
  // descriptor that would leak, and SIGPIPE ignored as the program has it.
  const std::string log = folder.File("Kestrel.log");
  const int leaky = open(log.c_str(), O_WRONLY | O_CREAT, 0666);
  ASSERT_GE(leaky, 0);
  struct sigaction ignore {}, before {};
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGPIPE, &ignore, &before);

  const std::string report = folder.File("handler.pid");
  CUrlOpening opening(report);
  close(leaky);
  sigaction(SIGPIPE, &before, nullptr);
  ASSERT_TRUE(opening.Started()) << opening.Error();
  ASSERT_TRUE(WaitUntil([&] { return !ReadText(report).empty(); })) << "the handler did not run";
  const pid_t handler = static_cast<pid_t>(std::stol(ReadText(report)));
  ASSERT_GT(handler, 0);
  // Once it is `sleep`, the shell's own descriptor on the script is gone with the exec.
  const std::string comm = "/proc/" + std::to_string(handler) + "/comm";
  ASSERT_TRUE(WaitUntil([&] { return ReadText(comm) == "sleep\n"; }));

  EXPECT_EQ(getsid(handler), handler) << "the handler leads no session of its own";
  EXPECT_NE(getsid(handler), getsid(0));

  std::set<std::string> descriptors;
  const fs::path fds = "/proc/" + std::to_string(handler) + "/fd";
  for (const auto& entry : fs::directory_iterator(fds))
  {
    std::error_code ignored;
    const std::string target = fs::read_symlink(entry.path(), ignored).string();
    descriptors.insert(entry.path().filename().string());
    EXPECT_NE(target, log) << "the handler holds the program's log as descriptor " << entry.path().filename();
  }
  EXPECT_EQ(descriptors, (std::set<std::string>{ "0", "1", "2" }));
  std::error_code ignored;
  EXPECT_EQ(fs::read_symlink(fds / "0", ignored), "/dev/null");
  EXPECT_EQ(IgnoredSignals(handler) & (1ull << (SIGPIPE - 1)), 0u) << "the handler ignores SIGPIPE";

  kill(handler, SIGTERM);
  EXPECT_TRUE(WaitUntil([&] { return opening.Poll() != UrlOpenState::Opening; }));
  EXPECT_EQ(opening.Poll(), UrlOpenState::Failed);
}
