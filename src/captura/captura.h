#pragma once
#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>

#include "core/json.h"
#include "host/atajos.h"
namespace tarvelan::host { class App; class Registro; }

namespace tarvelan::captura {

// A capture record, "<id>.json" in its game's folder.
struct Item {
  std::string id;
  std::string juego;
  std::string tipo;  // "clip" for a video; anything else is a screenshot
  std::string archivo;
  std::string miniatura;
  std::uint32_t ancho = 0;
  std::uint32_t alto = 0;
  std::optional<std::uint32_t> duracionMs;
  std::uint64_t bytes = 0;
  std::uint64_t miniaturaBytes = 0;
  std::uint64_t creado = 0;  // milliseconds since 1970
  std::optional<std::string> subido;

  static constexpr const char* kNombre = "Item";
  static constexpr auto campos() {
    return std::tuple{core::campo("id", &Item::id),
                      core::campo("juego", &Item::juego),
                      core::campo("tipo", &Item::tipo),
                      core::campo("archivo", &Item::archivo),
                      core::campo("miniatura", &Item::miniatura),
                      core::campo("ancho", &Item::ancho),
                      core::campo("alto", &Item::alto),
                      core::campo("duracionMs", &Item::duracionMs),
                      core::campo("bytes", &Item::bytes),
                      core::campo("miniaturaBytes", &Item::miniaturaBytes),
                      core::campo("creado", &Item::creado),
                      core::campo("subido", &Item::subido)};
  }
};

// State shared by a running recorder and `Capturas`.
struct Compartido {
  std::mutex m_error;
  std::optional<std::string> error;  // guarded by m_error
  std::atomic<bool> detener{false};
  std::atomic<bool> guardar{false};
};
struct Grabacion {
  std::string juego;
  std::chrono::steady_clock::time_point inicio;
  std::shared_ptr<Compartido> compartido;
};
struct Capturas {
  std::mutex m_atajo, m_registrado, m_clip, m_buffer;
  std::string atajo;                        // configured accelerator text, guarded by m_atajo
  std::optional<std::string> registrado;    // accelerator registered with the system, guarded by m_registrado
  std::optional<Grabacion> clip;            // guarded by m_clip
  std::optional<Grabacion> buffer;          // guarded by m_buffer
  std::atomic<bool> buffer_habilitado{false};
  // Serialises changes of the registration. The shortcut handler reads `registrado` for every press
  // and registering waits on the main thread, so m_registrado is never held across a service call.
  std::mutex m_cambio;
};

// The captures root: TARVELAN_CAPTURAS_DIR as is, else LOCALAPPDATA or the user's data folder,
// followed by "Tarvelan Games"/"Capturas". Creates nothing.
std::filesystem::path carpeta_base();
// The game's capture folder, created when missing.
std::expected<std::filesystem::path, std::string> carpeta_juego(std::string_view juego);
// The record of capture `id` of game `juego`.
std::expected<Item, std::string> leer_item(std::string_view juego, std::string_view id);
// Reads a record file's text: exactly one JSON value, duplicate keys refused.
std::expected<Item, std::string> item_de_texto(std::string_view texto);

// Whether the pressed shortcut is the registered capture accelerator.
bool es_atajo_de_captura(host::App& app, const host::Atajo& pulsado);
// What a press of the capture accelerator does; returns at once.
void atajo(host::App& app);
// After a game ended; `ninguno_queda` when no game is left.
void juego_cerrado(host::App& app, bool ninguno_queda);
// Sends "capturas".
void avisar(host::App& app, std::string_view tipo, const core::Json& datos);
// Stops the rolling buffer (true) or the clip (false), if one runs.
void detener(host::App& app, bool buffer);

// Adds this module's command bodies to the table.
void registrar(host::Registro& r);

}  // namespace tarvelan::captura
