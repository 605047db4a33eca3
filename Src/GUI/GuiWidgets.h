#pragma once
// Controls that translate their labels and ease towards their hover colour, and the painter
// of the rounded, optionally frosted panels.

#include <imgui.h>

#include <cstdint>
#include <unordered_map>

using GuiAnimationTable = std::unordered_map<uint32_t, float>;

GuiAnimationTable& GuiWidgetAnimations();
float AnimationProgress(const char* label);
void AnimationStep(const char* label, bool hovered);
// One step of a progress towards its target for a frame of dt seconds.
float AnimationAdvance(float progress, bool hovered, float dt);
ImVec4 LerpColour(const ImVec4& a, const ImVec4& b, float t);
bool AnimatedButton(const char* label, const ImVec2& size = ImVec2(0, 0));
bool AnimatedCheckbox(const char* label, bool* value);
void TranslatedColumn(const char* label, ImGuiTableColumnFlags flags, float widthOrWeight);
// Kinds: 0 panel, 1 solid panel, 2 alternative panel.
void DrawRoundedPanel(ImDrawList* drawList, ImTextureID backdrop, const ImVec2& topLeft, const ImVec2& bottomRight,
                      float rounding, int kind, float glassAlpha);
void GuiHandCursorIfHovered();
