// The "MAMEOutput" protocol as an X client sees it: start, register, re-register, updates,
// identifier strings, unregister and stop; and the network outputs' one line.
#include "Inputs/WinOutputs.h"
#include "Games/Game.h"
#include "Support/LogCapture.h"
#include "Support/Waits.h"

#include <gtest/gtest.h>
// Xlib's macros (None, Status, ...) clash with names of the test framework: included after it.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#undef None

#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

namespace
{
  // One client message as the tests read it: the name of its message type and the first three
  // longs of its data, copied out so that the Xlib event can be thrown away.
  struct Message
  {
    std::string type;
    // These mirror event.xclient.data.l[0..2]. The tests read them this way: in updates, l[0] is
    // the output number and l[1] its value; in register and unregister replies, l[1] is the id and
    // l[2] the result; in copy-data notices, l[2] is the block size.
    long l[3];
  };

  // A client program with a window of its own on the test's display.
  class CClient
  {
  public:
    CClient()
    {
      // XOpenDisplay(nullptr) takes the display from DISPLAY. If it fails, display stays null, and
      // SetUp's first assertion stops the test before anything uses it.
      display = XOpenDisplay(nullptr);
      if (!display)
        return;
      // The 1x1 window is never mapped. It serves only as the address that replies are sent to and
      // as the holder of the MAMEOutputCopyData property.
      window = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1, 1, 0, 0, 0);
      // XSync makes sure the window exists on the server before any message names it.
      XSync(display, False);
    }
    ~CClient()
    {
      // Only a client whose display opened has a window to destroy and a connection to close.
      if (display)
      {
        XDestroyWindow(display, window);
        XCloseDisplay(display);
      }
    }

    // Because only_if_exists is False, asking for a name creates the atom if needed, so both sides
    // agree on its number.
    Atom AtomOf(const char* name) { return XInternAtom(display, name, False); }
    ::Window OutputWindow() { return XGetSelectionOwner(display, AtomOf("MAMEOutput")); }

    // Sends a 32-bit client message to the current owner of the MAMEOutput selection. l0 and l1
    // fill data.l[0] and data.l[1], and the rest stays zero from value-initialisation. The tests
    // pass the client's own window as l0.
    void Send(const char* type, long l0, long l1)
    {
      XEvent event{};
      event.xclient.type = ClientMessage;
      event.xclient.window = OutputWindow();
      event.xclient.message_type = AtomOf(type);
      event.xclient.format = 32;
      event.xclient.data.l[0] = l0;
      event.xclient.data.l[1] = l1;
      // With event_mask NoEventMask, Xlib delivers the event to the client that created the target
      // window.
      XSendEvent(display, event.xclient.window, False, NoEventMask, &event);
      // XFlush sends the request now. Otherwise it could sit in Xlib's buffer while Receive is
      // waiting for the reply.
      XFlush(display);
    }

    // The next count client messages to this window, waiting for them as long as the
    // limit allows (a short limit only where nothing is to come).
    std::vector<Message> Receive(size_t count, std::chrono::steady_clock::duration limit = kEventWait)
    {
      std::vector<Message> messages;
      const auto end = std::chrono::steady_clock::now() + limit;
      while (messages.size() < count && std::chrono::steady_clock::now() < end)
      {
        // Takes only events already queued. The count check stops before taking a message too
        // many, so later messages stay queued for the next Receive.
        while (XPending(display) > 0 && messages.size() < count)
        {
          XEvent event;
          XNextEvent(display, &event);
          // Other events, and messages to other windows, are dropped and not put back.
          if (event.type != ClientMessage || event.xclient.window != window)
            continue;
          // XGetAtomName returns a string that the caller must free. It is copied into the
          // std::string before XFree.
          char* name = XGetAtomName(display, event.xclient.message_type);
          messages.push_back(Message{ name, { event.xclient.data.l[0], event.xclient.data.l[1], event.xclient.data.l[2] } });
          XFree(name);
        }
        // A short sleep between polls keeps the loop from spinning until the deadline.
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
      }
      return messages;
    }

