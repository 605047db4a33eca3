// The handler an address is opened in (xdg-open, here a script first on PATH) starts apart
// from the program: in a session of its own, so that a Ctrl+C in the program's terminal
// does not end the browser it opened; with the three standard descriptors only, all on
// /dev/null, so that it holds none of the program's files (its log) nor its output (a pipe
// into tee would stay open while the browser runs); and with SIGPIPE as a shell would give it.

#include "OSD/UrlOpening.h"
#include "ProcessProbes.h"
#include "Support/TempDir.h"
#include "Support/Waits.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <poll.h>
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

  // The program's output and errors go into a pipe, as with `kestrel | tee run.txt`.
  int output[2];
  ASSERT_EQ(pipe2(output, O_CLOEXEC), 0);
  std::fflush(stdout);
  std::fflush(stderr);
  const int savedOut = fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
  const int savedErr = fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3);
  ASSERT_GE(savedOut, 0);
  ASSERT_GE(savedErr, 0);
  dup2(output[1], STDOUT_FILENO);
  dup2(output[1], STDERR_FILENO);

  const std::string report = folder.File("handler.pid");
  CUrlOpening opening(report);
  dup2(savedOut, STDOUT_FILENO);
  dup2(savedErr, STDERR_FILENO);
  close(savedOut);
  close(savedErr);
  close(output[1]);
  close(leaky);
  sigaction(SIGPIPE, &before, nullptr);
  ASSERT_TRUE(opening.Started()) << opening.Error();
  ASSERT_TRUE(WaitUntil([&] { return !ReadText(report).empty(); })) << "the handler did not run";
  const pid_t handler = static_cast<pid_t>(std::stol(ReadText(report)));
  ASSERT_GT(handler, 0);
  // Once it is `sleep` and sleeping, the shell's own descriptor on the script is gone with
  // the exec, and so are the files `sleep` opens while it starts (its libraries, the
  // locale); what is left was handed down.
  ASSERT_TRUE(WaitUntil([&] { return ReadText("/proc/" + std::to_string(handler) + "/comm") == "sleep\n"; }));
  ASSERT_TRUE(WaitUntil([&] { return ProcessSleeping(handler); })) << "the handler never went to sleep";
  const fs::path fds = "/proc/" + std::to_string(handler) + "/fd";
  const std::set<std::string> standard{ "0", "1", "2" };
  auto descriptors = [&fds] {
    std::set<std::string> names;
    std::error_code ignored;
    for (const auto& entry : fs::directory_iterator(fds, ignored))
      names.insert(entry.path().filename().string());
    return names;
  };

  EXPECT_EQ(getsid(handler), handler) << "the handler leads no session of its own";
  EXPECT_NE(getsid(handler), getsid(0));

  for (const auto& entry : fs::directory_iterator(fds))
  {
    std::error_code ignored;
    EXPECT_NE(fs::read_symlink(entry.path(), ignored).string(), log)
      << "the handler holds the program's log as descriptor " << entry.path().filename();
  }
  EXPECT_EQ(descriptors(), standard);
  std::error_code ignored;
  for (const char* fd : { "0", "1", "2" })
    EXPECT_EQ(fs::read_symlink(fds / fd, ignored).string(), "/dev/null") << "descriptor " << fd;
  // With the program's side closed, nothing is left writing into its output: the reader
  // sees the end while the handler still runs.
  pollfd end{ output[0], POLLIN, 0 };
  EXPECT_EQ(poll(&end, 1, 0), 1);
  EXPECT_TRUE(end.revents & POLLHUP) << "the handler holds the program's output open";
  close(output[0]);
  EXPECT_EQ(ProcessSignalSet(handler, "SigIgn") & (1ull << (SIGPIPE - 1)), 0u) << "the handler ignores SIGPIPE";

  kill(handler, SIGTERM);
  EXPECT_TRUE(WaitUntil([&] { return opening.Poll() != UrlOpenState::Opening; }));
  EXPECT_EQ(opening.Poll(), UrlOpenState::Failed);
}
