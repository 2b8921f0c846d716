#pragma once
#include <atomic>
#include <chrono>
#include <mutex>
#include <optional>
#include <string>
namespace tarvelan::host { class Registro; }

namespace tarvelan::captura {

struct Grabacion {
  std::string juego;
  std::chrono::steady_clock::time_point inicio;
};
struct Capturas {
  std::mutex m_atajo, m_registrado, m_clip, m_buffer;
  std::string atajo;                        // configured accelerator text
  std::optional<std::string> registrado;    // accelerator registered with the system
  std::optional<Grabacion> clip;
  std::optional<Grabacion> buffer;
  std::atomic<bool> buffer_habilitado{false};
};

// Adds this module's command bodies to the table.
void registrar(host::Registro& r);

}  // namespace tarvelan::captura
