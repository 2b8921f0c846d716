#pragma once
// The GTK side of the portal window "panel": a plain window with a web view in a web context of its
// own (no bridge, no custom scheme, its own storage), whose navigations and downloads are decided
// by the portal rules it is given. Main thread only.
#include <expected>
#include <functional>
#include <optional>
#include <string>

#include "host/plataforma.h"

typedef struct _GtkWindow GtkWindow;
typedef struct _WebKitWebView WebKitWebView;
typedef struct _WebKitWebContext WebKitWebContext;
typedef struct _WebKitDownload WebKitDownload;

namespace tarvelan::shell {

enum class Navegacion { Cargar, Escritorio, Rechazar };

// How the save dialog of a download that may proceed is prepared.
struct DialogoDescarga {
  std::string nombre;                   // proposed file name
  std::optional<std::string> carpeta;   // start folder
  bool filtro_png = false;              // one filter "PNG" with the extension "png"
};

struct PoliticaPanel {
  std::function<Navegacion(const std::string& url)> navegar;
  // nullopt: the download is refused without a dialog.
  std::function<std::optional<DialogoDescarga>(const std::string& url, const std::string& destino_propuesto)> descargar;
};

class VentanaPanel {
 public:
  // `abridor` opens the addresses the policy sends to the desktop; `datos` holds the window's own
  // cookies and storage.
  VentanaPanel(PoliticaPanel politica, host::Abridor& abridor, std::string datos);
  ~VentanaPanel();
  VentanaPanel(const VentanaPanel&) = delete;
  VentanaPanel& operator=(const VentanaPanel&) = delete;

  // Creates the window with this title and address, or points the open one at the address (it
  // keeps its title and size) and brings it forward.
  std::expected<void, std::string> abrir(const std::string& url, const std::string& titulo);

  GtkWindow* ventana() const { return ventana_; }
  WebKitWebView* vista() const { return vista_; }

 private:
  static int al_decidir(WebKitWebView*, void* decision, int tipo, VentanaPanel* self);
  static void al_descargar(WebKitWebContext*, WebKitDownload* d, VentanaPanel* self);
  static int al_elegir_destino(WebKitDownload* d, const char* sugerido, VentanaPanel* self);
  static void al_destruir(GtkWindow*, VentanaPanel* self);

  PoliticaPanel politica_;
  host::Abridor& abridor_;
  std::string datos_;
  WebKitWebContext* contexto_ = nullptr;
  GtkWindow* ventana_ = nullptr;
  WebKitWebView* vista_ = nullptr;
};

}  // namespace tarvelan::shell
