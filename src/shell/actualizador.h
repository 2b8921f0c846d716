#pragma once
// Self-updater: asks the update manifest whether a newer version exists, downloads it, checks its
// minisign (Ed25519) signature against the build's public key and only then replaces the AppImage
// the program runs from. Network work blocks: call it from a task, never on the main thread.
#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "core/http.h"
#include "core/json.h"

namespace tarvelan::shell {

struct ConfigActualizador {
  std::string endpoint;      // "{{target}}", "{{arch}}" and "{{current_version}}" are filled in
  std::string clave_publica;  // Base64 of a minisign public key file
  std::string version_actual;
  std::string target = "linux";
  std::string arch;                    // "x86_64", "aarch64"...
  std::optional<std::string> appimage;  // the running AppImage, when there is one
  // The build values and this process's environment.
  static ConfigActualizador de_compilacion();
};

struct Actualizacion {
  std::string version;  // the new one
  std::string actual;   // the running one
  std::string notas;    // "" when the manifest has none
  std::optional<std::string> fecha;
  core::Json crudo;  // the whole manifest as received
  std::string url;
  std::string firma;  // Base64 of the minisign signature file
};

struct ProgresoDescarga {
  enum class Tipo { Inicio, Avance, Fin } tipo;
  std::optional<std::uint64_t> total;  // Inicio: the length, when the server told it
  std::uint64_t trozo = 0;             // Avance: bytes of this piece
};

// Semantic versions ("v" prefix allowed): negative, zero or positive like strcmp; nullopt when
// either does not parse.
std::optional<int> comparar_versiones(std::string_view a, std::string_view b);

// Checks `datos` against a minisign signature file and public key file (both as text, not Base64).
std::expected<void, std::string> verificar_minisign(std::string_view datos, std::string_view firma,
                                                    std::string_view clave_publica);

class Actualizador {
 public:
  explicit Actualizador(ConfigActualizador config = ConfigActualizador::de_compilacion());

  const ConfigActualizador& config() const { return config_; }
  std::string endpoint() const;  // with the placeholders filled in

  // None when the manifest offers nothing newer (or the server answers 204). `limite` bounds the
  // whole request (zero: no limit). The update found is kept for descargar_instalar().
  std::expected<std::optional<Actualizacion>, std::string> buscar(
      std::chrono::milliseconds limite = std::chrono::milliseconds(0));

  // Downloads the update next to the AppImage, verifies it and moves it over the AppImage. A bad
  // signature or any failure leaves the installed program as it was.
  std::expected<void, std::string> descargar_instalar(const Actualizacion& a,
                                                      const std::function<void(const ProgresoDescarga&)>& progreso);
  // The one the last buscar() found.
  std::expected<void, std::string> descargar_instalar(const std::function<void(const ProgresoDescarga&)>& progreso);

 private:
  ConfigActualizador config_;
  core::http::Cliente cliente_;
  std::mutex m_;
  std::optional<Actualizacion> ultima_;
};

}  // namespace tarvelan::shell
