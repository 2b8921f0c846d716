#include "install/etapa.h"

#include <system_error>

namespace tarvelan::install {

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

}  // namespace tarvelan::install
