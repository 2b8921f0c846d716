/*
 * Takes bytes from the page and stores them with one HTTP PUT. The two command bodies differ in
 * how the bytes and the address arrive, as arguments or as a raw body with headers, but both pass
 * the address through direccion, check the size against a limit and only then hand a copy to
 * subir. Failures come back as texts, a success as JSON null, and no state is kept between calls.
 */
#include "subidas/subidas.h"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>

#include "core/http.h"
#include "host/comandos.h"

namespace tarvelan::subidas {

namespace {

// What may travel in a header value: visible ASCII, blanks and tabs, and bytes above 0x7F. A CR or
// LF would let the page add headers or a second request of its own.
bool valor_de_cabecera_valido(std::string_view v) {
  // The unsigned char parameter is needed: as a signed char, bytes above 0x7F would be negative
  // and fail the test against 0x20.
  return std::ranges::all_of(v, [](unsigned char c) { return c == '\t' || (c >= 0x20 && c != 0x7F); });
}

// The stricter form the page's headers must have to be used at all.
bool cabecera_legible(std::string_view v) {
  return std::ranges::all_of(v, [](unsigned char c) { return c == '\t' || (c >= 0x20 && c <= 0x7E); });
}


}  // namespace

std::expected<std::string, std::string> direccion(const std::string& url) {
  auto d = core::http::analizar_como_navegador(url);
  if (!d) return std::unexpected("URL inválida");
  if (d->esquema == "https") return d->url;
  if (d->esquema == "http" && (d->host == "localhost" || d->host == "127.0.0.1" || d->host == "host.docker.internal"))
    return d->url;
  return std::unexpected("Solo se sube por https");
}

std::string estado_y_razon(long estado) { return core::http::estado_y_razon(estado); }

std::expected<void, std::string> subir(const std::string& url, const std::string& tipo, std::string datos,
                                       std::optional<std::chrono::milliseconds> limite) {
  if (!valor_de_cabecera_valido(tipo)) return std::unexpected("No se pudo subir: valor de Content-Type inválido");
  core::http::Cliente cliente;
  core::http::Peticion p;
  p.metodo = "PUT";
  p.url = url;
  // "Name;" is how the client sends a header with an empty value ("Name:" would drop it).
  p.cabeceras.push_back(tipo.empty() ? "Content-Type;" : "Content-Type: " + tipo);
  p.cuerpo = std::move(datos);
  // Set by the progress callback, so that the error below can tell an elapsed limit from another
  // failure; the callback keeps a reference to it, so it must outlive the call to ejecutar.
  bool vencido = false;
  if (limite) {
    auto fin = std::chrono::steady_clock::now() + *limite;
    p.al_progreso = [fin, &vencido](std::uint64_t, std::uint64_t) {
      vencido = std::chrono::steady_clock::now() >= fin;
      return !vencido;
    };
  }
  auto r = cliente.ejecutar(p);
  if (!r) {
    // vencido is only set when there is a limit, so limite has a value here. The text shows whole
    // seconds: 1500 ms would read "1 s".
    if (vencido)
      return std::unexpected("No se pudo subir: se agotó el tiempo de espera (" +
                             std::to_string(std::chrono::duration_cast<std::chrono::seconds>(*limite).count()) + " s)");
    return std::unexpected("No se pudo subir: " + r.error().texto);
  }
  if (r->estado >= 200 && r->estado <= 299) return {};
  return std::unexpected("El almacenamiento rechazó la subida (" + estado_y_razon(r->estado) + ")");
}

void registrar(host::Registro& r) {
  r.cuerpo("subir_archivo", [](host::App&, const host::Args& a) -> host::Resultado {
    auto url = direccion(a.texto("url"));
    if (!url) return std::unexpected(url.error());
    auto datos = a.get<std::vector<std::uint8_t>>("datos");
    if (datos.size() > kMaxImagen) return std::unexpected("La imagen pesa más de 5 MB");
    auto s = subir(*url, a.texto("contentType"), std::string(datos.begin(), datos.end()), std::nullopt);
    if (!s) return std::unexpected(s.error());
    return core::Json(nullptr);
  });
  r.cuerpo("subir_adjunto", [](host::App&, const host::Args& a) -> host::Resultado {
    const host::Bytes* cuerpo = a.cuerpo_crudo();
    if (!cuerpo) return std::unexpected("Faltan los datos del archivo");
    auto x_url = a.cabecera("x-url");
    if (!x_url || !cabecera_legible(*x_url)) return std::unexpected("Falta la URL de subida");
    // A missing or unreadable type is replaced, while a missing address ends the call. An empty
    // x-tipo counts as readable and goes out as an empty Content-Type.
    auto tipo = a.cabecera("x-tipo");
    if (!tipo || !cabecera_legible(*tipo)) tipo = "application/octet-stream";
    auto url = direccion(*x_url);
    if (!url) return std::unexpected(url.error());
    if (cuerpo->size() > kMaxAdjunto) return std::unexpected("El archivo pesa demasiado");
    auto s = subir(*url, *tipo, std::string(cuerpo->begin(), cuerpo->end()), kEsperaAdjunto);
    if (!s) return std::unexpected(s.error());
    return core::Json(nullptr);
  });
}

}  // namespace tarvelan::subidas
