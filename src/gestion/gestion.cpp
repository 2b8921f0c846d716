#include "gestion/gestion.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <memory>
#include <map>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>

#include "core/archivos.h"
#include "core/sha256.h"
#include "host/comandos.h"
#include "install/progreso.h"
#include "install/rutas.h"
#include "review/review.h"

namespace tarvelan::gestion {

std::expected<void, std::string> es_instalacion(const fs::path& carpeta) {
  const std::string& texto = carpeta.native();
  struct stat st {};
  if (texto.empty() || texto.front() != '/' || texto.find('\0') != std::string::npos || ::stat((carpeta / ".tarvelan").c_str(), &st) != 0 ||
      !S_ISDIR(st.st_mode))
    return std::unexpected(kNoEsInstalacion);
  return {};
}

namespace tamano {

namespace {
// Compared component by component: "/a//b/" and "/a/b" are the same folder.
std::string normal(const fs::path& p) {
  std::string s = p.lexically_normal().native();
  while (s.size() > 1 && s.back() == '/') s.pop_back();
  return s;
}
}  // namespace

// Walks without recursion and without keeping folders open, so neither the stack nor the
// descriptor table limits how deep a game folder can be.
std::uint64_t recorrer(const fs::path& carpeta, const fs::path& raiz) {
  const std::string raiz_n = normal(raiz);
  std::uint64_t suma = 0;
  std::vector<std::string> pendientes{normal(carpeta)};
  while (!pendientes.empty()) {
    std::string actual = std::move(pendientes.back());
    pendientes.pop_back();
    DIR* d = ::opendir(actual.c_str());
    if (!d) continue;
    const bool es_raiz = actual == raiz_n;
    const int fd = ::dirfd(d);
    while (dirent* e = ::readdir(d)) {
      std::string_view n = e->d_name;
      if (n == "." || n == "..") continue;
      if (es_raiz && n == ".tarvelan") continue;
      struct stat st {};
      if (::fstatat(fd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
      if (S_ISDIR(st.st_mode)) {
        pendientes.push_back((actual == "/" ? std::string() : actual).append("/").append(n));
      } else {
        suma += static_cast<std::uint64_t>(st.st_size);
      }
    }
    ::closedir(d);
  }
  return suma;
}

}  // namespace tamano

std::expected<std::string, std::string> sha256_de(const fs::path& archivo) { return core::sha256_archivo(archivo); }

namespace {

bool archivo_correcto(const fs::path& ruta, const ArchivoEsperado& a) {
  // Opened once and examined through the descriptor (non-blocking, so a FIFO planted in the folder
  // cannot hold the open); a wrong size is known from the status alone: nothing is read.
  int fd = ::open(ruta.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st {};
  bool bien = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && static_cast<std::uint64_t>(st.st_size) == a.size;
  if (bien) {
    // One buffer per thread for all its files: thousands of small files would otherwise each pay
    // for a fresh megabyte.
    constexpr std::size_t kTrozo = 1 << 20;
    thread_local auto buf = std::make_unique_for_overwrite<char[]>(kTrozo);
    core::Sha256 h;
    for (;;) {
      ssize_t n = ::read(fd, buf.get(), kTrozo);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        bien = false;
        break;
      }
      if (n == 0) break;
      h.actualizar(buf.get(), static_cast<std::size_t>(n));
    }
    bien = bien && core::digest_igual(h.hex(), a.sha256);
  }
  ::close(fd);
  return bien;
}

// Failed files leave the record so that the repair downloads them again instead of skipping them.
void podar_progreso(const fs::path& dir, const std::vector<std::string>& fallidos) {
  auto mapa = install::leer_progreso(dir);
  if (!mapa) return;
  for (const auto& p : fallidos) mapa->erase(p);
  (void)install::save_done(dir, *mapa);
}

}  // namespace

std::expected<std::vector<std::string>, std::string> verificar(const fs::path& dir,
                                                               const std::vector<ArchivoEsperado>& archivos,
                                                               const AlVerificar& al_verificar) {
  if (auto e = es_instalacion(dir); !e) return std::unexpected(e.error());
  const std::uint64_t n = archivos.size();
  // Paths first, in order: the first bad one ends the call once the elements before it are checked
  // (and their events sent). An empty path names the folder itself, which then fails as not a file.
  std::size_t validos = archivos.size();
  std::optional<std::string> ruta_invalida;
  for (std::size_t k = 0; k < archivos.size(); ++k) {
    if (archivos[k].path.empty()) continue;
    if (auto v = install::validar_ruta(archivos[k].path); !v) {
      validos = k;
      ruta_invalida = v.error();
      break;
    }
  }
  // Files are hashed on several cores at once; each event counts the files checked so far, so the
  // counts go up one by one whatever order the files finish in.
  std::vector<char> falla(validos, 0);
  std::atomic<std::size_t> siguiente{0};
  std::mutex m;
  std::uint64_t hechos = 0;
  auto obrero = [&] {
    for (std::size_t k = siguiente++; k < validos; k = siguiente++) {
      falla[k] = !archivo_correcto(dir / archivos[k].path, archivos[k]);
      std::lock_guard l(m);
      al_verificar(++hechos, n);
    }
  };
  const std::size_t hilos = std::min<std::size_t>(std::max(1u, std::thread::hardware_concurrency()), validos);
  std::vector<std::thread> otros;
  for (std::size_t i = 1; i < hilos; ++i) {
    try {
      otros.emplace_back(obrero);
    } catch (const std::system_error&) {
      break;  // fewer helpers: the calling thread does the rest
    }
  }
  obrero();
  for (auto& h : otros) h.join();
  if (ruta_invalida) return std::unexpected(*ruta_invalida);
  std::vector<std::string> fallidos;
  for (std::size_t k = 0; k < validos; ++k)
    if (falla[k]) fallidos.push_back(archivos[k].path);
  if (!fallidos.empty()) podar_progreso(dir, fallidos);
  return fallidos;
}

std::expected<bool, std::string> borrar_partidas(const std::string& dir) {
  if (auto v = review::validar(dir); !v) return std::unexpected(v.error());
  if (!review::existe(dir)) return false;
  if (auto b = review::borrar_arbol(dir); !b) return std::unexpected("No se pudieron borrar las partidas: " + b.error());
  return true;
}

namespace {

template <class F>
host::Resultado en_el_pool(host::App& app, F f) {
  auto futuro = app.tareas().bloqueante(std::move(f));
  try {
    return futuro.get();
  } catch (const std::exception& e) {
    return std::unexpected(std::string(e.what()));
  }
}

}  // namespace

void registrar(host::Registro& r) {
  r.registro<ArchivoEsperado>();
  r.cuerpo("tamano_instalacion", [](host::App& app, const host::Args& a) -> host::Resultado {
    auto dir = a.ruta("dir");
    if (!dir) return std::unexpected(dir.error());
    return en_el_pool(app, [dir = *dir]() -> host::Resultado {
      if (auto e = es_instalacion(dir); !e) return std::unexpected(e.error());
      return core::Json(tamano::recorrer(dir, dir));
    });
  });
  r.cuerpo("verificar_instalacion", [](host::App& app, const host::Args& a) -> host::Resultado {
    auto dir = a.ruta("dir");
    if (!dir) return std::unexpected(dir.error());
    return en_el_pool(app, [&app, id = a.texto("id"), dir = *dir,
                            archivos = a.get<std::vector<ArchivoEsperado>>("archivos")]() -> host::Resultado {
      auto fallidos = verificar(dir, archivos, [&](std::uint64_t hechos, std::uint64_t total) {
        app.emitir("verify-progress", core::a_json(ProgresoVerificacion{id, hechos, total}));
      });
      if (!fallidos) return std::unexpected(fallidos.error());
      return core::a_json(*fallidos);
    });
  });
  r.cuerpo("abrir_carpeta", [](host::App& app, const host::Args& a) -> host::Resultado {
    auto dir = a.ruta("dir");
    if (!dir) return std::unexpected(dir.error());
    if (auto e = es_instalacion(*dir); !e) return std::unexpected(e.error());
    // Shown with the desktop's own handler for folders.
    if (auto o = app.plataforma().abridor().abrir_ruta(dir->native()); !o)
      return std::unexpected("No se pudo abrir el Explorador: " + o.error());
    return core::Json(nullptr);
  });
  r.cuerpo("borrar_partidas", [](host::App&, const host::Args& a) -> host::Resultado {
    auto dir = a.ruta("dir");
    if (!dir) return std::unexpected(dir.error());
    auto b = borrar_partidas(dir->native());
    if (!b) return std::unexpected(b.error());
    return core::Json(*b);
  });
}

}  // namespace tarvelan::gestion
