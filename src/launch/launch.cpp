#include "launch/launch.h"

#include "host/comandos.h"

namespace tarvelan::launch {

void registrar(host::Registro&) {}

}  // namespace tarvelan::launch
