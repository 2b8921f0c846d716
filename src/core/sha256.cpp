#include "core/sha256.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <unistd.h>

#include <cerrno>
#include <exception>

#include "core/archivos.h"
#include "core/azar.h"
#include "core/errores.h"

namespace tarvelan::core {

struct Sha256::Impl {
  EVP_MD_CTX* ctx = nullptr;
};

Sha256::Sha256() : impl_(std::make_unique<Impl>()) {
  impl_->ctx = EVP_MD_CTX_new();
  if (!impl_->ctx || EVP_DigestInit_ex(impl_->ctx, EVP_sha256(), nullptr) != 1) std::terminate();
}
Sha256::~Sha256() { EVP_MD_CTX_free(impl_->ctx); }

void Sha256::actualizar(const void* datos, std::size_t n) {
  if (EVP_DigestUpdate(impl_->ctx, datos, n) != 1) std::terminate();
}

std::string Sha256::hex() {
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int n = 0;
  if (EVP_DigestFinal_ex(impl_->ctx, md, &n) != 1) std::terminate();
  return a_hex(md, n);
}

std::string sha256_hex(std::string_view datos) {
  Sha256 h;
  h.actualizar(datos.data(), datos.size());
  return h.hex();
}

std::expected<std::string, std::string> sha256_archivo(const std::filesystem::path& ruta) {
  Sha256 h;
  auto r = leer_por_trozos(ruta, 1 << 20, [&](const char* d, std::size_t n) { h.actualizar(d, n); });
  if (!r) return std::unexpected(r.error());
  return h.hex();
}

bool digest_igual(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto minus = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
    if (minus(a[i]) != minus(b[i])) return false;
  }
  return true;
}

}  // namespace tarvelan::core
