// Child process for the crash test: installs the game described in a JSON file, finalises it and
// registers it, the way the front end does. Usage: instalador_prueba <args.json>
// Prints the install's answer; exits 0 only when everything completed.
#include <chrono>
#include <iostream>

#include "core/archivos.h"
#include "downloads/downloads.h"
#include "host_prueba.h"
#include "install/install.h"
#include "installed/installed.h"

using namespace tarvelan;

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  auto texto = core::leer_archivo(argv[1]);
  if (!texto) return 2;
  auto args = core::parse_json(*texto);
  if (!args) return 2;
  prueba::HostPrueba h{install::registrar, downloads::registrar, installed::registrar};
  h.app.estado<downloads::Downloads>().ajustes.base_espera = std::chrono::milliseconds(1);
  auto r = h.valor("install_files", {{"id", "juego"}, {"files", (*args)["files"]}, {"dest", (*args)["dest"]}});
  std::cout << r.dump() << std::endl;
  if (r != "completed") return 1;
  auto f = h.valor("finalizar_instalacion",
                   {{"dest", (*args)["dest"]}, {"enlaces", (*args)["enlaces"]}, {"ejecutables", (*args)["ejecutables"]}});
  if (!f.is_null()) return 1;
  auto s = h.valor("save_installed", {{"entry", (*args)["entry"]}});
  return s.is_null() ? 0 : 1;
}
