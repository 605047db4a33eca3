// The mouse thread over pipe devices, and raw packets turned into per-device positions.
#include "Inputs/PlatformMice.h"
#include "OSD/RawMouseThread.h"
#include "Support/Waits.h"

#include <gtest/gtest.h>

#include <linux/input.h>

#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <thread>
#include <unistd.h>
#include <vector>

namespace
{
  // Builds a kernel input record with a zeroed timestamp; only type, code and value are filled.
  input_event Event(uint16_t type, uint16_t code, int32_t value)
  {
    input_event event{};
    event.type = type;
    event.code = code;
    event.value = value;
    return event;
  }

  // What the kernel would answer about a pipe device; the test changes it as it pleases.
  struct DeviceTruth
  {
    // Set runs in the test while the platform code reads state through readState, so both take
    // this lock.
    std::mutex mutex;
    RawMouseDeviceState state;
    void Set(uint32_t buttons, int32_t x = 0, int32_t y = 0)
    {
      std::lock_guard<std::mutex> lock(mutex);
      // Button bits as the resynchronisation cases use them: 1 left, 2 middle, 4 right.
      state = RawMouseDeviceState{ buttons, x, y };
    }
  };

  class RawMouseThreadTest : public ::testing::Test
  {
  protected:
    // With scanning off, the thread sees only the pipe devices each test adds. Any start result
    // but ThreadFailed is accepted, and taking the drops here zeroes the count left by earlier
    // tests.
    void SetUp() override
    {
      PlatformSetRawMouseScan(false);
      ASSERT_NE(RawMouseStart::ThreadFailed, PlatformStartRawMouseThread());
      PlatformTakeRawMouseDrops();
    }
    void TearDown() override
    {
      for (int fd : writers)
        close(fd);
      PlatformStopRawMouseThread();
    }

    // Registers the read end of a new pipe as a device and returns the write end, through which
    // the test feeds input_event records. The name is "Gun " and the id in decimal, so 0x51 is
    // "Gun 81". Without truth the device gets no readState.
    int AddDevice(uint32_t id, bool absolute, int minX = 0, int maxX = 0, int minY = 0, int maxY = 0,
                  std::shared_ptr<DeviceTruth> truth = nullptr)
    {
      int fds[2];
      EXPECT_EQ(0, pipe2(fds, O_CLOEXEC));
      RawMouseDeviceDesc desc;
      desc.fd = fds[0];
      desc.id = id;
      desc.name = "Gun " + std::to_string(id);
      desc.absolute = absolute;
      desc.minX = minX;
      desc.maxX = maxX;
      desc.minY = minY;
      desc.maxY = maxY;
      if (truth)
      {
        // The lambda holds its own shared_ptr, so the state lives as long as the device keeps the
        // callback; it always reports success.
        desc.readState = [truth](RawMouseDeviceState& out) {
          std::lock_guard<std::mutex> lock(truth->mutex);
          out = truth->state;
          return true;
        };
      }
      PlatformAddRawMouseDevice(desc);
      writers.push_back(fds[1]);
      return fds[1];
    }

    // Writes the events and a report, then waits until the thread has queued it.
    void Report(int fd, std::vector<input_event> events)
    {
      // The queued-packet counter read before writing tells when this report has been handled.
      const uint64_t before = PlatformRawMousePacketsQueued();
      // The thread makes a packet only when a report ends, so every batch is closed with
      // SYN_REPORT.
      events.push_back(Event(EV_SYN, SYN_REPORT, 0));
      const ssize_t size = static_cast<ssize_t>(events.size() * sizeof(input_event));
      ASSERT_EQ(size, write(fd, events.data(), static_cast<size_t>(size)));
      WaitUntil([&] { return PlatformRawMousePacketsQueued() != before; });
      // WaitUntil can run out without the counter moving, so the count is checked again and a lost
      // report fails here.
      ASSERT_NE(before, PlatformRawMousePacketsQueued());
    }

    std::vector<RawMousePacket> Take()
    {
      std::vector<RawMousePacket> packets;
      // Moves every queued packet out, leaving the queue empty for the next Take.
      PlatformTakeRawMousePackets(packets);
      return packets;
    }

    std::vector<int> writers;
  };

