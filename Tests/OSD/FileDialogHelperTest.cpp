// The file dialog's helper (zenity; here a script given by its path, as the settings window
// gives zenity's): asked for the dialog of each kind, its answer taken from its output, error
// output and exit status, started apart from the program (a session of its own, /dev/null
// for its input, pipes for the path and its errors, signals as a shell gives them), and
// ended with the wait when a termination signal comes while the dialog is open.

#include "OSD/FileDialogHelper.h"
#include "OSD/TerminationSignals.h"
#include "ProcessProbes.h"
#include "Support/Files.h"
#include "Support/ScopedEnv.h"
#include "Support/TempDir.h"
#include "Support/Waits.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <set>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace
{
  // A helper script in the folder, for the shell unless the body names its interpreter.
  std::string WriteHelper(const fs::path& folder, const std::string& name, const std::string& body)
  {
    const fs::path path = folder / name;
    WriteWholeFile(path.string(), (body.rfind("#!", 0) == 0 ? "" : "#!/bin/sh\n") + body + "\n");
    fs::permissions(path, fs::perms::owner_all);
    return path.string();
  }

  FileDialogRequest SettingsRequest(FileDialogKind kind)
  {
    FileDialogRequest request;
    request.kind = kind;
    request.title = "Save settings as";
    request.filters = { { "Lumenforge settings (*.ini)", { "*.ini" } }, { "All files (*.*)", { "*" } } };
    return request;
  }

  bool Gone(pid_t pid) { return kill(pid, 0) != 0 && errno == ESRCH; }
}

TEST(FileDialogHelper, TheHelperIsAskedForTheDialogOfEachKind)
{
  CTempDir folder;
  const std::string helper =
    WriteHelper(folder.Path(), "zenity", "printf '%s\\n' \"$@\" > \"$(dirname \"$0\")/args\"\nexit 1");
  FileDialogRequest save = SettingsRequest(FileDialogKind::SaveFile);
  save.location = "/home/player/my settings/Kestrel.ini";
  save.parentWindow = 0x2a00007;
  FileDialogRequest open = SettingsRequest(FileDialogKind::OpenFile);
  open.title = "Choose a settings file to load";
  FileDialogRequest folderRequest;
  folderRequest.kind = FileDialogKind::OpenFolder;
  folderRequest.title = "Choose the Vozar 3 ROM directory";
  folderRequest.location = "/home/player/roms";
  const struct
  {
    const FileDialogRequest& request;
    std::vector<std::string> args;
  } cases[] = {
    { save,
      { "--file-selection", "--save", "--confirm-overwrite", "--title=Save settings as",
        "--filename=/home/player/my settings/Kestrel.ini", "--file-filter=Lumenforge settings (*.ini) | *.ini",
        "--file-filter=All files (*.*) | *", "--modal", "--attach=0x2a00007" } },
    { open,
      { "--file-selection", "--title=Choose a settings file to load", "--file-filter=Lumenforge settings (*.ini) | *.ini",
        "--file-filter=All files (*.*) | *" } },
    { folderRequest,
      { "--file-selection", "--directory", "--title=Choose the Vozar 3 ROM directory", "--filename=/home/player/roms" } },
  };
  for (const auto& c : cases)
  {
    const FileDialogAnswer answer = RunFileDialogHelper(helper, c.request, nullptr);
    EXPECT_EQ(answer.outcome, FileDialogOutcome::Cancelled) << answer.error;
    std::string expected;
    for (const std::string& arg : c.args)
      expected += arg + "\n";
    EXPECT_EQ(ReadWholeFile(folder.File("args")), expected);
  }
}

