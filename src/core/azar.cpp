/*
 * Draws random bytes from the kernel, writes bytes as hexadecimal and compares texts without
 * stopping at the first difference.
 */
#include "core/azar.h"

#include <sys/random.h>

#include <cerrno>
#include <exception>

namespace tarvelan::core {

void bytes_al_azar(void* buf, std::size_t n) {
  auto* p = static_cast<unsigned char*>(buf);
  while (n > 0) {
    // The kernel may give fewer bytes than asked, so the loop advances by the count received.
    ssize_t r = ::getrandom(p, n, 0);
    if (r < 0) {
      if (errno == EINTR) continue;
      std::terminate();
    }
    p += r;
    n -= static_cast<std::size_t>(r);
  }
}

std::string a_hex(const unsigned char* datos, std::size_t n) {
  static constexpr char kDigitos[] = "0123456789abcdef";
  std::string out(n * 2, '0');
  for (std::size_t i = 0; i < n; ++i) {
    // High half first: 0x3F becomes "3f".
    out[2 * i] = kDigitos[datos[i] >> 4];
    out[2 * i + 1] = kDigitos[datos[i] & 0x0F];
  }
  return out;
}

std::string identificador_al_azar() {
  unsigned char b[32];
  bytes_al_azar(b, sizeof b);
  return a_hex(b, sizeof b);
}

bool iguales_tiempo_constante(std::string_view a, std::string_view b) {
  // Unequal lengths set a bit that the later ORs cannot clear, so "ab" and "abc" differ despite
  // their equal prefix.
  unsigned char d = a.size() == b.size() ? 0 : 1;
  std::size_t n = a.size() < b.size() ? a.size() : b.size();
  for (std::size_t i = 0; i < n; ++i) d |= static_cast<unsigned char>(a[i] ^ b[i]);
  return d == 0;
}

}  // namespace tarvelan::core