  TEST_F(RawMouseThreadTest, RelativeMotionAndButtonsMakeOnePacketPerReport)
  {
    const int fd = AddDevice(0x51, false);
    EXPECT_TRUE(PlatformRawMouseActive());
    EXPECT_EQ("Gun 81", PlatformRawMouseName(0x51));
    // REL_X 3 and 2 in one report sum to lastX 5; relative packets carry no flags.
    Report(fd, { Event(EV_REL, REL_X, 3), Event(EV_REL, REL_X, 2), Event(EV_REL, REL_Y, -4) });
    Report(fd, { Event(EV_KEY, BTN_LEFT, 1), Event(EV_KEY, BTN_SIDE, 1), Event(EV_KEY, BTN_RIGHT, 2) });
    // BTN_EXTRA is button 5 and gets an up flag though it was never pressed; BTN_SIDE in the
    // report before is button 4.
    Report(fd, { Event(EV_KEY, BTN_LEFT, 0), Event(EV_KEY, BTN_MIDDLE, 1), Event(EV_KEY, BTN_EXTRA, 0) });
    const std::vector<RawMousePacket> packets = Take();
    ASSERT_EQ(3u, packets.size());
    EXPECT_EQ(0x51u, packets[0].device);
    EXPECT_EQ(5, packets[0].lastX);
    EXPECT_EQ(-4, packets[0].lastY);
    EXPECT_EQ(0, packets[0].flags);
    EXPECT_EQ(0, packets[0].buttonFlags);
    // A key repeat (value 2) is no transition.
    EXPECT_EQ(RawButtonLeftDown | RawButton4Down, packets[1].buttonFlags);
    EXPECT_EQ(RawButtonLeftUp | RawButtonMiddleDown | RawButton5Up, packets[2].buttonFlags);
  }

  TEST_F(RawMouseThreadTest, AbsolutePositionsAreClampedAndScaled)
  {
    // Axes run X 100 to 1100 and Y -50 to 50 and scale to 0 to 65535, rounding down. X 600 is 500
    // * 65535 / 1000 = 32767.5, so 32767, and Y 0 likewise. X 5000 is held to 1100, giving 65535,
    // and Y -900 is held to -50, giving 0.
    const int fd = AddDevice(0x52, true, 100, 1100, -50, 50);
    Report(fd, { Event(EV_ABS, ABS_X, 100), Event(EV_ABS, ABS_Y, -50) });
    Report(fd, { Event(EV_ABS, ABS_X, 600), Event(EV_ABS, ABS_Y, 0) });
    Report(fd, { Event(EV_ABS, ABS_X, 5000), Event(EV_ABS, ABS_Y, -900) });
    // Buttons alone still carry the last position.
    Report(fd, { Event(EV_KEY, BTN_LEFT, 1) });
    const std::vector<RawMousePacket> packets = Take();
    ASSERT_EQ(4u, packets.size());
    // In this test each packet of the absolute device is marked absolute over the virtual desktop.
    const uint16_t flags = RawMouseAbsolute | RawMouseVirtualDesktop;
    const int32_t expected[4][2] = { { 0, 0 }, { 32767, 32767 }, { 65535, 0 }, { 65535, 0 } };
    for (size_t i = 0; i < 4; i++)
    {
      EXPECT_EQ(flags, packets[i].flags) << i;
      EXPECT_EQ(expected[i][0], packets[i].lastX) << i;
      EXPECT_EQ(expected[i][1], packets[i].lastY) << i;
    }
    EXPECT_EQ(RawButtonLeftDown, packets[3].buttonFlags);
  }

  TEST_F(RawMouseThreadTest, AnAbsoluteGunStartsWhereItsAxesAre)
  {
    auto truth = std::make_shared<DeviceTruth>();
    truth->Set(0, 600, 0);
    // The truth puts the gun at X 600 and Y 0 before any axis event. The thread starts from there,
    // half way on both axes, so 32767 and 32767.
    const int fd = AddDevice(0x56, true, 100, 1100, -50, 50, truth);
    // The first report is a shot: it lands where the gun already pointed.
    Report(fd, { Event(EV_KEY, BTN_LEFT, 1) });
    // Only Y moves, to its maximum 50, so X keeps 32767 and Y becomes 65535.
    Report(fd, { Event(EV_ABS, ABS_Y, 50) });
    const std::vector<RawMousePacket> packets = Take();
    ASSERT_EQ(2u, packets.size());
    EXPECT_EQ(RawButtonLeftDown, packets[0].buttonFlags);
    EXPECT_EQ(32767, packets[0].lastX);
    EXPECT_EQ(32767, packets[0].lastY);
    EXPECT_EQ(32767, packets[1].lastX);
    EXPECT_EQ(65535, packets[1].lastY);
  }

