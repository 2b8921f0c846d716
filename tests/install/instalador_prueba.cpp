// Child process for the crash test and driver of the benchmarks: installs the game described in a
// JSON file, finalises it and registers it, the way the front end does; with "url" and "dest" in
// the file it runs one download_file instead. Usage: instalador_prueba <args.json>
// Prints the answer; exits 0 only when everything completed.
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
  if (args->contains("url")) {
    auto d = h.valor("download_file", {{"id", "uno"}, {"url", (*args)["url"]}, {"dest", (*args)["dest"]}});
    std::cout << d.dump() << std::endl;
    return d == "completed" ? 0 : 1;
  }
  auto r = h.valor("install_files", {{"id", "juego"}, {"files", (*args)["files"]}, {"dest", (*args)["dest"]}});
  std::cout << r.dump() << std::endl;
  if (r != "completed") return 1;
  if (!args->contains("entry")) return 0;
  auto f = h.valor("finalizar_instalacion",
                   {{"dest", (*args)["dest"]}, {"enlaces", (*args)["enlaces"]}, {"ejecutables", (*args)["ejecutables"]}});
  if (!f.is_null()) return 1;
  auto s = h.valor("save_installed", {{"entry", (*args)["entry"]}});
  return s.is_null() ? 0 : 1;
}
