// Compiled into the splitter's test programs: attached fonts go through fontconfig, which keeps what it loads
// at its first use (its configuration, the application font set) until the process ends, out of the leak
// checker's sight. Leaks of our own code still count.
extern "C" const char* __lsan_default_suppressions();
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }
