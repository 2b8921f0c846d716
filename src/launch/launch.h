#pragma once
#include <map>
#include <mutex>
#include <set>
#include <string>
namespace tarvelan::host { class Registro; }

namespace tarvelan::launch {

// Identifiers of the games started or attached and still running.
struct Running {
  std::mutex m;
  std::set<std::string> juegos;  // guarded by m
};
// Running game id -> its folder (the executable's when started, the install folder when attached).
struct CarpetasJuegos {
  std::mutex m;
  std::map<std::string, std::string> carpetas;  // guarded by m
};

// Adds this module's command bodies to the table.
void registrar(host::Registro& r);

}  // namespace tarvelan::launch
