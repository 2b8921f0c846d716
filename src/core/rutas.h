#pragma once
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace tarvelan::core {

// XDG_DATA_HOME, else $HOME/.local/share. Tests point XDG_DATA_HOME and HOME at temporary folders.
// Nothing when no home folder is known (no HOME and no password entry).
std::optional<std::filesystem::path> datos_usuario_conocidos();
// The same, with "/" standing in for an unknown home folder.
std::filesystem::path datos_usuario();
// The per-application data folder: data home + the application identifier.
std::filesystem::path datos_aplicacion();
// The user's local data folder on this platform is the data home; "Tarvelan Games" inside it holds
// launcher.json, the default library and the captures.
std::filesystem::path datos_locales_tarvelan();
// $HOME, else the password database's home; nothing when neither names one.
std::optional<std::filesystem::path> carpeta_personal_conocida();
// The same, or "/" when unknown.
std::filesystem::path carpeta_personal();

// A path-like argument that came as text. A NUL byte is refused: every check would read the whole
// text while the system calls stop at the NUL and act on another file or folder.
std::expected<std::filesystem::path, std::string> ruta_de_texto(std::string_view texto);

}  // namespace tarvelan::core
