#pragma once
// What modules need of the desktop shell. The shell implements it with GTK; tests use the headless
// host in tests/support. Nothing here includes GTK.
#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "host/atajos.h"

namespace tarvelan::host {

// Sending end of a channel the page created and passed as a command argument.
class CanalPagina {
 public:
  virtual ~CanalPagina() = default;
  // Bytes reach the page as an ArrayBuffer, in order; false once the page side is gone.
  virtual bool enviar(std::vector<std::uint8_t> mensaje) = 0;
  // The page has not taken everything sent yet: a sender that may skip messages skips rather than
  // let them pile up.
  virtual bool ocupado() const { return false; }
};

// Opening things with the desktop's handlers.
class Abridor {
 public:
  virtual ~Abridor() = default;
  // Opens a path with its default application without waiting for it.
  virtual std::expected<void, std::string> abrir_ruta(const std::string& ruta) = 0;
  // Shows the item, selected, in the file manager.
  virtual std::expected<void, std::string> revelar(const std::string& ruta) = 0;
  virtual std::expected<std::string, std::string> canonica(const std::string& ruta) = 0;
  // https: and mailto: addresses in the desktop's handler.
  virtual std::expected<void, std::string> abrir_url(const std::string& url) = 0;
};

class Notificaciones {
 public:
  virtual ~Notificaciones() = default;
  // Prepares the notification and hands it to the desktop off the calling thread; only a failure to
  // prepare it is reported.
  virtual std::expected<void, std::string> notificar(const std::string& titulo, const std::string& texto) = 0;
};

class Plataforma {
 public:
  virtual ~Plataforma() = default;
  // Any thread; the page receives events in the order each thread emitted them.
  virtual void emitir(const std::string& evento, std::string json_compacto) = 0;
  // Runs f on the main thread, later.
  virtual void en_hilo_principal(std::function<void()> f) = 0;
  // Shows the main window, restores it from minimised and focuses it; nothing when it does not exist.
  virtual void mostrar_principal() = 0;
  // Resolves a channel argument ({"__canal__": id}); nullptr when the id is unknown.
  virtual std::shared_ptr<CanalPagina> canal(std::uint64_t id) = 0;
  virtual ServicioAtajos& atajos() = 0;
  virtual Abridor& abridor() = 0;
  virtual Notificaciones& notificaciones() = 0;
  // Ends the process through the event loop with this exit code.
  virtual void salir(int codigo) = 0;
  // The clock that paces progress reports; tests drive their own, so no test depends on how fast the
  // machine runs.
  virtual std::chrono::steady_clock::time_point ahora() { return std::chrono::steady_clock::now(); }
};

}  // namespace tarvelan::host
