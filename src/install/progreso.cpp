/*
 * Stores and reloads the record of finished files, working through a descriptor of the bookkeeping
 * folder. Marcas opens that folder, and the later opens, unlink and rename are relative to it, so
 * replacing the folder's path midway cannot redirect them. Saving replaces the whole record, so
 * callers pass the complete map.
 */
#include "install/progreso.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "core/archivos.h"
#include "core/json.h"

namespace tarvelan::install {

namespace fs = std::filesystem;

namespace {

// The bookkeeping folder itself, only when it is a real folder of the game.
class Marcas {
 public:
  // O_NOFOLLOW covers just the last component: dest itself may be reached through a link,
  // ".tarvelan" may not be one. On failure fd_ is negative, which callers must test.
  explicit Marcas(const fs::path& dest)
      : fd_(::open((dest / ".tarvelan").c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC)) {}
  ~Marcas() {
    if (fd_ >= 0) ::close(fd_);
  }
  // A copy would close the same descriptor twice.
  Marcas(const Marcas&) = delete;
  Marcas& operator=(const Marcas&) = delete;
  int fd() const { return fd_; }

 private:
  int fd_;
};

constexpr const char* kProgreso = "progreso.json";
constexpr const char* kTemporal = "progreso.json.tmp";

}  // namespace

fs::path ruta_progreso(const fs::path& dest) { return dest / ".tarvelan" / kProgreso; }

std::optional<MapaHecho> leer_progreso(const fs::path& dest) {
  Marcas m(dest);
  if (m.fd() < 0) return std::nullopt;
  int fd = ::openat(m.fd(), kProgreso, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::string texto;
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    // A signal can interrupt the read before any data arrives; that is retried, not treated as a
    // failure.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      ::close(fd);
      return std::nullopt;
    }
    if (n == 0) break;
    texto.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fd);
  auto json = core::parse_json(texto);
  if (!json) return std::nullopt;
  auto mapa = core::leer<MapaHecho>(*json);
  if (!mapa) return std::nullopt;
  return std::move(*mapa);
}

MapaHecho load_done(const fs::path& dest) { return leer_progreso(dest).value_or(MapaHecho{}); }

bool save_done(const fs::path& dest, const MapaHecho& hecho) {
  Marcas m(dest);
  if (m.fd() < 0) return false;
  core::Json o = core::Json::object();
  for (const auto& [k, v] : hecho) o[k] = v;
  // Whatever stands at the temporary name (a leftover, or a link) goes first; the new file is
  // created, never opened through something already there.
  ::unlinkat(m.fd(), kTemporal, 0);
  int fd = ::openat(m.fd(), kTemporal, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  // The data is flushed before the rename, so after a crash the final name does not stand for
  // content that never reached the disk.
  bool bien = core::escribir_todo(fd, core::compacto(o)).has_value() && ::fsync(fd) == 0;
  // close() stands first so that it runs even when writing failed.
  bien = ::close(fd) == 0 && bien;
  return bien && ::renameat(m.fd(), kTemporal, m.fd(), kProgreso) == 0;
}

}  // namespace tarvelan::install
