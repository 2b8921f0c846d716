#pragma once
// The framework commands the page may call, and the pure rules around them.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarvelan::shell {

inline constexpr std::string_view kEsquema = "tarvelan";
inline constexpr std::string_view kOrigen = "tarvelan://app";

// Framework commands start with this prefix; program commands never do.
inline constexpr std::string_view kPrefijoMarco = "marco:";

// The access grant: framework command names the windows "main" and "overlay" may call.
bool marco_permitido(std::string_view comando);
std::string no_permitido(std::string_view comando);

// An edge or corner of a window, as the page names it by compass point ("n", "se"...).
enum class Borde { N, S, E, O, NE, NO, SE, SO };
std::optional<Borde> borde_de(std::string_view nombre);

// Whether an address is on the embedded origin, matched whole ("tarvelan://app.evil/" is not).
bool del_origen(std::string_view uri);

// Only the windows "main" and "overlay" showing the embedded origin get the bridge.
bool con_puente(std::string_view etiqueta, std::string_view uri);

// What a window with the bridge may load: its own origin, or the blank page.
bool navegacion_propia(std::string_view uri);

// Joins path pieces as the platform does: an absolute piece starts over.
std::string unir_rutas(const std::vector<std::string>& partes);

// Text for a freedesktop notification body, which is markup.
std::string escapar_marcado(std::string_view texto);

}  // namespace tarvelan::shell
