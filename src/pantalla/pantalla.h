#pragma once
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <tuple>

#include "core/json.h"
namespace tarvelan::host { class Registro; }

namespace tarvelan::pantalla {

// The `pedido` argument of `pantalla_iniciar`.
struct Pedido {
  std::string tipo;
  std::optional<std::string> id;
  std::uint32_t altoMax = 0;
  std::uint32_t fps = 0;
  static constexpr const char* kNombre = "Pedido";
  static constexpr auto campos() {
    return std::tuple{core::campo("tipo", &Pedido::tipo), core::campo("id", &Pedido::id),
                      core::campo("altoMax", &Pedido::altoMax), core::campo("fps", &Pedido::fps)};
  }
};

// What a requested height and rate become.
struct ValoresPerfil {
  std::uint32_t alto_max = 0;
  std::uint32_t fps = 0;
  std::uint32_t calidad = 0;
  bool operator==(const ValoresPerfil&) const = default;
};
ValoresPerfil calcular_perfil(std::uint32_t alto_pedido, std::uint32_t fps_pedido);

// The live profile, read by the frame producer without a lock.
struct Perfil {
  std::atomic<std::uint32_t> alto_max{0};
  std::atomic<std::uint32_t> fps{0};
  std::atomic<std::uint32_t> calidad{0};
};
struct Sesion {
  std::shared_ptr<std::atomic<bool>> parar;
  std::shared_ptr<Perfil> perfil;
};
struct Compartir {
  std::mutex m;
  std::optional<Sesion> sesion;  // guarded by m
};

// Adds this module's command bodies to the table.
void registrar(host::Registro& r);

}  // namespace tarvelan::pantalla
