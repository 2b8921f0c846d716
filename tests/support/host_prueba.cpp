/*
 * Test doubles for the services a host gives its commands, plus helpers that isolate a test's
 * environment and files. The doubles record calls under a mutex and return copies, so a test can
 * inspect them while commands run on other threads. HostPrueba joins a recording platform to the
 * real dispatcher and turns its callback replies into blocking calls. Entorno and CarpetaTemporal
 * change process-wide variables and restore them when destroyed, so they must be destroyed in
 * reverse order of creation.
 */
#include "host_prueba.h"

#include <cstdlib>
#include <future>

#include "core/archivos.h"
#include "lib/arranque.h"

#include <fstream>

#include <gtest/gtest.h>

namespace tarvelan::prueba {

bool CanalGrabado::enviar(std::vector<std::uint8_t> m) {
  std::lock_guard l(m_);
  // A closed channel drops the message and tells the sender so.
  if (!abierto) return false;
  mensajes_.push_back(std::move(m));
  return true;
}
std::vector<std::vector<std::uint8_t>> CanalGrabado::mensajes() {
  std::lock_guard l(m_);
  return mensajes_;
}

std::expected<void, host::FallaAtajo> AtajosFalsos::registrar(const host::Atajo& a) {
  std::lock_guard l(m_);
  // The scripted failure comes first and leaves both lists untouched, as a duplicate does, so the
  // history holds successful registrations only.
  if (fallar_registro) return std::unexpected(host::FallaAtajo{fallo_en_uso, *fallar_registro});
  for (const auto& x : activos_)
    if (x == a) return std::unexpected(host::FallaAtajo{true, "el atajo ya está registrado"});
  activos_.push_back(a);
  historial_.push_back("+" + a.texto());
  return {};
}
// Succeeds and adds a "-" entry even when the shortcut was not active: historial() shows the
// calls, activos() their effect.
std::expected<void, std::string> AtajosFalsos::desregistrar(const host::Atajo& a) {
  std::lock_guard l(m_);
  std::erase(activos_, a);
  historial_.push_back("-" + a.texto());
  return {};
}
bool AtajosFalsos::registrado(const host::Atajo& a) {
  std::lock_guard l(m_);
  return std::ranges::find(activos_, a) != activos_.end();
}
std::vector<host::Atajo> AtajosFalsos::activos() {
  std::lock_guard l(m_);
  return activos_;
}
std::vector<std::string> AtajosFalsos::historial() {
  std::lock_guard l(m_);
  return historial_;
}

// Noted before the scripted failure is applied, so failed calls appear in the log too.
std::expected<void, std::string> AbridorFalso::anotar(std::string s) {
  std::lock_guard l(m_);
  llamadas_.push_back(std::move(s));
  if (fallar) return std::unexpected(*fallar);
  return {};
}
std::expected<void, std::string> AbridorFalso::abrir_ruta(const std::string& r) { return anotar("abrir:" + r); }
std::expected<void, std::string> AbridorFalso::revelar(const std::string& r) { return anotar("revelar:" + r); }
std::expected<void, std::string> AbridorFalso::abrir_url(const std::string& u) { return anotar("url:" + u); }
// Asks the real file system, so the path has to exist; the lookup is not added to the log.
std::expected<std::string, std::string> AbridorFalso::canonica(const std::string& r) {
  std::error_code ec;
  auto c = std::filesystem::canonical(r, ec);
  if (ec) return std::unexpected(ec.message());
  return c.string();
}
std::vector<std::string> AbridorFalso::llamadas() {
  std::lock_guard l(m_);
  return llamadas_;
}

std::expected<void, std::string> NotificacionesFalsas::notificar(const std::string& t, const std::string& x) {
  std::lock_guard l(m_);
  enviadas_.emplace_back(t, x);
  return {};
}
std::vector<std::pair<std::string, std::string>> NotificacionesFalsas::enviadas() {
  std::lock_guard l(m_);
  return enviadas_;
}

void PlataformaPrueba::emitir(const std::string& evento, std::string json) {
  auto carga = core::parse_json(json);
  std::lock_guard l(m_);
  // Text that is not JSON is kept as a string. The time is the last one ahora() gave out under a
  // test clock, so emitting an event does not advance that clock.
  eventos_.push_back({evento, carga ? *carga : core::Json(json), ultima_hora_.value_or(std::chrono::steady_clock::now())});
  cv_.notify_all();
}

std::chrono::steady_clock::time_point PlataformaPrueba::ahora() {
  if (!reloj) return std::chrono::steady_clock::now();
  std::lock_guard l(m_);
  ultima_hora_ = reloj();
  return *ultima_hora_;
}

std::function<std::chrono::steady_clock::time_point()> reloj_por_pasos(std::chrono::milliseconds paso) {
  auto t = std::make_shared<std::chrono::steady_clock::time_point>();
  // The counter is shared, so copies of the returned function continue one sequence. With a step
  // of 10 ms the calls give 10, 20 and 30 ms after the epoch.
  return [t, paso] { return *t += paso; };
}

std::shared_ptr<host::CanalPagina> PlataformaPrueba::canal(std::uint64_t id) {
  std::lock_guard l(m_);
  auto it = canales.find(id);
  return it == canales.end() ? nullptr : it->second;
}

std::vector<Evento> PlataformaPrueba::eventos() {
  std::lock_guard l(m_);
  return eventos_;
}
std::vector<Evento> PlataformaPrueba::eventos(const std::string& nombre) {
  std::lock_guard l(m_);
  std::vector<Evento> out;
  for (const auto& e : eventos_)
    if (e.nombre == nombre) out.push_back(e);
  return out;
}
// Counts events since the platform was created, not since this call, so it returns at once if n
// have already happened.
bool PlataformaPrueba::esperar(const std::string& nombre, std::size_t n, std::chrono::milliseconds limite) {
  std::unique_lock l(m_);
  return cv_.wait_for(l, limite, [&] {
    return static_cast<std::size_t>(std::ranges::count_if(eventos_, [&](const Evento& e) {
             return e.nombre == nombre;
           })) >= n;
  });
}

HostPrueba::HostPrueba(std::initializer_list<Modulo> modulos)
    : plataforma(std::make_shared<PlataformaPrueba>()), app(plataforma), despachador(app) {
  lib::registrar_estados(app);
  for (auto m : modulos) m(despachador);
}
HostPrueba::~HostPrueba() = default;

host::Respuesta HostPrueba::llamar(host::Llamada llamada) {
  // A std::function must be copyable and a promise is not, hence the shared pointer.
  auto promesa = std::make_shared<std::promise<host::Respuesta>>();
  auto fut = promesa->get_future();
  // Copied now because the call is moved away before the error text needs the name.
  auto nombre = llamada.nombre;
  llamada.responder = [promesa](host::Respuesta r) { promesa->set_value(std::move(r)); };
  // False means no command has that name, so no reply would ever come to wait for.
  if (!despachador.despachar_comando(std::move(llamada))) return host::Respuesta::error(lib::no_encontrado(nombre));
  // Blocks without a limit until the command answers, from whichever thread that happens.
  return fut.get();
}

host::Respuesta HostPrueba::llamar(const std::string& nombre, const core::Json& args) {
  host::Llamada l;
  l.nombre = nombre;
  l.carga = args;
  return llamar(std::move(l));
}

core::Json HostPrueba::valor(const std::string& nombre, const core::Json& args) {
  auto r = llamar(nombre, args);
  if (r.tipo == host::Respuesta::Tipo::Error) return core::Json{{"error", r.texto}};
  // Bytes are reduced to their count: a reply of three bytes becomes {"bytes": 3}.
  if (r.tipo == host::Respuesta::Tipo::Bytes) return core::Json{{"bytes", r.bytes.size()}};
  return *core::parse_json(r.texto);
}

Entorno::Entorno(std::string nombre, std::optional<std::string> valor) : nombre_(std::move(nombre)) {
  // Copied before the change below, which may invalidate the pointer from getenv.
  if (const char* v = std::getenv(nombre_.c_str())) previo_ = v;
  if (valor)
    ::setenv(nombre_.c_str(), valor->c_str(), 1);
  else
    ::unsetenv(nombre_.c_str());
}
Entorno::~Entorno() {
  // A variable that was unset is removed again, which is not the same as leaving it empty.
  if (previo_)
    ::setenv(nombre_.c_str(), previo_->c_str(), 1);
  else
    ::unsetenv(nombre_.c_str());
}

CarpetaTemporal::CarpetaTemporal() {
  std::string plantilla = (std::filesystem::temp_directory_path() / "tarvelan-XXXXXX").string();
  // mkdtemp writes the final name over the X's, so it needs a buffer it can modify.
  if (!::mkdtemp(plantilla.data())) std::abort();
  ruta_ = plantilla;
  for (const char* v : {"HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME"}) {
    const char* p = std::getenv(v);
    previas_[v] = p ? std::optional<std::string>(p) : std::nullopt;
  }
  // Only the data folder is created; the config and cache variables name folders that do not exist
  // yet.
  std::filesystem::create_directories(ruta_ / "home" / ".local" / "share");
  ::setenv("HOME", (ruta_ / "home").c_str(), 1);
  ::setenv("XDG_DATA_HOME", (ruta_ / "home" / ".local" / "share").c_str(), 1);
  ::setenv("XDG_CONFIG_HOME", (ruta_ / "home" / ".config").c_str(), 1);
  ::setenv("XDG_CACHE_HOME", (ruta_ / "home" / ".cache").c_str(), 1);
}
CarpetaTemporal::~CarpetaTemporal() {
  for (const auto& [k, v] : previas_) {
    if (v)
      ::setenv(k.c_str(), v->c_str(), 1);
    else
      ::unsetenv(k.c_str());
  }
  // Errors go into ec because a destructor must not throw.
  std::error_code ec;
  // Tests may leave read-only folders behind; make them writable so the whole tree goes.
  for (auto it = std::filesystem::recursive_directory_iterator(ruta_, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    // Links are skipped, since changing permissions through one would alter its target, possibly
    // outside this folder.
    if (it->is_directory(ec) && !it->is_symlink(ec))
      std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                   std::filesystem::perm_options::add, ec);
  }
  std::filesystem::remove_all(ruta_, ec);
}

}  // namespace tarvelan::prueba

namespace tarvelan::prueba {

// The marker lets a comparison tell a missing file from an empty one.
std::string leer(const std::filesystem::path& p) { return core::leer_archivo(p).value_or("<falta>"); }

void escribir(const std::filesystem::path& p, const std::string& s) {
  std::error_code ec;
  if (p.has_parent_path()) std::filesystem::create_directories(p.parent_path(), ec);
  std::ofstream f(p, std::ios::binary | std::ios::trunc);
  f << s;
  // Closing flushes the data, so a failed write is visible in the check below, as is a folder that
  // could not be created.
  f.close();
  if (!f) ADD_FAILURE() << "no se pudo escribir " << p;
}

}  // namespace tarvelan::prueba
