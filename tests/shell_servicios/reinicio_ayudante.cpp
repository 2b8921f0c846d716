// Stand-in for the running program in the relaunch test: relaunches itself the way the shell does
// after an update, so the exec really replaces a process. PROPIA_DEL_PROGRAMA stands for a variable
// the program set for itself.
#include <cstdio>

#include "shell/proceso.h"

int main() {
  auto r = tarvelan::shell::reiniciar({"PROPIA_DEL_PROGRAMA"});
  std::fprintf(stderr, "%s\n", r ? "" : r.error().c_str());
  return 3;
}
