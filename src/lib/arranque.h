#pragma once
// The non-GUI half of start-up: managed state in its fixed order and the command bodies of every
// module. The shell (src/shell) builds the windows around it.
#include "host/app.h"
#include "lib/despachador.h"

namespace tarvelan::lib {

// Downloads, Compartir, Running, Bandeja, Overlay, Capturas, CarpetasJuegos, Vertical, Canal,
// Seguro: each created empty (or with its fixed default), before any command can run.
void registrar_estados(host::App& app);

// Every module's command bodies.
void registrar_comandos(host::Registro& d);

}  // namespace tarvelan::lib
