#pragma once
// Labels, hints and warnings drawn through the interface translation, wrapped at the right
// edge of the space available at the cursor.

#include <imgui.h>

void TranslatedText(const char* text);
void TranslatedColouredText(const ImVec4& colour, const char* text);
void TranslatedHintText(const char* text);
// A hint in the system's own words (a reason a program gave), not translated.
void HintText(const char* text);
void TranslatedWarningText(const char* text);
void FormattedHintText(const char* format, int a);
void FormattedHintText(const char* format, int a, int b);
void FormattedHintText(const char* format, int a, int b, int c);
void FormattedHintText(const char* format, int a, int b, int c, int d);
void FormattedHintText(const char* format, double a);
void FormattedHintText(const char* format, const char* a);
void FormattedWarningText(const char* format, const char* a);
void TranslatedTooltip(const char* format, ...) IM_FMTARGS(1);
// The warning colour of the current theme.
ImVec4 GuiWarningColour();
// The wrapped tooltip of the settings window.
void GuiTooltip(const char* text);
