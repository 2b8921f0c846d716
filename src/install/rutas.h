#pragma once
// Paths that come from a game manifest, and writing inside a game folder without being led out of
// it by symbolic links.
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace tarvelan::install {

// Components of a manifest path read as a file-system path: empty pieces and "." pieces after the
// first are dropped. Answers "Ruta inválida en el manifiesto: {path}" unless every component is a
// plain name (absolute, "./..." and ".." are refused; so are an empty path, a NUL byte and a path
// into the bookkeeping folder ".tarvelan"). A NUL in the path is shown escaped in the text.
std::expected<std::vector<std::string>, std::string> componentes_manifiesto(std::string_view path);
std::expected<void, std::string> validar_ruta(std::string_view path);
// The "/"-separated pieces of a relative path, without empty and "." pieces (".." is kept).
std::vector<std::string> piezas(std::string_view path);

// Physical (symlink-free) form of an existing folder; the system's error text otherwise.
std::expected<std::filesystem::path, std::string> carpeta_real(const std::filesystem::path& carpeta);
// Whether `ruta` (physical) is `raiz` (physical) or lies under it.
bool dentro_de(const std::filesystem::path& raiz, const std::filesystem::path& ruta);

// Creates the folders of `relativa` (plain components) under the game folder `raiz_real` one by one
// (mode 0777 before the umask) and answers the physical folder reached; a component that is a link
// leading outside `raiz_real` is refused with the system's text for a link loop.
std::expected<std::filesystem::path, std::string> crear_carpetas_dentro(const std::filesystem::path& raiz_real,
                                                                       const std::vector<std::string>& relativa);

}  // namespace tarvelan::install
