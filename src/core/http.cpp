/*
 * Performs HTTP requests over libcurl and takes web and mail addresses apart. Cliente::ejecutar
 * sets up one easy handle and gives it to realizar, which drives it through a multi handle while
 * the callbacks fill a single Transferencia on the caller's stack. When a header block ends,
 * decidir_salto chooses whether to go on to another address, and ejecutar then runs the same
 * handle again for that hop. Concurrent requests on one Cliente meet in its share handle, which
 * locks through the mutexes of Impl. The address functions keep no state between calls.
 */
#include "core/http.h"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <exception>
#include <mutex>
#include <utility>

namespace tarvelan::core::http {

namespace {
std::once_flag g_iniciado;

// The lambda takes unsigned char because tolower is undefined for the negative values a plain char
// can hold for bytes above 0x7F.
std::string minusculas(std::string s) {
  std::ranges::transform(s, s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s;
}

// State of one ejecutar call, reached by the callbacks through their void* argument. It lives
// across all hops; p is borrowed and must outlive it.
struct Transferencia {
  Peticion* p;
  Respuesta r;
  bool abortado = false;
  std::uint64_t bajado = 0, subido = 0;
  std::string url;                   // the address of this hop
  int saltos = 0;                    // hops followed so far
  std::optional<std::string> nueva;  // where the answer of this hop sends the request next
};

bool es_redireccion(long estado) {
  return estado == 301 || estado == 302 || estado == 303 || estado == 307 || estado == 308;
}

// The absolute address a Location value names from `base`; nothing unless it is http or https, and
// nothing from https down to http.
std::optional<std::string> destino_de(const std::string& base, const std::string& location) {
  CURLU* h = curl_url();
  if (!h) return std::nullopt;
  std::optional<std::string> out;
  char* texto = nullptr;
  // Set over the base, a relative Location resolves against it.
  if (!location.empty() && curl_url_set(h, CURLUPART_URL, base.c_str(), 0) == CURLUE_OK &&
      curl_url_set(h, CURLUPART_URL, location.c_str(), 0) == CURLUE_OK &&
      curl_url_get(h, CURLUPART_URL, &texto, 0) == CURLUE_OK) {
    out = texto;
    curl_free(texto);
  }
  curl_url_cleanup(h);
  if (!out) return std::nullopt;
  // From an https base, https passes and http does not; from an http base both pass. A scheme such
  // as ftp is refused from either.
  auto antes = esquema_de(base), despues = esquema_de(*out);
  if (despues != "https" && (despues != "http" || antes == "https")) return std::nullopt;
  return out;
}

// Headers of a redirect the request may follow decide it at their end; its body is not the answer.
void decidir_salto(Transferencia& t) {
  t.nueva.reset();
  // With redirecciones at 2, saltos of 0 and 1 still allow a hop; at 2 the redirect itself is the
  // answer.
  if (t.p->metodo != "GET" || t.saltos >= t.p->redirecciones || !es_redireccion(t.r.estado)) return;
  if (auto l = t.r.cabecera("location")) t.nueva = destino_de(t.url, *l);
}

// libcurl hands over one header line per call, not NUL-terminated, hence the view over n bytes.
// Any return other than n would make it fail the transfer.
std::size_t al_cabecera(char* buf, std::size_t, std::size_t n, void* u) {
  auto* t = static_cast<Transferencia*>(u);
  std::string_view linea(buf, n);
  while (!linea.empty() && (linea.back() == '\n' || linea.back() == '\r')) linea.remove_suffix(1);
  if (linea.starts_with("HTTP/")) {
    // A new status line (after 1xx) starts a new header block.
    t->r.cabeceras.clear();
    t->r.razon.clear();
    auto a = linea.find(' ');
    if (a != std::string_view::npos) {
      auto b = linea.find(' ', a + 1);
      // The status is known to body callbacks before the transfer ends.
      auto codigo = linea.substr(a + 1, b == std::string_view::npos ? std::string_view::npos : b - a - 1);
      long n = 0;
      // For "HTTP/1.1 404 Not Found" the blanks are at 8 and 12, so codigo is "404" and n goes 4,
      // 40, 404. This n hides the byte count only inside this block; the return below uses the
      // outer one.
      for (char ch : codigo) n = (ch >= '0' && ch <= '9') ? n * 10 + (ch - '0') : n;
      t->r.estado = n;
      if (b != std::string_view::npos) t->r.razon = std::string(linea.substr(b + 1));
    }
  } else if (linea.empty()) {
    // The blank line closes the block before any of its body arrives, so al_datos can already rely
    // on nueva.
    decidir_salto(*t);
  } else if (auto dp = linea.find(':'); dp != std::string_view::npos) {
    auto valor = linea.substr(dp + 1);
    while (!valor.empty() && (valor.front() == ' ' || valor.front() == '\t')) valor.remove_prefix(1);
    t->r.cabeceras.emplace_back(minusculas(std::string(linea.substr(0, dp))), std::string(valor));
  }
  return n;
}

// Returning n without passing the data on lets the body of a followed redirect drain unseen. When
// al_recibir refuses, abortado records that the caller stopped it, since libcurl reports only a
// write error.
std::size_t al_datos(char* buf, std::size_t, std::size_t n, void* u) {
  auto* t = static_cast<Transferencia*>(u);
  if (!t->p->al_recibir || t->nueva) return n;
  if (!t->p->al_recibir(t->r, buf, n)) {
    t->abortado = true;
    return CURL_WRITEFUNC_ERROR;
  }
  return n;
}

std::size_t al_leer(char* buf, std::size_t tam, std::size_t n, void* u) {
  auto* t = static_cast<Transferencia*>(u);
  return t->p->leer_cuerpo(buf, tam * n);
}

// The expected totals are ignored; only the counts so far are kept. A non-zero return makes
// libcurl end the transfer, and abortado tells that apart from a network failure.
int al_progreso(void* u, curl_off_t, curl_off_t dl, curl_off_t, curl_off_t ul) {
  auto* t = static_cast<Transferencia*>(u);
  t->bajado = static_cast<std::uint64_t>(dl);
  t->subido = static_cast<std::uint64_t>(ul);
  if (t->p->al_progreso && !t->p->al_progreso(static_cast<std::uint64_t>(dl), static_cast<std::uint64_t>(ul))) {
    t->abortado = true;
    return 1;
  }
  return 0;
}
// How long the transfer loop waits for the network before it asks the caller again: libcurl calls
// the progress function only about once a second on a silent connection, and a pause or a cancel
// must not wait for that.
constexpr int kEsperaMs = 50;

// curl_easy_perform, but through a multi handle so the caller's progress function also runs every
// kEsperaMs while nothing arrives.
CURLcode realizar(CURL* c, Transferencia& t) {
  CURLM* m = curl_multi_init();
  if (!m) return curl_easy_perform(c);
  if (curl_multi_add_handle(m, c) != CURLM_OK) {
    curl_multi_cleanup(m);
    return curl_easy_perform(c);
  }
  CURLcode rc = CURLE_OK;
  // True when the loop ended with its own rc, so the message queue is not asked for one.
  bool terminado = false;
  for (;;) {
    int activos = 0;
    if (curl_multi_perform(m, &activos) != CURLM_OK) {
      rc = CURLE_RECV_ERROR;
      terminado = true;
      break;
    }
    if (activos == 0) break;
    if (t.p->al_progreso && !t.p->al_progreso(t.bajado, t.subido)) {
      t.abortado = true;
      rc = CURLE_ABORTED_BY_CALLBACK;
      terminado = true;
      break;
    }
    // Returns early when there is traffic; otherwise it waits the full kEsperaMs, which keeps the
    // loop from spinning.
    if (curl_multi_poll(m, nullptr, 0, kEsperaMs, nullptr) != CURLM_OK) {
      rc = CURLE_RECV_ERROR;
      terminado = true;
      break;
    }
  }
  if (!terminado) {
    int quedan = 0;
    while (CURLMsg* msg = curl_multi_info_read(m, &quedan))
      if (msg->msg == CURLMSG_DONE && msg->easy_handle == c) rc = msg->data.result;
  }
  // The easy handle is detached, not freed: ejecutar still reads its status and may run it for
  // another hop.
  curl_multi_remove_handle(m, c);
  curl_multi_cleanup(m);
  return rc;
}
}  // namespace

std::optional<std::string> Respuesta::cabecera(std::string_view nombre) const {
  auto n = minusculas(std::string(nombre));
  for (const auto& [k, v] : cabeceras)
    if (k == n) return v;
  return std::nullopt;
}

// libcurl asks for a lock by kind of shared data, and each kind has its own mutex, so access to
// the DNS cache does not wait for the TLS sessions.
struct Cliente::Impl {
  CURLSH* compartido = nullptr;
  std::mutex cerrojos[CURL_LOCK_DATA_LAST];
  static void bloquear(CURL*, curl_lock_data d, curl_lock_access, void* u) {
    static_cast<Impl*>(u)->cerrojos[d].lock();
  }
  static void liberar(CURL*, curl_lock_data d, void* u) { static_cast<Impl*>(u)->cerrojos[d].unlock(); }
};

Cliente::Cliente() : impl_(std::make_unique<Impl>()) {
  std::call_once(g_iniciado, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
  impl_->compartido = curl_share_init();
  // ejecutar and the destructor use the share handle without testing it, so no Cliente may exist
  // without one.
  if (!impl_->compartido) std::terminate();
  curl_share_setopt(impl_->compartido, CURLSHOPT_LOCKFUNC, &Impl::bloquear);
  curl_share_setopt(impl_->compartido, CURLSHOPT_UNLOCKFUNC, &Impl::liberar);
  // The callbacks get this pointer back; it stays valid because Impl is on the heap and is freed
  // only after the share is cleaned up.
  curl_share_setopt(impl_->compartido, CURLSHOPT_USERDATA, impl_.get());
  curl_share_setopt(impl_->compartido, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
  curl_share_setopt(impl_->compartido, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
  curl_share_setopt(impl_->compartido, CURLSHOPT_SHARE, CURL_LOCK_DATA_CONNECT);
}

// Runs before impl_ releases the mutexes the share may still lock. No ejecutar may be under way,
// as libcurl refuses to free a share in use.
Cliente::~Cliente() { curl_share_cleanup(impl_->compartido); }

// Runs the request and its hops on the calling thread. p must stay alive and unmoved meanwhile,
// and is written to: a cuerpo sets tamano_cuerpo and leer_cuerpo. An HTTP error status is still a
// Respuesta; Fallo means the transfer itself did not complete.
std::expected<Respuesta, Fallo> Cliente::ejecutar(Peticion& p) {
  CURL* c = curl_easy_init();
  if (!c) return std::unexpected(Fallo{"no se pudo preparar la conexión", false, {}});
  Transferencia t{&p, {}, false, 0, 0, p.url, 0, {}};
  char error[CURL_ERROR_SIZE] = {0};
  curl_slist* cabeceras = nullptr;
  for (const auto& h : p.cabeceras) cabeceras = curl_slist_append(cabeceras, h.c_str());

  curl_easy_setopt(c, CURLOPT_SHARE, impl_->compartido);
  curl_easy_setopt(c, CURLOPT_URL, p.url.c_str());
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, error);
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  // Redirects are taken by the loop below, where destino_de applies its rules; libcurl must not
  // follow them on its own.
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, p.conexion_ms);
  curl_easy_setopt(c, CURLOPT_TCP_NODELAY, 1L);
  curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, &al_cabecera);
  curl_easy_setopt(c, CURLOPT_HEADERDATA, &t);
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &al_datos);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &t);
  curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, &al_progreso);
  curl_easy_setopt(c, CURLOPT_XFERINFODATA, &t);
  curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(c, CURLOPT_BUFFERSIZE, 512L * 1024L);
  if (p.sin_datos_s > 0) {
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, p.sin_datos_s);
  }
  if (p.metodo == "GET") {
    curl_easy_setopt(c, CURLOPT_HTTPGET, 1L);
  } else if (p.metodo == "PUT" || p.metodo == "POST") {
    // Upload mode makes a PUT whose body comes from the read callback; a POST differs only in the
    // verb set on the next line.
    curl_easy_setopt(c, CURLOPT_UPLOAD, 1L);
    if (p.metodo == "POST") curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, "POST");
    if (p.cuerpo) {
      std::size_t pos = 0;
      p.tamano_cuerpo = p.cuerpo->size();
      // pos is the closure's own copy and advances with each call: 10 bytes read 4 at a time give
      // 4, 4, 2 and then 0. Calling ejecutar again builds a new reader that starts at 0.
      p.leer_cuerpo = [&p, pos](char* d, std::size_t max) mutable {
        std::size_t n = std::min(max, p.cuerpo->size() - pos);
        std::memcpy(d, p.cuerpo->data() + pos, n);
        pos += n;
        return n;
      };
    }
    curl_easy_setopt(c, CURLOPT_READFUNCTION, &al_leer);
    curl_easy_setopt(c, CURLOPT_READDATA, &t);
    curl_easy_setopt(c, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(p.tamano_cuerpo.value_or(0)));
    // No "Expect: 100-continue" round trip: storage answers the whole body anyway.
    cabeceras = curl_slist_append(cabeceras, "Expect:");
  } else {
    curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, p.metodo.c_str());
  }
  if (cabeceras) curl_easy_setopt(c, CURLOPT_HTTPHEADER, cabeceras);

  CURLcode rc = realizar(c, t);
  // Each hop asks again with the same headers (a Range among them); a new host gets its own connection.
  while (rc == CURLE_OK && t.nueva) {
    // nueva is emptied before the hop, so the loop continues only if the next answer names another
    // address.
    t.url = *std::exchange(t.nueva, std::nullopt);
    ++t.saltos;
    curl_easy_setopt(c, CURLOPT_URL, t.url.c_str());
    rc = realizar(c, t);
  }
  long estado = 0;
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &estado);
  t.r.estado = estado;
  // libcurl keeps the list by pointer, so it is freed only once no hop can follow.
  curl_slist_free_all(cabeceras);
  curl_easy_cleanup(c);
  if (rc != CURLE_OK) {
    std::string texto = error[0] ? error : curl_easy_strerror(rc);
    return std::unexpected(Fallo{texto, t.abortado, std::move(t.r)});
  }
  return std::move(t.r);
}

