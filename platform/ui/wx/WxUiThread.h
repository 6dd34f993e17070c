#pragma once
// Makes the wxWidgets main thread the UI thread of platform/ui: posted messages, timer ticks, UI-thread
// message boxes and property frames run there. Install from the application's OnInit, uninstall from its OnExit.
void InstallWxUiThread();
void UninstallWxUiThread();
