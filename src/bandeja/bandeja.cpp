#include "bandeja/bandeja.h"

#include "host/comandos.h"

namespace tarvelan::bandeja {

void registrar(host::Registro&) {}

}  // namespace tarvelan::bandeja
