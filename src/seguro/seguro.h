#pragma once
#include <array>
#include <cstdint>
#include <mutex>
#include <optional>
namespace tarvelan::host { class Registro; }

namespace tarvelan::seguro {

struct ClaveMaestra {
  std::array<std::uint8_t, 32> bytes{};
  bool en_llavero = false;  // credential store (true) or key file (false)
};
struct Seguro {
  std::mutex m;
  std::optional<ClaveMaestra> clave_en_memoria;  // filled once, never replaced
};

// Adds this module's command bodies to the table.
void registrar(host::Registro& r);

}  // namespace tarvelan::seguro
