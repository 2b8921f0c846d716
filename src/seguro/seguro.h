#pragma once
#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>
namespace tarvelan::host { class Registro; }

namespace tarvelan::seguro {

struct ClaveMaestra {
  std::array<std::uint8_t, 32> bytes{};
  bool en_llavero = false;  // credential store (true) or key file (false)
};
struct Seguro {
  std::mutex m;
  std::optional<ClaveMaestra> clave_en_memoria;  // filled once, never replaced
  // Key resolutions ended so far (read without the lock: a caller notes it before it waits), and,
  // guarded by m, the number of the last one if it failed, with its error: callers that waited while
  // an attempt ran share its failure instead of asking the keyring (and the user) again.
  std::atomic<std::uint64_t> intentos{0};
  std::optional<std::pair<std::uint64_t, std::string>> ultimo_fallo;
  // Guarded by m. Data files set aside when a new key replaced one that is gone for good, until the
  // page is told.
  std::optional<std::filesystem::path> apartados;

  // Reads waiting for the key or the disk, by name: one request per secret at a time, its answer
  // shared by every caller that came while it ran, none of them holding a thread.
  using Lectura = std::expected<std::optional<std::string>, std::string>;
  std::mutex m_lecturas;
  std::map<std::string, std::vector<std::function<void(const Lectura&)>>> lecturas;

  // Writers of one name share its temporary file, so they take turns; other names run freely.
  std::shared_ptr<std::mutex> cerrojo_escritura(const std::string& nombre) {
    std::lock_guard l(m_escrituras_);
    auto& c = escrituras_[nombre];
    if (!c) c = std::make_shared<std::mutex>();
    return c;
  }

 private:
  std::mutex m_escrituras_;
  std::map<std::string, std::shared_ptr<std::mutex>> escrituras_;
};

// 1 to 40 characters from a-z, 0-9 and "-".
std::expected<void, std::string> nombre_valido(std::string_view nombre);
// The "seguro" folder of the application's data folder, created (0700) when missing.
std::expected<std::filesystem::path, std::string> carpeta();
// 64 hexadecimal digits (either case, surrounding white space ignored) as 32 bytes.
std::optional<std::array<std::uint8_t, 32>> hex32(std::string_view texto);

// The master key: cached, else from the credential store, else from the key file, else a new one.
// When the credential store answered that it holds no key and no key file opens the data files,
// they are moved into a folder of their own (kept, never deleted) and a new key is made.
std::expected<ClaveMaestra, std::string> clave(Seguro& s);
// Where data was set aside by the last key change, once; none when nothing was.
std::optional<std::filesystem::path> tomar_apartados(Seguro& s);
std::expected<std::optional<std::string>, std::string> leer(Seguro& s, std::string_view nombre);
std::expected<void, std::string> guardar(Seguro& s, std::string_view nombre, std::string_view valor);
std::expected<void, std::string> borrar(std::string_view nombre);

// How long one credential-store request may take before it counts as not answering. The desktop may
// be showing its unlock prompt meanwhile, so the default leaves the user time to type.
void fijar_espera_llavero(std::chrono::milliseconds limite);

// Adds this module's command bodies to the table.
void registrar(host::Registro& r);

}  // namespace tarvelan::seguro
