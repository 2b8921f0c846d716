/*
 * Serves a loopback HTTP channel through which local programs report achievements or attach a
 * running game. Each request passes through atender to its route, which checks a credential (a
 * per-game token or the launcher key), then puts a question to the page and blocks its worker
 * until canal_responder fills the matching slot or time runs out. An attach the page accepts
 * registers the game and starts a thread that polls the process and undoes the registration when
 * it ends. The Canal state is split among several mutexes, none of which is held while waiting for
 * the page. iniciar must run before tokens can be issued, because token_para needs the published
 * address.
 */
#include "canal/canal.h"

#include <sys/types.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "canal/servidor.h"
#include "core/archivos.h"
#include "core/azar.h"
#include "core/errores.h"
#include "core/identidad.h"
#include "core/json.h"
#include "core/rutas.h"
#include "host/comandos.h"
#include "installed/installed.h"
#include "launch/launch.h"

namespace tarvelan::canal {

namespace {

namespace fs = std::filesystem;

// leer_cuerpo returns at most this many bytes, so a longer body is cut instead of refused; a cut
// inside the JSON object leaves text that no longer parses.
constexpr std::size_t kCuerpoMax = 16384;
// A worker thread stays occupied for as long as the page takes to answer, so these limits also
// bound how long a silent page can hold one.
constexpr auto kEsperaLogro = std::chrono::seconds(5);
constexpr auto kEsperaAdjuntar = std::chrono::seconds(8);
// The end of an attached game is noticed up to about this much late, and the reported duration
// includes that delay.
constexpr auto kPausaSeguidor = std::chrono::seconds(2);

// The diagnostic log: standard error, which the desktop session usually discards.
void aviso(const std::string& texto) { std::fprintf(stderr, "%s\n", texto.c_str()); }

Respuesta responder(std::uint16_t estado, std::string cuerpo) {
  return Respuesta{estado, {{"Content-Type", "application/json"}}, std::move(cuerpo)};
}

Respuesta error(std::uint16_t estado, const char* codigo, const char* mensaje) {
  core::Json o = core::Json::object();
  o["error"] = codigo;
  o["message"] = mensaje;
  return responder(estado, core::compacto(o));
}

// The process table, read from /proc. A process counts as the same one only while its start time
// (in clock ticks since boot) is unchanged, so a reused id is never mistaken for the game.
struct Proceso {
  std::string exe;
  std::uint64_t inicio = 0;
};

// Yields nothing when the process is gone or the line is too short to reach the start time.
std::optional<std::pair<char, std::uint64_t>> estado_y_inicio(std::uint32_t pid) {
  std::ifstream f("/proc/" + std::to_string(pid) + "/stat");
  if (!f) return std::nullopt;
  std::string linea;
  std::getline(f, linea);
  // The command name may hold spaces and parentheses: fields resume after the last ")".
  auto cierre = linea.rfind(')');
  // For "42 (a) b) S 1 ..." the last parenthesis leaves " S 1 ...", so the state is read first
  // whatever the name contains.
  if (cierre == std::string::npos) return std::nullopt;
  std::istringstream resto(linea.substr(cierre + 1));
  char estado = 0;
  resto >> estado;
  // The loop discards fields 4 to 21, eighteen in all, leaving the stream just before field 22.
  std::string campo;
  // Field 3 is the state; the start time is field 22.
  for (int i = 4; i < 22 && resto >> campo; ++i) {
  }
  std::uint64_t inicio = 0;
  if (!(resto >> inicio)) return std::nullopt;
  return std::pair{estado, inicio};
}

// Reads the start time before and after the executable link. If the id passed to another process
// in between, the two differ and the result is empty, so the path and start time returned belong
// together.
std::optional<Proceso> proceso(std::uint32_t pid) {
  auto e = estado_y_inicio(pid);
  if (!e || e->first == 'Z' || e->first == 'X') return std::nullopt;
  std::error_code ec;
  auto exe = fs::read_symlink("/proc/" + std::to_string(pid) + "/exe", ec);
  if (ec) return std::nullopt;
  auto despues = estado_y_inicio(pid);
  if (!despues || despues->second != e->second) return std::nullopt;
  return Proceso{exe.string(), e->second};
}

// A zombie has ended as far as the game is concerned.
bool sigue_vivo(std::uint32_t pid, std::uint64_t inicio) {
  // An unreadable entry counts as ended, just like a changed start time.
  auto e = estado_y_inicio(pid);
  return e && e->first != 'Z' && e->first != 'X' && e->second == inicio;
}

// Whether the executable lies inside the folder, both resolved through the file system and
// compared component by component, with letter case (the file system tells case apart).
bool adentro(const std::string& exe, const std::string& carpeta) {
  std::error_code ec1, ec2;
  // Resolving needs both paths to exist, so a missing executable or folder gives false. Comparing
  // components keeps "/juegos/ab/x" out of "/juegos/a", which a plain text prefix would accept.
  auto a = fs::canonical(exe, ec1);
  auto b = fs::canonical(carpeta, ec2);
  if (ec1 || ec2) return false;
  // Byte for byte: names that are not UTF-8 and differ only there are still different folders.
  auto ia = a.begin();
  for (auto ib = b.begin(); ib != b.end(); ++ib, ++ia) {
    if (ib->empty()) continue;  // a trailing separator
    if (ia == a.end() || *ia != *ib) return false;
  }
  return true;
}

// Turns an event to the page into a blocking call. Gives the page's status and body, or nothing
// when the wait expires.
std::optional<std::pair<std::uint16_t, std::string>> preguntar(host::App& app, const char* evento,
                                                               const std::string& id, const core::Json& carga,
                                                               std::chrono::milliseconds espera) {
  auto& c = app.estado<Canal>();
  auto ranura = std::make_shared<Ranura>();
  {
    std::lock_guard l(c.m_preguntas);
    // The slot must be registered before the event goes out, or a quick answer would find no entry
    // and be lost.
    c.preguntas[id] = ranura;
  }
  app.emitir(evento, carga);
  auto r = ranura->esperar(espera);
  {
    std::lock_guard l(c.m_preguntas);
    // After an answer canal_responder has already removed the entry; after a time-out it is still
    // here and would otherwise stay in the map. Comparing the pointer ensures that only this
    // call's slot is erased.
    if (auto it = c.preguntas.find(id); it != c.preguntas.end() && it->second == ranura) c.preguntas.erase(it);
  }
  return r;
}

// Accepts 1 to 64 bytes; unlike slug_valido it also allows an underscore.
bool codigo_valido(const std::string& s) {
  if (s.empty() || s.size() > 64) return false;
  for (char ch : s)
    if (!((ch >= 'a' && ch <= 'z') || (ch >= '0' && ch <= '9') || ch == '_' || ch == '-')) return false;
  return true;
}

// The game is taken from the token and not from the body, so a caller can report achievements only
// for the game its token was issued for. The page's status and body go back unchanged.
Respuesta ruta_logro(host::App& app, const core::Json& cuerpo, const std::string& token) {
  auto& c = app.estado<Canal>();
  std::string juego;
  {
    std::lock_guard l(c.m_tokens);
    auto it = c.tokens.find(token);
    if (it == c.tokens.end()) return error(401, "no_autorizado", "Token de partida inválido");
    juego = it->second;
  }
  std::string codigo;
  if (cuerpo.is_object())
    if (auto it = cuerpo.find("codigo"); it != cuerpo.end() && it->is_string()) codigo = it->get<std::string>();
  if (!codigo_valido(codigo)) return error(400, "codigo_invalido", "Código de logro inválido");

  auto id = al_azar();
  core::Json carga = core::Json::object();
  carga["id"] = id;
  carga["gameId"] = juego;
  carga["codigo"] = codigo;
  auto r = preguntar(app, "canal-logro", id, carga, kEsperaLogro);
  if (!r) return error(503, "sin_respuesta", "El launcher no respondió");
  return responder(r->first, std::move(r->second));
}

// Takes its strings by value because it outlives the request that started it. The token, running
// entry and folder are removed before the event is emitted, so a listener reacting to
// "game-exited" finds the game already unregistered.
void seguir(host::App& app, std::string juego, std::uint32_t pid, std::uint64_t arranque, std::string token) {
  // Time is counted from the start of following, so play before the attach is not included.
  auto inicio = std::chrono::steady_clock::now();
  while (sigue_vivo(pid, arranque)) std::this_thread::sleep_for(kPausaSeguidor);
  quitar_token(app, token);
  {
    auto& r = app.estado<launch::Running>();
    std::lock_guard l(r.m);
    r.juegos.erase(juego);
  }
  {
    auto& cj = app.estado<launch::CarpetasJuegos>();
    std::lock_guard l(cj.m);
    cj.carpetas.erase(juego);
  }
  auto segundos = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - inicio);
  app.emitir("game-exited",
             core::a_json(launch::Exited{std::move(juego), std::nullopt, static_cast<std::uint64_t>(segundos.count())}));
}

// The answer can be outdated once the lock is released, which is why ruta_adjuntar tests again
// when it inserts.
bool en_running(host::App& app, const std::string& juego) {
  auto& r = app.estado<launch::Running>();
  std::lock_guard l(r.m);
  return r.juegos.contains(juego);
}

// The checks run before the page is asked: launcher key, field format, installed game, process
// inside its folder, not already running. State is registered only if the page then answers 200;
// another status is passed on and leaves nothing behind.
Respuesta ruta_adjuntar(host::App& app, const core::Json& cuerpo, const std::string& token) {
  auto& c = app.estado<Canal>();
  bool clave_ok;
  {
    std::lock_guard l(c.m_clave);
    // A request without a bearer header carries an empty token, which would equal a key not set
    // yet, so an empty key refuses everyone.
    clave_ok = !c.clave_lanzador.empty() && core::iguales_tiempo_constante(token, c.clave_lanzador);
  }
  if (!clave_ok) return error(401, "no_autorizado", "Clave del launcher inválida");

  std::string slug;
  std::optional<std::uint32_t> pid;
  if (cuerpo.is_object()) {
    if (auto it = cuerpo.find("slug"); it != cuerpo.end() && it->is_string()) slug = it->get<std::string>();
    // The range is tested before narrowing, since 4294967296 would otherwise turn into 0. Negative
    // and fractional numbers fail the unsigned test and are answered as a missing PID.
    if (auto it = cuerpo.find("pid"); it != cuerpo.end() && it->is_number_unsigned() &&
                                      it->get<std::uint64_t>() <= 0xFFFFFFFFull)
      pid = static_cast<std::uint32_t>(it->get<std::uint64_t>());
  }
  if (!pid) return error(400, "formato", "Falta el PID");
  if (!slug_valido(slug)) return error(400, "formato", "Juego inválido");

  // A failure to read the list is answered like a game that is not installed.
  auto lista = installed::get_installed(app);
  std::optional<installed::InstalledGame> juego;
  if (lista)
    for (auto& g : *lista)
      if (g.gameId == slug) {
        juego = std::move(g);
        break;
      }
  if (!juego) return error(404, "no_instalado", "Ese juego no está instalado con el launcher");

  // The start time captured here is also what the follower compares. If the game ends and its id
  // is reused while the page decides, the follower sees a mismatch and ends the registration at
  // once.
  auto proc = proceso(*pid);
  if (!proc) return error(403, "exe_no_coincide", "No se encontró el proceso del juego");
  if (!adentro(proc->exe, juego->installDir)) return error(403, "exe_no_coincide", "El proceso no es el juego instalado");
  if (en_running(app, slug)) return error(409, "ya_abierto", "El juego ya está abierto desde el launcher");

  std::string url;
  {
    std::lock_guard l(c.m_url);
    url = c.url.value_or("");
  }
  // The page receives this token with the question, but it is accepted by ruta_logro only after
  // the 200 branch stores it.
  auto nuevo_token = al_azar();
  auto id = al_azar();
  core::Json carga = core::Json::object();
  carga["id"] = id;
  carga["slug"] = slug;
  carga["pid"] = *pid;
  carga["localUrl"] = url;
  carga["localToken"] = nuevo_token;
  auto r = preguntar(app, "canal-adjuntar", id, carga, kEsperaAdjuntar);
  if (!r) return error(503, "sin_respuesta", "El launcher no respondió");

  if (r->first == 200) {
    // The game may have been started from the library while the page was deciding: it is then
    // already followed by its own waiter, and a second registration would end it twice.
    {
      auto& run = app.estado<launch::Running>();
      std::lock_guard l(run.m);
      // insert tests and adds under one lock, so of two competing registrations just one succeeds.
      if (!run.juegos.insert(slug).second) return error(409, "ya_abierto", "El juego ya está abierto desde el launcher");
    }
    {
      std::lock_guard l(c.m_tokens);
      c.tokens[nuevo_token] = slug;
    }
    {
      auto& cj = app.estado<launch::CarpetasJuegos>();
      std::lock_guard l(cj.m);
      cj.carpetas[slug] = juego->installDir;
    }
    // The thread gets copies of its values but a reference to app, which has to outlive it because
    // nothing joins the thread.
    std::thread(seguir, std::ref(app), slug, *pid, proc->inicio, nuevo_token).detach();
  }
  return responder(r->first, std::move(r->second));
}

// Everything a request goes through before its route.
Respuesta atender(host::App& app, Peticion& p) {
  if (p.metodo != "POST") return error(405, "metodo", "Solo POST");
  auto crudo = p.leer_cuerpo(kCuerpoMax);
  if (!crudo || !core::es_utf8_valido(*crudo)) return error(400, "formato", "Cuerpo inválido");
  // Any JSON text counts, a key repeated within an object included (the last one holds); what
  // does not parse is null, and the routes then find none of their fields.
  auto leido = core::parse_json(*crudo, core::Repetidas::UltimaVale);
  core::Json cuerpo = leido ? std::move(*leido) : core::Json(nullptr);

  std::string token;
  // The scheme is matched with letter case and exactly one space: "Bearer abc" leaves "abc" after
  // 7 characters. With another form the token stays empty and the route answers 401.
  if (const std::string* a = p.cabecera("Authorization"); a && a->size() >= 7 && a->starts_with("Bearer ")) {
    std::string_view resto = std::string_view(*a).substr(7);
    token = core::es_utf8_valido(resto) ? core::recortar_unicode(resto) : std::string(resto);
  }

  // Targets are compared whole, so a query string or a trailing slash leads to the 404.
  if (p.destino == "/v1/logro") return ruta_logro(app, cuerpo, token);
  if (p.destino == "/v1/adjuntar") return ruta_adjuntar(app, cuerpo, token);
  return error(404, "no_encontrado", "Ruta desconocida");
}


// An existing folder is not an error for create_directories. Failures are returned to iniciar,
// which logs them and serves anyway.
std::expected<void, std::string> escribir_launcher_json(const std::string& url, const std::string& clave) {
  fs::path carpeta = core::datos_locales_tarvelan();
  std::error_code ec;
  fs::create_directories(carpeta, ec);
  if (ec) return std::unexpected(core::texto_error(ec));
  core::Json o = core::Json::object();
  o["clave"] = clave;
  o["exe"] = exe_para_json("/proc/self/exe");
  o["pid"] = static_cast<std::int64_t>(::getpid());
  o["url"] = url;
  o["v"] = 1;
  o["version"] = identidad::kVersion;
  // It holds the launcher key: private from the first byte.
  fs::path destino = carpeta / "launcher.json";
  return core::escribir_secreto(destino, core::temporal_json(destino), core::bonito(o));
}

}  // namespace