std::optional<Direccion> analizar_url(const std::string& url) {
  Url u(url);
  auto esquema = u.parte(CURLUPART_SCHEME);
  auto host = u.parte(CURLUPART_HOST);
  if (!esquema || !host) return std::nullopt;
  std::string h = minusculas(*host);
  // "[::1]" becomes "::1"; the size test keeps a lone bracket from counting as both ends.
  if (h.size() >= 2 && h.front() == '[' && h.back() == ']') h = h.substr(1, h.size() - 2);
  return Direccion{minusculas(*esquema), h};
}

std::string_view razon_estandar(long estado) {
  switch (estado) {
    case 100: return "Continue";
    case 101: return "Switching Protocols";
    case 102: return "Processing";
    case 103: return "Early Hints";
    case 200: return "OK";
    case 201: return "Created";
    case 202: return "Accepted";
    case 203: return "Non-Authoritative Information";
    case 204: return "No Content";
    case 205: return "Reset Content";
    case 206: return "Partial Content";
    case 207: return "Multi-Status";
    case 208: return "Already Reported";
    case 226: return "IM Used";
    case 300: return "Multiple Choices";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 303: return "See Other";
    case 304: return "Not Modified";
    case 305: return "Use Proxy";
    case 307: return "Temporary Redirect";
    case 308: return "Permanent Redirect";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 402: return "Payment Required";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 406: return "Not Acceptable";
    case 407: return "Proxy Authentication Required";
    case 408: return "Request Timeout";
    case 409: return "Conflict";
    case 410: return "Gone";
    case 411: return "Length Required";
    case 412: return "Precondition Failed";
    case 413: return "Payload Too Large";
    case 414: return "URI Too Long";
    case 415: return "Unsupported Media Type";
    case 416: return "Range Not Satisfiable";
    case 417: return "Expectation Failed";
    case 418: return "I'm a teapot";
    case 421: return "Misdirected Request";
    case 422: return "Unprocessable Entity";
    case 423: return "Locked";
    case 424: return "Failed Dependency";
    case 425: return "Too Early";
    case 426: return "Upgrade Required";
    case 428: return "Precondition Required";
    case 429: return "Too Many Requests";
    case 431: return "Request Header Fields Too Large";
    case 451: return "Unavailable For Legal Reasons";
    case 500: return "Internal Server Error";
    case 501: return "Not Implemented";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    case 504: return "Gateway Timeout";
    case 505: return "HTTP Version Not Supported";
    case 506: return "Variant Also Negotiates";
    case 507: return "Insufficient Storage";
    case 508: return "Loop Detected";
    case 510: return "Not Extended";
    case 511: return "Network Authentication Required";
    default: return "";
  }
}

