/*
 * Connects the command table to the modules by letting each one register its bodies, and any
 * record validators, in the registry it is given.
 */
#include "lib/arranque.h"

#include "bandeja/bandeja.h"
#include "canal/canal.h"
#include "captura/captura.h"
#include "downloads/downloads.h"
#include "extract/extract.h"
#include "gestion/gestion.h"
#include "install/install.h"
#include "installed/installed.h"
#include "launch/launch.h"
#include "lib/hechos.h"
#include "overlay/overlay.h"
#include "panel/panel.h"
#include "pantalla/pantalla.h"
#include "review/review.h"
#include "seguro/seguro.h"
#include "subidas/subidas.h"
#include "vertical/vertical.h"

namespace tarvelan::lib {

// Despachador ends the program on a name registered twice or absent from the table, so each
// command belongs to one module, and a new one needs its table row first.
void registrar_comandos(host::Registro& d) {
  registrar_hechos(d);
  bandeja::registrar(d);
  panel::registrar(d);
  seguro::registrar(d);
  subidas::registrar(d);
  installed::registrar(d);
  downloads::registrar(d);
  install::registrar(d);
  extract::registrar(d);
  gestion::registrar(d);
  launch::registrar(d);
  canal::registrar(d);
  overlay::registrar(d);
  pantalla::registrar(d);
  review::registrar(d);
  captura::registrar(d);
  vertical::registrar(d);
}

}  // namespace tarvelan::lib
