#pragma once
#include <atomic>
#include <expected>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

namespace tarvelan::core {

// Incremental SHA-256 (OpenSSL); hex() gives 64 lower-case characters.
class Sha256 {
 public:
  Sha256();
  ~Sha256();
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;
  void actualizar(const void* datos, std::size_t n);
  std::string hex();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

std::string sha256_hex(std::string_view datos);
// Digest of a whole file; the error is the system's text.
std::expected<std::string, std::string> sha256_archivo(const std::filesystem::path& ruta);
// Digest comparison ignoring ASCII letter case.
bool digest_igual(std::string_view a, std::string_view b);

}  // namespace tarvelan::core
