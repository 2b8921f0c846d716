#pragma once
#include <expected>
#include <string>
#include <string_view>
#include <system_error>

namespace tarvelan::core {

// The operating system's description of an error number, as the platform shows it.
std::string texto_errno(int numero);
std::string texto_error(const std::error_code& ec);

// Invalid UTF-8 sequences replaced by U+FFFD.
std::string utf8_con_perdida(std::string_view bytes);
bool es_utf8_valido(std::string_view bytes);
// A file name or path as text for the page. JSON text cannot carry bytes that are not UTF-8, and
// a replaced byte would name another file: such a path is refused with an error that shows it.
std::expected<std::string, std::string> ruta_como_texto(std::string_view ruta);
// The text whole for an error message: a NUL byte is written as a backslash and "0", so nothing
// downstream stops reading at it.
std::string citar(std::string_view texto);
// Decodes valid UTF-8 into scalar values (callers check validity first).
std::u32string a_utf32(std::string_view utf8);
std::string a_utf8(std::u32string_view texto);
bool es_espacio_unicode(char32_t c);
// Unicode white space removed from both ends.
std::string recortar_unicode(std::string_view utf8);

}  // namespace tarvelan::core
