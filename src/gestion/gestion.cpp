#include "gestion/gestion.h"

#include "host/comandos.h"

namespace tarvelan::gestion {

void registrar(host::Registro&) {}

}  // namespace tarvelan::gestion
