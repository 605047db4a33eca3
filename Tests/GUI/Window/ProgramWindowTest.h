#pragma once
// The program run in the background under the test's own display: a game folder with the
// board boot program and the interface font, the log waited on, the window found, clicked,
// typed into, captured and closed as a window manager does.

#include "Session/Window/BootProgramFolder.h"
#include "Support/Command.h"
#include "Support/Files.h"
#include "Support/TempDir.h"

#include <X11/Xlib.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

class CProgramWindowTest : public ::testing::Test
{
protected:
  // False (the test to be skipped) without the PowerPC cross assembler.
  bool PrepareProgramFolder(const std::string& settings)
  {
    namespace fs = std::filesystem;
    if (!PrepareBootProgramFolder(Root(), "[ Global ]\nROMPath = \"" + Root().string() + "\"\n" + settings))
      return false;
    // The interface font beside the program, as the build puts it (when the font package
    // is installed the system's copy is found first anyway).
    const fs::path font = fs::path(KESTREL_BIN_DIR) / "Data/Assets/Fonts/wqy-microhei.ttc";
    fs::create_directories(Root() / "Data/Assets/Fonts");
    if (fs::exists(font))
      fs::copy_file(font, Root() / "Data/Assets/Fonts/wqy-microhei.ttc");
    return true;
  }

  const std::filesystem::path& Root() const { return m_dir.Path(); }
  std::string Log() const { return ReadWholeFile((Root() / "Data/Kestrel.log").string()); }

  // Starts the program in the background; Finish() collects its exit code.
  void Start(const std::string& args, const std::string& environment = "")
  {
    const std::string command = "cd '" + Root().string() + "' && " + environment + " timeout 120 ./Kestrel " + args +
                                " </dev/null >run.out 2>&1; echo $? > exit.code";
    m_runner = std::thread([command] { RunCommand(command); });
  }

  int Finish()
  {
    if (m_runner.joinable())
      m_runner.join();
    const std::string code = ReadWholeFile((Root() / "exit.code").string());
    return code.empty() ? -1 : std::stoi(code);
  }

  void TearDown() override
  {
    if (m_runner.joinable())
    {
      RunCommand("pkill -f '" + (Root() / "Kestrel").string() + "'");
      m_runner.join();
    }
  }

  bool WaitForLog(const std::string& text, int seconds = 60) const
  {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (std::chrono::steady_clock::now() < end)
    {
      if (Log().find(text) != std::string::npos)
        return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
  }

  // The settings window, or with onlyVisible the one window on screen (the game's while a
  // session runs, the settings window being hidden then).
  std::string WindowId(bool onlyVisible = false) const
  {
    std::string id =
      RunCommand(std::string("xdotool search ") + (onlyVisible ? "--onlyvisible " : "") + "--name 'Kestrel' | head -n 1").output;
    while (!id.empty() && (id.back() == '\n' || id.back() == '\r'))
      id.pop_back();
    return id;
  }

  // One screenshot of the window, written as a PNG.
  std::string Capture(const std::string& name) const
  {
    const std::string path = (Root() / name).string();
    RunCommand("import -window " + WindowId() + " '" + path + "'");
    return path;
  }

  // Closes the window as a window manager does: a WM_DELETE_WINDOW client message.
  void CloseWindow(bool onlyVisible = false) const
  {
    Display* display = XOpenDisplay(nullptr);
    ASSERT_NE(display, nullptr);
    const std::string id = WindowId(onlyVisible);
    ASSERT_FALSE(id.empty());
    const Window window = static_cast<Window>(std::stoul(id));
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(display, window, False, NoEventMask, &event);
    XFlush(display);
    XCloseDisplay(display);
  }

  void Click(int x, int y) const
  {
    RunCommand("xdotool mousemove --window " + WindowId() + " " + std::to_string(x) + " " + std::to_string(y) +
               " sleep 0.3 click 1 sleep 0.5");
  }

  void DoubleClick(int x, int y) const
  {
    RunCommand("xdotool mousemove --window " + WindowId() + " " + std::to_string(x) + " " + std::to_string(y) +
               " sleep 0.3 click --repeat 2 --delay 80 1 sleep 0.3");
  }

  void Key(const std::string& keys) const { RunCommand("xdotool key --window " + WindowId() + " " + keys + " sleep 0.3"); }

  void Type(const std::string& text) const { RunCommand("xdotool type --delay 50 --window " + WindowId() + " '" + text + "'"); }

private:
  CTempDir m_dir;
  std::thread m_runner;
};