TEST(FileDialogHelper, TheAnswerComesFromTheHelpersOutputAndExitStatus)
{
  CTempDir folder;
  const struct
  {
    const char* body; // empty: no helper there
    FileDialogOutcome outcome;
    const char* path;
    const char* error;
  } cases[] = {
    { "printf '/home/player/my settings/Kestrel.ini\\n'", FileDialogOutcome::Chosen, "/home/player/my settings/Kestrel.ini", "" },
    { "printf '\\n'", FileDialogOutcome::Chosen, "", "" },
    { "exit 1", FileDialogOutcome::Cancelled, "", "" },
    // GTK's warnings about a dialog the player then closed.
    { "echo 'Gtk-Message: 10:01:02.345: GtkDialog mapped without a transient parent. This is discouraged.' >&2; exit 1",
      FileDialogOutcome::Cancelled, "", "" },
    // zenity without a display to show the dialog on: a cancel's status, and GTK's line (with
    // an empty name when there is no DISPLAY at all), after much else that is only in part kept.
    { "printf '\\n(zenity:4242): Gtk-WARNING **: 23:36:48.269: cannot open display: :987\\n' >&2; exit 1",
      FileDialogOutcome::Failed, "", "zenity: cannot open display: :987" },
    { "head -c 200000 /dev/zero | tr '\\0' x >&2\n"
      "printf '\\n(zenity:4242): Gtk-WARNING **: 23:36:48.269: cannot open display: \\n' >&2; exit 1",
      FileDialogOutcome::Failed, "", "zenity: cannot open display" },
    // zenity's status for an error of its own.
    { "exit 255", FileDialogOutcome::Failed, "", "zenity ended with status 255" },
    { "kill -KILL $$", FileDialogOutcome::Failed, "", "zenity was ended by signal 9" },
    { "", FileDialogOutcome::Failed, "", "zenity could not be started: No such file or directory" },
  };
  int n = 0;
  for (const auto& c : cases)
  {
    const fs::path place = folder.Path() / std::to_string(n++);
    fs::create_directories(place);
    const std::string helper = *c.body ? WriteHelper(place, "zenity", c.body) : (place / "zenity").string();
    const FileDialogAnswer answer = RunFileDialogHelper(helper, SettingsRequest(FileDialogKind::SaveFile), nullptr);
    EXPECT_EQ(answer.outcome, c.outcome) << c.body << ": " << answer.error;
    EXPECT_EQ(answer.path, c.path) << c.body;
    EXPECT_EQ(answer.error, c.error) << c.body;
  }
}

TEST(FileDialogHelper, TheHelperIsFoundOnPath)
{
  CTempDir folder;
  const fs::path none = folder.Path() / "none", some = folder.Path() / "some", notRunnable = folder.Path() / "plain";
  fs::create_directories(none);
  fs::create_directories(some);
  fs::create_directories(notRunnable);
  WriteHelper(some, "zenity", "exit 1");
  WriteWholeFile((notRunnable / "zenity").string(), "#!/bin/sh\n");
  fs::permissions(notRunnable / "zenity", fs::perms::owner_read | fs::perms::owner_write);
  {
    ScopedEnv path("PATH", (none.string() + ":" + notRunnable.string() + "::" + some.string()).c_str());
    EXPECT_EQ(FindFileDialogHelper(), (some / "zenity").string());
  }
  {
    ScopedEnv path("PATH", (none.string() + ":" + notRunnable.string()).c_str());
    EXPECT_EQ(FindFileDialogHelper(), "");
  }
}

