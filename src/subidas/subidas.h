#pragma once
// Uploads on behalf of the page: one HTTP PUT of the given bytes to a storage address the API
// server handed out.
#include <chrono>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace tarvelan::host { class Registro; }

namespace tarvelan::subidas {

inline constexpr std::size_t kMaxImagen = 5 * 1048576;     // subir_archivo
inline constexpr std::size_t kMaxAdjunto = 60 * 1048576;   // subir_adjunto
inline constexpr std::chrono::seconds kEsperaAdjunto{900};  // whole exchange of subir_adjunto

// https to any host; plain http only to the local machine or the container host alias. The address
// to send to, or "URL inválida" / "Solo se sube por https".
std::expected<std::string, std::string> direccion(const std::string& url);

// "403 Forbidden", or "599 <unknown status code>" when the status has no standard phrase.
std::string estado_y_razon(long estado);

// Sends the PUT and reads the storage's answer; `limite` bounds the whole exchange.
std::expected<void, std::string> subir(const std::string& url, const std::string& tipo, std::string datos,
                                       std::optional<std::chrono::milliseconds> limite);

// Adds this module's command bodies to the table.
void registrar(host::Registro& r);

}  // namespace tarvelan::subidas
