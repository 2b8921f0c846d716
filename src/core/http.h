#pragma once
// One shared libcurl client: connections, DNS and TLS sessions reused across threads; TLS verified
// against the system's roots; redirects followed only where a request asks for it (otherwise callers
// decide what a 3xx means).
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <curl/curl.h>

namespace tarvelan::core::http {

struct Respuesta {
  long estado = 0;
  std::string razon;  // reason phrase of the final status line, possibly empty
  std::vector<std::pair<std::string, std::string>> cabeceras;  // names lower-cased
  std::optional<std::string> cabecera(std::string_view nombre) const;
};

struct Peticion {
  std::string metodo = "GET";
  std::string url;
  std::vector<std::string> cabeceras;  // "Name: value"
  // Request body: either all of `cuerpo`, or `leer_cuerpo` for `tamano_cuerpo` bytes.
  std::optional<std::string> cuerpo;
  std::optional<std::uint64_t> tamano_cuerpo;
  std::function<std::size_t(char* destino, std::size_t max)> leer_cuerpo;
  // Each piece of the answer's body; the headers of the final status are complete by then.
  // Answering false aborts the transfer (the result is then an error with `abortado`).
  std::function<bool(const Respuesta&, const char*, std::size_t)> al_recibir;
  // Called at least every 50 ms and on every chunk, also when nothing moves: false aborts.
  std::function<bool(std::uint64_t bajado, std::uint64_t subido)> al_progreso;
  // A GET follows this many redirects (301, 302, 303, 307, 308) at most, each with the same headers,
  // never from https down to http; a redirect it does not follow is the answer. 0: none followed.
  // Headers go to whatever host a hop names: no credentials in requests that follow.
  int redirecciones = 0;
  long conexion_ms = 30000;
  // A transfer slower than 1 byte/s for this long fails; 0 disables.
  long sin_datos_s = 0;
};

struct Fallo {
  std::string texto;      // libcurl's description
  bool abortado = false;  // a callback asked to stop
  Respuesta respuesta;    // what had arrived before the failure (estado 0: no answer at all)
};

class Cliente {
 public:
  Cliente();
  ~Cliente();
  Cliente(const Cliente&) = delete;
  Cliente& operator=(const Cliente&) = delete;

  // Blocks the calling thread; never call it on the main thread.
  std::expected<Respuesta, Fallo> ejecutar(Peticion& p);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// libcurl's address parser, shared by every address rule (uploads, portal, captures).
class Url {
 public:
  explicit Url(const std::string& texto, unsigned int banderas = 0);
  ~Url();
  Url(const Url&) = delete;
  Url& operator=(const Url&) = delete;
  bool valida() const { return codigo_ == CURLUE_OK; }
  CURLUcode codigo() const { return codigo_; }
  // The part as libcurl normalises it; nullopt when absent (a port only when written out).
  std::optional<std::string> parte(CURLUPart p) const;

 private:
  CURLU* u_;
  CURLUcode codigo_;
};

// The scheme as written (a letter, then letters, digits, "+", "-", "."), lower-cased; nullopt when
// the text has none.
std::optional<std::string> esquema_de(std::string_view url);

// The recipients of a "mailto:" address (the text before "?") when its query holds nothing but
// "subject" and "body" fields and it has no fragment; nullopt otherwise. Mail programs act on other
// fields ("attach", "cc", "to"...), so field names are compared percent-decoded and without case.
std::optional<std::string> destinatarios_de_correo(std::string_view url);

// Parsed absolute address; nullopt when it does not parse.
struct Direccion {
  std::string esquema;  // lower-case
  std::string host;     // lower-case, without brackets
};
std::optional<Direccion> analizar_url(const std::string& url);

// The reason phrase a status normally carries ("Forbidden" for 403).
std::string_view razon_estandar(long estado);
// The status and its reason phrase, "599 <unknown status code>" for a status without one.
std::string estado_y_razon(long estado);

// An address the page hands over, read as a browser's URL parser reads it, as far as libcurl's
// parser allows: surrounding controls and blanks dropped; tabs and line breaks removed; for http,
// https, ws, wss and ftp backslashes count as slashes before the query, any run of slashes after
// the scheme starts the host ("https:host/x"), blanks and other bytes a browser escapes are
// percent-encoded, an IPv4 address loses a trailing dot and is written in dotted decimal, host
// names are lower-cased. nullopt when it does not parse; other schemes come back with no host.
struct DireccionWeb {
  std::string esquema;  // lower-case
  std::string host;     // lower-case; IPv6 with its brackets; empty for other schemes
  std::string url;      // the whole address as it is sent
};
std::optional<DireccionWeb> analizar_como_navegador(std::string_view texto);

}  // namespace tarvelan::core::http
