#pragma once
// The shell's side of host::Plataforma: events and channel messages marshalled to the main thread
// in order, the windows that carry the bridge, the tray host and notifications.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "bandeja/bandeja.h"
#include "host/app.h"
#include "host/plataforma.h"

namespace tarvelan::shell {

// One window with a web view. Main thread only.
struct Vista {
  std::string etiqueta;
  // Null once GTK destroyed them (the window closed for good): work queued before the close may
  // still run after it.
  GtkWindow* ventana = nullptr;
  WebKitWebView* web = nullptr;
  // The last button press on the page, for starting a window drag.
  guint boton = 0;
  double x_raiz = 0, y_raiz = 0;
  guint32 tiempo = 0;
  bool presionado = false;
  // Deaths of the page's process since its last complete load: a page that dies on every load is
  // not reloaded forever.
  int caidas_seguidas = 0;
  // The page died too often and is not loaded again: nothing there answers.
  bool pagina_perdida = false;
};

// Clears the view's pointers when GTK destroys its window or web view.
void seguir_vida(Vista& v);

// Whether an icon named `id` is installed in the hicolor theme under one of these data folders.
bool icono_instalado(std::string_view id, const std::vector<std::string>& carpetas_datos);

// A channel's messages on their way to its page: queued but not yet run there, and whether the page
// that made the channel is gone.
struct Entrega {
  std::atomic<int> pendientes{0};
  std::atomic<bool> cerrada{false};
};

class NotificacionesEscritorio final : public host::Notificaciones {
 public:
  // Adds the desktop notification service; the setup step's last piece. Notifications carry the
  // application's icon by name (`id_app`, as installed in hicolor) and, where it is not installed,
  // the emblem's pixels.
  std::expected<void, std::string> iniciar(const char* nombre_app, const char* id_app);
  std::expected<void, std::string> notificar(const std::string& titulo, const std::string& texto) override;
  host::App* app = nullptr;

 private:
  std::string id_app_;
  std::optional<bandeja::Imagen> emblema_;
};

// Placeholder services until the desktop implementations are wired in.
class AtajosNoDisponibles final : public host::ServicioAtajos {
 public:
  std::expected<void, host::FallaAtajo> registrar(const host::Atajo&) override;
  std::expected<void, std::string> desregistrar(const host::Atajo&) override;
  bool registrado(const host::Atajo&) override { return false; }
};
class AbridorNoDisponible final : public host::Abridor {
 public:
  std::expected<void, std::string> abrir_ruta(const std::string&) override;
  std::expected<void, std::string> revelar(const std::string&) override;
  std::expected<std::string, std::string> canonica(const std::string& ruta) override;
  std::expected<void, std::string> abrir_url(const std::string&) override;
};

class PlataformaGtk final : public host::Plataforma {
 public:
  PlataformaGtk();
  ~PlataformaGtk() override;

  void emitir(const std::string& evento, std::string json_compacto) override;
  void en_hilo_principal(std::function<void()> f) override;
  void mostrar_principal() override;
  // The activation token (Wayland) or startup id (X11) the next showing of the main window uses.
  void activar_con(std::string token);
  std::shared_ptr<host::CanalPagina> canal(std::uint64_t id) override;
  // A channel to the page in that window only: busy while a message it sent has not run there yet,
  // gone once the window closed or left the embedded page.
  std::shared_ptr<host::CanalPagina> canal(std::uint64_t id, std::weak_ptr<Vista> destino);
  host::ServicioAtajos& atajos() override { return *atajos_; }
  host::Abridor& abridor() override { return *abridor_; }
  host::Notificaciones& notificaciones() override { return notificaciones_; }
  void salir(int codigo) override;

  // Main thread.
  void agregar_vista(std::shared_ptr<Vista> v) { vistas_.push_back(std::move(v)); }
  std::shared_ptr<Vista> vista(std::string_view etiqueta) const;
  std::shared_ptr<Vista> vista_de(WebKitWebView* web) const;
  // Runs the script in every window that has the bridge, in call order.
  void a_las_paginas(std::string guion);
  // Runs the script in that window only, if it is still open and still shows the embedded page; in
  // the same order as everything sent to the pages.
  void a_la_vista(std::weak_ptr<Vista> destino, std::string guion);
  // The same for a channel's message, which `entrega` counts until the page ran it.
  void al_canal(std::weak_ptr<Vista> destino, std::string guion, std::shared_ptr<Entrega> entrega);

  // Byte answers wait here for the page that asked, which fetches them once by their key; a page
  // that goes away leaves nothing behind. Any thread.
  std::string guardar_crudos(std::weak_ptr<Vista> destino, std::vector<std::uint8_t> datos);
  std::optional<std::vector<std::uint8_t>> tomar_crudos(const Vista& v, const std::string& clave);
  void olvidar_crudos(const Vista& v);

  void poner_aplicacion(GApplication* g) { gapp_ = g; }
  std::optional<int> codigo_salida() const;
  NotificacionesEscritorio& notificaciones_escritorio() { return notificaciones_; }
  void poner_atajos(std::unique_ptr<host::ServicioAtajos> a) { atajos_ = std::move(a); }
  void poner_abridor(std::unique_ptr<host::Abridor> a) { abridor_ = std::move(a); }

 private:
  struct Guion {
    std::string texto;
    std::optional<std::weak_ptr<Vista>> destino;  // every window with the bridge when empty
    std::shared_ptr<Entrega> entrega;
  };
  void poner_en_cola(Guion g);
  void vaciar();

  struct Crudos {
    std::weak_ptr<Vista> vista;
    std::vector<std::uint8_t> datos;
  };
  std::mutex m_crudos_;
  std::map<std::string, Crudos> crudos_;

  std::vector<std::shared_ptr<Vista>> vistas_;
  std::mutex m_;
  std::deque<Guion> cola_;  // scripts waiting for the main thread, in emission order
  bool programado_ = false;
  std::string token_;  // under m_
  mutable std::mutex m_salida_;
  std::optional<int> codigo_;
  GApplication* gapp_ = nullptr;
  std::unique_ptr<host::ServicioAtajos> atajos_;
  std::unique_ptr<host::Abridor> abridor_;
  NotificacionesEscritorio notificaciones_;
};

// An XEmbed tray owns the screen's tray selection (X11 only).
bool hay_bandeja_xembed();

class IconoIndicador;

// The tray through libayatana-appindicator3, loaded at run time. The desktop shows it when a
// status-notifier watcher owns its name on the session bus, or through an XEmbed tray; both are
// followed so a tray that starts (or goes) later is seen. Main thread only.
class BandejaIndicador final : public bandeja::HostBandeja {
 public:
  BandejaIndicador(host::App& app, PlataformaGtk& plataforma);
  ~BandejaIndicador() override;
  std::expected<bandeja::IconoCreado, std::string> crear(const std::string& id, const bandeja::Imagen& imagen,
                                                          const std::string& tooltip,
                                                          const std::vector<bandeja::ItemMenu>& menu) override;
  void ocultar_principal() override;
  bool hay_bandeja() override;
  void minimizar_principal() override;
  bool pagina_responde() override;

 private:
  host::App& app_;
  PlataformaGtk& plataforma_;
  guint vigilancia_ = 0;
  bool vigilante_ = false;
  // A host registering with the watcher: the moment to see that the watcher has our icon.
  GDBusConnection* bus_ = nullptr;
  guint anfitriones_ = 0;
  std::weak_ptr<IconoIndicador> icono_;
};

}  // namespace tarvelan::shell
