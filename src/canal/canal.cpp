#include "canal/canal.h"

#include "host/comandos.h"

namespace tarvelan::canal {

void registrar(host::Registro&) {}

}  // namespace tarvelan::canal
