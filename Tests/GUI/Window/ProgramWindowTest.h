#pragma once
// The program run in the background under the test's own display: a game folder with the
// board boot program and the interface font, the log waited on, the window found, clicked,
// typed into, captured and closed as a window manager does.

#include "Session/Window/BootProgramFolder.h"
#include "Support/Command.h"
#include "Support/Files.h"
#include "Support/TempDir.h"
#include "Support/Waits.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

// A rectangle of the window, in window coordinates.
struct WindowArea
{
  int x = 0, y = 0, width = 0, height = 0;
};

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
    // The process id kept for TearDown, which ends this program alone (others run in
    // parallel tests) when a failed step leaves it waiting.
    const std::string command = "cd '" + Root().string() + "' && { " + environment + " timeout " + ProgramLimitSeconds() + " ./Kestrel " + args +
                                " </dev/null >run.out 2>&1 & echo $! > kestrel.pid; wait $!; echo $? > exit.code; }";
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
      const std::string pid = ReadWholeFile((Root() / "kestrel.pid").string());
      if (!pid.empty())
        RunCommand("kill " + std::to_string(std::stol(pid)));
      m_runner.join();
    }
  }

  // Generous: a start compiles every pipeline on the CPU rasteriser, which takes minutes
  // when the sanitizers are on or every core is busy; a passing run returns at once.
  bool WaitForLog(const std::string& text, int seconds = 240) const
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

  // That part of the window as it is on screen now, one 0xRRGGBB word a pixel, row by row;
  // empty when the window could not be read (not mapped yet, hidden while a game runs).
  // Read in place, since a screenshot tool takes a good part of a second on a busy machine.
  std::vector<uint32_t> ReadArea(const WindowArea& area) const
  {
    const std::string id = WindowId();
    if (id.empty())
      return {};
    Display* display = XOpenDisplay(nullptr);
    if (!display)
      return {};
    // An unmapped window answers with an error, which must not end the test program.
    const XErrorHandler previous = XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
    XImage* image = XGetImage(display, static_cast<Window>(std::stoul(id)), area.x, area.y, static_cast<unsigned>(area.width),
                              static_cast<unsigned>(area.height), AllPlanes, ZPixmap);
    XSync(display, False);
    XSetErrorHandler(previous);
    std::vector<uint32_t> pixels;
    if (image)
    {
      pixels.reserve(static_cast<size_t>(area.width) * static_cast<size_t>(area.height));
      for (int y = 0; y < area.height; ++y)
        for (int x = 0; x < area.width; ++x)
          pixels.push_back(static_cast<uint32_t>(XGetPixel(image, x, y) & 0xFFFFFF));
      XDestroyImage(image);
    }
    XCloseDisplay(display);
    return pixels;
  }

  // Pixels told apart between two reads of one area (a little colour noise aside); -1 when
  // they cannot be compared.
  static long DifferingPixels(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b)
  {
    if (a.empty() || a.size() != b.size())
      return -1;
    long differing = 0;
    for (size_t i = 0; i < a.size(); ++i)
      for (int shift = 0; shift < 24; shift += 8)
      {
        const int delta = static_cast<int>((a[i] >> shift) & 0xFF) - static_cast<int>((b[i] >> shift) & 0xFF);
        if (delta > 8 || delta < -8)
        {
          ++differing;
          break;
        }
      }
    return differing;
  }

  // The area once two reads in a row agree (fades and hover animations over), or empty when
  // that did not happen in time.
  std::vector<uint32_t> SettledArea(const WindowArea& area, int seconds = kEventWaitSeconds) const
  {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    std::vector<uint32_t> last = ReadArea(area);
    while (std::chrono::steady_clock::now() < end)
    {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      std::vector<uint32_t> now = ReadArea(area);
      if (DifferingPixels(last, now) == 0)
        return now;
      last = std::move(now);
    }
    return {};
  }

  // The area once it has not changed for a while. A frame that only passes by (a table's
  // columns fitting a new text, a popup taking its new size) stays on screen as long as
  // the next one takes to come, which on a busy machine is far longer than the 100 ms
  // that SettledArea asks for. Empty when the area kept changing for the whole wait.
  std::vector<uint32_t> QuietArea(const WindowArea& area) const
  {
    constexpr auto kQuiet = std::chrono::milliseconds(1500);
    const auto end = std::chrono::steady_clock::now() + kEventWait;
    std::vector<uint32_t> last = ReadArea(area);
    auto since = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() < end)
    {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      std::vector<uint32_t> now = ReadArea(area);
      if (DifferingPixels(last, now) != 0)
      {
        last = std::move(now);
        since = std::chrono::steady_clock::now();
      }
      else if (std::chrono::steady_clock::now() - since >= kQuiet)
        return last;
    }
    return {};
  }

  // Waits until the area has been drawn (not the black of a window whose first frames are
  // still on their way) and has settled; false when that did not happen in time.
  bool WaitUntilDrawn(const WindowArea& area, int seconds = kEventWaitSeconds) const
  {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (std::chrono::steady_clock::now() < end)
    {
      const std::vector<uint32_t> pixels = ReadArea(area);
      const auto black = std::count(pixels.begin(), pixels.end(), 0u);
      if (!pixels.empty() && static_cast<size_t>(black) * 2 < pixels.size())
        return !SettledArea(area, seconds).empty();
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
  }

  // Waits until the area no longer looks as in `before` and has settled: the sign that an
  // input has been taken, however slowly frames come. Empty when nothing changed in time.
  std::vector<uint32_t> WaitForAreaChange(const WindowArea& area, const std::vector<uint32_t>& before,
                                          int seconds = kEventWaitSeconds) const
  {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (std::chrono::steady_clock::now() < end)
    {
      if (DifferingPixels(before, ReadArea(area)) > 0)
        return SettledArea(area, seconds);
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return {};
  }

  // Clicks the point until the area shows that the click was taken (one lost while a slow
  // frame is drawn is made again), then presses the keys; false when it never showed.
  bool ClickUntilAreaChanges(int x, int y, const WindowArea& area, const std::vector<std::string>& keys) const
  {
    const std::vector<uint32_t> before = SettledArea(area);
    for (int tries = 0; tries < 4; ++tries)
    {
      Click(x, y);
      if (!WaitForAreaChange(area, before, 45).empty())
      {
        for (const std::string& key : keys)
          Key(key);
        return true;
      }
      std::printf("The click at %d,%d showed nothing; it is made again.\n", x, y);
    }
    return false;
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
