#pragma once
#include <atomic>
namespace tarvelan::host { class Registro; }

namespace tarvelan::vertical {

struct Vertical {
  std::atomic<bool> cancelar{false};
};

// Adds this module's command bodies to the table.
void registrar(host::Registro& r);

}  // namespace tarvelan::vertical
