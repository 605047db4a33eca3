#pragma once
// The Vulkan side of the start-up: the check for a Vulkan 1.3 device before any window,
// and the fatal-error report of the start-up.

#include <string>

// False when no usable device exists (reported already); the program then ends with 1.
bool RunStartupVulkanCheck();

// Logs the text and shows it in a message box where one can be answered.
void ReportStartupFatal(const std::string& title, const std::string& text);
