/*
 * Keeps the list of installed games in one JSON file in the application's data folder, and a small
 * "instalado.json" mark inside each game's own folder. Saving and removing read the whole list
 * strictly, change it in memory and write it back. Listing reads leniently, leaves out games whose
 * executable is absent and adds marks that are missing. registrar() exposes these operations as
 * commands that pass errors on as text.
 */
#include "installed/installed.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "core/archivos.h"
#include "core/errores.h"
#include "core/rutas.h"
#include "host/comandos.h"

namespace tarvelan::installed {

namespace fs = std::filesystem;

namespace {

// stat() follows links, so a link to a folder counts as one. Any failure, such as a missing path
// or denied access, answers false.
bool es_directorio(const fs::path& p) {
  struct stat st{};
  return ::stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}
bool es_archivo(const fs::path& p) {
  struct stat st{};
  return ::stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool escribir_todo(int fd, const std::string& s) {
  std::size_t hecho = 0;
  // write() may accept fewer bytes than asked, so each round continues from the count already
  // written.
  while (hecho < s.size()) {
    ssize_t n = ::write(fd, s.data() + hecho, s.size() - hecho);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    hecho += static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

// Creates the data folder as a side effect, so even a plain read makes it exist.
std::expected<fs::path, std::string> file(host::App&) {
  if (!core::datos_usuario_conocidos()) return std::unexpected("unknown path");
  fs::path carpeta = core::datos_aplicacion();
  std::error_code ec;
  fs::create_directories(carpeta, ec);
  if (ec) return std::unexpected(core::texto_error(ec));
  return carpeta / "installed.json";
}

// With estricto, a file that exists but cannot be read is an error; otherwise it counts as an
// empty list. Callers that write the list back need the strict form, or a passing read failure
// would make them replace all entries with almost nothing. Damaged JSON is an error in both modes.
std::expected<std::vector<InstalledGame>, std::string> read(host::App& app, bool estricto) {
  auto ruta = file(app);
  if (!ruta) return std::unexpected(ruta.error());
  std::string texto;
  int fd = ::open(ruta->c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    // A missing file is an empty list even in strict mode, which lets the very first save succeed.
    if (errno == ENOENT || !estricto) return std::vector<InstalledGame>{};
    return std::unexpected(core::texto_errno(errno));
  }
  ::close(fd);
  auto bytes = core::leer_archivo(*ruta);
  if (!bytes) {
    if (!estricto) return std::vector<InstalledGame>{};
    return std::unexpected(bytes.error());
  }
  if (!core::es_utf8_valido(*bytes)) {
    if (!estricto) return std::vector<InstalledGame>{};
    return std::unexpected("stream did not contain valid UTF-8");
  }
  auto json = core::parse_json(*bytes);
  if (!json) return std::unexpected("installed.json dañado: " + json.error());
  auto lista = core::leer<std::vector<InstalledGame>>(*json);
  if (!lista) return std::unexpected("installed.json dañado: " + lista.error());
  return std::move(*lista);
}

std::expected<void, std::string> write(host::App& app, const std::vector<InstalledGame>& lista) {
  auto ruta = file(app);
  if (!ruta) return std::unexpected(ruta.error());
  return core::escribir_atomico(*ruta, core::bonito(core::a_json(lista)));
}

// Works on a best-effort basis: it returns nothing, and a failure at any step just ends it.
void marcar_instalado(const fs::path& carpeta, const std::string& juego, const std::string& nombre) {
  std::error_code ec;
  fs::path marcas = carpeta / ".tarvelan";
  fs::create_directories(marcas, ec);
  if (ec) return;
  // A ".tarvelan" that is a link could lead the write anywhere; only a real folder takes it.
  struct stat st{};
  if (::lstat(marcas.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return;
  core::Json o = core::Json::object();
  o["nombre"] = nombre;
  o["slug"] = juego;
  std::string texto = core::compacto(o);
  fs::path destino = marcas / "instalado.json";
  fs::path temporal = marcas / "instalado.json.tmp";
  ::unlink(temporal.c_str());
  // O_EXCL makes the open fail if something reappears at the temporary name after the unlink
  // above.
  int fd = ::open(temporal.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd < 0) return;
  bool ok = escribir_todo(fd, texto);
  if (::close(fd) != 0) ok = false;
  // A failed write or rename removes the temporary file and leaves the previous mark as it was.
  if (!ok || ::rename(temporal.c_str(), destino.c_str()) != 0) ::unlink(temporal.c_str());
}

void marcar(const InstalledGame& e) {
  fs::path carpeta = e.installDir;
  if (!es_directorio(carpeta)) return;
  // An existing mark is kept untouched, so calling this on every listing writes only where one is
  // missing.
  if (es_archivo(carpeta / ".tarvelan" / "instalado.json")) return;
  marcar_instalado(carpeta, e.gameId, e.title.value_or(e.gameId));
}

std::expected<std::vector<InstalledGame>, std::string> get_installed(host::App& app) {
  auto lista = read(app);
  if (!lista) return std::unexpected(lista.error());
  // Entries without their executable are dropped from the answer only. The stored list is not
  // rewritten, so a game on an unmounted disk shows up again once the disk is back.
  std::vector<InstalledGame> out;
  for (auto& e : *lista)
    if (es_archivo(e.exePath)) out.push_back(std::move(e));
  for (const auto& e : out) marcar(e);
  return out;
}

std::expected<void, std::string> save_installed(host::App& app, const InstalledGame& entrada) {
  // The paths are checked before anything on disk is changed.
  for (const std::string* ruta : {&entrada.installDir, &entrada.exePath})
    if (auto r = core::ruta_de_texto(*ruta); !r) return std::unexpected(r.error());
  if (entrada.savesDir)
    if (auto r = core::ruta_de_texto(*entrada.savesDir); !r) return std::unexpected(r.error());
  ::unlink((fs::path(entrada.installDir) / ".tarvelan" / "instalado.json").c_str());
  // The old mark had to be unlinked first, since marcar() skips a folder that already has one and
  // a changed title would never reach it.
  marcar(entrada);
  auto lista = read(app, true);
  if (!lista) return std::unexpected(lista.error());
  // Erasing before appending keeps one entry per gameId and moves the saved game to the end:
  // saving "a" into a, b gives b, a.
  std::erase_if(*lista, [&](const InstalledGame& e) { return e.gameId == entrada.gameId; });
  lista->push_back(entrada);
  return write(app, *lista);
}

std::expected<void, std::string> remove_installed(host::App& app, const std::string& game_id) {
  auto lista = read(app, true);
  if (!lista) return std::unexpected(lista.error());
  // An unknown id is not an error; the list is then written back with the same entries. The game's
  // folder and its mark are not touched.
  std::erase_if(*lista, [&](const InstalledGame& e) { return e.gameId == game_id; });
  return write(app, *lista);
}

// Only computes the path; the folder is not created here.
std::expected<std::string, std::string> default_install_dir(host::App&) {
  if (!core::datos_usuario_conocidos()) return std::unexpected("unknown path");
  fs::path base = core::datos_locales_tarvelan();
  // A replaced byte would name another folder, and the game would be installed there.
  return core::ruta_como_texto((base / "Juegos").native());
}

// The argument names "entry" and "gameId" are part of the command interface, so callers must
// change together with them.
void registrar(host::Registro& r) {
  r.registro<InstalledGame>();
  r.cuerpo("get_installed", [](host::App& app, const host::Args&) -> host::Resultado {
    auto l = get_installed(app);
    if (!l) return std::unexpected(l.error());
    return core::a_json(*l);
  });
  r.cuerpo("save_installed", [](host::App& app, const host::Args& a) -> host::Resultado {
    auto r = save_installed(app, a.get<InstalledGame>("entry"));
    if (!r) return std::unexpected(r.error());
    return host::Salida{};
  });
  r.cuerpo("remove_installed", [](host::App& app, const host::Args& a) -> host::Resultado {
    auto r = remove_installed(app, a.texto("gameId"));
    if (!r) return std::unexpected(r.error());
    return host::Salida{};
  });
  r.cuerpo("default_install_dir", [](host::App& app, const host::Args&) -> host::Resultado {
    auto r = default_install_dir(app);
    if (!r) return std::unexpected(r.error());
    return core::Json(*r);
  });
}

}  // namespace tarvelan::installed
