#pragma once
// What the data-driven rows know about a key: its label, its help text, which renderer it
// belongs to, whether a hand-written widget shows it instead, and the labels of its options.

#include <string>

// The translated label with "##" and the key as its hidden id, or the key itself.
std::string SettingLabel(const std::string& key);
// The help text (untranslated), or null when the key has none.
const char* SettingHelpText(const std::string& key);
// 0 always shown; 1 with the Vulkan 3D engine; 2 without it; 3 without it and with the
// Div3O engine; 4 with neither.
int SettingRendererScope(const std::string& key);
// Whether the row of a key of that scope shows for these renderer switches.
bool RendererScopeShows(int scope, bool vulkan3DEngine, bool div3OEngine);
// Keys drawn by hand-written sections elsewhere, and the keys that never get a row.
bool IsHandWrittenSettingKey(const std::string& key);
bool SettingKeyHasNoRow(const std::string& key);
// The untranslated option labels of a combo over allowed values, or null when the key and
// the count do not match an entry.
const char* const* SettingOptionLabels(const std::string& key, size_t count);
