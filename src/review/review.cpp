#include "review/review.h"

#include "host/comandos.h"

namespace tarvelan::review {

void registrar(host::Registro&) {}

}  // namespace tarvelan::review
