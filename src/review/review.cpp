#include "review/review.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <optional>
#include <vector>

#include "core/archivos.h"
#include "core/errores.h"
#include "core/rutas.h"
#include "host/comandos.h"

namespace tarvelan::review {

namespace {

// Root plus name components: "." pieces and repeated or trailing separators are not components.
std::vector<std::string> componentes(const fs::path& ruta) {
  std::vector<std::string> out;
  for (const auto& c : ruta) {
    const std::string& s = c.native();
    if (s.empty() || s == ".") continue;
    out.push_back(s);
  }
  return out;
}

fs::path unir(const std::vector<std::string>& c) {
  fs::path p;
  for (const auto& s : c) p /= s;
  return p;
}

bool contiene(const std::vector<std::string>& padre, const std::vector<std::string>& hijo) {
  return padre.size() <= hijo.size() && std::equal(padre.begin(), padre.end(), hijo.begin());
}

std::vector<fs::path> carpetas_protegidas() {
  std::vector<fs::path> out;
  const fs::path casa = core::carpeta_personal();
  auto variable = [](const char* nombre) -> std::string {
    const char* v = std::getenv(nombre);
    return v ? v : "";
  };
  auto base = [&](const char* nombre, const fs::path& defecto) {
    std::string v = variable(nombre);
    out.push_back(!v.empty() && v.front() == '/' ? fs::path(v) : defecto);
  };
  auto lista = [&](const char* nombre, std::string_view defecto) {
    std::string v = variable(nombre);
    if (v.empty()) v = defecto;
    std::size_t i = 0;
    while (i <= v.size()) {
      std::size_t fin = v.find(':', i);
      if (fin == std::string::npos) fin = v.size();
      std::string pieza = v.substr(i, fin - i);
      if (!pieza.empty() && pieza.front() == '/') out.emplace_back(pieza);
      i = fin + 1;
    }
  };
  out.push_back(casa);
  base("XDG_DATA_HOME", casa / ".local" / "share");
  base("XDG_CONFIG_HOME", casa / ".config");
  base("XDG_CACHE_HOME", casa / ".cache");
  base("XDG_STATE_HOME", casa / ".local" / "state");
  if (std::string v = variable("XDG_RUNTIME_DIR"); !v.empty() && v.front() == '/') out.emplace_back(v);
  lista("XDG_DATA_DIRS", "/usr/local/share:/usr/share");
  lista("XDG_CONFIG_DIRS", "/etc/xdg");
  out.push_back(core::datos_aplicacion());
  out.push_back(core::datos_locales_tarvelan());
  out.push_back(core::datos_locales_tarvelan() / "Juegos");
  return out;
}

// The path as written and as the file system resolves it (links in the existing part followed).
std::vector<std::vector<std::string>> formas(const fs::path& ruta) {
  std::vector<std::vector<std::string>> out{componentes(ruta)};
  std::error_code ec;
  fs::path real = fs::weakly_canonical(ruta, ec);
  if (!ec) {
    auto c = componentes(real);
    if (c != out.front()) out.push_back(std::move(c));
  }
  return out;
}

std::string texto_sistema() { return core::texto_errno(errno); }

std::expected<void, std::string> vaciar(int carpeta) {
  int copia = ::dup(carpeta);
  if (copia < 0) return std::unexpected(texto_sistema());
  DIR* d = ::fdopendir(copia);
  if (!d) {
    int e = errno;
    ::close(copia);
    return std::unexpected(core::texto_errno(e));
  }
  std::vector<std::pair<std::string, bool>> entradas;
  errno = 0;
  while (dirent* e = ::readdir(d)) {
    std::string_view n = e->d_name;
    if (n == "." || n == "..") continue;
    bool es_carpeta = e->d_type == DT_DIR;
    if (e->d_type == DT_UNKNOWN) {
      struct stat st {};
      es_carpeta = ::fstatat(carpeta, e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode);
    }
    entradas.emplace_back(std::string(n), es_carpeta);
    errno = 0;
  }
  int error_lectura = errno;
  ::closedir(d);
  if (error_lectura != 0) return std::unexpected(core::texto_errno(error_lectura));
  for (const auto& [nombre, es_carpeta] : entradas) {
    if (es_carpeta) {
      int sub = ::openat(carpeta, nombre.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (sub < 0) return std::unexpected(texto_sistema());
      auto r = vaciar(sub);
      ::close(sub);
      if (!r) return r;
    }
    if (::unlinkat(carpeta, nombre.c_str(), es_carpeta ? AT_REMOVEDIR : 0) != 0)
      return std::unexpected(texto_sistema());
  }
  return {};
}

// Writes the marker whole through "<marker>.tmp" and one rename, so it always holds one complete
// text; whatever stands at either name (a leftover, a link) is replaced, never written through.
std::expected<void, std::string> escribir_marca(const fs::path& m, std::string_view texto, const Renombrar& renombrar) {
  const fs::path tmp = m.native() + ".tmp";
  ::unlink(tmp.c_str());
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd < 0) return std::unexpected(texto_sistema());
  auto r = core::escribir_todo(fd, texto);
  if (::close(fd) != 0 && r) r = std::unexpected(texto_sistema());
  if (r && renombrar(tmp, m) != 0) r = std::unexpected(texto_sistema());
  if (!r) ::unlink(tmp.c_str());
  return r;
}

// While a swap runs, the marker is its journal: the way it goes and how many of its three renames
// (S -> T, R -> S, T -> R) were done before the next began. It is rewritten before every rename,
// so a process killed at any point leaves a state the next command finishes (rolls forward).
enum class Sentido { Entrar, Salir };
struct Diario {
  Sentido sentido;
  int paso;
};
constexpr std::string_view kDiario = "Intercambio de partidas en curso: ";

std::string texto_diario(Sentido s, int paso) {
  return std::string(kDiario) + (s == Sentido::Entrar ? "entrar " : "salir ") + std::to_string(paso);
}

// The journal the marker holds; nothing for an absent marker or the in-use text.
std::optional<Diario> leer_diario(const fs::path& m) {
  int fd = ::open(m.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  char buf[128];
  ssize_t n = ::read(fd, buf, sizeof buf);
  ::close(fd);
  if (n <= 0) return std::nullopt;
  std::string_view t(buf, static_cast<std::size_t>(n));
  if (!t.starts_with(kDiario)) return std::nullopt;
  t.remove_prefix(kDiario.size());
  for (Sentido s : {Sentido::Entrar, Sentido::Salir})
    for (int paso = 0; paso < 3; ++paso)
      if (t == texto_diario(s, paso).substr(kDiario.size())) return Diario{s, paso};
  return std::nullopt;
}

}  // namespace

int renombrar_sistema(const fs::path& de, const fs::path& a) { return ::rename(de.c_str(), a.c_str()); }

bool existe(const fs::path& ruta) {
  struct stat st {};
  return ::stat(ruta.c_str(), &st) == 0;
}

std::expected<void, std::string> validar(const fs::path& ruta) {
  const std::string& texto = ruta.native();
  if (auto r = core::ruta_de_texto(texto); !r) return std::unexpected(r.error());
  if (texto.empty() || texto.front() != '/') return std::unexpected("La carpeta de partidas tiene que ser una ruta completa.");
  auto c = componentes(ruta);
  for (const auto& s : c)
    if (s == "..") return std::unexpected("La carpeta de partidas no puede tener \"..\".");
  auto general = [&] { return std::unexpected("La carpeta de partidas es demasiado general: " + texto); };
  if (c.size() < 5) return general();
  // The saves folder is deleted recursively on the server plan's word: never let it be a folder
  // that holds the user's or the launcher's own data.
  auto propias = formas(ruta);
  for (const auto& protegida : carpetas_protegidas()) {
    for (const auto& p : formas(protegida))
      for (const auto& s : propias)
        if (contiene(s, p)) return general();
  }
  return {};
}

std::expected<fs::path, std::string> con_sufijo(const fs::path& ruta, std::string_view sufijo) {
  auto c = componentes(ruta);
  if (c.empty() || c.back() == ".." || c.back() == "/")
    return std::unexpected("Carpeta de partidas inválida");
  std::string nombre = core::utf8_con_perdida(c.back());
  nombre += sufijo;
  c.back() = nombre;
  return unir(c);
}

std::expected<Rutas, std::string> rutas(const std::string& saves_dir) {
  fs::path s(saves_dir);
  if (auto v = validar(s); !v) return std::unexpected(v.error());
  auto r = con_sufijo(s, kSufijoRevision);
  if (!r) return std::unexpected(r.error());
  auto m = con_sufijo(s, std::string(kSufijoRevision) + ".activo");
  if (!m) return std::unexpected(m.error());
  // Renames act on the folder itself, so the trailing separator and "." pieces go.
  return Rutas{unir(componentes(s)), std::move(*r), std::move(*m)};
}

std::expected<void, std::string> intercambiar(const fs::path& a, const fs::path& b, const Renombrar& renombrar) {
  auto t = con_sufijo(a, kSufijoIntercambio);
  if (!t) return std::unexpected(t.error());
  if (existe(*t))
    return std::unexpected("Quedó un intercambio de partidas a medias en " + t->string() +
                           ": revisalo antes de seguir.");
  fs::path padre = unir(componentes(a)).parent_path();
  if (!padre.empty()) {
    std::error_code ec;
    fs::create_directories(padre, ec);
    if (ec) return std::unexpected(core::texto_error(ec));
  }
  if (existe(a) && renombrar(a, *t) != 0)
    return std::unexpected("No se pudieron apartar las partidas: " + texto_sistema());
  if (existe(b) && renombrar(b, a) != 0) {
    std::string error = texto_sistema();
    if (existe(*t)) (void)renombrar(*t, a);
    return std::unexpected("No se pudieron poner las otras partidas: " + error);
  }
  if (existe(*t) && renombrar(*t, b) != 0)
    return std::unexpected("No se pudieron guardar las partidas apartadas: " + texto_sistema());
  return {};
}

std::expected<void, std::string> borrar_arbol(const fs::path& ruta) {
  struct stat st {};
  if (::lstat(ruta.c_str(), &st) != 0) return std::unexpected(texto_sistema());
  if (S_ISLNK(st.st_mode)) {
    if (::unlink(ruta.c_str()) != 0) return std::unexpected(texto_sistema());
    return {};
  }
  if (!S_ISDIR(st.st_mode)) return std::unexpected(core::texto_errno(ENOTDIR));
  int fd = ::open(ruta.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return std::unexpected(texto_sistema());
  auto r = vaciar(fd);
  ::close(fd);
  if (!r) return r;
  if (::rmdir(ruta.c_str()) != 0) return std::unexpected(texto_sistema());
  return {};
}

namespace {

// Runs the swap of S and R from rename `desde` on, the marker always one step ahead as the journal;
// at the end the marker says "in use" (entering) or is gone (leaving). A failed first or second
// rename is undone and the marker put back as it was; a failed third leaves the journal, so the
// next command finishes it.
std::expected<void, std::string> avanzar(const Rutas& r, Sentido sentido, int desde, const Renombrar& renombrar) {
  auto t = con_sufijo(r.partidas, kSufijoIntercambio);
  if (!t) return std::unexpected(t.error());
  const std::pair<fs::path, fs::path> pasos[] = {{r.partidas, *t}, {r.revision, r.partidas}, {*t, r.revision}};
  auto como_antes = [&]() -> std::expected<void, std::string> {
    if (sentido == Sentido::Salir) return escribir_marca(r.marca, kTextoMarca, renombrar);
    if (::unlink(r.marca.c_str()) != 0) return std::unexpected(texto_sistema());
    return {};
  };
  for (int k = desde; k < 3; ++k) {
    if (auto m = escribir_marca(r.marca, texto_diario(sentido, k), renombrar); !m) {
      if (k == 0) (void)como_antes();
      return m;
    }
    const auto& [de, a] = pasos[k];
    if (!existe(de) || renombrar(de, a) == 0) continue;
    std::string error = texto_sistema();
    if (k == 0) {
      (void)como_antes();
      return std::unexpected("No se pudieron apartar las partidas: " + error);
    }
    if (k == 1) {
      if (!existe(*t) || renombrar(*t, r.partidas) == 0) (void)como_antes();
      return std::unexpected("No se pudieron poner las otras partidas: " + error);
    }
    return std::unexpected("No se pudieron guardar las partidas apartadas: " + error);
  }
  if (sentido == Sentido::Entrar) return escribir_marca(r.marca, kTextoMarca, renombrar);
  if (::unlink(r.marca.c_str()) != 0) return std::unexpected(texto_sistema());
  return {};
}

// A swap that a killed process left half-way is finished before anything else.
std::expected<void, std::string> recuperar(const Rutas& r, const Renombrar& renombrar) {
  auto d = leer_diario(r.marca);
  if (!d) return {};
  return avanzar(r, d->sentido, d->paso, renombrar);
}

// A new swap: refused while an unexplained swap folder is left, after S's parent folders exist.
std::expected<void, std::string> intercambio(const Rutas& r, Sentido sentido, const Renombrar& renombrar) {
  auto t = con_sufijo(r.partidas, kSufijoIntercambio);
  if (!t) return std::unexpected(t.error());
  if (existe(*t))
    return std::unexpected("Quedó un intercambio de partidas a medias en " + t->string() +
                           ": revisalo antes de seguir.");
  fs::path padre = r.partidas.parent_path();
  if (!padre.empty()) {
    std::error_code ec;
    fs::create_directories(padre, ec);
    if (ec) return std::unexpected(core::texto_error(ec));
  }
  return avanzar(r, sentido, 0, renombrar);
}

}  // namespace

std::expected<bool, std::string> saves_enter(const std::string& saves_dir, const Renombrar& renombrar) {
  auto r = rutas(saves_dir);
  if (!r) return std::unexpected(r.error());
  if (auto d = leer_diario(r->marca); d && d->sentido == Sentido::Entrar) {
    if (auto e = recuperar(*r, renombrar); !e) return std::unexpected(e.error());
    return true;
  }
  if (auto e = recuperar(*r, renombrar); !e) return std::unexpected(e.error());
  if (existe(r->marca)) return false;
  // A link would be swapped in as the saves folder and then refused as too general on the way
  // back, leaving the user's saves swapped out.
  struct stat st {};
  if (::lstat(r->revision.c_str(), &st) == 0 && S_ISLNK(st.st_mode))
    return std::unexpected("La carpeta de partidas de revisión no puede ser un enlace: " + core::citar(r->revision.native()));
  if (auto i = intercambio(*r, Sentido::Entrar, renombrar); !i) return std::unexpected(i.error());
  return true;
}

std::expected<bool, std::string> saves_exit(const std::string& saves_dir, const Renombrar& renombrar) {
  auto r = rutas(saves_dir);
  if (!r) return std::unexpected(r.error());
  if (auto d = leer_diario(r->marca); d && d->sentido == Sentido::Salir) {
    if (auto e = recuperar(*r, renombrar); !e) return std::unexpected(e.error());
    return true;
  }
  if (auto e = recuperar(*r, renombrar); !e) return std::unexpected(e.error());
  if (!existe(r->marca)) return false;
  if (auto i = intercambio(*r, Sentido::Salir, renombrar); !i) return std::unexpected(i.error());
  return true;
}

std::expected<void, std::string> saves_delete(const std::string& saves_dir) {
  auto r = rutas(saves_dir);
  if (!r) return std::unexpected(r.error());
  if (auto e = recuperar(*r, renombrar_sistema); !e) return std::unexpected(e.error());
  if (existe(r->marca)) return std::unexpected("El build de revisión está en uso: cerrá el juego primero.");
  if (existe(r->revision)) {
    if (auto b = borrar_arbol(r->revision); !b) return std::unexpected(b.error());
  }
  return {};
}

void registrar(host::Registro& r) {
  r.cuerpo("review_saves_enter", [](host::App&, const host::Args& a) -> host::Resultado {
    auto s = a.ruta("savesDir");
    if (!s) return std::unexpected(s.error());
    auto v = saves_enter(s->native());
    if (!v) return std::unexpected(v.error());
    return core::Json(*v);
  });
  r.cuerpo("review_saves_exit", [](host::App&, const host::Args& a) -> host::Resultado {
    auto s = a.ruta("savesDir");
    if (!s) return std::unexpected(s.error());
    auto v = saves_exit(s->native());
    if (!v) return std::unexpected(v.error());
    return core::Json(*v);
  });
  r.cuerpo("review_saves_delete", [](host::App&, const host::Args& a) -> host::Resultado {
    auto s = a.ruta("savesDir");
    if (!s) return std::unexpected(s.error());
    auto v = saves_delete(s->native());
    if (!v) return std::unexpected(v.error());
    return core::Json(nullptr);
  });
}

}  // namespace tarvelan::review
