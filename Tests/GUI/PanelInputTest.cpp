// The in-game panel's input path without a window: events copied as SDL queues them, in
// order, and handed to ImGui so that a press and release between two frames still click.

#include "GUI/GuiPanelInput.h"
#include "GUI/HeadlessImGui.h"

#include <SDL3/SDL.h>
#include <gtest/gtest.h>

namespace
{
  SDL_Event Button(bool down, float x, float y, SDL_WindowID window = 0)
  {
    SDL_Event event{};
    event.type = down ? SDL_EVENT_MOUSE_BUTTON_DOWN : SDL_EVENT_MOUSE_BUTTON_UP;
    event.button.windowID = window;
    event.button.button = SDL_BUTTON_LEFT;
    event.button.down = down;
    event.button.x = x;
    event.button.y = y;
    return event;
  }

  SDL_Event Key(bool down, SDL_Scancode code)
  {
    SDL_Event event{};
    event.type = down ? SDL_EVENT_KEY_DOWN : SDL_EVENT_KEY_UP;
    event.key.scancode = code;
    event.key.down = down;
    return event;
  }

  class PanelInputTest : public ::testing::Test
  {
  protected:
    void SetUp() override { ASSERT_TRUE(SDL_Init(SDL_INIT_EVENTS)) << SDL_GetError(); }
    void TearDown() override
    {
      m_queue.Stop();
      SDL_Quit();
    }

    // One frame with a button at the top left; whether it was clicked.
    bool Frame()
    {
      bool clicked = false;
      m_gui.Frame([&] {
        ImGui::SetCursorPos(ImVec2(20, 20));
        clicked = ImGui::Button("Close", ImVec2(100, 30));
      });
      return clicked;
    }

    // Frames with the queue's events handed over first; how many of them clicked.
    int Frames(int count, SDL_WindowID window = 0)
    {
      int clicks = 0;
      for (int i = 0; i < count; ++i)
      {
        PanelFeedEvents(ImGui::GetIO(), m_queue.Take(), window, true, m_state);
        clicks += Frame() ? 1 : 0;
      }
      return clicks;
    }

    CHeadlessImGui m_gui{400, 300};
    CPanelEventQueue m_queue;
    PanelInputState m_state;
  };
}

TEST_F(PanelInputTest, AQuickClickBetweenTwoFramesClicksOnce)
{
  ASSERT_TRUE(m_queue.Start());
  Frames(2);
  // Press and release queued between two frames, as a quick click under slow frames.
  SDL_Event down = Button(true, 60, 35), up = Button(false, 60, 35);
  ASSERT_TRUE(SDL_PushEvent(&down));
  ASSERT_TRUE(SDL_PushEvent(&up));
  EXPECT_EQ(Frames(4), 1);
}

TEST_F(PanelInputTest, EventsOfAnotherWindowOrKindAreNotHeard)
{
  m_queue.Push(Button(true, 60, 35, 7));
  m_queue.Push(Button(false, 60, 35, 7));
  SDL_Event text{};
  text.type = SDL_EVENT_TEXT_INPUT;
  m_queue.Push(text);
  EXPECT_EQ(m_queue.Take().size(), 2u) << "text input is not the panel's";
  m_queue.Push(Button(true, 60, 35, 7));
  m_queue.Push(Button(false, 60, 35, 7));
  EXPECT_EQ(Frames(4, 3), 0);
  m_queue.Push(Button(true, 60, 35, 3));
  m_queue.Push(Button(false, 60, 35, 3));
  EXPECT_EQ(Frames(4, 3), 1);
}

TEST_F(PanelInputTest, KeysAndModifiersArriveInOrder)
{
  m_queue.Push(Key(true, SDL_SCANCODE_LCTRL));
  m_queue.Push(Key(true, SDL_SCANCODE_RCTRL));
  m_queue.Push(Key(false, SDL_SCANCODE_RCTRL));
  m_queue.Push(Key(true, SDL_SCANCODE_RETURN));
  m_queue.Push(Key(true, SDL_SCANCODE_MUTE));  // a key ImGui has no name for
  Frames(1);
  Frames(1);
  EXPECT_TRUE(ImGui::GetIO().KeyCtrl) << "the left Ctrl is still held";
  EXPECT_TRUE(ImGui::IsKeyDown(ImGuiKey_Enter));
  SDL_Event lost{};
  lost.type = SDL_EVENT_WINDOW_FOCUS_LOST;
  m_queue.Push(lost);
  Frames(2);
  EXPECT_FALSE(ImGui::IsKeyDown(ImGuiKey_Enter));
  EXPECT_FALSE(ImGui::GetIO().KeyCtrl);
}

TEST_F(PanelInputTest, TheQueueKeepsItsNewestEventsOnly)
{
  for (size_t i = 0; i < CPanelEventQueue::kCapacity + 10; ++i)
    m_queue.Push(Button(i % 2 == 0, static_cast<float>(i), 0));
  const std::vector<SDL_Event> events = m_queue.Take();
  ASSERT_EQ(events.size(), CPanelEventQueue::kCapacity);
  EXPECT_EQ(events.front().button.x, 10.0f);
  EXPECT_TRUE(m_queue.Take().empty());
}
