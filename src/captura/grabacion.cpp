// The live side of captures: the capture accelerator, the "capturas" event and the recording slots.
// This platform has no recorders, so the slots stay empty and the recording commands answer that
// the feature works on Windows, after the same state checks as where it works.
#include <charconv>
#include <exception>
#include <thread>

#include "captura/interno.h"
#include "host/app.h"
#include "launch/launch.h"

namespace tarvelan::captura {

namespace {
constexpr const char* kCapturasWindows = "Las capturas funcionan en Windows";

// Seconds as single precision, written in its shortest form (1.5, not 1.5000000000000002).
core::Json segundos_desde(std::chrono::steady_clock::time_point inicio) {
  float s = std::chrono::duration<float>(std::chrono::steady_clock::now() - inicio).count();
  char buf[32];
  // Widening the float straight to double would expose its rounding: 1.1f becomes 1.10000002384.
  // `to_chars` writes the shortest text that identifies the float, "1.1", and parsing that as a
  // double gives a number that prints short again.
  auto [fin, ec] = std::to_chars(buf, buf + sizeof buf, s);
  if (ec != std::errc()) return s;
  return std::stod(std::string(buf, fin));
}
}  // namespace

void avisar(host::App& app, std::string_view tipo, const core::Json& datos) {
  core::Json carga = core::Json::object();
  carga["datos"] = datos;
  carga["tipo"] = tipo;
  app.emitir("capturas", carga);
}

// Swapping under the lock empties the slot in the same step that takes the recording, so a second
// call finds nothing and does nothing. The recorder is only told to stop through its shared flag;
// nobody waits for it here.
void detener(host::App& app, bool buffer) {
  auto& c = app.estado<Capturas>();
  std::optional<Grabacion> g;
  {
    std::lock_guard l(buffer ? c.m_buffer : c.m_clip);
    g.swap(buffer ? c.buffer : c.clip);
  }
  if (g && g->compartido) g->compartido->detener = true;
}

// Brings the system registration in line with `atajo`. `m_cambio` is held from start to end so
// that two changes cannot interleave, while the other locks cover only a copy or a swap.
std::expected<void, std::string> registrar_atajo(host::App& app) {
  auto& c = app.estado<Capturas>();
  auto& servicio = app.plataforma().atajos();
  std::lock_guard cambio(c.m_cambio);
  std::string quiero;
  {
    std::lock_guard l(c.m_atajo);
    quiero = c.atajo;
  }
  std::optional<std::string> antes;
  {
    std::lock_guard l(c.m_registrado);
    if (c.registrado && *c.registrado == quiero) return {};
    // The slot is emptied before the service is called, so a press arriving meanwhile no longer
    // matches. If the new registration fails it stays empty, and a later call with the same text
    // tries again instead of returning early.
    antes.swap(c.registrado);
  }
  if (antes)
    if (auto a = host::parsear_atajo(*antes)) (void)servicio.desregistrar(*a);
  // An empty accelerator means none is wanted: the old one is already gone and this counts as
  // success.
  if (quiero.empty()) return {};
  auto a = host::parsear_atajo(quiero);
  if (!a) return std::unexpected("No se pudo registrar " + quiero + ": " + a.error());
  if (auto r = servicio.registrar(*a); !r) return std::unexpected("No se pudo registrar " + quiero + ": " + r.error().texto);
  std::lock_guard l(c.m_registrado);
  // Recorded only once the service has accepted it, so `registrado` does not name an accelerator
  // that was refused.
  c.registrado = quiero;
  return {};
}

// Works on a copy so that parsing happens outside the lock, and compares parsed values rather than
// text. It looks at what is registered, not at what is configured, so the answer is false while
// registration is pending or has failed.
bool es_atajo_de_captura(host::App& app, const host::Atajo& pulsado) {
  auto& c = app.estado<Capturas>();
  std::optional<std::string> registrado;
  {
    std::lock_guard l(c.m_registrado);
    registrado = c.registrado;
  }
  if (!registrado) return false;
  auto a = host::parsear_atajo(*registrado);
  return a && *a == pulsado;
}

void atajo(host::App& app) {
  try {
    // A separate thread sends the event so that the caller returns at once. It holds `app` by
    // reference, so `app` must outlive it. Failure to start the thread ends the process through
    // the catch below.
    std::thread([&app] { avisar(app, "error", kCapturasWindows); }).detach();
  } catch (...) {
    std::terminate();
  }
}

void juego_cerrado(host::App& app, bool ninguno_queda) {
  if (!ninguno_queda) return;
  auto& c = app.estado<Capturas>();
  {
    // Same locking pattern as `registrar_atajo`. Only the registration is dropped; the configured
    // text in `atajo` stays, so a later `registrar_atajo` can restore it. The inner block releases
    // `m_cambio` before the recordings are stopped.
    std::lock_guard cambio(c.m_cambio);
    std::optional<std::string> antes;
    {
      std::lock_guard l(c.m_registrado);
      antes.swap(c.registrado);
    }
    if (antes)
      if (auto a = host::parsear_atajo(*antes)) (void)app.plataforma().atajos().desregistrar(*a);
  }
  detener(app, true);
  detener(app, false);
}

core::Json estado(host::App& app) {
  auto& c = app.estado<Capturas>();
  // Both slot locks are held together for one consistent picture, clip first and then buffer. The
  // other functions here take one slot lock at a time, so this order cannot deadlock with them;
  // new code that needs both must keep it.
  std::lock_guard lc(c.m_clip);
  std::lock_guard lb(c.m_buffer);
  core::Json clip = nullptr;
  if (c.clip) {
    clip = core::Json::object();
    core::Json error = nullptr;
    if (c.clip->compartido) {
      std::lock_guard le(c.clip->compartido->m_error);
      if (c.clip->compartido->error) error = *c.clip->compartido->error;
    }
    clip["error"] = error;
    clip["juego"] = c.clip->juego;
    clip["segundos"] = segundos_desde(c.clip->inicio);
  }
  core::Json buffer = nullptr;
  if (c.buffer) {
    buffer = core::Json::object();
    buffer["juego"] = c.buffer->juego;
    buffer["segundos"] = segundos_desde(c.buffer->inicio);
  }
  std::lock_guard lr(c.m_registrado);
  core::Json out = core::Json::object();
  // Reports the accelerator actually registered, so it is null when the configured one could not
  // be registered.
  out["atajo"] = c.registrado ? core::Json(*c.registrado) : core::Json(nullptr);
  out["buffer"] = buffer;
  out["clip"] = clip;
  return out;
}

std::expected<void, std::string> configurar(host::App& app, std::string atajo_nuevo, bool buffer) {
  auto& c = app.estado<Capturas>();
  {
    std::lock_guard l(c.m_atajo);
    c.atajo = std::move(atajo_nuevo);
  }
  c.buffer_habilitado = buffer;
  bool hay_juegos;
  {
    auto& carpetas = app.estado<launch::CarpetasJuegos>();
    std::lock_guard l(carpetas.m);
    hay_juegos = !carpetas.carpetas.empty();
  }
  // With no game folders present the settings are only stored, and nothing is registered with the
  // system yet.
  if (!hay_juegos) return {};
  if (auto r = registrar_atajo(app); !r) return r;
  if (!buffer) detener(app, true);
  return {};
}

std::expected<void, std::string> guardar_buffer(host::App& app) {
  auto& c = app.estado<Capturas>();
  // The lock stays held until the flag is set, so `detener` cannot empty the slot between the
  // check and the request. The function only raises `guardar` and does not wait for a result.
  std::lock_guard l(c.m_buffer);
  if (!c.buffer) return std::unexpected("Activá \"Guardar los últimos 30 s\" en Ajustes → Capturas");
  float s = std::chrono::duration<float>(std::chrono::steady_clock::now() - c.buffer->inicio).count();
  // A buffer started 1.9 s ago is refused; from 2.0 s on it is accepted.
  if (s < 2.0f) return std::unexpected("Todavía no hay nada grabado");
  if (c.buffer->compartido) c.buffer->compartido->guardar = true;
  return {};
}

std::expected<bool, std::string> alternar_clip(host::App& app) {
  auto& c = app.estado<Capturas>();
  bool grabando;
  {
    std::lock_guard l(c.m_clip);
    grabando = c.clip.has_value();
  }
  try {
    if (grabando) {
      // `get` waits for the task and rethrows what it threw, which the catch turns into error
      // text. If the clip has vanished since the check above, `detener` finds an empty slot and
      // the answer is still false, meaning not recording.
      app.tareas().bloqueante([&app] { detener(app, false); }).get();
      return false;
    }
    return app.tareas()
        .bloqueante([]() -> std::expected<bool, std::string> {
          return std::unexpected("Los clips funcionan en Windows");
        })
        .get();
  } catch (const std::exception& e) {
    return std::unexpected(e.what());
  }
}

std::expected<Item, std::string> tomar_captura(host::App& app) {
  std::expected<Item, std::string> r;
  try {
    r = app.tareas().bloqueante([]() -> std::expected<Item, std::string> {
                       return std::unexpected(kCapturasWindows);
                     }).get();
  } catch (const std::exception& e) {
    return std::unexpected(e.what());
  }
  // The event goes out only for a successful capture and carries the same record that the caller
  // receives.
  if (r) avisar(app, "captura", core::a_json(*r));
  return r;
}

}  // namespace tarvelan::captura
