#pragma once
// A private D-Bus session bus for one test, optionally with a real gnome-keyring on it, so each case
// sees exactly the Secret Service it asks for and never the desktop's.
#include <sys/types.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "host_prueba.h"

namespace tarvelan::prueba {

// Runs a shell command with the current environment; its standard output.
std::string ejecutar(const std::string& comando, int* estado = nullptr);

class BusPropio {
 public:
  enum class Con { Nada, Llavero };
  // `dir` holds the bus socket, logs and the runtime folder. GIO keeps one session bus per process,
  // so a process gets one BusPropio: ctest runs every case in its own process.
  BusPropio(const std::filesystem::path& dir, Con con);
  ~BusPropio();
  bool listo() const { return listo_; }
  std::string error() const { return error_; }

  // Locks the default collection as a screen lock would.
  bool bloquear();
  // Stops or resumes the keyring daemon: a service that owns its name and never answers.
  void pausar(bool si);
  // Secrets of the master key's item, as another client sees them.
  std::vector<std::string> secretos();
  // Stores a secret in the master key's item from another client.
  bool poner_secreto(const std::string& s);

 private:
  pid_t bus_ = -1, llavero_ = -1;
  bool listo_ = false;
  std::string error_;
  std::unique_ptr<Entorno> direccion_, runtime_, display_;
};

}  // namespace tarvelan::prueba
