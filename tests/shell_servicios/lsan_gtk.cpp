// GTK, fontconfig and GLib keep process-lifetime caches that LeakSanitizer reports as leaks; only
// stacks that run through those libraries are excused.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libfontconfig.so\n"
         "leak:libgtk-3.so\n"
         "leak:libgdk-3.so\n"
         "leak:libglib-2.0.so\n"
         "leak:libgobject-2.0.so\n"
         "leak:libgio-2.0.so\n"
         "leak:libpango\n"
         "leak:libcairo\n"
         "leak:libharfbuzz\n";
}