// In a child process of its own, since the termination signal's note stays for the rest of
// the process: the program's signal handling installed, SIGPIPE ignored and a signal blocked
// as a program may have them, a descriptor open without close-on-exec. The helper notes its
// process id and then sleeps (or, in the second case, first makes itself deaf to SIGTERM):
// while the wait looks at it, it is checked, and a SIGTERM is raised. What failed is written
// to a report file, which the test reads. The helper is a Perl script: a shell would clear
// the signal mask it was given before anything could look at it.
TEST(FileDialogHelper, TheHelperRunsApartAndATerminationSignalEndsIt)
{
  const struct
  {
    const char* name;
    const char* beforeSleep;
  } cases[] = {
    { "a helper that ends on SIGTERM", "" },
    { "a helper deaf to SIGTERM", "$SIG{TERM} = 'IGNORE';\n" },
  };
  for (const auto& c : cases)
  {
    CTempDir folder;
    const fs::path pidFile = folder.Path() / "pid";
    const std::string helper =
      WriteHelper(folder.Path(), "zenity",
                  std::string("#!/usr/bin/perl\nopen(my $f, '>', \"$0.pid\") or die; print $f $$; close($f);\n") +
                    "rename(\"$0.pid\", '" + pidFile.string() + "') or die;\n" + c.beforeSleep + "sleep(600);");
    const std::string reportFile = folder.File("report");
    const bool checkStart = *c.beforeSleep == '\0';
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0)
    {
      // The handler's own line about the signal is not this test's output.
      const int quiet = open("/dev/null", O_WRONLY);
      dup2(quiet, STDERR_FILENO);
      std::string report;
      auto fail = [&report](const std::string& what) { report += what + "\n"; };
      struct sigaction ignore {};
      ignore.sa_handler = SIG_IGN;
      sigaction(SIGPIPE, &ignore, nullptr);
      sigaction(SIGQUIT, &ignore, nullptr);
      sigset_t blocked;
      sigemptyset(&blocked);
      sigaddset(&blocked, SIGUSR2);
      sigprocmask(SIG_BLOCK, &blocked, nullptr);
      const int leaky = open(folder.File("Kestrel.log").c_str(), O_WRONLY | O_CREAT, 0666);
      InstallTerminationSignals();

      pid_t pid = -1;
      bool raised = false;
      const auto start = std::chrono::steady_clock::now();
      const FileDialogAnswer answer = RunFileDialogHelper(helper, SettingsRequest(FileDialogKind::SaveFile), [&] {
        if (raised)
          return;
        if (std::chrono::steady_clock::now() - start > kEventWait)
        {
          fail("the helper never settled into its wait");
          if (pid > 0)
            kill(pid, SIGKILL);
          raised = true;
          return;
        }
        if (pid <= 0)
        {
          const std::string text = ReadWholeFile(pidFile.string());
          if (text.empty())
            return;
          pid = static_cast<pid_t>(std::stol(text));
        }
        const std::string proc = "/proc/" + std::to_string(pid);
        if (!ProcessSleeping(pid))
          return;
        if (getsid(pid) != pid)
          fail("the helper leads no session of its own");
        if (checkStart)
        {
          std::set<std::string> fds;
          for (const auto& entry : fs::directory_iterator(proc + "/fd"))
            fds.insert(entry.path().filename().string());
          if (fds != std::set<std::string>{ "0", "1", "2" })
            fail("the helper holds descriptors besides the standard ones");
          std::error_code ignored;
          if (fs::read_symlink(proc + "/fd/0", ignored) != "/dev/null")
            fail("descriptor 0 is not /dev/null");
          const std::string output = fs::read_symlink(proc + "/fd/1", ignored).string();
          const std::string errors = fs::read_symlink(proc + "/fd/2", ignored).string();
          if (output.rfind("pipe:", 0) != 0 || errors.rfind("pipe:", 0) != 0 || output == errors)
            fail("the helper's output and errors are not two pipes: " + output + ", " + errors);
          if (ProcessSignalSet(pid, "SigBlk") != 0)
            fail("the helper blocks signals");
          // The signals that the program ignores or was given ignored, and those that end
          // a helper (Perl ignores SIGFPE of itself).
          for (const int signal : { SIGHUP, SIGINT, SIGQUIT, SIGPIPE, SIGTERM })
            if (ProcessSignalSet(pid, "SigIgn") & (1ull << (signal - 1)))
              fail(std::string("the helper ignores ") + strsignal(signal));
        }
        kill(getpid(), SIGTERM);
        raised = true;
      });
      if (answer.outcome != FileDialogOutcome::Interrupted || answer.signal != SIGTERM)
        fail("the wait did not end on the signal: " + answer.error);
      if (pid > 0 && !Gone(pid))
        fail("the helper is still there");
      if (std::chrono::steady_clock::now() - start > kEventWait)
        fail("the wait ended only with the helper");
      if (leaky >= 0)
        close(leaky);
      WriteWholeFile(reportFile, report);
      _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << c.name << ": status " << status;
    EXPECT_EQ(ReadWholeFile(reportFile), "") << c.name;
  }
}
