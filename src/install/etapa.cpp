/*
 * Two single-consumer workers built on one pattern: a mutex, one condition variable shared by both
 * sides, and a thread started lazily by the first `entregar` or `crecer`. Etapa moves whole blocks
 * through `cola_` and recycles their buffers through `libres_`; Seguidor passes only byte counts
 * and reads the data back from the file. Both release the mutex around the `tomar_` callback and
 * mark that span with `ocupado_` on their thread, which is what the waiting calls look at.
 * `cerrar_` is never cleared, so a stopped object stays stopped.
 */
#include "install/etapa.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>

#include "core/errores.h"

namespace tarvelan::install {

// The buffer only grows: asking for 256 KiB from a 1 MiB block keeps 1 MiB, and `lleno` then
// measures against that larger capacity.
void Bloque::preparar(std::size_t cap) {
  if (capacidad < cap) {
    datos = std::make_unique_for_overwrite<char[]>(cap);
    capacidad = cap;
  }
  largo = 0;
}

Etapa::Etapa(std::size_t en_cola, Tomar tomar) : en_cola_(en_cola), tomar_(std::move(tomar)) {}

Etapa::~Etapa() { detener(); }

std::expected<void, std::string> Etapa::resultado() {
  if (error_) return std::unexpected(*error_);
  return {};
}

std::expected<void, std::string> Etapa::entregar(Bloque& bloque) {
  if (!hilo_.joinable() && !en_linea_) {
    try {
      hilo_ = std::thread([this] { trabajar(); });
    } catch (const std::system_error&) {
      // The flag stays set, so later calls do not try a thread again and the caller runs `tomar_`
      // itself.
      en_linea_ = true;
    }
  }
  std::unique_lock l(m_);
  if (en_linea_) {
    if (!error_ && !cerrar_ && !soltar_) {
      l.unlock();
      auto r = tomar_(bloque);
      l.lock();
      if (!r && !error_) error_ = r.error();
    }
    bloque.largo = 0;
    return resultado();
  }
  cv_.wait(l, [&] { return cola_.size() < en_cola_ || error_ || cerrar_ || soltar_; });
  if (error_ || cerrar_ || soltar_) {
    bloque.largo = 0;
    if (error_) return resultado();
    return std::unexpected("la etapa se detuvo");
  }
  cola_.push_back(std::move(bloque));
  // Moving a Bloque empties `datos` but leaves the old `capacidad` and `largo` behind; without
  // this reset the caller would see room in a null buffer.
  bloque = Bloque{};
  if (!libres_.empty()) {
    bloque = std::move(libres_.back());
    libres_.pop_back();
  }
  cv_.notify_all();
  return {};
}

std::expected<void, std::string> Etapa::vaciar() {
  std::unique_lock l(m_);
  // The block in hand has already left `cola_`, so an empty queue alone does not mean the work is
  // done.
  cv_.wait(l, [&] { return (cola_.empty() && !ocupado_) || cerrar_; });
  return resultado();
}

std::expected<void, std::string> Etapa::estado() {
  std::lock_guard l(m_);
  return resultado();
}

void Etapa::soltar() {
  {
    std::lock_guard l(m_);
    soltar_ = true;
    for (auto& b : cola_) {
      b.largo = 0;
      libres_.push_back(std::move(b));
    }
    cola_.clear();
  }
  cv_.notify_all();
}

void Etapa::reanudar() {
  std::unique_lock l(m_);
  // A failure of the block in hand is stored before `ocupado_` is seen false, so the reset below
  // also erases it.
  cv_.wait(l, [&] { return !ocupado_ || cerrar_; });
  soltar_ = false;
  error_.reset();
}

void Etapa::detener() {
  {
    std::lock_guard l(m_);
    cerrar_ = true;
  }
  cv_.notify_all();
  if (hilo_.joinable()) hilo_.join();
}

void Etapa::trabajar() {
  std::unique_lock l(m_);
  for (;;) {
    cv_.wait(l, [&] { return cerrar_ || !cola_.empty(); });
    if (cerrar_) return;
    Bloque b = std::move(cola_.front());
    cola_.pop_front();
    // After a failure or `soltar`, blocks are still popped and recycled untaken, so a waiting
    // feeder and `vaciar` can go on.
    if (!error_ && !soltar_) {
      ocupado_ = true;
      l.unlock();
      auto r = tomar_(b);
      l.lock();
      ocupado_ = false;
      if (!r && !error_) error_ = r.error();
    }
    b.largo = 0;
    libres_.push_back(std::move(b));
    cv_.notify_all();
  }
}

Seguidor::Seguidor(std::size_t bloque, Tomar tomar)
    : bloque_(bloque), tomar_(std::move(tomar)), buf_(std::make_unique_for_overwrite<char[]>(bloque)) {}

Seguidor::~Seguidor() { detener(); }

std::expected<void, std::string> Seguidor::resultado() {
  if (error_) return std::unexpected(*error_);
  return {};
}

void Seguidor::soltar() {
  std::lock_guard l(m_);
  ++generacion_;
  disponible_ = leidos_;
}

void Seguidor::seguir(std::filesystem::path archivo) {
  std::unique_lock l(m_);
  ++generacion_;
  // `pieza` uses `fd_` and `buf_` without the lock, so the descriptor may be closed only once no
  // piece is in hand.
  cv_.wait(l, [&] { return !ocupado_; });
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  archivo_ = std::move(archivo);
  disponible_ = leidos_ = 0;
  error_.reset();
}

std::expected<void, std::string> Seguidor::pieza(std::uint64_t desde, std::size_t n) {
  if (fd_ < 0) {
    fd_ = ::open(archivo_.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd_ < 0) return std::unexpected(core::texto_errno(errno));
  }
  std::size_t hecho = 0;
  while (hecho < n) {
    ssize_t r = ::pread(fd_, buf_.get() + hecho, n - hecho, static_cast<off_t>(desde + hecho));
    if (r < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(core::texto_errno(errno));
    }
    // Shorter than announced: the file was cut under us (the stream is being restarted).
    if (r == 0) return std::unexpected(core::texto_errno(EIO));
    // `pread` may return less than asked: if 100 of 256 bytes come, the next round reads 156 from
    // `desde` + 100.
    hecho += static_cast<std::size_t>(r);
  }
  return tomar_(buf_.get(), n);
}

std::expected<void, std::string> Seguidor::crecer(std::uint64_t n) {
  if (!hilo_.joinable() && !en_linea_) {
    try {
      hilo_ = std::thread([this] { trabajar(); });
    } catch (const std::system_error&) {
      en_linea_ = true;
    }
  }
  std::unique_lock l(m_);
  disponible_ += n;
  if (en_linea_) {
    while (!error_ && leidos_ < disponible_) {
      std::uint64_t desde = leidos_;
      // With 256 KiB pieces, 600 KiB announced are taken as 256, 256 and 88.
      std::size_t k = static_cast<std::size_t>(std::min<std::uint64_t>(bloque_, disponible_ - leidos_));
      l.unlock();
      auto r = pieza(desde, k);
      l.lock();
      if (!r) error_ = r.error();
      else leidos_ += k;
    }
    return resultado();
  }
  cv_.notify_all();
  return resultado();
}

std::expected<void, std::string> Seguidor::vaciar() {
  std::unique_lock l(m_);
  // After a failure `leidos_` stops advancing, so waiting for the count alone would never end.
  cv_.wait(l, [&] { return cerrar_ || (!ocupado_ && (error_ || leidos_ >= disponible_)); });
  return resultado();
}

std::expected<void, std::string> Seguidor::estado() {
  std::lock_guard l(m_);
  return resultado();
}

void Seguidor::detener() {
  {
    std::lock_guard l(m_);
    cerrar_ = true;
    ++generacion_;
  }
  cv_.notify_all();
  if (hilo_.joinable()) hilo_.join();
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

void Seguidor::trabajar() {
  std::unique_lock l(m_);
  for (;;) {
    cv_.wait(l, [&] { return cerrar_ || (!error_ && leidos_ < disponible_); });
    if (cerrar_) return;
    // The generation is noted before unlocking; if `soltar`, `seguir` or `detener` raises it
    // meanwhile, neither the error nor the progress of this piece is recorded.
    std::uint64_t gen = generacion_, desde = leidos_;
    std::size_t k = static_cast<std::size_t>(std::min<std::uint64_t>(bloque_, disponible_ - leidos_));
    ocupado_ = true;
    l.unlock();
    auto r = pieza(desde, k);
    l.lock();
    ocupado_ = false;
    if (gen == generacion_) {
      if (!r) error_ = r.error();
      else leidos_ += k;
    }
    cv_.notify_all();
  }
}

}  // namespace tarvelan::install
