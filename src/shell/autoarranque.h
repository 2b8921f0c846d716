#pragma once
// Start at login: an XDG autostart entry that starts the program hidden ("--minimizado").
#include <expected>
#include <filesystem>
#include <string>

namespace tarvelan::shell::autoarranque {

// $XDG_CONFIG_HOME/autostart/<product>.desktop (~/.config when unset or not absolute).
std::filesystem::path ruta_entrada();
// What the entry starts: $APPIMAGE when the program runs from one, else its own executable.
std::string programa();
// The entry's text for that program.
std::string contenido(const std::string& programa);

std::expected<void, std::string> activar();
std::expected<void, std::string> desactivar();
bool activo();

}  // namespace tarvelan::shell::autoarranque
