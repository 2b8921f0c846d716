// GLib allocates process-lifetime tables while the dynamic loader initialises it; nothing the engine
// allocates goes through _dl_init. GLib has no frame pointers, so only the slow unwinder sees that
// frame (and sees the engine's own frames under a g_malloc too).
// OpenSSL keeps an error queue and random generators per thread, freed when the thread ends; the
// DTLS elements' streaming threads may still be ending when a test's process exits.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:_dl_init\n"
         "leak:ERR_clear_error\n"
         "leak:ERR_get_state\n"
         "leak:RAND_get0_public\n"
         "leak:RAND_get0_private\n";
}
extern "C" const char* __asan_default_options() { return "fast_unwind_on_malloc=0"; }
