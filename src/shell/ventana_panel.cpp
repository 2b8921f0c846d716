#include "shell/ventana_panel.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <filesystem>

#include "core/http.h"
#include "shell/dialogos.h"

namespace tarvelan::shell {

namespace {
constexpr int kAncho = 1100, kAlto = 720, kAnchoMin = 380, kAltoMin = 500;
}

VentanaPanel::VentanaPanel(PoliticaPanel politica, host::Abridor& abridor, std::string datos)
    : politica_(std::move(politica)), abridor_(abridor), datos_(std::move(datos)) {}

VentanaPanel::~VentanaPanel() {
  if (ventana_) {
    g_signal_handlers_disconnect_by_data(ventana_, this);
    gtk_widget_destroy(GTK_WIDGET(ventana_));
  }
  if (contexto_) {
    g_signal_handlers_disconnect_by_data(contexto_, this);
    g_object_unref(contexto_);
  }
}

std::expected<void, std::string> VentanaPanel::abrir(const std::string& url, const std::string& titulo) {
  if (ventana_) {
    webkit_web_view_load_uri(vista_, url.c_str());
    gtk_window_deiconify(ventana_);
    gtk_widget_show_all(GTK_WIDGET(ventana_));
    gtk_window_present(ventana_);
    return {};
  }
  if (!contexto_) {
    // A context of its own: the portal never shares storage, cookies or the bridge's scheme with
    // the program's own page.
    auto base = datos_ + "/datos";
    auto cache = datos_ + "/cache";
    WebKitWebsiteDataManager* dm =
        webkit_website_data_manager_new("base-data-directory", base.c_str(), "base-cache-directory", cache.c_str(), nullptr);
    contexto_ = webkit_web_context_new_with_website_data_manager(dm);
    g_object_unref(dm);
    g_signal_connect(contexto_, "download-started", G_CALLBACK(&VentanaPanel::al_descargar), this);
  }
  auto* v = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
  if (!v) return std::unexpected("no se pudo crear la ventana del panel");
  gtk_window_set_title(v, titulo.c_str());
  gtk_window_set_default_size(v, kAncho, kAlto);
  GdkGeometry g{};
  g.min_width = kAnchoMin;
  g.min_height = kAltoMin;
  gtk_window_set_geometry_hints(v, nullptr, &g, GDK_HINT_MIN_SIZE);
  // Frames may only show the origin of the page that holds them: a frame never goes elsewhere, by a
  // click, a script or a redirect, so every other address that reaches the navigation rule below is
  // one for the whole window.
  vista_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", contexto_,
                                        "default-content-security-policy", "frame-src 'self'", nullptr));
  g_signal_connect(vista_, "decide-policy", G_CALLBACK(&VentanaPanel::al_decidir), this);
  gtk_container_add(GTK_CONTAINER(v), GTK_WIDGET(vista_));
  g_signal_connect(v, "destroy", G_CALLBACK(&VentanaPanel::al_destruir), this);
  ventana_ = v;
  webkit_web_view_load_uri(vista_, url.c_str());
  gtk_widget_show_all(GTK_WIDGET(v));
  gtk_window_present(v);
  return {};
}

void VentanaPanel::al_destruir(GtkWindow*, VentanaPanel* self) {
  // The user closed it: the next open builds it again.
  self->ventana_ = nullptr;
  self->vista_ = nullptr;
}

int VentanaPanel::al_decidir(WebKitWebView*, void* d, int tipo, VentanaPanel* self) {
  auto* decision = WEBKIT_POLICY_DECISION(d);
  if (tipo == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
    auto* r = WEBKIT_RESPONSE_POLICY_DECISION(d);
    // A link to the page's own bytes without a download attribute would show them in the window.
    const char* uri = webkit_uri_request_get_uri(webkit_response_policy_decision_get_request(r));
    if (const auto e = core::http::esquema_de(uri ? uri : ""); e == "blob" || e == "data") {
      webkit_policy_decision_ignore(decision);
      return TRUE;
    }
    // What the view cannot show becomes a download, which the download rule then decides.
    if (!webkit_response_policy_decision_is_mime_type_supported(r)) {
      webkit_policy_decision_download(decision);
      return TRUE;
    }
    return FALSE;
  }
  auto* nav = WEBKIT_NAVIGATION_POLICY_DECISION(d);
  WebKitNavigationAction* accion = webkit_navigation_policy_decision_get_navigation_action(nav);
  WebKitURIRequest* pedido = webkit_navigation_action_get_request(accion);
  std::string url = webkit_uri_request_get_uri(pedido);
  if (const auto e = core::http::esquema_de(url); e == "blob" || e == "data") {
    // A click on a link to the page's own bytes: WebKit turns it into a download when the link has
    // a download attribute (the download rule and the save dialog decide it then); without one the
    // answer is refused above. Nothing else may open them, nor open them in another window.
    if (webkit_navigation_action_is_user_gesture(accion) && tipo == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION)
      webkit_policy_decision_use(decision);
    else
      webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  Navegacion n = self->politica_.navegar ? self->politica_.navegar(url) : Navegacion::Rechazar;
  if (n == Navegacion::Cargar) {
    if (tipo == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
      // No second window: a portal link meant for a new window opens here.
      webkit_policy_decision_ignore(decision);
      webkit_web_view_load_request(self->vista_, pedido);
      return TRUE;
    }
    webkit_policy_decision_use(decision);
    return TRUE;
  }
  webkit_policy_decision_ignore(decision);
  // Frames cannot get here with another origin (see the view's frame rule): this is the window's
  // own navigation, a click, a script's or a server's redirect alike. A new window only opens on a
  // click, as a browser blocks pop-ups.
  const bool ventana_nueva = tipo == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION;
  if (n == Navegacion::Escritorio && (!ventana_nueva || webkit_navigation_action_is_user_gesture(accion)))
    (void)self->abridor_.abrir_url(url);
  return TRUE;
}

void VentanaPanel::al_descargar(WebKitWebContext*, WebKitDownload* d, VentanaPanel* self) {
  g_signal_connect(d, "decide-destination", G_CALLBACK(&VentanaPanel::al_elegir_destino), self);
}

int VentanaPanel::al_elegir_destino(WebKitDownload* d, const char* sugerido, VentanaPanel* self) {
  WebKitURIRequest* pedido = webkit_download_get_request(d);
  std::string url = pedido ? webkit_uri_request_get_uri(pedido) : "";
  // The proposed destination: the suggested name in the user's download folder.
  std::string propuesto;
  if (sugerido && *sugerido) {
    const char* descargas = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD);
    propuesto = (std::filesystem::path(descargas ? descargas : g_get_home_dir()) / sugerido).string();
  }
  auto preparacion = self->politica_.descargar ? self->politica_.descargar(url, propuesto) : std::nullopt;
  if (!preparacion) {
    webkit_download_cancel(d);
    return TRUE;
  }
  std::optional<FiltroDialogo> filtro;
  if (preparacion->filtro_png) filtro = FiltroDialogo{"PNG", {"png"}};
  auto elegido = dialogo_guardar(self->ventana_, preparacion->nombre, preparacion->carpeta, filtro);
  if (!elegido) {
    webkit_download_cancel(d);
    return TRUE;
  }
  gchar* uri = g_filename_to_uri(elegido->c_str(), nullptr, nullptr);
  if (!uri) {
    webkit_download_cancel(d);
    return TRUE;
  }
  webkit_download_set_allow_overwrite(d, TRUE);  // the dialog already asked about overwriting
  webkit_download_set_destination(d, uri);
  g_free(uri);
  return TRUE;
}

}  // namespace tarvelan::shell
