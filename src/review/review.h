#pragma once
// Review builds write into the same saves folder as the published game. Their saves live in a
// sibling folder and are swapped in by renames while a review build runs; a marker file beside the
// saves folder tells that the swap is in place, and while a swap runs it is the swap's journal, so
// a process killed half-way leaves a swap the next command finishes.
#include <expected>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

namespace tarvelan::host { class Registro; }

namespace tarvelan::review {

namespace fs = std::filesystem;

inline constexpr std::string_view kSufijoRevision = "__tarvelan_revision";
inline constexpr std::string_view kSufijoIntercambio = ".tarvelan-intercambio";
inline constexpr std::string_view kTextoMarca =
    "Partidas de un build de revisión en uso. El launcher las restaura al cerrarse el juego.";

// A saves folder the client may move or delete: absolute, without "..", at least five components
// counting the root, and neither being nor holding the home folder, an XDG base folder, the
// launcher's data folders or the default library.
std::expected<void, std::string> validar(const fs::path& ruta);

// The sibling whose name is the path's name followed by `sufijo` ("/a/b/" + "x" -> "/a/bx").
std::expected<fs::path, std::string> con_sufijo(const fs::path& ruta, std::string_view sufijo);

struct Rutas {
  fs::path partidas;  // S: where the game reads its saves
  fs::path revision;  // R: the saves not in use
  fs::path marca;     // M: exists exactly while the review saves are in S
};
std::expected<Rutas, std::string> rutas(const std::string& saves_dir);

// rename(2) by default; tests put failures in its place.
using Renombrar = std::function<int(const fs::path& de, const fs::path& a)>;
int renombrar_sistema(const fs::path& de, const fs::path& a);

// Exchanges what A and B hold through the sibling A + ".tarvelan-intercambio", by renames only.
std::expected<void, std::string> intercambiar(const fs::path& a, const fs::path& b,
                                              const Renombrar& renombrar = renombrar_sistema);

// Metadata readable following links.
bool existe(const fs::path& ruta);

// Removes a folder and everything below it without following any link inside; a link in place of
// the folder is removed itself, and a path that names anything else fails with ENOTDIR's text.
std::expected<void, std::string> borrar_arbol(const fs::path& ruta);

std::expected<bool, std::string> saves_enter(const std::string& saves_dir,
                                             const Renombrar& renombrar = renombrar_sistema);
std::expected<bool, std::string> saves_exit(const std::string& saves_dir,
                                            const Renombrar& renombrar = renombrar_sistema);
std::expected<void, std::string> saves_delete(const std::string& saves_dir);

void registrar(host::Registro& r);

}  // namespace tarvelan::review
