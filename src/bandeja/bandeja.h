#pragma once
// The tray: menu, presence submenu, unread badge, close-to-tray and ending the program. The rules
// live here; the shell supplies the desktop's tray through `HostBandeja`.
#include <atomic>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tarvelan::host {
class App;
class Registro;
}  // namespace tarvelan::host

namespace tarvelan::bandeja {

// RGBA pixels, rows of 4 × ancho bytes.
struct Imagen {
  std::uint32_t ancho = 0, alto = 0;
  std::vector<std::uint8_t> rgba;
};

// The icon as the desktop shows it.
class Icono {
 public:
  virtual ~Icono() = default;
  virtual std::expected<void, std::string> poner_imagen(const Imagen& imagen) = 0;
  virtual std::expected<void, std::string> poner_tooltip(const std::string& texto) = 0;
};

// One check item of the presence submenu.
class ItemMarcable {
 public:
  virtual ~ItemMarcable() = default;
  // Must not report the change as a menu choice.
  virtual void marcar(bool marcado) = 0;
};

// The menu as data: the shell turns it into the desktop's widgets.
struct ItemMenu {
  enum class Tipo { Item, Separador, Submenu, Marcable };
  Tipo tipo = Tipo::Item;
  std::string id;
  std::string etiqueta;
  bool marcado = false;
  std::vector<ItemMenu> hijos;
};

struct IconoCreado {
  std::shared_ptr<Icono> icono;
  // The check items, in the menu's order of the submenu.
  std::vector<std::shared_ptr<ItemMarcable>> marcables;
};

class HostBandeja {
 public:
  virtual ~HostBandeja() = default;
  // Builds the icon with id, picture, tooltip and menu; menu choices arrive at
  // `al_evento_de_menu` on the main thread.
  virtual std::expected<IconoCreado, std::string> crear(const std::string& id, const Imagen& imagen,
                                                         const std::string& tooltip,
                                                         const std::vector<ItemMenu>& menu) = 0;
  // Hides the window "main"; nothing when it does not exist.
  virtual void ocultar_principal() = 0;
  // Whether the desktop shows tray icons now; without one a hidden window could not come back.
  virtual bool hay_bandeja() { return true; }
  // Minimises the window "main"; nothing when it does not exist.
  virtual void minimizar_principal() {}
  // Whether the page of the window "main" is there to decide on a quit; a page that is gone for
  // good (it kept dying and is not loaded again) cannot.
  virtual bool pagina_responde() { return true; }
};

struct Bandeja {
  // Lock order: m_no_leidos before m_icono; m_estados alone.
  std::mutex m_icono, m_estados, m_no_leidos;
  std::shared_ptr<Icono> icono;
  std::vector<std::pair<std::string, std::shared_ptr<ItemMarcable>>> estados;
  std::uint32_t no_leidos = 0;
  // Main thread only; atomics so a stray reader elsewhere is still well defined.
  std::atomic<bool> cerrar_a_bandeja{true};
  std::atomic<bool> saliendo{false};
  std::atomic<bool> arranque_minimizado{false};
  // Installed by the shell before the setup step; empty in headless hosts.
  std::shared_ptr<HostBandeja> host;
};

inline constexpr const char* kTooltip = "Tarvelan Games";

// The product emblem, 32 × 32 RGBA, as a PNG.
std::string_view emblema_png();
std::expected<Imagen, std::string> decodificar_png(std::string_view png);
// The unread dot painted on a copy.
Imagen con_punto(const Imagen& base);
std::string tooltip(std::uint32_t n);
std::vector<ItemMenu> menu();
// Whether a status-notifier watcher's item list (entries "<bus name>" or "<bus name>/<path>")
// holds an item of the connection with unique name `bus`.
bool item_de(const std::vector<std::string>& items, std::string_view bus);

// Builds the tray through the shell's host and stores icon and presence items.
std::expected<void, std::string> crear(host::App& app);
void mostrar(host::App& app);
void marcar_estado(host::App& app, std::string_view clave);
void al_evento_de_menu(host::App& app, std::string_view id);
// The close rule for a window's close request; true when the close must be prevented. Without a
// tray on the desktop, closing to the tray minimises instead and says nothing to the page.
bool al_cerrar_ventana(host::App& app, std::string_view etiqueta);
std::expected<void, std::string> no_leidos(host::App& app, std::uint32_t n);

// Adds this module's command bodies to the table.
void registrar(host::Registro& r);

}  // namespace tarvelan::bandeja
