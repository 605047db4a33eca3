#pragma once
// The Controls page: the game inputs with their bindings, the modal editor that captures
// the next key, button or axis for one of them, and the H-shifter neutral button.

#include "Core/Config.h"
#include "GUI/GuiState.h"

#include <memory>
#include <vector>

class CInput;
class CInputs;
class GameLoader;
class PlatformWindow;

// The input objects the Controls page and the axis table share, over the input system that
// InputSystem names; empty when it cannot be created. A null window gives the input system
// no display area.
std::shared_ptr<CInputs> GuiEnsureInputSystem(Util::Config::Node& config, PlatformWindow* settingsWindow);
std::shared_ptr<CInputs> GuiEnsureInputSystem(Util::Config::Node& config, PlatformWindow& settingsWindow);

// One table row per input (inside a table of three columns), then the editor.
void GuiDrawInputRows(Util::Config::Node& config, BindingEditorState& state, std::vector<std::shared_ptr<CInput>> inputs);
void GuiKeyBindingEditor(Util::Config::Node& config, BindingEditorState& state, bool openNow);

// The whole Controls page: the table, the neutral button and the hints.
void GuiKeyTablePage(Util::Config::Node& config, GameLoader* loader, int selectedRow, PlatformWindow* window,
                     std::shared_ptr<CInputs>& keyPageInputs, BindingEditorState& bindingEditor);
