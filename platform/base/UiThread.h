#pragma once
// The UI thread: the one thread that runs window handlers. A toolkit (or a test loop) installs how a task
// reaches that thread; everything in platform/ui that must run there goes through PostToUiThread.
#include <functional>

using UiTask = std::function<void()>;
using UiPoster = std::function<void(UiTask)>;

// Installs the poster and marks the calling thread as the UI thread. An empty poster uninstalls it
// (tasks posted afterwards are dropped).
void InstallUiThread(UiPoster poster);
// Queues the task for the UI thread; false when no UI thread is installed.
bool PostToUiThread(UiTask task);
// True on the thread that installed the poster.
bool IsUiThread();
