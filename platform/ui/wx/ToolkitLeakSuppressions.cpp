// Compiled into every program that uses the toolkit (see CMakeLists.txt): the leak checker of sanitized
// builds must not report what GTK and the libraries under it keep until the process ends by design
// (font caches, type registrations, the session bus connection). Leaks of our own code still count.
extern "C" const char* __lsan_default_suppressions();
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libfontconfig.so\n"
         "leak:libdbus-1.so\n"
         "leak:libglib-2.0.so\n"
         "leak:libgobject-2.0.so\n"
         "leak:libgio-2.0.so\n"
         "leak:libgtk-3.so\n"
         "leak:libgdk-3.so\n"
         "leak:libpango-1.0.so\n"
         "leak:libpangoft2-1.0.so\n"
         "leak:libpangocairo-1.0.so\n"
         "leak:libcairo.so\n"
         "leak:libharfbuzz.so\n"
         "leak:libatk-1.0.so\n"
         "leak:libatk-bridge-2.0.so\n"
         "leak:libatspi.so\n"
         "leak:libX11.so\n"
         "leak:libgdk_pixbuf-2.0.so\n"
         // GTK draws some windows through GL (libepoxy); the software driver under Xvfb keeps its state, and
         // the X extension records of a display live as long as the display.
         "leak:libepoxy.so\n"
         "leak:libGL.so\n"
         "leak:libGLX_mesa.so\n"
         "leak:swrast_dri.so\n"
         "leak:libXext.so\n"
         // The web engine behind the toolkit's web view keeps its JavaScript heap and caches until the end.
         "leak:libjavascriptcoregtk-4.0.so\n"
         "leak:libwebkit2gtk-4.0.so\n"
         "leak:libsoup-2.4.so\n";
}
