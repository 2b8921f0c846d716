#pragma once
// Global keyboard shortcuts on X11: keys grabbed on the root window through a connection of our
// own (XCB), listened to on a thread of its own. Every press and release of a registered
// accelerator goes to the one handler, on that thread.
#include <atomic>
#include <cstdint>
#include <expected>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "host/atajos.h"

struct xcb_connection_t;
typedef struct _GdkDisplay GdkDisplay;

namespace tarvelan::shell {

// The X display the grabs go to: that of the toolkit's display when it is an X11 one (also
// Xwayland under a Wayland session), whatever the session's variables say; none on a Wayland
// display, whose reason is the error. Without a display, DISPLAY's.
std::expected<std::string, std::string> pantalla_x11(GdkDisplay* d);

class AtajosX11 final : public host::ServicioAtajos {
 public:
  using Manejador = std::function<void(const host::Atajo&, host::EstadoTecla)>;
  // On DISPLAY's X server.
  explicit AtajosX11(Manejador manejador);
  // On that display, or without a connection for the reason given.
  AtajosX11(Manejador manejador, std::expected<std::string, std::string> pantalla);
  ~AtajosX11() override;
  AtajosX11(const AtajosX11&) = delete;
  AtajosX11& operator=(const AtajosX11&) = delete;

  // Grabs with every lock-key combination; a key another client holds answers an error.
  std::expected<void, host::FallaAtajo> registrar(const host::Atajo& a) override;
  std::expected<void, std::string> desregistrar(const host::Atajo& a) override;
  bool registrado(const host::Atajo& a) override;

  // Whether an X connection exists (false on Wayland or without a display).
  bool disponible() const { return conexion_ != nullptr; }

 private:
  struct Registro {
    host::Atajo atajo;
    std::uint8_t codigo = 0;       // keycode
    std::uint16_t mascara = 0;     // X modifier mask without lock keys
    bool presionado = false;       // listener thread only: drops auto-repeat presses
  };
  struct Mascaras {
    std::uint16_t alt = 0, super = 0, num_lock = 0;
  };
  struct Releer {  // pokes the listener when it goes out of scope
    int fd;
    ~Releer();
  };

  void escuchar();
  void cargar_teclado();  // keyboard and modifier maps (under m_)
  std::optional<std::uint8_t> codigo_de(std::uint32_t keysym) const;
  std::uint16_t mascara_de(std::uint32_t modificadores) const;
  std::vector<std::uint16_t> variantes_de_bloqueo() const;
  void entregar(std::uint8_t codigo, std::uint16_t estado, bool presion);

  Manejador manejador_;
  xcb_connection_t* conexion_ = nullptr;
  std::uint32_t raiz_ = 0;
  std::optional<std::string> sin_conexion_;  // why there is no connection
  int despertar_ = -1;                       // eventfd that ends the listener
  int releer_ = -1;                          // eventfd: another thread read from the connection
  std::thread hilo_;

  std::mutex m_;
  std::vector<Registro> registros_;
  std::uint8_t codigo_min_ = 0, codigo_max_ = 0;
  std::uint8_t keysyms_por_codigo_ = 0;
  std::vector<std::uint32_t> keysyms_;
  Mascaras mascaras_;
};

}  // namespace tarvelan::shell
