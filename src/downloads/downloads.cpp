#include "downloads/downloads.h"

#include "host/comandos.h"

namespace tarvelan::downloads {

void registrar(host::Registro&) {}

}  // namespace tarvelan::downloads
