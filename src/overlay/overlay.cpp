#include "overlay/overlay.h"

#include "host/comandos.h"

namespace tarvelan::overlay {

void registrar(host::Registro&) {}

}  // namespace tarvelan::overlay
