// The pointer: the nine system cursors, made on first use and kept for the process, the
// cursor's visibility, and its position in the focused window.

#include "OSD/PlatformWindow.h"

#include <SDL3/SDL.h>

#include <array>

namespace
{
  constexpr std::array<SDL_SystemCursor, 9> kCursorKinds = {
    SDL_SYSTEM_CURSOR_DEFAULT,   SDL_SYSTEM_CURSOR_TEXT,      SDL_SYSTEM_CURSOR_MOVE,
    SDL_SYSTEM_CURSOR_NS_RESIZE, SDL_SYSTEM_CURSOR_EW_RESIZE, SDL_SYSTEM_CURSOR_NESW_RESIZE,
    SDL_SYSTEM_CURSOR_NWSE_RESIZE, SDL_SYSTEM_CURSOR_POINTER, SDL_SYSTEM_CURSOR_NOT_ALLOWED,
  };

  std::array<SDL_Cursor*, 9> s_cursors {};
  int s_shownKind = -1;
  bool s_cursorVisible = true;

  // The cursor of a kind becomes current; false when it cannot be made.
  bool SelectCursor(int kind)
  {
    if (!s_cursors[kind])
      s_cursors[kind] = SDL_CreateSystemCursor(kCursorKinds[kind]);
    if (!s_cursors[kind])
      return false;
    SDL_SetCursor(s_cursors[kind]);
    s_shownKind = kind;
    return true;
  }
}

void PlatformShowCursor(bool show)
{
  const bool wasHidden = !s_cursorVisible;
  s_cursorVisible = show;
  if (!show)
  {
    SDL_HideCursor();
    return;
  }
  SDL_ShowCursor();
  // A cursor shown again is always the arrow.
  if (wasHidden && s_shownKind > 0)
    SelectCursor(0);
}

void PlatformSetSystemCursor(PlatformWindow*, int kind)
{
  if (kind < 0 || kind >= static_cast<int>(kCursorKinds.size()) || kind == s_shownKind)
    return;
  SelectCursor(kind);
}

bool PlatformCursorPosInFocusedWindow(float& x, float& y)
{
  SDL_Window* focused = SDL_GetMouseFocus();
  if (!focused)
    focused = SDL_GetKeyboardFocus();
  if (!focused)
    return false;
  float screenX = 0.0f;
  float screenY = 0.0f;
  SDL_GetGlobalMouseState(&screenX, &screenY);
  PlatformWindow* window = PlatformWindow::FromSdlWindow(focused);
  if (window && PlatformWindow::NativeHandle(window))
  {
    int left = 0;
    int top = 0;
    if (!SDL_GetWindowPosition(focused, &left, &top))
      return false;
    x = screenX - static_cast<float>(left);
    y = screenY - static_cast<float>(top);
    return true;
  }
  x = screenX;
  y = screenY;
  return true;
}
