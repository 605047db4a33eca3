#pragma once
// The bottom bar's link button: it opens the read-me that ships beside the program in the
// system's handler for file: addresses (SDL_OpenURL; xdg-open on Linux).

#include <string>

// The read-me's file name beside the program.
constexpr const char* kReadmeFileName = "README.md";

// A file: address for an absolute path: "file://" and the path with every byte outside
// the unreserved characters and "/" written as %XX.
std::string FileUrlOfPath(const std::string& path);
// The address of the read-me beside the program (the executable's folder).
std::string GuiReadmeUrl();
// The label's width plus 40 s.
float GuiLinkButtonWidth(float s);
// The button at the cursor, of the given size; true when clicked.
bool GuiLinkButton(float width, float height);
// Opens the address; on failure logs the reason and leaves it in error.
bool GuiOpenLink(const std::string& url, std::string& error);
