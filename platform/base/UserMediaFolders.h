#pragma once
// The user's own media folders as the desktop names them (the XDG user directories: "Videos",
// "Pictures" or their translations), where file dialogs start when no file gives a folder.
#include <string>

enum class UserMediaFolder { Videos, Pictures };

// XDG_VIDEOS_DIR or XDG_PICTURES_DIR of $XDG_CONFIG_HOME/user-dirs.dirs (else ~/.config/user-dirs.dirs),
// when that folder exists; else $HOME; empty when neither is known.
std::string GetUserMediaFolder(UserMediaFolder which);
