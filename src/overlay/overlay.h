#pragma once
#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "host/atajos.h"
namespace tarvelan::host { class Registro; }

namespace tarvelan::overlay {

struct Overlay {
  std::mutex m_atajo, m_registrado, m_juegos;
  std::string atajo = "Shift+F7";          // guarded by m_atajo
  std::optional<host::Atajo> registrado;   // guarded by m_registrado
  std::map<std::string, std::string> juegos;  // game id -> title, guarded by m_juegos
  std::atomic<bool> habilitado{true};
  std::atomic<bool> abierto{false};
  std::atomic<std::uint64_t> aviso_gen{0};
};

// Adds this module's command bodies to the table.
void registrar(host::Registro& r);

}  // namespace tarvelan::overlay