std::string al_azar() { return core::identificador_al_azar(); }

std::string exe_para_json(const fs::path& enlace) {
  std::error_code ec;
  auto p = fs::read_symlink(enlace, ec);
  // An unreadable link gives "" silently, while a path that cannot become text is logged as well.
  if (ec) return {};
  auto texto = core::ruta_como_texto(p.native());
  if (!texto) aviso("Canal local: launcher.json va sin la ruta del programa. " + texto.error());
  return texto.value_or("");
}

// The address and key are stored before launcher.json is written, so a client that reads the file
// at once is checked against the right key. The socket is already listening by then, and early
// connections wait in the kernel's queue until serving starts.
void iniciar(host::App& app) {
  auto servidor = Servidor::abrir();
  if (!servidor) {
    aviso("Canal local: no se pudo abrir (" + servidor.error() + ")");
    // Leaves the address unset, which makes token_para return nothing.
    return;
  }
  auto url = "http://127.0.0.1:" + std::to_string((*servidor)->puerto());
  auto clave = al_azar();
  auto& c = app.estado<Canal>();
  {
    std::lock_guard l(c.m_url);
    c.url = url;
  }
  {
    std::lock_guard l(c.m_clave);
    c.clave_lanzador = clave;
  }
  if (auto r = escribir_launcher_json(url, clave); !r)
    aviso("Canal local: no se pudo escribir launcher.json (" + r.error() + ")");
  (*servidor)->servir([&app](Peticion& p) { return atender(app, p); });
  std::lock_guard l(c.m_servidor);
  c.servidor = std::move(*servidor);
}

