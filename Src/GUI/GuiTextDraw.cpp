/*
 * Draws wrapped GUI text, either translated through TranslateUi or as given, in the default, hint
 * (disabled-text) or warning colour, and draws tooltips. The formatted variants translate the
 * format first and then print it into a per-thread ring of fixed buffers. The resulting pointer
 * therefore stays valid for a few more calls of the same function, and no memory is allocated. The
 * warning colour follows the dark or light theme.
 */
#include "GUI/GuiTextDraw.h"

#include "GUI/GuiTexts.h"
#include "GUI/GuiTheme.h"

#include <cstdarg>
#include <cstdio>

namespace
{
  // Per-thread rings of fixed buffers: a formatted text stays valid until its function
  // has been called as many more times as its ring has buffers, and nothing allocates.
  template <int Count, int Size>
  struct TextRing
  {
    // Each buffer is Size bytes; longer texts are truncated by snprintf.
    char buffers[Count][Size];
    int next = 0;

    // Hands out buffers round-robin; with four buffers, the fifth call reuses the first.
    char* Take()
    {
      char* buffer = buffers[next];
      next = (next + 1) % Count;
      return buffer;
    }
  };

  void DrawWrapped(const char* text, const ImVec4* colour)
  {
    // Wraps at the right edge of the space left: the current x plus the available width.
    ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + ImGui::GetContentRegionAvail().x);
    if (colour)
      ImGui::PushStyleColor(ImGuiCol_Text, *colour);
    ImGui::TextUnformatted(text);
    if (colour)
      ImGui::PopStyleColor();
    ImGui::PopTextWrapPos();
  }

  void DrawHint(const char* text)
  {
    const ImVec4 colour = ImGui::GetStyleColorVec4(ImGuiCol_TextDisabled);
    DrawWrapped(text, &colour);
  }

  template <int Count, int Size, typename... Args>
  const char* FormatInto(TextRing<Count, Size>& ring, const char* format, Args... args)
  {
    char* buffer = ring.Take();
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
#pragma GCC diagnostic ignored "-Wformat-security"
    std::snprintf(buffer, Size, TranslateUi(format), args...);
#pragma GCC diagnostic pop
    return buffer;
  }
}

ImVec4 GuiWarningColour()
{
  // One colour for the dark theme and another for the light one.
  return GuiThemeIsDark() ? ImVec4(0.925f, 0.639f, 0.29f, 1.0f) : ImVec4(0.62f, 0.36f, 0.0f, 1.0f);
}

void TranslatedText(const char* text)
{
  DrawWrapped(TranslateUi(text), nullptr);
}

void TranslatedColouredText(const ImVec4& colour, const char* text)
{
  DrawWrapped(TranslateUi(text), &colour);
}

void TranslatedHintText(const char* text)
{
  DrawHint(TranslateUi(text));
}

void HintText(const char* text)
{
  DrawHint(text);
}

void TranslatedWarningText(const char* text)
{
  const ImVec4 colour = GuiWarningColour();
  DrawWrapped(TranslateUi(text), &colour);
}

void FormattedHintText(const char* format, int a)
{
  // Each overload has its own thread-local ring, so a returned text's lifetime counts calls of
  // that overload only.
  thread_local TextRing<4, 1024> ring;
  DrawHint(FormatInto(ring, format, a));
}

void FormattedHintText(const char* format, int a, int b)
{
  thread_local TextRing<4, 1024> ring;
  DrawHint(FormatInto(ring, format, a, b));
}

void FormattedHintText(const char* format, int a, int b, int c)
{
  thread_local TextRing<4, 1024> ring;
  DrawHint(FormatInto(ring, format, a, b, c));
}

void FormattedHintText(const char* format, int a, int b, int c, int d)
{
  thread_local TextRing<4, 1024> ring;
  DrawHint(FormatInto(ring, format, a, b, c, d));
}

void FormattedHintText(const char* format, double a)
{
  thread_local TextRing<4, 1024> ring;
  DrawHint(FormatInto(ring, format, a));
}

void FormattedHintText(const char* format, const char* a)
{
  thread_local TextRing<4, 1024> ring;
  DrawHint(FormatInto(ring, format, a));
}

void FormattedWarningText(const char* format, const char* a)
{
  thread_local TextRing<2, 1024> ring;
  const ImVec4 colour = GuiWarningColour();
  DrawWrapped(FormatInto(ring, format, a), &colour);
}

void TranslatedTooltip(const char* format, ...)
{
  // Two 4096-byte buffers, each one formatted from the variadic arguments.
  thread_local TextRing<2, 4096> ring;
  char* buffer = ring.Take();
  va_list args;
  va_start(args, format);
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
  std::vsnprintf(buffer, 4096, TranslateUi(format), args);
#pragma GCC diagnostic pop
  va_end(args);
  GuiTooltip(buffer);
}

void GuiTooltip(const char* text)
{
  // With a null text, or when no tooltip opens, it returns early; EndTooltip is called only after
  // BeginTooltip has succeeded.
  if (!text || !ImGui::BeginTooltip())
    return;
  // Wraps tooltip text at 32 font heights.
  ImGui::PushTextWrapPos(ImGui::GetFontSize() * 32.0f);
  ImGui::TextUnformatted(text);
  ImGui::PopTextWrapPos();
  ImGui::EndTooltip();
}
