/*
 * Sends events through the shared platform object, serialising each payload to compact JSON text
 * first.
 */
#include "host/app.h"

namespace tarvelan::host {

App::App(std::shared_ptr<Plataforma> plataforma) : plataforma_(std::move(plataforma)) {}

void App::emitir(std::string_view evento, const core::Json& carga) {
  plataforma_->emitir(std::string(evento), core::compacto(carga));
}

}  // namespace tarvelan::host
