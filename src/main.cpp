// The executable only hands over to the shell's start.
#include "shell/aplicacion.h"

int main(int argc, char** argv) { return tarvelan::shell::ejecutar(argc, argv); }