  // SYN_DROPPED: the packet in progress and everything up to the next report are stale;
  // the device's present state, asked for then, makes one packet of the differences.
  TEST_F(RawMouseThreadTest, LostEventsAreResynchronisedFromTheDevice)
  {
    const struct
    {
      const char* name;
      bool absolute;
      // Truth button bits before and after the drop.
      uint32_t buttonsBefore, buttonsAfter;
      int32_t x, y;
      uint16_t expectFlags;
      int32_t expectX, expectY;
    } cases[] = {
      { "a lost release", false, 1, 0, 0, 0, RawButtonLeftUp, 0, 0 },
      { "a lost press of another button", false, 1, 1 | 4, 0, 0, RawButtonRightDown, 0, 0 },
      { "nothing changed", false, 2, 2, 0, 0, 0, 0, 0 },
      { "a lost move of a gun", true, 0, 0, 1000, 500, 0, 65535, 32767 },
      { "a lost release of a gun", true, 1, 0, 0, 1000, RawButtonLeftUp, 0, 65535 },
    };
    // Each case takes a fresh id and so a fresh device.
    uint32_t id = 0x60;
    for (const auto& c : cases)
    {
      auto truth = std::make_shared<DeviceTruth>();
      // Both axes run 0 to 1000, so 1000 scales to 65535 and 500 to 32767.
      const int fd = AddDevice(id++, c.absolute, 0, 1000, 0, 1000, truth);
      std::vector<input_event> before;
      // The report before the drop matches the truth, so thread and device agree on the buttons; a
      // gun also gets an X position of 0.
      if (c.buttonsBefore & 1)
        before.push_back(Event(EV_KEY, BTN_LEFT, 1));
      if (c.buttonsBefore & 2)
        before.push_back(Event(EV_KEY, BTN_MIDDLE, 1));
      if (c.absolute)
        before.push_back(Event(EV_ABS, ABS_X, 0));
      truth->Set(c.buttonsBefore);
      Report(fd, before);
      // That report's packet is thrown away; only the packet after the drop is checked.
      Take();
      // What the device holds now. The thread can learn it only by asking after the drop.
      truth->Set(c.buttonsAfter, c.x, c.y);
      // A motion of the packet in progress, the drop, the newest event the kernel kept,
      // then the report that ends the stale stretch.
      Report(fd, { Event(EV_REL, REL_X, 7), Event(EV_ABS, ABS_X, 300), Event(EV_SYN, SYN_DROPPED, 0),
                   Event(EV_REL, REL_Y, 3), Event(EV_KEY, BTN_SIDE, 1) });
      const std::vector<RawMousePacket> packets = Take();
      // The stale REL_X 7, REL_Y 3 and BTN_SIDE leave no trace: relative cases stay at 0,0, and
      // even an unchanged device gives exactly one packet.
      ASSERT_EQ(1u, packets.size()) << c.name;
      EXPECT_EQ(c.expectFlags, packets[0].buttonFlags) << c.name;
      EXPECT_EQ(c.expectX, packets[0].lastX) << c.name;
      EXPECT_EQ(c.expectY, packets[0].lastY) << c.name;
      // Reports after the resynchronisation are read as usual.
      Report(fd, { Event(EV_KEY, BTN_SIDE, 1) });
      // The BTN_SIDE press after the drop was stale, so this press is a fresh button 4 transition.
      EXPECT_EQ(RawButton4Down, Take().at(0).buttonFlags) << c.name;
    }
  }

