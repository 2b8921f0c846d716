// Stand-in for the running program in the relaunch test: relaunches itself the way the shell does
// after an update, so the exec really replaces a process.
#include <cstdio>

#include "shell/proceso.h"

int main() {
  auto r = tarvelan::shell::reiniciar();
  std::fprintf(stderr, "%s\n", r ? "" : r.error().c_str());
  return 3;
}
