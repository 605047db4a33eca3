#pragma once
// Dear ImGui's platform side for the settings window, fed from the program's own window
// layer: display size and scale, frame time, cursor shape, clipboard and input events.

struct PlatformEvent;
class PlatformWindow;
struct ImGuiContext;

bool GuiPlatformInit(PlatformWindow* window);
void GuiPlatformShutdown();
void GuiPlatformNewFrame(PlatformWindow* window);
// True when the event was given to Dear ImGui.
bool GuiPlatformProcessEvent(const PlatformEvent& event);
const char* GuiClipboardGet(ImGuiContext* context);
void GuiClipboardSet(ImGuiContext* context, const char* text);
