#include "extract/extract.h"

#include "host/comandos.h"

namespace tarvelan::extract {

void registrar(host::Registro&) {}

}  // namespace tarvelan::extract
