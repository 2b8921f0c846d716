#include "install/progreso.h"

#include <sys/stat.h>

#include "core/archivos.h"
#include "core/json.h"

namespace tarvelan::install {

namespace fs = std::filesystem;

fs::path ruta_progreso(const fs::path& dest) { return dest / ".tarvelan" / "progreso.json"; }

MapaHecho load_done(const fs::path& dest) {
  auto texto = core::leer_archivo(ruta_progreso(dest));
  if (!texto) return {};
  auto json = core::parse_json(*texto);
  if (!json) return {};
  auto mapa = core::leer<MapaHecho>(*json);
  if (!mapa) return {};
  return std::move(*mapa);
}

bool save_done(const fs::path& dest, const MapaHecho& hecho) {
  // The bookkeeping lives in a real folder of the game; a link there is not written through.
  struct stat st{};
  fs::path marcas = dest / ".tarvelan";
  if (::lstat(marcas.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
  core::Json o = core::Json::object();
  for (const auto& [k, v] : hecho) o[k] = v;
  return core::escribir_atomico(ruta_progreso(dest), core::compacto(o)).has_value();
}

}  // namespace tarvelan::install
