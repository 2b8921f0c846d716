#include "captura/captura.h"

#include "host/comandos.h"

namespace tarvelan::captura {

void registrar(host::Registro&) {}

}  // namespace tarvelan::captura
