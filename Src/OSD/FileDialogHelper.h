#pragma once
// The desktop's file and folder dialogs, shown by a helper program (zenity) that Kestrel
// starts and ends itself. A dialog shown for Kestrel by somebody else (SDL runs zenity in a
// way nobody can end) would stay on screen, and hold Kestrel in its wait, when a SIGTERM or
// a Ctrl+C asks Kestrel to quit: here the wait gives up on such a signal and ends the
// helper with everything it started.

#include <functional>
#include <string>
#include <vector>

enum class FileDialogKind
{
  OpenFile,
  SaveFile,
  OpenFolder
};

// A kind of file the dialog offers; the patterns are globs ("*.ini", "*").
struct FileDialogFilter
{
  std::string name;
  std::vector<std::string> patterns;
};

struct FileDialogRequest
{
  FileDialogKind kind = FileDialogKind::OpenFile;
  std::string title;
  // The file or folder selected at the start; empty for the helper's own choice.
  std::string location;
  // The first is selected at the start.
  std::vector<FileDialogFilter> filters;
  // The X11 window the dialog is modal to; 0 for none.
  unsigned long parentWindow = 0;
};

enum class FileDialogOutcome
{
  Chosen,
  Cancelled,
  // A termination signal came while the dialog was open; the helper has been ended.
  Interrupted,
  // The helper could not be started or could not show the dialog.
  Failed
};

struct FileDialogAnswer
{
  FileDialogOutcome outcome = FileDialogOutcome::Failed;
  std::string path;   // Chosen
  std::string error;  // Failed
  int signal = 0;     // Interrupted
};

// The dialog helper's path, looked up on PATH; empty when there is none.
std::string FindFileDialogHelper();

// Shows the dialog through the helper at `helper` and waits for its answer, calling
// `whileWaiting` between looks (the caller keeps its window's events flowing there).
FileDialogAnswer RunFileDialogHelper(const std::string& helper, const FileDialogRequest& request,
                                     const std::function<void()>& whileWaiting);
