#pragma once
// Opening a file or a web address with the user's preferred program, as the desktop's opener does.
#include <functional>
#include <string>

// Something that opens a target; true when the opener was started. Windows take one so tests can watch.
using ShellOpener = std::function<bool(const std::string& target)>;

// Starts "xdg-open target" without a shell (the target is one argument whatever it holds) and does not
// wait for it. A local path (not an address with a scheme) that does not exist is refused here, since the
// opener would only fail later where no one sees it.
bool ShellOpen(const std::string& target);
