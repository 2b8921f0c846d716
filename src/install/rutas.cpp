/*
 * Turns manifest paths into plain components and creates folders from them without leaving the
 * game folder. componentes_manifiesto() is the textual check and crear_carpetas_dentro() the one
 * against the real file system, where links matter. The latter resolves links with carpeta_real()
 * and compares the result with dentro_de(), which looks only at text and so needs physical paths
 * on both sides.
 */
#include "install/rutas.h"

#include <sys/stat.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <memory>

#include "core/errores.h"

namespace tarvelan::install {

namespace fs = std::filesystem;

std::vector<std::string> piezas(std::string_view path) {
  std::vector<std::string> out;
  std::size_t i = 0;
  // The bound includes the end, so a trailing slash yields one last empty piece, which is dropped.
  // For "a/b", i goes 0, 2, 4 and the loop stops at 4 > 3.
  while (i <= path.size()) {
    std::size_t fin = path.find('/', i);
    if (fin == std::string_view::npos) fin = path.size();
    std::string_view pieza = path.substr(i, fin - i);
    if (!pieza.empty() && pieza != ".") out.emplace_back(pieza);
    i = fin + 1;
  }
  return out;
}

std::expected<std::vector<std::string>, std::string> componentes_manifiesto(std::string_view path) {
  auto invalida = [&] { return std::unexpected("Ruta inválida en el manifiesto: " + core::citar(path)); };
  if (path.empty() || path.front() == '/' || path.find('\0') != std::string_view::npos) return invalida();
  std::vector<std::string> out;
  std::size_t i = 0;
  bool primera = true;
  while (i <= path.size()) {
    std::size_t fin = path.find('/', i);
    if (fin == std::string_view::npos) fin = path.size();
    std::string_view pieza = path.substr(i, fin - i);
    // "a/./b" gives "a" and "b", while "./a" is refused.
    if (pieza == "." && primera) return invalida();
    if (pieza == "..") return invalida();
    if (!pieza.empty() && pieza != ".") out.emplace_back(pieza);
    primera = false;
    i = fin + 1;
  }
  // The bookkeeping folder is the client's: a manifest file there would overwrite its records.
  if (out.empty() || out.front() == ".tarvelan") return invalida();
  return out;
}

std::expected<void, std::string> validar_ruta(std::string_view path) {
  auto c = componentes_manifiesto(path);
  if (!c) return std::unexpected(c.error());
  return {};
}

std::expected<fs::path, std::string> carpeta_real(const fs::path& carpeta) {
  // With a null buffer realpath() allocates the result with malloc, so it must be released with
  // free.
  std::unique_ptr<char, decltype(&std::free)> r(::realpath(carpeta.c_str(), nullptr), &std::free);
  if (!r) return std::unexpected(core::texto_errno(errno));
  return fs::path(r.get());
}

bool dentro_de(const fs::path& raiz, const fs::path& ruta) {
  const std::string& a = raiz.native();
  const std::string& b = ruta.native();
  if (b.size() < a.size() || b.compare(0, a.size(), a) != 0) return false;
  // A common prefix is not enough. With "/g/a" as root, "/g/ab" has 'b' at index 4 and is outside,
  // while "/g/a/x" has '/' there and is inside. The root "/" already ends in the separator, so it
  // is handled apart.
  return b.size() == a.size() || a == "/" || b[a.size()] == '/';
}

std::expected<fs::path, std::string> crear_carpetas_dentro(const fs::path& raiz_real,
                                                          const std::vector<std::string>& relativa) {
  fs::path actual = raiz_real;
  for (const auto& c : relativa) {
    fs::path siguiente = actual / c;
    // An existing entry is accepted for now; the lstat() below decides whether it can be used.
    if (::mkdir(siguiente.c_str(), 0777) != 0 && errno != EEXIST) return std::unexpected(core::texto_errno(errno));
    struct stat st{};
    if (::lstat(siguiente.c_str(), &st) != 0) return std::unexpected(core::texto_errno(errno));
    if (S_ISLNK(st.st_mode)) {
      auto real = carpeta_real(siguiente);
      if (!real) return std::unexpected(real.error());
      if (!dentro_de(raiz_real, *real)) return std::unexpected(core::texto_errno(ELOOP));
      // Going on from the resolved path keeps each later step physical, as the next dentro_de()
      // test requires.
      siguiente = *real;
    } else if (!S_ISDIR(st.st_mode)) {
      return std::unexpected(core::texto_errno(ENOTDIR));
    }
    actual = siguiente;
  }
  return actual;
}

}  // namespace tarvelan::install
