#include "installed/installed.h"

#include "host/comandos.h"

namespace tarvelan::installed {

void registrar(host::Registro&) {}

}  // namespace tarvelan::installed
