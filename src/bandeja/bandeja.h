#pragma once
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>
namespace tarvelan::host { class Registro; }

namespace tarvelan::bandeja {

struct Bandeja {
  std::mutex m;  // guards every field
  std::shared_ptr<void> icono;          // the tray icon, owned by the shell
  std::vector<std::shared_ptr<void>> estados;  // presence menu items
  std::uint32_t no_leidos = 0;
  bool cerrar_a_bandeja = true;
  bool saliendo = false;
  bool arranque_minimizado = false;
};

// Adds this module's command bodies to the table.
void registrar(host::Registro& r);

}  // namespace tarvelan::bandeja
