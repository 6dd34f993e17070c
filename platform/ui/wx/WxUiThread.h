#pragma once
// Makes the wxWidgets main thread the UI thread of platform/ui: posted messages, timer ticks and UI-thread
// message boxes run there. Install from the application's OnInit, uninstall from its OnExit.
void InstallWxUiThread();
void UninstallWxUiThread();
