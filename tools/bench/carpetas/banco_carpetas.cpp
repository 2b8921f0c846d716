// Runs the client's own unpacking or verification once, for the side-by-side scripts in this folder.
//   banco_carpetas extraer <archivo.zip> <destino>
//   banco_carpetas verificar <carpeta> <manifiesto.json>   (list of {path, size, sha256})
#include <cstdio>
#include <string>

#include "core/archivos.h"
#include "core/json.h"
#include "extract/extract.h"
#include "gestion/gestion.h"

using namespace tarvelan;

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "uso: %s extraer|verificar ...\n", argv[0]);
    return 2;
  }
  std::string modo = argv[1];
  if (modo == "extraer") {
    auto r = extract::extract(argv[2], argv[3], [](auto...) {});
    if (!r) {
      std::fprintf(stderr, "%s\n", r.error().c_str());
      return 1;
    }
    return 0;
  }
  if (modo == "verificar") {
    auto texto = core::leer_archivo(argv[3]);
    auto json = texto ? core::parse_json(*texto) : std::unexpected(texto.error());
    auto lista = json ? core::leer<std::vector<gestion::ArchivoEsperado>>(*json) : std::unexpected(json.error());
    if (!lista) {
      std::fprintf(stderr, "%s\n", lista.error().c_str());
      return 2;
    }
    auto r = gestion::verificar(argv[2], *lista, [](auto...) {});
    if (!r) {
      std::fprintf(stderr, "%s\n", r.error().c_str());
      return 1;
    }
    if (!r->empty()) {
      std::fprintf(stderr, "%zu archivos fallaron\n", r->size());
      return 1;
    }
    return 0;
  }
  return 2;
}
