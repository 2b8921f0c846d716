#pragma once
#include <filesystem>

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

}  // namespace tarvelan::core
