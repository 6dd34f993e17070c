#pragma once
// "BROADCAST.EXE VERSION: a.b.c.d, <mode> mode", from the library's own file and the version compiled in.
// Nothing is logged when the library cannot find its own module.
void LogVersionLine(const char* modeText);
