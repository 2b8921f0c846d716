#pragma once
// The maker's web portal in a second window, "panel": the address, what counts as inside the
// portal, and the window's navigation and download policies. The window itself belongs to the shell,
// which implements `Ventana` and installs it with `usar_ventana` at start-up.
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace tarvelan::host {
class Registro;
class Abridor;
}  // namespace tarvelan::host

namespace tarvelan::panel {

inline constexpr const char* kEtiqueta = "panel";
inline constexpr const char* kTituloDesarrollador = "Tarvelan Games · Portal de desarrollador";
inline constexpr const char* kTituloAdmin = "Tarvelan Games · Panel de admin";
inline constexpr int kAncho = 1100, kAlto = 720;        // inner size, logical pixels
inline constexpr int kAnchoMinimo = 380, kAltoMinimo = 500;

// "https://" + the portal's host: no port, no path.
std::string origen();

// The portal address with the one-time code (and the section) in the fragment, or "código inválido",
// "sección inválida" or the address parser's text.
std::expected<std::string, std::string> direccion(const std::string& codigo, bool admin,
                                                  const std::optional<std::string>& ir);

// https, exactly the portal's host, and no port other than 443.
bool adentro(const std::string& url);

enum class Navegacion {
  Cargar,        // inside the portal
  AlEscritorio,  // another https site or a mailto: address: the desktop's handler opens it
  Rechazar,      // anything else: nothing happens
};
Navegacion navegacion(const std::string& url);

// The policy for the window's web view, before it loads any address: hands addresses for the
// desktop to the opener (its failure ignored) and answers whether the window may load.
bool al_navegar(host::Abridor& abridor, const std::string& url);

// The save dialog a download gets.
struct DialogoGuardar {
  std::string nombre;                   // proposed file name
  std::optional<std::string> carpeta;   // start folder, when it exists
  bool filtro_png = false;              // one filter "PNG" with the extension "png"
};
// nullopt: the download is refused at once, without a dialog (not blob:, data: or the portal).
std::optional<DialogoGuardar> preparar_descarga(const std::string& url, const std::string& destino);
// Decides a download from `url` with the web view's proposed destination: the path the user chose
// in the dialog (`mostrar`, modal), or nullopt when refused or cancelled.
std::optional<std::string> elegir_destino(
    const std::string& url, const std::string& destino,
    const std::function<std::optional<std::string>(const DialogoGuardar&)>& mostrar);

struct Apertura {
  std::string url;
  bool admin = false;
  std::string titulo;  // used only when the window is created
};

// The shell's side of the window "panel".
class Ventana {
 public:
  virtual ~Ventana() = default;
  // Called on the main thread. When a window "panel" exists: load `a.url` in its web view (a failure
  // answers the shell's text and nothing else happens), then leave the minimised state, show and
  // focus it, ignoring failures; its title and size stay. Otherwise build it with `a.titulo`, the
  // sizes above, its own web context without the page bridge, the policies above, showing `a.url`.
  virtual std::expected<void, std::string> abrir_o_redirigir(const Apertura& a) = 0;
};

// Installed by the shell at start-up; nullptr uninstalls.
void usar_ventana(std::shared_ptr<Ventana> v);

// Adds this module's command bodies to the table.
void registrar(host::Registro& r);

}  // namespace tarvelan::panel
