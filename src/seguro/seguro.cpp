#include "seguro/seguro.h"

#include "host/comandos.h"

namespace tarvelan::seguro {

void registrar(host::Registro&) {}

}  // namespace tarvelan::seguro
