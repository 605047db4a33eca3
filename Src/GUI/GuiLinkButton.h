#pragma once
// The bottom bar's link button: it opens the read-me that ships beside the program in the
// system's handler for file: addresses (xdg-open).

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
// The path a file: address names (the address itself when it is not a file: address).
std::string PathOfFileUrl(const std::string& url);
// Starts opening the address in the handler. False, with the reason logged and left in
// error, when the file is missing or no handler can be started; otherwise the handler's
// verdict comes later, from GuiLinkFailed.
bool GuiOpenLink(const std::string& url, std::string& error);
// Asked each frame, without waiting: once the handler of the address GuiOpenLink started
// opening has ended, its verdict is logged, and a failure gives true with the address and
// the reason.
bool GuiLinkFailed(std::string& url, std::string& error);
