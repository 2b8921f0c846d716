/*
 * Reads and writes whole files through POSIX descriptors, reporting failures as system text. Both
 * writers open a temporary in their own way and then share one path: write everything, sync,
 * close, rename over the destination. Until the rename, the destination keeps its old content.
 * Reading runs through one chunked loop, which the whole-file reader uses to build its string.
 */
#include "core/archivos.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <memory>

#include "core/errores.h"

namespace tarvelan::core {

fs::path temporal_json(const fs::path& destino) {
  fs::path t = destino;
  // Only the last extension is replaced, so "datos.bin" also gives "datos.json.tmp". Destinations
  // that differ only in extension share a temporary and must not be written at the same time.
  t.replace_extension(".json.tmp");
  return t;
}

std::expected<void, std::string> escribir_todo(int fd, std::string_view contenido) {
  const char* p = contenido.data();
  std::size_t resta = contenido.size();
  while (resta > 0) {
    ssize_t n = ::write(fd, p, resta);
    if (n < 0) {
      // Interrupted by a signal before anything was written, so the same bytes are tried again.
      if (errno == EINTR) continue;
      return std::unexpected(texto_errno(errno));
    }
    p += n;
    resta -= static_cast<std::size_t>(n);
  }
  return {};
}

namespace {
std::expected<void, std::string> escribir_y_renombrar(int fd, const fs::path& temporal, const fs::path& destino,
                                                      std::string_view contenido) {
  auto r = escribir_todo(fd, contenido);
  // Syncing before the rename keeps the final name from pointing at data that has not reached the
  // disk.
  if (r && ::fsync(fd) != 0) r = std::unexpected(texto_errno(errno));
  // The descriptor is closed even after a failed write, but a close error is reported only if
  // nothing failed earlier, so the first cause survives.
  if (::close(fd) != 0 && r) r = std::unexpected(texto_errno(errno));
  if (!r) return r;
  if (::rename(temporal.c_str(), destino.c_str()) != 0) return std::unexpected(texto_errno(errno));
  return {};
}
}  // namespace

std::expected<void, std::string> escribir_atomico(const fs::path& destino, std::string_view contenido) {
  auto temporal = temporal_json(destino);
  int fd = ::open(temporal.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return std::unexpected(texto_errno(errno));
  return escribir_y_renombrar(fd, temporal, destino, contenido);
}

std::expected<void, std::string> escribir_json_atomico(const fs::path& destino, const Json& v, bool es_bonito) {
  return escribir_atomico(destino, es_bonito ? bonito(v) : compacto(v));
}

std::expected<void, std::string> escribir_secreto(const fs::path& destino, const fs::path& temporal,
                                                  std::string_view contenido) {
  ::unlink(temporal.c_str());
  // The result of the unlink is ignored because a missing leftover is the normal case. If
  // something still occupies the name, O_EXCL makes this open fail instead of reusing it.
  int fd = ::open(temporal.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return std::unexpected(texto_errno(errno));
  return escribir_y_renombrar(fd, temporal, destino, contenido);
}

std::expected<void, std::string> leer_por_trozos(const fs::path& ruta, std::size_t tamano,
                                                 const std::function<void(const char*, std::size_t)>& trozo) {
  int fd = ::open(ruta.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::unexpected(texto_errno(errno));
  // Not zeroed: hashing large games reads gigabytes through this buffer.
  auto buf = std::make_unique_for_overwrite<char[]>(tamano);
  for (;;) {
    // `tamano` must be above zero: a read of 0 bytes returns 0, which would look like the end of
    // the file.
    ssize_t n = ::read(fd, buf.get(), tamano);
    if (n < 0) {
      if (errno == EINTR) continue;
      // Saved first because `close` may overwrite errno.
      int e = errno;
      ::close(fd);
      return std::unexpected(texto_errno(e));
    }
    if (n == 0) break;
    trozo(buf.get(), static_cast<std::size_t>(n));
  }
  ::close(fd);
  return {};
}

std::expected<std::string, std::string> leer_archivo(const fs::path& ruta) {
  std::string out;
  auto r = leer_por_trozos(ruta, 65536, [&](const char* d, std::size_t n) { out.append(d, n); });
  // Pieces gathered before a failure are dropped, so a caller never gets a partial file.
  if (!r) return std::unexpected(r.error());
  return out;
}

}  // namespace tarvelan::core
