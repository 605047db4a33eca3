#pragma once
// The user's own folders as the desktop names them (xdg-user-dirs), for defaults that point
// at a folder of the user's.

#include <string>

// The download folder that a user-dirs.dirs text names (its XDG_DOWNLOAD_DIR line, "$HOME/"
// standing for the home folder), or empty when the text names none or names the home folder
// itself, which the desktop means as "no such folder".
std::string ParseXdgDownloadDir(const std::string& userDirsText, const std::string& home);

// The user's download folder: the desktop's XDG_DOWNLOAD_DIR from
// $XDG_CONFIG_HOME/user-dirs.dirs (~/.config when unset), else $HOME/Downloads.
std::string UserDownloadFolder();

// The XDG base folders: $XDG_CONFIG_HOME (else ~/.config) and $XDG_DATA_HOME (else
// ~/.local/share), without a trailing slash; empty when neither the variable nor a home
// folder is known.
std::string UserConfigHome();
std::string UserDataHome();
