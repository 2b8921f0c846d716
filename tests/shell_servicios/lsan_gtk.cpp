// GTK, fontconfig, GLib, D-Bus and WebKit keep process-lifetime caches that LeakSanitizer reports
// as leaks; only stacks that run through those libraries are excused.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libfontconfig.so\n"
         "leak:libgtk-3.so\n"
         "leak:libgdk-3.so\n"
         "leak:libglib-2.0.so\n"
         "leak:libgobject-2.0.so\n"
         "leak:libgio-2.0.so\n"
         "leak:libpango\n"
         "leak:libcairo\n"
         "leak:libharfbuzz\n"
         "leak:libwebkit2gtk-4.1.so\n"
         "leak:libjavascriptcoregtk-4.1.so\n"
         "leak:libsoup-3.0.so\n"
         "leak:libdbus-1.so\n"
         "leak:libatk-bridge\n"
         "leak:libatspi\n";
}

