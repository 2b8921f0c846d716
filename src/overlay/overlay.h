#pragma once
#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <tuple>

#include "core/json.h"
namespace tarvelan::host { class App; class Registro; }

namespace tarvelan::overlay {

// The game the overlay is shown over; payload of "overlay-abierto".
struct JuegoActual {
  std::string gameId;
  std::string titulo;
  std::uint64_t inicio = 0;  // milliseconds since the epoch
  static constexpr const char* kNombre = "JuegoActual";
  static constexpr auto campos() {
    return std::tuple{core::campo("gameId", &JuegoActual::gameId), core::campo("titulo", &JuegoActual::titulo),
                      core::campo("inicio", &JuegoActual::inicio)};
  }
};

struct Overlay {
  std::mutex m_atajo, m_registrado, m_juegos;
  std::string atajo = "Shift+F7";                // configured accelerator, guarded by m_atajo
  std::optional<std::string> registrado;         // accelerator registered for the overlay, guarded by m_registrado
  std::map<std::string, JuegoActual> juegos;     // games the overlay is offered for, guarded by m_juegos
  std::atomic<std::uint64_t> aviso_gen{0};
  std::atomic<bool> habilitado{true};
  std::atomic<bool> abierto{false};
  // Serialises changes of the registration; `overlay_estado` reads `registrado` on the main thread,
  // where the shortcut service answers, so m_registrado is never held across a service call.
  std::mutex m_cambio;
};

// Opens the overlay, or closes it when open (every pressed shortcut that is not the capture one).
void alternar(host::App& app);

// Adds this module's command bodies to the table.
void registrar(host::Registro& r);

}  // namespace tarvelan::overlay