  TEST(RawMouseButtons, FromTheKernelsKeyBits)
  {
    // KEY_MAX + 1 bits packed in unsigned longs, the layout in which the kernel reports key state.
    constexpr unsigned width = sizeof(unsigned long) * 8;
    unsigned long keys[(KEY_MAX + width) / width] = {};
    EXPECT_EQ(0u, RawMouseButtonsFromKeyBits(keys));
    for (unsigned code : { unsigned(BTN_LEFT), unsigned(BTN_SIDE), unsigned(BTN_EXTRA), unsigned(BTN_TOUCH) })
      keys[code / width] |= 1UL << (code % width);
    // 0x19 is bits 0, 3 and 4, where bit 0 is left and bit 4 is button 5, as the packet tests
    // below number them.
    EXPECT_EQ(0x19u, RawMouseButtonsFromKeyBits(keys));
  }

  TEST_F(RawMouseThreadTest, AnUnpluggedDeviceIsDropped)
  {
    const int fd = AddDevice(0x53, false);
    AddDevice(0x54, false);
    EXPECT_EQ((std::vector<uint32_t>{ 0x53, 0x54 }), PlatformRawMouseIds());
    // Closing the only write end gives the read end end-of-file, after which the thread drops the
    // device. Removing it from writers keeps TearDown from closing it twice.
    close(fd);
    std::erase(writers, fd);
    WaitUntil([] { return PlatformRawMouseIds().size() == 1; });
    EXPECT_EQ(std::vector<uint32_t>{ 0x54 }, PlatformRawMouseIds());
    // One remaining device still keeps raw mice active.
    EXPECT_TRUE(PlatformRawMouseActive());
  }

  TEST_F(RawMouseThreadTest, TheQueueIsBoundedWhileNothingDrainsIt)
  {
    const int fd = AddDevice(0x55, false);
    std::vector<input_event> burst;
    // limit + 10 reports with nothing taking packets, so exactly 10 must be dropped.
    for (size_t i = 0; i < kRawMouseQueueLimit + 10; i++)
    {
      burst.push_back(Event(EV_REL, REL_X, 1));
      burst.push_back(Event(EV_SYN, SYN_REPORT, 0));
    }
    // The pipe holds less than the burst; the thread reads while this writes.
    const char* data = reinterpret_cast<const char*>(burst.data());
    size_t left = burst.size() * sizeof(input_event);
    // The pipe blocks, so write waits for the thread to read and may send only part of the buffer;
    // the loop carries on from where each write stopped.
    while (left > 0)
    {
      const ssize_t written = write(fd, data, left);
      ASSERT_GT(written, 0);
      data += written;
      left -= static_cast<size_t>(written);
    }
    uint64_t dropped = 0;
    WaitUntil([&] {
      // Each take returns the drops since the previous one, so the count is summed across tries.
      dropped += PlatformTakeRawMouseDrops();
      return dropped >= 10;
    });
    EXPECT_EQ(10u, dropped);
    EXPECT_EQ(kRawMouseQueueLimit, Take().size());
  }

  // Packets applied to the device list, with a fixed window and desktop.
  class RawMousePacketTest : public ::testing::Test
  {
  protected:
    void SetUp() override { PlatformResetMiceForTests(); }
    void TearDown() override { PlatformResetMiceForTests(); }
    // Desktop top 0, desktop height 1080 and window height 0 are fixed; the other values come from
    // each test.
    static void Apply(std::vector<RawMousePacket> packets, int windowLeft, int windowTop, int deskLeft, int deskWidth,
                      int windowWidth)
    {
      PlatformApplyRawMousePackets(packets, windowLeft, windowTop, deskLeft, 0, deskWidth, 1080, windowWidth, 0);
    }
  };

  TEST_F(RawMousePacketTest, AbsolutePacketsLandOnTheDesktopThenInTheWindow)
  {
    struct Case
    {
      int32_t x, y;
      uint16_t flags;
      int windowLeft, deskLeft;
      float expectX, expectY;
    };
    // Absolute 0 to 65535 spans the desktop to width - 1 and height - 1, so 65535 is 1919 and
    // 1079. With the virtual-desktop flag, the desktop's left edge is added and the window's left
    // subtracted: 65535 at desk left -1920 is -1920 + 1919 = -1, and in a window at 100 it is
    // -101. Screen-pixel packets lose only the window origin: 300 - 100 = 200.
    const Case cases[] = {
      { 0, 0, RawMouseAbsolute, 0, 0, 0.0f, 0.0f },
      { 65535, 65535, RawMouseAbsolute, 0, 0, 1919.0f, 1079.0f },
      { 0, 0, RawMouseAbsolute | RawMouseVirtualDesktop, 0, -1920, -1920.0f, 0.0f },
      { 65535, 0, RawMouseAbsolute | RawMouseVirtualDesktop, 100, -1920, -101.0f, 0.0f },
      { 300, 200, RawMouseAbsolute | RawMouseScreenPixels, 100, 0, 200.0f, 200.0f },
    };
    uint32_t id = 1;
    for (const Case& c : cases)
    {
      // A new id per case, so each packet is a device's first position.
      Apply({ RawMousePacket{ id, c.x, c.y, c.flags, 0 } }, c.windowLeft, 0, c.deskLeft, 1920, 0);
      const PlatformMouseDevice& device = PlatformFindMouse(id);
      EXPECT_TRUE(device.hasPosition) << id;
      EXPECT_EQ(c.expectX, device.x) << id;
      EXPECT_EQ(c.expectY, device.y) << id;
      EXPECT_EQ(0.0f, device.dx) << "the first position is no motion";
      id++;
    }
  }