    // Reads the MAMEOutputCopyData property from the client's own window, where the tests expect
    // the answer to an identifier request. It returns an empty vector if the property is missing,
    // has another type or is not 8-bit.
    std::vector<uint8_t> CopyData()
    {
      Atom type = 0;
      int format = 0;
      unsigned long items = 0, after = 0;
      unsigned char* data = nullptr;
      const Atom copy = AtomOf("MAMEOutputCopyData");
      std::vector<uint8_t> bytes;
      // Offset 0 and length 1024 are in 32-bit units, so up to 4096 bytes. Delete is False, so the
      // property stays on the window.
      if (XGetWindowProperty(display, window, copy, 0, 1024, False, AnyPropertyType, &type, &format, &items, &after,
                             &data) == Success &&
          data)
      {
        // With format 8, items is the byte count.
        if (type == copy && format == 8)
          bytes.assign(data, data + items);
        XFree(data);
      }
      return bytes;
    }

    // Stays null if the display failed to open, and window then stays 0.
    Display* display = nullptr;
    ::Window window = 0;
  };

  class OutputsTest : public ::testing::Test
  {
  protected:
    // The order matters. The display is checked first, then the outputs are created, initialised,
    // given the game and attached. Each test then expects MAMEOutputStart as the first message.
    // The name "scud" is what identifier 0 must answer.
    void SetUp() override
    {
      ASSERT_NE(nullptr, client.display);
      game.name = "scud";
      outputs = std::make_unique<CWinOutputs>();
      ASSERT_TRUE(outputs->Initialize());
      outputs->SetGame(game);
      outputs->Attach();
    }
    // Expects 15 replies: the register acknowledgement, then one MAMEOutputUpdateState per output.
    // For example, after SetValue(8, 0x5C) the update with l[0] = 9 must carry 0x5C.
    void Register(CClient& c, long id, long expectedResult)
    {
      c.Send("MAMEOutputRegister", static_cast<long>(c.window), id);
      const std::vector<Message> messages = c.Receive(15);
      ASSERT_EQ(15u, messages.size());
      EXPECT_EQ("MAMEOutputRegister", messages[0].type);
      EXPECT_EQ(id, messages[0].l[1]);
      EXPECT_EQ(expectedResult, messages[0].l[2]);
      // Output numbers in messages are one more than the index given to SetValue and GetValue.
      for (long i = 1; i <= 14; i++)
      {
        EXPECT_EQ("MAMEOutputUpdateState", messages[static_cast<size_t>(i)].type);
        EXPECT_EQ(i, messages[static_cast<size_t>(i)].l[0]);
        EXPECT_EQ(outputs->GetValue(static_cast<int>(i - 1)), messages[static_cast<size_t>(i)].l[1]);
      }
    }

    CClient client;
    Game game;
    std::unique_ptr<CWinOutputs> outputs;
  };

  TEST_F(OutputsTest, StartRegisterUpdatesAndStop)
  {
    // The Start message names the selection owner's window in l[0].
    const std::vector<Message> start = client.Receive(1);
    ASSERT_EQ(1u, start.size());
    EXPECT_EQ("MAMEOutputStart", start[0].type);
    EXPECT_EQ(static_cast<long>(client.OutputWindow()), start[0].l[0]);

    // The value is set before registering, so Register checks that it arrives in the initial
    // burst.
    outputs->SetValue(8, 0x5C);
    Register(client, 7, 0);
    // The first write of an output is sent even when it keeps the value; later only changes.
    outputs->SetValue(0, 0);
    // This repeats index 0 with the same value, and the expected list has no second message for
    // output 1.
    outputs->SetValue(0, 0);
    outputs->SetValue(1, 1);
    // Index 14 lies past the 14 outputs (indexes 0 to 13), and no update for it is expected.
    outputs->SetValue(14, 9);
    // A change sent after them marks the end: whatever came before it was sent for them.
    outputs->SetValue(3, 7);
    // Traced from the calls: index 0 gives (1, 0), index 1 gives (2, 1) and index 3 gives (4, 7).
    const std::vector<Message> updates = client.Receive(3);
    ASSERT_EQ(3u, updates.size());
    EXPECT_EQ(1, updates[0].l[0]);
    EXPECT_EQ(0, updates[0].l[1]);
    EXPECT_EQ(2, updates[1].l[0]);
    EXPECT_EQ(1, updates[1].l[1]);
    EXPECT_EQ(4, updates[2].l[0]);
    EXPECT_EQ(7, updates[2].l[1]);

    // Destroying the outputs must send MAMEOutputStop to the registered client.
    outputs.reset();
    const std::vector<Message> stop = client.Receive(1);
    ASSERT_EQ(1u, stop.size());
    EXPECT_EQ("MAMEOutputStop", stop[0].type);
  }

  TEST_F(OutputsTest, ReRegisteringMovesTheClientToItsNewWindow)
  {
    // Consumes the Start message so that later Receive calls see only replies.
    client.Receive(1);
    Register(client, 3, 0);
    CClient second;
    // A second connection with its own window registers the same id 3. The result 1 in l[2] marks
    // a known id, the client count stays at 1, and updates now go only to the new window.
    Register(second, 3, 1);
    EXPECT_EQ(1u, outputs->ClientCount());
    outputs->SetValue(2, 1);
    EXPECT_EQ(1u, second.Receive(1).size());
    // Nothing is expected here, so a 300 ms limit is used instead of the full wait.
    EXPECT_TRUE(client.Receive(1, std::chrono::milliseconds(300)).empty());
  }

  TEST_F(OutputsTest, IdentifierStrings)
  {
    client.Receive(1);
    // Id 0 gives the game name, 2 and 14 give output names, and 15 gives an empty string.
    const struct { long id; const char* name; } cases[] = { { 0, "scud" }, { 2, "LampStart" }, { 14, "BillDigit5" }, { 15, "" } };
    for (const auto& c : cases)
    {
      client.Send("MAMEOutputGetIDString", static_cast<long>(client.window), c.id);
      const std::vector<Message> answer = client.Receive(2);
      ASSERT_EQ(2u, answer.size()) << c.id;
      EXPECT_EQ("MAMEOutputCopyData", answer[0].type);
      EXPECT_EQ(1, answer[0].l[1]);
      // The size is the name length plus 8, for example 12 for "scud". The test checks the id in
      // bytes 0 to 3, the name from byte 4 and a zero last byte.
      const long size = static_cast<long>(strlen(c.name)) + 8;
      EXPECT_EQ(size, answer[0].l[2]);
      EXPECT_EQ("MAMEOutputGetIDString", answer[1].type);
      EXPECT_EQ(0, answer[1].l[2]);
      const std::vector<uint8_t> block = client.CopyData();
      ASSERT_EQ(static_cast<size_t>(size), block.size());
      int32_t id = 0;
      // The id is copied in host byte order into an int32_t.
      memcpy(&id, block.data(), 4);
      EXPECT_EQ(c.id, id);
      EXPECT_STREQ(c.name, reinterpret_cast<const char*>(block.data() + 4));
      EXPECT_EQ(0, block[block.size() - 1]);
    }
  }

  TEST_F(OutputsTest, UnregisterAnswersWhetherTheClientWasThere)
  {
    client.Receive(1);
    Register(client, 5, 0);
    // Id 6 was never registered and gets 1 in l[2]. The registered id 5 gets 0, after which no
    // clients remain.
    client.Send("MAMEOutputUnregister", static_cast<long>(client.window), 6);
    std::vector<Message> answer = client.Receive(1);
    ASSERT_EQ(1u, answer.size());
    EXPECT_EQ(1, answer[0].l[2]);
    client.Send("MAMEOutputUnregister", static_cast<long>(client.window), 5);
    answer = client.Receive(1);
    ASSERT_EQ(1u, answer.size());
    EXPECT_EQ(0, answer[0].l[2]);
    EXPECT_EQ(0u, outputs->ClientCount());
  }

  TEST(NetOutputs, ReportsThatTheyAreUnavailableAndRun)
  {
    CLogCapture log;
    CNetOutputs outputs;
    // Initialize still returns true, and values are kept locally: index 3 reads back 1, index 14
    // reads 0 and has no name.
    EXPECT_TRUE(outputs.Initialize());
    EXPECT_TRUE(log->HasError("Network outputs are not available in the SDL3 build; outputs are disabled."));
    outputs.SetValue(3, 1);
    EXPECT_EQ(1, outputs.GetValue(3));
    EXPECT_EQ(0, outputs.GetValue(14));
    EXPECT_EQ(nullptr, COutputs::GetOutputName(14));
  }

  TEST(WinOutputsNoDisplay, FailsWithTheRegistrationLine)
  {
    CLogCapture log;
    // DISPLAY is saved so it can be restored. The test expects ":98765" not to open, so Initialize
    // fails and logs the registration line.
    const std::string saved = getenv("DISPLAY") ? getenv("DISPLAY") : "";
    setenv("DISPLAY", ":98765", 1);
    CWinOutputs outputs;
    EXPECT_FALSE(outputs.Initialize());
    setenv("DISPLAY", saved.c_str(), 1);
    EXPECT_TRUE(log->HasError("Unable to register window class for Windows outputs"));
  }
}
