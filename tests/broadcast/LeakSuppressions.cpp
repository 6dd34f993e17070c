// librtmp sets up GnuTLS once per process and never frees it; that is the library's, not ours to report.
extern "C" const char* __lsan_default_suppressions() { return "leak:libgnutls.so\nleak:librtmp.so\n"; }
