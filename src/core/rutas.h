#pragma once
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace tarvelan::core {

// XDG_DATA_HOME, else $HOME/.local/share. Tests point XDG_DATA_HOME and HOME at temporary folders.
std::filesystem::path datos_usuario();
// The per-application data folder: data home + the application identifier.
std::filesystem::path datos_aplicacion();
// The user's local data folder on this platform is the data home; "Tarvelan Games" inside it holds
// launcher.json, the default library and the captures.
std::filesystem::path datos_locales_tarvelan();
// $HOME, else the password database's home.
std::filesystem::path carpeta_personal();

// A path-like argument that came as text. A NUL byte is refused: every check would read the whole
// text while the system calls stop at the NUL and act on another file or folder.
std::expected<std::filesystem::path, std::string> ruta_de_texto(std::string_view texto);

}  // namespace tarvelan::core
