#include "vertical/vertical.h"

#include "host/comandos.h"

namespace tarvelan::vertical {

void registrar(host::Registro&) {}

}  // namespace tarvelan::vertical