std::string estado_y_razon(long estado) {
  auto r = razon_estandar(estado);
  return std::to_string(estado) + " " + std::string(r.empty() ? "<unknown status code>" : r);
}

namespace {

// A label written as a number the way an IPv4 address allows: decimal, or hexadecimal after "0x".
bool etiqueta_numerica(std::string_view e) {
  if (e.starts_with("0x") || e.starts_with("0X")) {
    e.remove_prefix(2);
    // all_of holds for nothing at all, so a bare "0x" counts as a number, while an empty label
    // does not.
    return std::ranges::all_of(e, [](unsigned char c) { return std::isxdigit(c); });
  }
  return !e.empty() && std::ranges::all_of(e, [](unsigned char c) { return std::isdigit(c); });
}

}  // namespace

// Rewrites the text into a form libcurl reads much as a browser would, then lets Url judge it. The
// order matters: blanks and line breaks go before the scheme is sought, and slashes are settled
// before the authority is cut out.
std::optional<DireccionWeb> analizar_como_navegador(std::string_view texto) {
  // The cast matters: as a negative char, a UTF-8 byte would compare below 0x20 and be trimmed.
  auto borde = [](char c) { return static_cast<unsigned char>(c) <= 0x20; };
  while (!texto.empty() && borde(texto.front())) texto.remove_prefix(1);
  while (!texto.empty() && borde(texto.back())) texto.remove_suffix(1);
  std::string limpio;
  for (char c : texto)
    if (c != '\t' && c != '\n' && c != '\r') limpio += c;
  auto esquema = esquema_de(limpio);
  if (!esquema) return std::nullopt;
  std::string resto = limpio.substr(esquema->size() + 1);
  if (*esquema != "http" && *esquema != "https" && *esquema != "ws" && *esquema != "wss" && *esquema != "ftp")
    return DireccionWeb{*esquema, "", *esquema + ":" + resto};

  const auto consulta = resto.find_first_of("?#");
  for (std::size_t i = 0; i < std::min(consulta, resto.size()); ++i)
    if (resto[i] == '\\') resto[i] = '/';
  // If only slashes are left, npos erases them all and the empty host is refused at the end.
  resto.erase(0, resto.find_first_not_of('/'));
  // The authority goes to libcurl as written (its checks refuse what a browser refuses there); the
  // rest is escaped as a browser escapes it.
  const auto fin_autoridad = std::min(resto.find_first_of("/?#"), resto.size());
  std::string autoridad = resto.substr(0, fin_autoridad);
  // A browser refuses controls in a host; libcurl would stop reading at a NUL and see another host.
  if (std::ranges::any_of(autoridad, [](unsigned char c) { return c < 0x20 || c == 0x7F; })) return std::nullopt;
  // The last "@" ends the user part: in "a@b@host:80" the host starts at 4 and ends at the colon
  // at 8.
  const auto arroba = autoridad.rfind('@');
  const auto inicio_host = arroba == std::string::npos ? 0 : arroba + 1;
  auto fin_host = autoridad.size();
  if (inicio_host < autoridad.size() && autoridad[inicio_host] == '[') {
    if (auto c = autoridad.find(']', inicio_host); c != std::string::npos) fin_host = c + 1;
  } else if (auto dp = autoridad.find(':', inicio_host); dp != std::string::npos) {
    fin_host = dp;
  }
  std::string_view host(autoridad.data() + inicio_host, fin_host - inicio_host);
  // "127.0.0.1." loses its final dot because the last label, "1", is a number; "example.com."
  // keeps it.
  if (host.size() > 1 && host.back() == '.') {
    auto sin_punto = host.substr(0, host.size() - 1);
    auto ultima = sin_punto.substr(sin_punto.rfind('.') == std::string_view::npos ? 0 : sin_punto.rfind('.') + 1);
    // host and ultima look into autoridad, so they must not be used after this erase.
    if (etiqueta_numerica(ultima)) autoridad.erase(fin_host - 1, 1);
  }
  std::string url = *esquema + "://" + autoridad;
  static constexpr char kHex[] = "0123456789ABCDEF";
  // fin_autoridad still fits, since resto was not shortened along with autoridad. A blank becomes
  // "%20"; an existing "%" is left alone, so escapes are not doubled.
  for (unsigned char c : std::string_view(resto).substr(fin_autoridad)) {
    if (c <= 0x20 || c >= 0x7F || c == '"' || c == '<' || c == '>' || c == '`') {
      url += '%';
      url += kHex[c >> 4];
      url += kHex[c & 15];
    } else {
      url += static_cast<char>(c);
    }
  }
  // The flag lets ws, wss and ftp parse even where libcurl was built without them.
  Url u(url, CURLU_NON_SUPPORT_SCHEME);
  auto h = u.parte(CURLUPART_HOST);
  auto completa = u.parte(CURLUPART_URL);
  if (!h || h->empty() || !completa) return std::nullopt;
  return DireccionWeb{*esquema, minusculas(*h), *completa};
}

