// The native side of the vertical-export dialog. The export itself (tool download and encoding)
// does not exist on this platform: exporting and copying answer that they work on Windows, while
// playing a clip, the tool status and opening an existing export work.
#include "vertical/vertical.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>

#include "captura/captura.h"
#include "core/archivos.h"
#include "core/errores.h"
#include "host/app.h"
#include "host/comandos.h"

namespace tarvelan::vertical {

namespace fs = std::filesystem;

// Without LOCALAPPDATA the tool lives in the user's own cache folder, never in a shared temporary
// one where another account could plant a "verified" tool.
fs::path carpeta_ffmpeg() {
  fs::path base;
  if (const char* l = std::getenv("LOCALAPPDATA")) {
    base = l;
  } else if (const char* c = std::getenv("XDG_CACHE_HOME"); c && fs::path(c).is_absolute()) {
    // Only an absolute value gets here. One such as "cache" would depend on the working directory,
    // so it is passed over for the home folder.
    base = c;
  } else {
    // An empty HOME counts as missing, and the user's entry in the password database gives the
    // home folder instead. HOME=/home/ana ends as /home/ana/.cache/Tarvelan
    // Games/Herramientas/ffmpeg-8.1.3.
    const char* casa = std::getenv("HOME");
    if (!casa || !*casa)
      if (const passwd* pw = ::getpwuid(::getuid())) casa = pw->pw_dir;
    base = fs::path(casa ? casa : "") / ".cache";
  }
  return base / "Tarvelan Games" / "Herramientas" / "ffmpeg-8.1.3";
}

std::optional<fs::path> ffmpeg() {
  fs::path carpeta = carpeta_ffmpeg();
  // The marker is read before the executable is looked for: without it, or with any other digest
  // in it, the tool counts as not installed even if the file is there.
  auto texto = core::leer_archivo(carpeta / ".verificado");
  if (!texto || !core::es_utf8_valido(*texto)) return std::nullopt;
  if (core::recortar_unicode(*texto) != kDigestoFfmpeg) return std::nullopt;
  // The overload with an error code makes a failed lookup read as "not there" instead of throwing.
  std::error_code ec;
  fs::path exe = carpeta / "ffmpeg.exe";
  if (!fs::is_regular_file(exe, ec)) return std::nullopt;
  return exe;
}

std::expected<fs::path, std::string> ruta_vertical(std::string_view juego, std::string_view id) {
  auto item = captura::leer_item(juego, id);
  if (!item) return std::unexpected(item.error());
  auto carpeta = captura::carpeta_juego(item->juego);
  if (!carpeta) return std::unexpected(carpeta.error());
  // The export sits beside its clip: with the archive "clips/a.mp4" and the id "a" this is
  // "clips/a-9x16.mp4" under the game's folder. The id is used only after leer_item has found an
  // item for it.
  fs::path exportado = (*carpeta / item->archivo).parent_path() / (std::string(id) + "-9x16.mp4");
  std::error_code ec;
  if (!fs::is_regular_file(exportado, ec)) return std::unexpected("Todavía no exportaste este clip en vertical");
  return exportado;
}

void registrar(host::Registro& r) {
  r.registro<Opciones>();
  r.cuerpo("vertical_estado", [](host::App&, const host::Args&) -> host::Resultado {
    core::Json out = core::Json::object();
    out["bytesDescarga"] = kBytesDescarga;
    // Worked out from the disk on each request, so a tool added or removed while the program runs
    // shows in the next answer.
    out["listo"] = ffmpeg().has_value();
    out["windows"] = false;
    return out;
  });
  r.cuerpo("captura_video", [](host::App&, const host::Args& a) -> host::Resultado {
    auto item = captura::leer_item(a.texto("juego"), a.texto("id"));
    if (!item) return std::unexpected(item.error());
    if (item->tipo != "clip") return std::unexpected("No es un clip");
    auto carpeta = captura::carpeta_juego(item->juego);
    if (!carpeta) return std::unexpected(carpeta.error());
    // The whole clip is held in memory and answered as raw bytes, not as JSON.
    auto datos = core::leer_archivo(*carpeta / item->archivo);
    if (!datos) return std::unexpected(datos.error());
    return host::Salida::crudos(host::Bytes(datos->begin(), datos->end()));
  });
  r.cuerpo("vertical_abrir", [](host::App& app, const host::Args& a) -> host::Resultado {
    auto ruta = ruta_vertical(a.texto("juego"), a.texto("id"));
    if (!ruta) return std::unexpected(ruta.error());
    auto& abridor = app.plataforma().abridor();
    // With "carpeta" true the file is revealed, otherwise it is opened. ruta_vertical has already
    // found a regular file at this path.
    auto r = a.booleano("carpeta") ? abridor.revelar(ruta->string())
                                   : abridor.abrir_ruta(ruta->string());
    if (!r) return std::unexpected(r.error());
    return host::Salida();
  });
  r.cuerpo("vertical_copiar", [](host::App&, const host::Args& a) -> host::Resultado {
    // The lookup comes first so that a clip without an export gets that error, and only an
    // existing export gets the answer about the platform.
    auto ruta = ruta_vertical(a.texto("juego"), a.texto("id"));
    if (!ruta) return std::unexpected(ruta.error());
    return std::unexpected("Copiar el archivo funciona en Windows");
  });
  r.cuerpo("vertical_cancelar", [](host::App& app, const host::Args&) -> host::Resultado {
    // Just raises the flag and answers at once; repeating it changes nothing.
    app.estado<Vertical>().cancelar.exchange(true);
    return host::Salida();
  });
  r.cuerpo("vertical_exportar", [](host::App&, const host::Args&) -> host::Resultado {
    return std::unexpected("Exportar en vertical funciona en Windows");
  });
}

}  // namespace tarvelan::vertical