  TEST_F(RawMousePacketTest, RelativePacketsStartAtThePointerAndAreClampedToTheWindow)
  {
    PlatformGetMouseState().x = 40.0f;
    PlatformGetMouseState().y = 30.0f;
    // A new device starts at the pointer, 40,30; its first motion is not applied.
    Apply({ RawMousePacket{ 7, 25, 5, 0, 0 } }, 0, 0, 0, 1920, 800);
    EXPECT_EQ(40.0f, PlatformFindMouse(7).x);
    EXPECT_EQ(30.0f, PlatformFindMouse(7).y);
    // The second packet moves it by 25,5 to 65,35.
    Apply({ RawMousePacket{ 7, 25, 5, 0, 0 } }, 0, 0, 0, 1920, 800);
    EXPECT_EQ(65.0f, PlatformFindMouse(7).x);
    EXPECT_EQ(35.0f, PlatformFindMouse(7).y);
    // 65 + 5000 is held to 799, the last column of the 800-wide window.
    Apply({ RawMousePacket{ 7, 5000, 0, 0, 0 } }, 0, 0, 0, 1920, 800);
    EXPECT_EQ(799.0f, PlatformFindMouse(7).x);
  }

  TEST_F(RawMousePacketTest, ANewDeviceStartsAtThePointerInTheWindowElseAtItsCentre)
  {
    const struct
    {
      float pointerX, pointerY;
      float expectX, expectY;
    } cases[] = {
      { 40.0f, 30.0f, 40.0f, 30.0f },
      { -20.0f, 30.0f, 400.0f, 300.0f },
      { 40.0f, 600.0f, 400.0f, 300.0f },
      { 0.0f, 0.0f, 0.0f, 0.0f },
    };
    uint32_t id = 20;
    for (const auto& c : cases)
    {
      PlatformGetMouseState().x = c.pointerX;
      PlatformGetMouseState().y = c.pointerY;
      // The window is 800 by 600 at the origin. A pointer at x -20, or at y 600, which is one past
      // the last row, lies outside it, so the device starts at the centre 400,300; at 0,0 the
      // pointer is inside.
      PlatformApplyRawMousePackets({ RawMousePacket{ id, 25, 5, 0, 0 } }, 0, 0, 0, 0, 1920, 1080, 800, 600);
      EXPECT_EQ(c.expectX, PlatformFindMouse(id).x) << id;
      EXPECT_EQ(c.expectY, PlatformFindMouse(id).y) << id;
      id++;
    }
  }

  TEST_F(RawMousePacketTest, ButtonTransitionsApplyInTableOrder)
  {
    // Down and up of the same button in one packet apply down first, so the button ends up
    // released.
    Apply({ RawMousePacket{ 9, 0, 0, 0, RawButtonLeftDown | RawButtonLeftUp } }, 0, 0, 0, 1920, 0);
    EXPECT_EQ(0u, PlatformFindMouse(9).buttons);
    Apply({ RawMousePacket{ 9, 0, 0, 0, RawButtonRightDown | RawButton5Down } }, 0, 0, 0, 1920, 0);
    // Right is 0x4 and button 5 is 0x10.
    EXPECT_EQ(0x14u, PlatformFindMouse(9).buttons);
    Apply({ RawMousePacket{ 9, 0, 0, 0, RawButton5Up | RawButtonMiddleDown } }, 0, 0, 0, 1920, 0);
    // Button 5 is released and middle, 0x2, is pressed while right stays down: 0x06.
    EXPECT_EQ(0x06u, PlatformFindMouse(9).buttons);
  }

