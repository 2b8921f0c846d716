#pragma once
#include <string>
#include <string_view>

namespace tarvelan::core {

// 32 bytes from the kernel's random source as 64 lower-case hexadecimal characters.
std::string identificador_al_azar();
// Fills buf from getrandom; terminates when the kernel cannot give randomness.
void bytes_al_azar(void* buf, std::size_t n);
// Comparison whose time does not depend on where the texts differ.
bool iguales_tiempo_constante(std::string_view a, std::string_view b);
std::string a_hex(const unsigned char* datos, std::size_t n);

}  // namespace tarvelan::core
