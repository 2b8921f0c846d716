#include "pantalla/pantalla.h"

#include "host/comandos.h"

namespace tarvelan::pantalla {

void registrar(host::Registro&) {}

}  // namespace tarvelan::pantalla