// The server is moved out under the lock and stopped outside it, because stopping waits for
// workers that may be waiting for the page. A second call finds no server and does nothing.
void detener(host::App& app) {
  auto& c = app.estado<Canal>();
  std::shared_ptr<Servidor> s;
  {
    std::lock_guard l(c.m_servidor);
    s = std::move(c.servidor);
  }
  if (s) s->detener();
}

// Each call adds another token; earlier ones for the same game keep working until quitar_token
// removes them.
std::optional<std::pair<std::string, std::string>> token_para(host::App& app, const std::string& juego) {
  auto& c = app.estado<Canal>();
  std::string url;
  {
    std::lock_guard l(c.m_url);
    if (!c.url) return std::nullopt;
    url = *c.url;
  }
  auto token = al_azar();
  {
    std::lock_guard l(c.m_tokens);
    c.tokens[token] = juego;
  }
  return std::pair{std::move(url), std::move(token)};
}

void quitar_token(host::App& app, const std::string& token) {
  auto& c = app.estado<Canal>();
  std::lock_guard l(c.m_tokens);
  // Erasing an unknown token has no effect, so removing one twice is harmless.
  c.tokens.erase(token);
}

bool slug_valido(std::string_view s) {
  if (s.empty() || s.size() > 64) return false;
  for (char ch : s)
    if (!((ch >= 'a' && ch <= 'z') || (ch >= '0' && ch <= '9') || ch == '-')) return false;
  return true;
}

