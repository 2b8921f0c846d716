#pragma once
// The program's start: single instance, the application context, the window "main" with the page,
// the setup step, and the event loop until the process ends.

namespace tarvelan::shell {

// Does not return while the program runs; the result is the process's exit status.
int ejecutar(int argc, char** argv);

}  // namespace tarvelan::shell