  TEST_F(RawMousePacketTest, WithoutDevicesMouseZeroIsTheSystemCursor)
  {
    PlatformSetRawMouseScan(false);
    // With scanning off and no device added, only the system cursor is counted, under id 0.
    EXPECT_EQ(1, PlatformMouseCount());
    PlatformMouseInfo info;
    ASSERT_TRUE(PlatformGetMouseInfo(0, &info));
    EXPECT_EQ(0u, info.id);
    EXPECT_FALSE(PlatformGetMouseInfo(1, &info));
    // A null info pointer fails even for a valid index.
    EXPECT_FALSE(PlatformGetMouseInfo(0, nullptr));
    PlatformStopRawMouseThread();
  }
}

#include <linux/uinput.h>
#include <sys/ioctl.h>

namespace
{
  // A real event device made through uinput (root and /dev/uinput needed), found by the
  // thread's own scan of /dev/input.
  TEST(RawMouseScan, FindsARealMouseAndReadsIt)
  {
    // Opened non-blocking; a missing or forbidden /dev/uinput skips the test.
    const int fd = open("/dev/uinput", O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
      GTEST_SKIP() << "/dev/uinput is not available";
    // A left button and relative X and Y, enough for the scan to take the device as a mouse, as
    // the wait below requires.
    ioctl(fd, UI_SET_EVBIT, EV_KEY);
    ioctl(fd, UI_SET_EVBIT, EV_REL);
    ioctl(fd, UI_SET_KEYBIT, BTN_LEFT);
    ioctl(fd, UI_SET_RELBIT, REL_X);
    ioctl(fd, UI_SET_RELBIT, REL_Y);
    uinput_setup setup{};
    setup.id.bustype = BUS_VIRTUAL;
    strcpy(setup.name, "Kestrel Test Mouse");
    ASSERT_EQ(0, ioctl(fd, UI_DEV_SETUP, &setup));
    ASSERT_EQ(0, ioctl(fd, UI_DEV_CREATE));
    // The thread scans when it starts, so it is restarted with scanning on to find the new device.
    PlatformSetRawMouseScan(true);
    PlatformStopRawMouseThread();
    ASSERT_NE(RawMouseStart::ThreadFailed, PlatformStartRawMouseThread());
    uint32_t id = 0;
    // Without a readable /dev/input the device cannot be found, and waiting would not help.
    const bool readable = access("/dev/input", R_OK | X_OK) == 0;
    WaitUntil(
      [&] {
        for (uint32_t candidate : PlatformRawMouseIds())
          id = PlatformRawMouseName(candidate) == "Kestrel Test Mouse" ? candidate : id;
        return id != 0;
      },
      readable ? kEventWait : std::chrono::seconds(3));
    if (id != 0)
    {
      std::vector<RawMousePacket> packets;
      // Packets queued before the write are drained, so only the new one is looked for.
      PlatformTakeRawMousePackets(packets);
      // Events written to the uinput descriptor come out of the created device: a move of 4,2 in
      // one report.
      const input_event events[] = { Event(EV_REL, REL_X, 4), Event(EV_REL, REL_Y, 2), Event(EV_SYN, SYN_REPORT, 0) };
      ASSERT_EQ(static_cast<ssize_t>(sizeof(events)), write(fd, events, sizeof(events)));
      bool seen = false;
      WaitUntil([&] {
        std::vector<RawMousePacket> more;
        PlatformTakeRawMousePackets(more);
        for (const RawMousePacket& packet : more)
          seen = seen || (packet.device == id && packet.lastX == 4 && packet.lastY == 2);
        return seen;
      });
      EXPECT_TRUE(seen);
    }
    // Cleanup comes before the skip, since GTEST_SKIP leaves the test at once.
    ioctl(fd, UI_DEV_DESTROY);
    close(fd);
    PlatformStopRawMouseThread();
    // Scanning is turned off again so later tests see only pipe devices.
    PlatformSetRawMouseScan(false);
    if (id == 0)
      GTEST_SKIP() << "the device could not be read from /dev/input";
  }
}
