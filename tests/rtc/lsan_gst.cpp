// GLib allocates process-lifetime tables while the dynamic loader initialises it; nothing the engine
// allocates goes through _dl_init. GLib has no frame pointers, so only the slow unwinder sees that
// frame (and sees the engine's own frames under a g_malloc too).
extern "C" const char* __lsan_default_suppressions() { return "leak:_dl_init\n"; }
extern "C" const char* __asan_default_options() { return "fast_unwind_on_malloc=0"; }