// Only the first "--jugar" counts: "--jugar mi-juego" gives "mi-juego", but a missing or invalid
// value ends the search even if a valid pair follows.
std::optional<std::string> pedido_de_args(const std::vector<std::string>& args) {
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (args[i] != "--jugar") continue;
    if (i + 1 == args.size()) return std::nullopt;
    const std::string& valor = args[i + 1];
    // Arguments that are not valid text never match.
    if (!core::es_utf8_valido(valor)) return std::nullopt;
    auto slug = core::recortar_unicode(valor);
    if (!slug_valido(slug)) return std::nullopt;
    return slug;
  }
  return std::nullopt;
}

// Holds a single request, so a newer one replaces one the page has not fetched yet.
void guardar_pedido(host::App& app, std::string slug) {
  auto& c = app.estado<Canal>();
  std::lock_guard l(c.m_pedido);
  c.pedido_pendiente = std::move(slug);
}

void registrar(host::Registro& r) {
  r.cuerpo("pedido_jugar", [](host::App& app, const host::Args&) -> host::Resultado {
    auto& c = app.estado<Canal>();
    std::optional<std::string> pedido;
    {
      std::lock_guard l(c.m_pedido);
      // Swapping with an empty value reads and clears in one step, so a request is delivered once
      // and the next call gets null.
      pedido.swap(c.pedido_pendiente);
    }
    return pedido ? core::Json(*pedido) : core::Json(nullptr);
  });
  r.cuerpo("canal_responder", [](host::App& app, const host::Args& a) -> host::Resultado {
    auto id = a.texto("id");
    auto estado = a.get<std::uint16_t>("estado");
    auto cuerpo = a.texto("cuerpo");
    auto& c = app.estado<Canal>();
    std::shared_ptr<Ranura> ranura;
    {
      std::lock_guard l(c.m_preguntas);
      // An id that is no longer in the map, for instance after a time-out, is ignored and the page
      // still gets null. Removing the entry on the first answer means a repeated answer finds no
      // slot.
      if (auto it = c.preguntas.find(id); it != c.preguntas.end()) {
        ranura = std::move(it->second);
        c.preguntas.erase(it);
      }
      // The slot's own mutex is taken inside m_preguntas here; preguntar takes them one after the
      // other, so the two cannot deadlock.
      if (ranura) ranura->poner(estado, std::move(cuerpo));
    }
    return core::Json(nullptr);
  });
}

}  // namespace tarvelan::canal
