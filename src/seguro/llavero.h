#pragma once
// The master key's item in the desktop's Secret Service, through libsecret's asynchronous API on a
// private main context, so a keyring that never answers cannot hang the caller.
#include <chrono>
#include <string>

namespace tarvelan::seguro::llavero {

enum class Estado {
  Ok,           // the item's secret (reading) or stored (writing)
  NoHay,        // the service answered that there is no such item
  SinServicio,  // no session bus, or nothing owns the Secret Service name on it
  Fallo,        // present but locked, refusing, or not answering in time
};
struct Resultado {
  Estado estado;
  std::string texto;  // the secret when Ok on reading; the reason when Fallo
};

Resultado leer(std::chrono::milliseconds limite);
Resultado guardar(const std::string& secreto, std::chrono::milliseconds limite);

}  // namespace tarvelan::seguro::llavero
