#pragma once
// "progreso.json" in a game folder's ".tarvelan": manifest path -> SHA-256 text of every file
// installed and verified there, as one compact JSON object. The bookkeeping folder and its files
// are opened without following links: a link planted there would lead the writes out of the game.
#include <filesystem>
#include <map>
#include <optional>
#include <string>

namespace tarvelan::install {

using MapaHecho = std::map<std::string, std::string>;

std::filesystem::path ruta_progreso(const std::filesystem::path& dest);
// Nothing when the file is missing, unreadable or not an object of texts.
std::optional<MapaHecho> leer_progreso(const std::filesystem::path& dest);
// Any failure gives an empty map.
MapaHecho load_done(const std::filesystem::path& dest);
// Through "progreso.json.tmp" and a rename; failures ignored (false when it was not written).
bool save_done(const std::filesystem::path& dest, const MapaHecho& hecho);

}  // namespace tarvelan::install
