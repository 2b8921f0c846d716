#include "panel/panel.h"

#include "host/comandos.h"

namespace tarvelan::panel {

void registrar(host::Registro&) {}

}  // namespace tarvelan::panel
