#pragma once
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
namespace tarvelan::host { class Registro; }

namespace tarvelan::pantalla {

struct Perfil {
  std::uint32_t alto_max = 0;
  std::uint32_t fps = 0;
};
struct Sesion {
  std::shared_ptr<std::atomic<bool>> parar;
  Perfil perfil;
};
struct Compartir {
  std::mutex m;
  std::optional<Sesion> sesion;  // guarded by m
};

// Adds this module's command bodies to the table.
void registrar(host::Registro& r);

}  // namespace tarvelan::pantalla
