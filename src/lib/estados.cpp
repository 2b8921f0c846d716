/*
 * Hands the app one object for each kind of shared state. Commands fetch them by type, as
 * launch_game does with Running and CarpetasJuegos, so this has to run before the first command.
 */
#include "lib/arranque.h"

// State objects only: header-only types, so this file links without the modules' code.
#include "bandeja/bandeja.h"
#include "canal/canal.h"
#include "captura/captura.h"
#include "downloads/downloads.h"
#include "launch/launch.h"
#include "overlay/overlay.h"
#include "pantalla/pantalla.h"
#include "seguro/seguro.h"
#include "vertical/vertical.h"

namespace tarvelan::lib {

// The sequence matches the list beside the declaration in arranque.h; a new state type belongs in
// both places, in the same position.
void registrar_estados(host::App& app) {
  app.gestionar(std::make_unique<downloads::Downloads>());
  app.gestionar(std::make_unique<pantalla::Compartir>());
  app.gestionar(std::make_unique<launch::Running>());
  app.gestionar(std::make_unique<bandeja::Bandeja>());
  app.gestionar(std::make_unique<overlay::Overlay>());
  app.gestionar(std::make_unique<captura::Capturas>());
  app.gestionar(std::make_unique<launch::CarpetasJuegos>());
  app.gestionar(std::make_unique<vertical::Vertical>());
  app.gestionar(std::make_unique<canal::Canal>());
  app.gestionar(std::make_unique<seguro::Seguro>());
}

}  // namespace tarvelan::lib
