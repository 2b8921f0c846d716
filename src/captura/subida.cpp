// Uploading a capture and its thumbnail to the storage addresses the API server handed out.
#include <curl/curl.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <chrono>

#include "captura/interno.h"
#include "core/errores.h"
#include "core/http.h"
#include "downloads/downloads.h"
#include "host/app.h"

namespace tarvelan::captura {

namespace fs = std::filesystem;

namespace {

// Upper bound for a single read, even if the HTTP client offers a larger buffer.
constexpr std::size_t kBloque = 256 * 1024;
constexpr std::chrono::milliseconds kPausaEventos{200};

// Closes the file on every way out of `subir`, including the early error returns; -1 means there
// is nothing to close.
struct Descriptor {
  int fd = -1;
  ~Descriptor() {
    if (fd >= 0) ::close(fd);
  }
};

// One PUT of the whole file, streamed; progress events only when `id_progreso` is given.
std::expected<void, std::string> subir(host::App& app, const std::string& url, const fs::path& ruta,
                                       const std::string& tipo, std::optional<std::string> id_progreso) {
  // Besides enforcing the address rule, this guarantees that the address parses, which the
  // unchecked dereference further down relies on.
  if (auto r = comprobar_direccion(url); !r) return r;
  struct stat st {};
  if (::stat(ruta.c_str(), &st) != 0) return std::unexpected(core::texto_errno(errno));
  const auto total = static_cast<std::uint64_t>(st.st_size);
  Descriptor archivo;
  archivo.fd = ::open(ruta.c_str(), O_RDONLY | O_CLOEXEC);
  if (archivo.fd < 0) return std::unexpected(core::texto_errno(errno));

  std::atomic<std::uint64_t> enviado{0};
  auto ultimo = app.plataforma().ahora();
  std::optional<std::string> error_lectura;

  core::http::Peticion p;
  p.metodo = "PUT";
  p.url = core::http::analizar_como_navegador(url)->url;  // checked above
  p.cabeceras = {"Content-Type: " + tipo};
  p.tamano_cuerpo = total;  // sent as Content-Length
  // The callback uses local variables by reference, so it is valid only while this function runs.
  // Returning 0 tells the client that the body has ended.
  p.leer_cuerpo = [&](char* destino, std::size_t max) -> std::size_t {
    ssize_t n;
    do n = ::read(archivo.fd, destino, std::min(max, kBloque));
    while (n < 0 && errno == EINTR);
    if (n < 0) {
      // The system's text is kept aside because the abort reaches the client only as a generic
      // failure; the message below prefers this text when there is one.
      error_lectura = core::texto_errno(errno);
      return CURL_READFUNC_ABORT;
    }
    if (n == 0) return 0;
    auto hecho = enviado.fetch_add(static_cast<std::uint64_t>(n)) + static_cast<std::uint64_t>(n);
    auto ahora = app.plataforma().ahora();
    // Events are spaced more than 200 ms apart, except that the block completing the file always
    // passes. A 600 KiB file read in full blocks arrives as 256, 256 and 88 KiB: the first two may
    // stay silent, the third reports 600 of 600. An empty file produces no event, since its first
    // read returns 0.
    if (std::chrono::duration_cast<std::chrono::milliseconds>(ahora - ultimo) > kPausaEventos || hecho == total) {
      ultimo = ahora;
      if (id_progreso) app.emitir("captura-subida", core::Json{{"id", *id_progreso}, {"enviado", hecho}, {"total", total}});
    }
    return static_cast<std::size_t>(n);
  };
  auto r = app.estado<downloads::Downloads>().client.ejecutar(p);
  if (!r) return std::unexpected("No se pudo subir: " + error_lectura.value_or(r.error().texto));
  // The transfer itself can succeed while the server refuses the file, so anything outside 200 to
  // 299 counts as an error.
  if (r->estado < 200 || r->estado > 299)
    return std::unexpected("El almacenamiento rechazó la subida (" + core::http::estado_y_razon(r->estado) + ")");
  return {};
}

}  // namespace

std::expected<void, std::string> comprobar_direccion(const std::string& url) {
  auto d = core::http::analizar_como_navegador(url);
  if (!d) return std::unexpected("URL inválida");
  if (d->esquema == "https" || (d->esquema == "http" && (d->host == "localhost" || d->host == "127.0.0.1"))) return {};
  return std::unexpected("Solo se sube por https");
}

std::expected<void, std::string> subir_captura(host::App& app, std::string_view juego, std::string_view id,
                                               const std::string& url, const std::string& url_miniatura) {
  auto it = leer_item(juego, id);
  if (!it) return std::unexpected(it.error());
  auto carpeta = carpeta_juego(juego);
  if (!carpeta) return std::unexpected(carpeta.error());
  // Both addresses before anything leaves: a bad second one must not strand a lone thumbnail.
  if (auto r = comprobar_direccion(url_miniatura); !r) return r;
  if (auto r = comprobar_direccion(url); !r) return r;
  const std::string tipo = it->tipo == "clip" ? "video/mp4" : "image/jpeg";
  // The thumbnail goes first and without an id, so it emits no progress and the events describe
  // the capture alone. If it fails, the capture is not sent.
  if (auto r = subir(app, url_miniatura, *carpeta / it->miniatura, "image/jpeg", std::nullopt); !r) return r;
  return subir(app, url, *carpeta / it->archivo, tipo, std::string(id));
}

}  // namespace tarvelan::captura