// codigo_ starts as an error, so valida() is false when curl_url gives no handle.
Url::Url(const std::string& texto, unsigned int banderas) : u_(curl_url()), codigo_(CURLUE_OUT_OF_MEMORY) {
  if (u_) codigo_ = curl_url_set(u_, CURLUPART_URL, texto.c_str(), banderas);
}

Url::~Url() { curl_url_cleanup(u_); }

std::optional<std::string> Url::parte(CURLUPart p) const {
  char* s = nullptr;
  if (!valida() || curl_url_get(u_, p, &s, 0) != CURLUE_OK) return std::nullopt;
  std::string out(s);
  curl_free(s);
  return out;
}

std::optional<std::string> esquema_de(std::string_view url) {
  auto dp = url.find(':');
  if (dp == std::string_view::npos || dp == 0 || !std::isalpha(static_cast<unsigned char>(url[0]))) return std::nullopt;
  for (char ch : url.substr(0, dp))
    if (!std::isalnum(static_cast<unsigned char>(ch)) && ch != '+' && ch != '-' && ch != '.') return std::nullopt;
  return minusculas(std::string(url.substr(0, dp)));
}

std::optional<std::string> destinatarios_de_correo(std::string_view url) {
  if (esquema_de(url) != "mailto" || url.find('#') != std::string_view::npos) return std::nullopt;
  url.remove_prefix(std::string_view("mailto:").size());
  auto q = url.find('?');
  std::string para(url.substr(0, q));
  if (q == std::string_view::npos) return para;
  std::string_view consulta = url.substr(q + 1);
  while (true) {
    auto fin = consulta.find('&');
    std::string_view campo = consulta.substr(0, fin);
    std::string_view nombre = campo.substr(0, campo.find('='));
    std::string decodificado;
    for (std::size_t i = 0; i < nombre.size(); ++i) {
      auto hex = [&](std::size_t k) { return k < nombre.size() && std::isxdigit(static_cast<unsigned char>(nombre[k])); };
      // "%63c" decodes to "cc" and is refused like it. A "%" without two hex digits after it
      // inside the name stays as it is. i moves past the digits here and past the "%" in the loop
      // header.
      if (nombre[i] == '%' && hex(i + 1) && hex(i + 2)) {
        decodificado += static_cast<char>(std::stoi(std::string(nombre.substr(i + 1, 2)), nullptr, 16));
        i += 2;
      } else {
        decodificado += nombre[i];
      }
    }
    decodificado = minusculas(decodificado);
    // An empty field ("?&subject=x") carries nothing; anything named otherwise is refused.
    if (!campo.empty() && decodificado != "subject" && decodificado != "body") return std::nullopt;
    if (fin == std::string_view::npos) break;
    consulta.remove_prefix(fin + 1);
  }
  return para;
}

}  // namespace tarvelan::core::http
