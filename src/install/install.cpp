#include "install/install.h"

#include "host/comandos.h"

namespace tarvelan::install {

void registrar(host::Registro&) {}

}  // namespace tarvelan::install
