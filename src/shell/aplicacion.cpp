#include "shell/aplicacion.h"

#include <gdk/gdkwayland.h>
#include <gtk/gtk.h>
#include <libsoup/soup.h>
#include <pthread.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "bandeja/bandeja.h"
#include "canal/canal.h"
#include "captura/captura.h"
#include "core/azar.h"
#include "core/errores.h"
#include "core/identidad.h"
#include "core/rutas.h"
#include "host/app.h"
#include "launch/launch.h"
#include "lib/arranque.h"
#include "lib/despachador.h"
#include "overlay/overlay.h"
#include "panel/panel.h"
#include "shell/abridor.h"
#include "shell/activos.h"
#include "shell/actualizador.h"
#include "shell/atajos_x11.h"
#include "shell/autoarranque.h"
#include "shell/cuerpo_crudo.h"
#include "shell/dialogos.h"
#include "shell/fondo.h"
#include "shell/llamadas.h"
#include "shell/marco.h"
#include "shell/plataforma_gtk.h"
#include "shell/proceso.h"
#include "shell/ventana_panel.h"
#include "shell/puente.h"

namespace tarvelan::shell {

namespace {

using core::Json;

// The fixed data the application is built from: the embedded page and the access grant.
struct Contexto {
  const Activos* activos = nullptr;
};

// The portal window "panel": the portal's rules applied by the GTK window.
class VentanaPortal final : public panel::Ventana {
 public:
  explicit VentanaPortal(host::Abridor& abridor)
      : ventana_(PoliticaPanel{[](const std::string& url) {
                                 switch (panel::navegacion(url)) {
                                   case panel::Navegacion::Cargar: return Navegacion::Cargar;
                                   case panel::Navegacion::AlEscritorio: return Navegacion::Escritorio;
                                   default: return Navegacion::Rechazar;
                                 }
                               },
                               [](const std::string& url, const std::string& destino) -> std::optional<DialogoDescarga> {
                                 auto d = panel::preparar_descarga(url, destino);
                                 if (!d) return std::nullopt;
                                 return DialogoDescarga{d->nombre, d->carpeta, d->filtro_png};
                               }},
                 abridor, (core::datos_aplicacion() / "panel").string()) {}
  std::expected<void, std::string> abrir_o_redirigir(const panel::Apertura& a) override {
    return ventana_.abrir(a.url, a.titulo);
  }

 private:
  VentanaPanel ventana_;
};

// Start-up stages for the benchmark (TARVELAN_ETAPAS=1): the wall clock in ms, which the benchmark
// sets against its own, and the CPU the process has used so far, which a busy machine distorts less.
void etapa(const char* nombre) {
  static const bool activas = std::getenv("TARVELAN_ETAPAS") != nullptr;
  if (!activas) return;
  timespec cpu{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &cpu);
  std::fprintf(stderr, "tarvelan-etapa %s %.1f %.1f\n", nombre, static_cast<double>(g_get_real_time()) / 1000.0,
               static_cast<double>(cpu.tv_sec) * 1000.0 + static_cast<double>(cpu.tv_nsec) / 1e6);
}

void falla_de_arranque(const std::string& detalle) {
  std::cerr << "error al iniciar " << identidad::kNombre << ": " << detalle << std::endl;
}

// Built on its own thread with an 8 MiB stack, as the whole context is one large constant.
std::optional<Contexto> construir_contexto() {
  struct Hilo {
    Contexto ctx;
    bool ok = false;
  } h;
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, 8u * 1024 * 1024);
  pthread_t t;
  const int e = pthread_create(
      &t, &attr,
      [](void* p) -> void* {
        auto* h = static_cast<Hilo*>(p);
        try {
          h->ctx.activos = &Activos::incrustados();
          h->ok = true;
        } catch (...) {
        }
        return nullptr;
      },
      &h);
  pthread_attr_destroy(&attr);
  if (e != 0) {
    std::cerr << "unable to create thread with 8MiB stack: " << std::strerror(e) << std::endl;
    std::_Exit(101);
  }
  pthread_join(t, nullptr);
  if (!h.ok) {
    std::cerr << "el contexto generado falló al crearse" << std::endl;
    std::_Exit(101);
  }
  return h.ctx;
}

class Shell {
 public:
  Shell(std::vector<std::string> args, Contexto ctx)
      : args_(std::move(args)),
        ctx_(ctx),
        plataforma_(std::make_shared<PlataformaGtk>()),
        app_(plataforma_),
        despachador_(app_),
        token_(core::identificador_al_azar()),
        automatizado_(std::getenv("WEBKIT_INSPECTOR_SERVER") != nullptr) {
    lib::registrar_estados(app_);
    lib::registrar_comandos(despachador_);
    plataforma_->notificaciones_escritorio().app = &app_;
  }

  int correr(int argc, char** argv);

 private:
  static int al_linea_de_ordenes(GApplication* g, GApplicationCommandLine* cl, gpointer self);
  void arrancar();
  std::expected<void, std::string> preparar();
  // `token`: the second start's activation token or startup id, empty when it had none.
  void segunda_instancia(const std::vector<std::string>& args, std::string token);
  void atajo_global(const host::Atajo& atajo, host::EstadoTecla estado);
  void iniciar_servicios();
  void crear_principal();
  WebKitWebContext* contexto_web();

  static void al_esquema(WebKitURISchemeRequest* req, gpointer self);
  static void al_evento_gdk(GdkEvent* e, gpointer self);
  void servir_ipc(WebKitURISchemeRequest* req, const std::string& ruta);
  void servir_crudos(WebKitURISchemeRequest* req, const std::string& ruta);
  std::shared_ptr<Vista> vista_autorizada(WebKitURISchemeRequest* req);
  static void al_mensaje(WebKitUserContentManager*, WebKitJavascriptResult* resultado, gpointer self);
  void invocar(const std::shared_ptr<Vista>& vista, const std::string& cmd, host::Llamada llamada);
  host::Respuesta marco(Vista& vista, const std::string& cmd, const Json& args);

  std::vector<std::string> args_;
  Contexto ctx_;
  std::shared_ptr<PlataformaGtk> plataforma_;
  host::App app_;
  lib::Despachador despachador_;
  std::string token_;
  bool automatizado_;
  GApplication* gapp_ = nullptr;
  WebKitWebContext* web_ctx_ = nullptr;
  bool arrancado_ = false;
  std::unique_ptr<Actualizador> actualizador_;
};

// ---- replies

// A call's answer as the script that settles it in the page. Built wherever the answer is made: it is
// only text, and it reaches the page on the same road as events, so no JavaScript value of the shell's
// own making is ever handed to WebKit (one made in a context of ours and serialised by WebKit once
// freed a string of WebKit's atom table twice). Bytes wait for the page to fetch them on the raw road:
// inside a script they would be parsed whole by the page's process, however large.
std::string guion_de(PlataformaGtk& plataforma, const std::weak_ptr<Vista>& destino, std::uint64_t id,
                     host::Respuesta r) {
  if (r.tipo == host::Respuesta::Tipo::Error) return guion_respuesta(id, false, core::compacto(Json(r.texto)));
  if (r.tipo == host::Respuesta::Tipo::Bytes)
    return guion_respuesta(id, true, core::compacto(Json{{"c", plataforma.guardar_crudos(destino, std::move(r.bytes))}}));
  return guion_respuesta(id, true, "{\"v\":" + r.texto + "}");
}

// The call id the page gave: a whole number a double holds exactly, or nothing.
std::optional<std::uint64_t> id_llamada(JSCValue* obj) {
  JSCValue* v = jsc_value_object_get_property(obj, "id");
  std::optional<std::uint64_t> id;
  if (v && jsc_value_is_number(v)) {
    const double d = jsc_value_to_double(v);
    if (d >= 0 && d <= 9007199254740991.0 && d == static_cast<double>(static_cast<std::uint64_t>(d)))
      id = static_cast<std::uint64_t>(d);
  }
  if (v) g_object_unref(v);
  return id;
}

void responder_esquema(WebKitURISchemeRequest* req, int estado, const std::string& tipo, GBytes* datos) {
  const gsize tam = g_bytes_get_size(datos);
  GInputStream* st = g_memory_input_stream_new_from_bytes(datos);
  WebKitURISchemeResponse* resp = webkit_uri_scheme_response_new(st, static_cast<gint64>(tam));
  webkit_uri_scheme_response_set_content_type(resp, tipo.c_str());
  webkit_uri_scheme_response_set_status(resp, static_cast<guint>(estado), nullptr);
  SoupMessageHeaders* h = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(h, "Cache-Control", "no-cache");
  soup_message_headers_append(h, "Content-Type", tipo.c_str());
  webkit_uri_scheme_response_set_http_headers(resp, h);
  webkit_uri_scheme_request_finish_with_response(req, resp);
  g_object_unref(resp);
  g_object_unref(st);
}

void responder_texto(WebKitURISchemeRequest* req, int estado, const std::string& tipo, const std::string& texto) {
  GBytes* b = g_bytes_new(texto.data(), texto.size());
  responder_esquema(req, estado, tipo, b);
  g_bytes_unref(b);
}

// A name the page sent, whole: read as JSON text, so a NUL does not cut it short and a lone
// surrogate (which has no UTF-8 form) is seen instead of being dropped with what follows it. Empty
// when it is not a string; nothing when it is not Unicode text.
std::optional<std::string> nombre(JSCValue* obj, const char* clave) {
  JSCValue* v = jsc_value_object_get_property(obj, clave);
  std::optional<std::string> out = std::string();
  if (v && jsc_value_is_string(v)) {
    out.reset();
    if (char* json = jsc_value_to_json(v, 0)) {
      if (auto leido = core::parse_json(json); leido && leido->is_string()) out = leido->get<std::string>();
      g_free(json);
    }
  }
  if (v) g_object_unref(v);
  return out;
}

// Read with its length, for texts the page made with JSON.stringify (which never leaves a lone
// surrogate unescaped).
std::string propiedad(JSCValue* obj, const char* nombre) {
  JSCValue* v = jsc_value_object_get_property(obj, nombre);
  std::string out;
  if (v && jsc_value_is_string(v)) {
    if (GBytes* b = jsc_value_to_string_as_bytes(v)) {
      gsize n = 0;
      const auto* d = static_cast<const char*>(g_bytes_get_data(b, &n));
      if (d) out.assign(d, n);
      g_bytes_unref(b);
    }
  }
  if (v) g_object_unref(v);
  return out;
}

// ---- the window "main"

// The mouse's back and forward buttons (X buttons 8 and 9) never reach the page as DOM events in
// WebKitGTK: they are handed to it as the buttons a browser reports for them (3 and 4).
gboolean boton_lateral(GtkWidget* w, GdkEventButton* e) {
  if (e->button != 8 && e->button != 9) return FALSE;
  if (e->type != GDK_BUTTON_PRESS && e->type != GDK_BUTTON_RELEASE) return TRUE;
  const std::string js = std::string("window.dispatchEvent(new MouseEvent(") +
                         (e->type == GDK_BUTTON_PRESS ? "'mousedown'" : "'mouseup'") +
                         ", {button: " + (e->button == 8 ? "3" : "4") + ", bubbles: true, cancelable: true}))";
  webkit_web_view_evaluate_javascript(WEBKIT_WEB_VIEW(w), js.c_str(), -1, nullptr, nullptr, nullptr, nullptr, nullptr);
  return TRUE;
}

gboolean al_presionar(GtkWidget*, GdkEventButton* e, gpointer p) {
  auto* v = static_cast<Vista*>(p);
  v->boton = e->button;
  v->x_raiz = e->x_root;
  v->y_raiz = e->y_root;
  v->tiempo = e->time;
  v->presionado = true;
  return FALSE;
}

gboolean al_soltar(GtkWidget*, GdkEventButton*, gpointer p) {
  static_cast<Vista*>(p)->presionado = false;
  return FALSE;
}

// Only the embedded page navigates in a window with the bridge; links elsewhere go through the
// opener the page calls on its own.
// The page's process died (crashed, killed, out of memory): the window would stay blank while the
// native side goes on with downloads and games. Load the page again; the session and the jobs it was
// showing come back from the window's storage, and the native work never stopped.
constexpr int kMaxCaidasSeguidas = 3;

void al_morir_pagina(WebKitWebView* web, WebKitWebProcessTerminationReason razon, gpointer p) {
  auto* v = static_cast<Vista*>(p);
  if (razon == WEBKIT_WEB_PROCESS_TERMINATED_BY_API) return;
  if (++v->caidas_seguidas > kMaxCaidasSeguidas) {
    v->pagina_perdida = true;
    std::cerr << "la página de la ventana " << v->etiqueta << " se cerró " << kMaxCaidasSeguidas
              << " veces seguidas; no se vuelve a cargar" << std::endl;
    return;
  }
  std::cerr << "la página de la ventana " << v->etiqueta << " se cerró ("
            << (razon == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT ? "memoria" : "caída") << "); se vuelve a cargar"
            << std::endl;
  webkit_web_view_reload(web);
}

void al_cambiar_carga(WebKitWebView*, WebKitLoadEvent e, gpointer p) {
  static constexpr const char* kEtapas[] = {"carga-iniciada", "carga-redirigida", "carga-confirmada", "carga-terminada"};
  etapa(kEtapas[e]);
  if (e != WEBKIT_LOAD_FINISHED) return;
  static_cast<Vista*>(p)->caidas_seguidas = 0;
  static_cast<Vista*>(p)->pagina_perdida = false;
}

gboolean al_decidir(WebKitWebView*, WebKitPolicyDecision* d, WebKitPolicyDecisionType tipo, gpointer) {
  if (tipo == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
  auto* nav = webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(d));
  WebKitURIRequest* r = webkit_navigation_action_get_request(nav);
  const char* uri = webkit_uri_request_get_uri(r);
  if (tipo == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    webkit_policy_decision_ignore(d);
    return TRUE;
  }
  if (navegacion_propia(uri ? uri : "")) return FALSE;
  webkit_policy_decision_ignore(d);
  return TRUE;
}

}  // namespace

WebKitWebContext* Shell::contexto_web() {
  if (web_ctx_) return web_ctx_;
  // The page's storage lives in the application's data folder and survives restarts.
  const auto datos = core::datos_aplicacion() / "webview";
  const auto cache = std::filesystem::path(g_get_user_cache_dir()) / identidad::kIdentificador / "webview";
  WebKitWebsiteDataManager* dm = webkit_website_data_manager_new("base-data-directory", datos.c_str(),
                                                                 "base-cache-directory", cache.c_str(), nullptr);
  web_ctx_ = webkit_web_context_new_with_website_data_manager(dm);
  g_object_unref(dm);
  webkit_web_context_register_uri_scheme(web_ctx_, std::string(kEsquema).c_str(), al_esquema, this, nullptr);
  WebKitSecurityManager* sm = webkit_web_context_get_security_manager(web_ctx_);
  webkit_security_manager_register_uri_scheme_as_secure(sm, std::string(kEsquema).c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(sm, std::string(kEsquema).c_str());
  if (automatizado_) {
    webkit_web_context_set_automation_allowed(web_ctx_, TRUE);
    g_signal_connect(web_ctx_, "automation-started",
                     G_CALLBACK(+[](WebKitWebContext*, WebKitAutomationSession* s, gpointer self) {
                       WebKitApplicationInfo* info = webkit_application_info_new();
                       webkit_application_info_set_name(info, identidad::kNombre);
                       webkit_application_info_set_version(info, 1, 26, 0);
                       webkit_automation_session_set_application_info(s, info);
                       webkit_application_info_unref(info);
                       g_signal_connect(s, "create-web-view",
                                        G_CALLBACK(+[](WebKitAutomationSession*, gpointer self) -> WebKitWebView* {
                                          auto v = static_cast<Shell*>(self)->plataforma_->vista("main");
                                          return v ? v->web : nullptr;
                                        }),
                                        self);
                     }),
                     this);
  }
  return web_ctx_;
}

void Shell::crear_principal() {
  auto vista = std::make_shared<Vista>();
  vista->etiqueta = "main";
  GtkWidget* w = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  vista->ventana = GTK_WINDOW(w);
  gtk_window_set_title(vista->ventana, identidad::kNombre);
  // The layout's sizes, within the monitor's work area: a screen smaller than the floor (1920 × 1080
  // at scale 2 is 960 × 540) would get a window, and a "maximised" one, larger than itself.
  GdkRectangle area{0, 0, 1280, 800};
  GdkDisplay* pantalla = gtk_widget_get_display(w);
  GdkMonitor* monitor = gdk_display_get_primary_monitor(pantalla);
  if (!monitor && gdk_display_get_n_monitors(pantalla) > 0) monitor = gdk_display_get_monitor(pantalla, 0);
  if (monitor) gdk_monitor_get_workarea(monitor, &area);
  if (area.width <= 0 || area.height <= 0) area = {0, 0, 1280, 800};
  gtk_window_set_default_size(vista->ventana, std::min(1280, area.width), std::min(800, area.height));
  GdkGeometry g{};
  g.min_width = std::min(900, area.width);
  g.min_height = std::min(700, area.height);
  gtk_window_set_geometry_hints(vista->ventana, nullptr, &g, GDK_HINT_MIN_SIZE);
  // A Wayland compositor places windows itself; GTK's centring there only reads the pointer's
  // position, which a display without a pointer answers with criticals.
  if (!GDK_IS_WAYLAND_DISPLAY(gtk_widget_get_display(w))) gtk_window_set_position(vista->ventana, GTK_WIN_POS_CENTER);
  gtk_window_set_decorated(vista->ventana, FALSE);
  if (GdkVisual* rgba = gdk_screen_get_rgba_visual(gtk_widget_get_screen(w))) gtk_widget_set_visual(w, rgba);
  gtk_widget_set_app_paintable(w, TRUE);
  // On a software rasterizer WebKit's GL compositing redraws the whole window for any change (a
  // call's timer: a third of a core; start-up: seconds). Painting only what changed costs a tenth
  // of that; glass surfaces then lose their backdrop blur, which WebKit only draws composited.
  // In that mode WebKit never clears what it drew over the transparent margin: the page must paint
  // nothing there (translucent pixels would build up, opaque ones stay), so the shell draws the
  // panel's glow instead.
  const bool sin_composicion = variable_activa(std::getenv("WEBKIT_DISABLE_COMPOSITING_MODE")) ||
                               gl_por_software("/dev/dri", std::getenv("LIBGL_ALWAYS_SOFTWARE"));
  pintar_fondo_de_panel(w, sin_composicion);
  if (auto img = bandeja::decodificar_png(bandeja::emblema_png())) {
    GBytes* b = g_bytes_new(img->rgba.data(), img->rgba.size());
    GdkPixbuf* pb = gdk_pixbuf_new_from_bytes(b, GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(img->ancho),
                                              static_cast<int>(img->alto), static_cast<int>(img->ancho * 4));
    gtk_window_set_icon(vista->ventana, pb);
    g_object_unref(pb);
    g_bytes_unref(b);
  }

  etapa("ventana");
  WebKitSettings* s = webkit_settings_new();
  // Timers, sockets and animations keep their pace while the window is hidden or covered.
  WebKitFeatureList* fl = webkit_settings_get_all_features();
  for (gsize i = 0; i < webkit_feature_list_get_length(fl); ++i) {
    WebKitFeature* f = webkit_feature_list_get(fl, i);
    const std::string_view id = webkit_feature_get_identifier(f);
    if (id == "HiddenPageDOMTimerThrottling" || id == "DOMTimersThrottling" || id == "HiddenPageCSSAnimationSuspension")
      webkit_settings_set_feature_enabled(s, f, FALSE);
  }
  webkit_feature_list_unref(fl);
  etapa("webkit");
  if (sin_composicion) webkit_settings_set_hardware_acceleration_policy(s, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);

  WebKitUserContentManager* ucm = webkit_user_content_manager_new();
  const std::string guion = guion_puente(token_, vista->etiqueta);
  const char* permitidas[] = {"tarvelan://app/*", nullptr};
  if (sin_composicion) {
    const std::string sin_halo =
        std::string("html{background:transparent!important}.app{box-shadow:") + Panel::kLinea + "!important}";
    WebKitUserStyleSheet* hoja = webkit_user_style_sheet_new(sin_halo.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                             WEBKIT_USER_STYLE_LEVEL_USER, permitidas, nullptr);
    webkit_user_content_manager_add_style_sheet(ucm, hoja);
    webkit_user_style_sheet_unref(hoja);
  }
  WebKitUserScript* us = webkit_user_script_new(guion.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, permitidas, nullptr);
  webkit_user_content_manager_add_script(ucm, us);
  webkit_user_script_unref(us);
  g_signal_connect(ucm, (std::string("script-message-received::") + kManejador).c_str(), G_CALLBACK(al_mensaje),
                   this);
  webkit_user_content_manager_register_script_message_handler(ucm, kManejador);

  GtkWidget* web = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", contexto_web(), "settings", s,
                                           "user-content-manager", ucm, "is-controlled-by-automation",
                                           automatizado_ ? TRUE : FALSE, nullptr));
  g_object_unref(s);
  g_object_unref(ucm);
  vista->web = WEBKIT_WEB_VIEW(web);
  GdkRGBA transparente{0, 0, 0, 0};
  webkit_web_view_set_background_color(vista->web, &transparente);
  g_signal_connect(web, "button-press-event", G_CALLBACK(al_presionar), vista.get());
  g_signal_connect(web, "button-release-event", G_CALLBACK(al_soltar), vista.get());
  g_signal_connect(web, "decide-policy", G_CALLBACK(al_decidir), nullptr);
  g_signal_connect(web, "web-process-terminated", G_CALLBACK(al_morir_pagina), vista.get());
  g_signal_connect(web, "load-changed", G_CALLBACK(al_cambiar_carga), vista.get());
  g_signal_connect(web, "load-changed", G_CALLBACK(+[](WebKitWebView* web, WebKitLoadEvent e, gpointer self) {
                     auto* sh = static_cast<Shell*>(self);
                     if (auto v = sh->plataforma_->vista_de(web); v && e == WEBKIT_LOAD_STARTED)
                       sh->plataforma_->olvidar_crudos(*v);
                   }),
                   this);
  g_signal_connect(web, "close", G_CALLBACK(+[](WebKitWebView*, gpointer self) {
                     auto* sh = static_cast<Shell*>(self);
                     // The automation session ends the program by closing its view.
                     if (sh->automatizado_) {
                       sh->plataforma_->salir(0);
                     } else if (auto v = sh->plataforma_->vista("main"); v && v->ventana) {
                       gtk_window_close(v->ventana);
                     }
                   }),
                   this);
  g_signal_connect(w, "notify::visible", G_CALLBACK(+[](GObject* o, GParamSpec*, gpointer self) {
                     auto* sh = static_cast<Shell*>(self);
                     if (auto v = sh->plataforma_->vista("main"))
                       sh->plataforma_->a_la_vista(v, guion_visible(gtk_widget_get_visible(GTK_WIDGET(o))));
                   }),
                   this);
  g_signal_connect(w, "delete-event", G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer self) -> gboolean {
                     return bandeja::al_cerrar_ventana(static_cast<Shell*>(self)->app_, "main") ? TRUE : FALSE;
                   }),
                   this);
  gtk_container_add(GTK_CONTAINER(w), web);
  gtk_widget_show(web);
  seguir_vida(*vista);
  plataforma_->agregar_vista(vista);
  etapa("vista-creada");
  webkit_web_view_load_uri(vista->web, (std::string(kOrigen) + "/index.html").c_str());
}

// ---- scheme: assets and raw-body calls

void Shell::al_esquema(WebKitURISchemeRequest* req, gpointer self) {
  auto* sh = static_cast<Shell*>(self);
  const std::string uri = webkit_uri_scheme_request_get_uri(req);
  const std::string ruta = webkit_uri_scheme_request_get_path(req) ? webkit_uri_scheme_request_get_path(req) : "/";
  if (!con_puente("main", uri)) {
    GError* e = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "no encontrado");
    webkit_uri_scheme_request_finish_error(req, e);
    g_error_free(e);
    return;
  }
  if (ruta.starts_with(kRutaIpc)) return sh->servir_ipc(req, ruta);
  if (ruta.starts_with(kRutaRespuesta)) return sh->servir_crudos(req, ruta);
  if (ruta == "/index.html") etapa("documento-pedido");
  // Every asset too: the page's resource timing does not show this scheme's loads.
  etapa(("esquema:" + ruta).c_str());
  auto archivo = sh->ctx_.activos->buscar(ruta);
  if (!archivo) {
    GError* e = g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "%s no existe", ruta.c_str());
    webkit_uri_scheme_request_finish_error(req, e);
    g_error_free(e);
    return;
  }
  auto* datos = new std::vector<std::uint8_t>(std::move(archivo->datos));
  GBytes* b = g_bytes_new_with_free_func(datos->data(), datos->size(),
                                         [](gpointer p) { delete static_cast<std::vector<std::uint8_t>*>(p); }, datos);
  responder_esquema(req, 200, archivo->tipo, b);
  g_bytes_unref(b);
}

// The window whose page made the request, when that page has the bridge and the request carries the
// token and comes as a POST.
std::shared_ptr<Vista> Shell::vista_autorizada(WebKitURISchemeRequest* req) {
  WebKitWebView* web = webkit_uri_scheme_request_get_web_view(req);
  auto vista = plataforma_->vista_de(web);
  const char* uri_vista = web ? webkit_web_view_get_uri(web) : nullptr;
  SoupMessageHeaders* hs = webkit_uri_scheme_request_get_http_headers(req);
  const char* token = hs ? soup_message_headers_get_one(hs, "x-tarvelan-token") : nullptr;
  const char* metodo = webkit_uri_scheme_request_get_http_method(req);
  if (!vista || !con_puente(vista->etiqueta, uri_vista ? uri_vista : "") || !token ||
      !core::iguales_tiempo_constante(token, token_) || !metodo || std::string_view(metodo) != "POST")
    return nullptr;
  return vista;
}

void Shell::servir_crudos(WebKitURISchemeRequest* req, const std::string& ruta) {
  auto vista = vista_autorizada(req);
  if (!vista) return responder_texto(req, 403, "text/plain; charset=utf-8", "no permitido");
  auto datos = plataforma_->tomar_crudos(*vista, ruta.substr(kRutaRespuesta.size()));
  if (!datos) return responder_texto(req, 404, "text/plain; charset=utf-8", "la respuesta ya no está disponible");
  auto* guardados = new std::vector<std::uint8_t>(std::move(*datos));
  GBytes* b = g_bytes_new_with_free_func(guardados->data(), guardados->size(),
                                         [](gpointer p) { delete static_cast<std::vector<std::uint8_t>*>(p); },
                                         guardados);
  responder_esquema(req, 200, "application/octet-stream", b);
  g_bytes_unref(b);
}

void Shell::servir_ipc(WebKitURISchemeRequest* req, const std::string& ruta) {
  // Unescaped with its length, so that "%00" stays part of the name.
  std::string cmd;
  if (GBytes* b = g_uri_unescape_bytes(ruta.c_str() + kRutaIpc.size(), -1, nullptr, nullptr)) {
    gsize n = 0;
    const auto* d = static_cast<const char*>(g_bytes_get_data(b, &n));
    if (d) cmd.assign(d, n);
    g_bytes_unref(b);
  }
  auto vista = vista_autorizada(req);
  if (!vista) {
    responder_texto(req, 403, "text/plain; charset=utf-8", no_permitido(cmd));
    return;
  }
  SoupMessageHeaders* hs = webkit_uri_scheme_request_get_http_headers(req);
  auto llamada = std::make_shared<host::Llamada>();
  llamada->nombre = cmd;
  llamada->carga = host::Bytes{};
  if (hs) {
    SoupMessageHeadersIter it;
    soup_message_headers_iter_init(&it, hs);
    const char *k, *v;
    while (soup_message_headers_iter_next(&it, &k, &v))
      if (g_ascii_strcasecmp(k, "x-tarvelan-token") != 0) llamada->cabeceras.emplace_back(k, v);
  }
  g_object_ref(req);
  llamada->responder = [this, req](host::Respuesta r) {
    plataforma_->en_hilo_principal([req, r = std::move(r)] {
      if (r.tipo == host::Respuesta::Tipo::Error) {
        responder_texto(req, 400, "text/plain; charset=utf-8", r.texto);
      } else if (r.tipo == host::Respuesta::Tipo::Bytes) {
        GBytes* b = g_bytes_new(r.bytes.data(), r.bytes.size());
        responder_esquema(req, 200, "application/octet-stream", b);
        g_bytes_unref(b);
      } else {
        responder_texto(req, 200, "application/json", r.texto);
      }
      g_object_unref(req);
    });
  };
  GInputStream* st = webkit_uri_scheme_request_get_http_body(req);
  if (!st) return invocar(vista, cmd, std::move(*llamada));
  // Read on the main loop without holding it; a body cut short is refused, never passed on.
  leer_cuerpo_crudo(st, kCuerpoCrudoMax,
                    [this, vista, llamada](std::expected<std::vector<std::uint8_t>, std::string> cuerpo) {
                      if (!cuerpo) return llamada->responder(host::Respuesta::error(cuerpo.error()));
                      llamada->carga = std::move(*cuerpo);
                      const std::string nombre = llamada->nombre;
                      invocar(vista, nombre, std::move(*llamada));
                    });
  g_object_unref(st);
}

// ---- script messages: invoke and emit

void Shell::al_mensaje(WebKitUserContentManager* ucm, WebKitJavascriptResult* resultado, gpointer self) {
  auto* sh = static_cast<Shell*>(self);
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  JSCValue* v = webkit_javascript_result_get_js_value(resultado);
  G_GNUC_END_IGNORE_DEPRECATIONS
  std::shared_ptr<Vista> vista;
  for (const auto& etiqueta : {"main", "overlay"}) {
    auto c = sh->plataforma_->vista(etiqueta);
    if (c && c->web && webkit_web_view_get_user_content_manager(c->web) == ucm) vista = c;
  }
  const char* uri = vista && vista->web ? webkit_web_view_get_uri(vista->web) : nullptr;
  const auto id = id_llamada(v);
  // A page that is not ours, or a message without a call id, gets nothing back at all.
  if (!vista || !con_puente(vista->etiqueta, uri ? uri : "") || !id) return;
  // Without the token nothing is answered: the id may be another frame's pending call.
  if (!core::iguales_tiempo_constante(propiedad(v, "t"), sh->token_)) return;
  std::weak_ptr<Vista> destino = vista;
  auto responder = [sh, destino, id = *id](host::Respuesta r) {
    sh->plataforma_->a_la_vista(destino, guion_de(*sh->plataforma_, destino, id, std::move(r)));
  };
  const auto cmd = nombre(v, "cmd");
  const auto tipo = nombre(v, "tipo");
  const auto evento = nombre(v, "evento");
  if (!cmd || !tipo || !evento) {
    responder(host::Respuesta::error("invalid name: a lone surrogate is not text"));
    return;
  }
  if (*tipo == "emitir") {
    auto carga = core::parse_json(propiedad(v, "carga"));
    if (!carga) {
      responder(host::Respuesta::error(carga.error()));
      return;
    }
    sh->app_.emitir(*evento, *carga);
    responder(host::Respuesta::json(nullptr));
    return;
  }
  host::Llamada llamada;
  llamada.nombre = *cmd;
  auto args = core::parse_json(propiedad(v, "args"));
  if (!args) {
    responder(host::Respuesta::error("invalid args for command `" + *cmd + "`: " + args.error()));
    return;
  }
  llamada.carga = std::move(*args);
  llamada.responder = std::move(responder);
  sh->invocar(vista, *cmd, std::move(llamada));
}

void Shell::invocar(const std::shared_ptr<Vista>& vista, const std::string& cmd, host::Llamada llamada) {
  if (cmd.starts_with(kPrefijoMarco)) {
    const Json* args = std::get_if<Json>(&llamada.carga);
    const Json a = args ? *args : Json::object();
    const auto op = std::string_view(cmd).substr(kPrefijoMarco.size());
    if (marco_permitido(cmd) && op.starts_with("rtc|")) return delegar_rtc(app_, *plataforma_, vista, cmd, a, std::move(llamada));
    // The updater's network work answers from a task.
    if (marco_permitido(cmd) && op.starts_with("actualizador|")) {
      app_.tareas().tarea([this, op = std::string(op), l = std::move(llamada)]() mutable {
        auto& act = *actualizador_;
        if (op == "actualizador|buscar") {
          auto r = act.buscar();
          if (!r) return l.responder(host::Respuesta::error(r.error()));
          if (!*r) return l.responder(host::Respuesta::json(nullptr));
          const auto& u = **r;
          Json v = {{"version", u.version}, {"notas", u.notas}, {"fecha", u.fecha ? Json(*u.fecha) : Json(nullptr)}};
          // Only the two keys the page reads go on, each in the shape it reads.
          if (auto it = u.crudo.find("obligatoria"); it != u.crudo.end() && it->is_boolean()) v["obligatoria"] = *it;
          if (auto it = u.crudo.find("obligatoriaEn"); it != u.crudo.end() && it->is_array()) {
            Json destinos = Json::array();
            for (const auto& d : *it)
              if (d.is_string()) destinos.push_back(d);
            v["obligatoriaEn"] = std::move(destinos);
          }
          return l.responder(host::Respuesta::json(v));
        }
        std::uint64_t descargado = 0;
        std::optional<std::uint64_t> total;
        auto r = act.descargar_instalar([&](const ProgresoDescarga& p) {
          if (p.tipo == ProgresoDescarga::Tipo::Inicio) total = p.total;
          if (p.tipo == ProgresoDescarga::Tipo::Avance) descargado += p.trozo;
          app_.emitir("actualizador-progreso",
                      {{"descargado", descargado}, {"total", total ? Json(*total) : Json(nullptr)}});
        });
        l.responder(r ? host::Respuesta::json(nullptr) : host::Respuesta::error(r.error()));
      });
      return;
    }
    llamada.responder(marco(*vista, cmd, a));
    return;
  }
  auto responder = llamada.responder;
  if (!despachador_.despachar_comando(std::move(llamada))) responder(host::Respuesta::error(lib::no_encontrado(cmd)));
}

host::Respuesta Shell::marco(Vista& vista, const std::string& cmd, const Json& args) {
  using R = host::Respuesta;
  if (!marco_permitido(cmd)) return R::error(no_permitido(cmd));
  GtkWindow* w = vista.ventana;
  const auto op = std::string_view(cmd).substr(kPrefijoMarco.size());
  if (op.starts_with("ventana|") && !w) return R::error("la ventana ya se cerró");
  auto texto = [&](const char* clave) -> std::expected<std::string, std::string> {
    const Json v = args.is_object() && args.contains(clave) ? args.at(clave) : Json(nullptr);
    auto r = core::leer<std::string>(v);
    if (!r) return std::unexpected("invalid args `" + std::string(clave) + "` for command `" + cmd + "`: " + r.error());
    return r;
  };
  if (op == "ventana|minimizar") gtk_window_iconify(w);
  else if (op == "ventana|alternar_maximizado") gtk_window_is_maximized(w) ? gtk_window_unmaximize(w) : gtk_window_maximize(w);
  else if (op == "ventana|cerrar") gtk_window_close(w);
  else if (op == "ventana|ocultar") gtk_widget_hide(GTK_WIDGET(w));
  else if (op == "ventana|mostrar") gtk_widget_show(GTK_WIDGET(w));
  else if (op == "ventana|enfocar") gtk_window_present(w);
  else if (op == "ventana|visible") return R::json(gtk_widget_get_visible(GTK_WIDGET(w)) ? true : false);
  else if (op == "ventana|maximizada") return R::json(gtk_window_is_maximized(w) ? true : false);
  else if (op == "ventana|redimensionar") {
    auto nombre = texto("borde");
    if (!nombre) return R::error(nombre.error());
    auto borde = borde_de(*nombre);
    if (!borde) return R::error("invalid args `borde` for command `" + cmd + "`: unknown edge " + core::citar(*nombre));
    // A maximised window keeps its size; the window manager holds the minimum size.
    if (vista.presionado && !gtk_window_is_maximized(w)) {
      static constexpr GdkWindowEdge kGdk[] = {GDK_WINDOW_EDGE_NORTH,      GDK_WINDOW_EDGE_SOUTH,
                                               GDK_WINDOW_EDGE_EAST,       GDK_WINDOW_EDGE_WEST,
                                               GDK_WINDOW_EDGE_NORTH_EAST, GDK_WINDOW_EDGE_NORTH_WEST,
                                               GDK_WINDOW_EDGE_SOUTH_EAST, GDK_WINDOW_EDGE_SOUTH_WEST};
      gtk_window_begin_resize_drag(w, kGdk[static_cast<int>(*borde)], static_cast<gint>(vista.boton),
                                   static_cast<gint>(vista.x_raiz), static_cast<gint>(vista.y_raiz), vista.tiempo);
    }
  }
  else if (op == "ventana|arrastrar") {
    if (vista.presionado)
      gtk_window_begin_move_drag(w, static_cast<gint>(vista.boton), static_cast<gint>(vista.x_raiz),
                                 static_cast<gint>(vista.y_raiz), vista.tiempo);
  } else if (op == "app|version") return R::json(identidad::kVersion);
  else if (op == "app|nombre") return R::json(identidad::kNombre);
  else if (op == "ruta|unir") {
    const Json v = args.is_object() && args.contains("partes") ? args.at("partes") : Json(nullptr);
    auto partes = core::leer<std::vector<std::string>>(v);
    if (!partes) return R::error("invalid args `partes` for command `" + cmd + "`: " + partes.error());
    return R::json(unir_rutas(*partes));
  } else if (op == "ruta|datos_locales" || op == "ruta|datos") {
    // One data folder on this desktop: local and roaming data both live under XDG_DATA_HOME.
    return R::json(std::string(g_get_user_data_dir()));
  } else if (op == "ruta|documentos") {
    const char* d = g_get_user_special_dir(G_USER_DIRECTORY_DOCUMENTS);
    return R::json(d ? std::string(d) : unir_rutas({g_get_home_dir(), "Documents"}));
  } else if (op == "portapapeles|escribir") {
    auto t = texto("texto");
    if (!t) return R::error(t.error());
    gtk_clipboard_set_text(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD), t->c_str(), static_cast<gint>(t->size()));
  } else if (op == "abridor|abrir_url") {
    auto url = texto("url");
    if (!url) return R::error(url.error());
    if (!url_permitida(*url)) return R::error("Not allowed to open url " + *url);
    if (auto r = app_.plataforma().abridor().abrir_url(*url); !r) return R::error(r.error());
  } else if (op == "autoarranque|activar" || op == "autoarranque|desactivar") {
    auto r = op == "autoarranque|activar" ? autoarranque::activar() : autoarranque::desactivar();
    if (!r) return R::error(r.error());
  } else if (op == "autoarranque|activo") {
    return R::json(autoarranque::activo());
  } else if (op == "dialogo|abrir") {
    const bool dir = args.is_object() && args.value("directorio", false) == true;
    std::string titulo;
    if (args.is_object() && args.contains("titulo") && args.at("titulo").is_string()) titulo = args.at("titulo");
    auto ruta = dialogo_abrir(w, dir, titulo);
    if (!ruta) return R::json(nullptr);
    auto texto = core::ruta_como_texto(*ruta);
    if (!texto) return R::error(texto.error());
    return R::json(*texto);
  } else if (op == "proceso|reiniciar") {
    if (auto r = reiniciar(launch::propias_del_programa()); !r) return R::error(r.error());
  }
  return R::json(nullptr);
}

// ---- start-up

std::expected<void, std::string> Shell::preparar() {
  auto& b = app_.estado<bandeja::Bandeja>();
  b.host = std::make_shared<BandejaIndicador>(app_, *plataforma_);
  if (auto r = bandeja::crear(app_); !r) return r;
  canal::iniciar(app_);
  if (auto p = canal::pedido_de_args(args_)) canal::guardar_pedido(app_, *p);
  const bool minimizado = std::find(args_.begin() + 1, args_.end(), "--minimizado") != args_.end();
  b.arranque_minimizado = minimizado;
  if (!minimizado) bandeja::mostrar(app_);
  if (const char* e = std::getenv("TARVELAN_PRUEBA_OVERLAY"); e && std::string_view(e) == "1") {
    // The overlay test task: the overlay's own command, started and not waited for.
    host::Llamada l;
    l.nombre = "overlay_juego_iniciado";
    l.carga = Json{{"gameId", "prueba"}, {"titulo", "Juego de prueba"}};
    l.responder = [](host::Respuesta) {};
    despachador_.despachar_comando(std::move(l));
  }
  if (auto r = plataforma_->notificaciones_escritorio().iniciar(identidad::kNombre, identidad::kIdentificador); !r) return r;
  return {};
}

void Shell::segunda_instancia(const std::vector<std::string>& args, std::string token) {
  plataforma_->activar_con(std::move(token));
  bandeja::mostrar(app_);
  if (auto p = canal::pedido_de_args(args)) app_.emitir("jugar-pedido", Json(*p));
}

void Shell::atajo_global(const host::Atajo& atajo, host::EstadoTecla estado) {
  if (estado == host::EstadoTecla::Soltada) return;
  if (captura::es_atajo_de_captura(app_, atajo))
    captura::atajo(app_);
  else
    overlay::alternar(app_);
}

// The services that follow single instance, in their fixed order: auto-start (nothing to hold),
// global shortcuts, dialogs (nothing to hold), opener, self-updater, process control.
void Shell::iniciar_servicios() {
  plataforma_->poner_atajos(std::make_unique<AtajosX11>(
      [this](const host::Atajo& a, host::EstadoTecla e) { atajo_global(a, e); }, pantalla_x11(gdk_display_get_default())));
  plataforma_->poner_abridor(std::make_unique<AbridorEscritorio>());
  actualizador_ = std::make_unique<Actualizador>();
  panel::usar_ventana(std::make_shared<VentanaPortal>(app_.plataforma().abridor()));
}

void Shell::arrancar() {
  etapa("arrancar");
  iniciar_servicios();
  etapa("servicios");
  crear_principal();
  if (auto r = preparar(); !r) {
    std::cerr << "Failed to setup app: error encountered during setup hook: " << r.error() << std::endl;
    std::fflush(nullptr);
    std::_Exit(101);
  }
  etapa("preparado");
}

// WebKit takes pointer input before the web view's own signals, so the side buttons are looked at
// here, before GTK, and handed to the page of the window they came from.
void Shell::al_evento_gdk(GdkEvent* e, gpointer self) {
  if ((e->type == GDK_BUTTON_PRESS || e->type == GDK_BUTTON_RELEASE) && e->button.window &&
      (e->button.button == 8 || e->button.button == 9)) {
    auto* sh = static_cast<Shell*>(self);
    GdkWindow* arriba = gdk_window_get_toplevel(e->button.window);
    for (const char* etiqueta : {"main", "overlay"}) {
      auto v = sh->plataforma_->vista(etiqueta);
      if (v && v->web && v->ventana && gtk_widget_get_window(GTK_WIDGET(v->ventana)) == arriba) {
        boton_lateral(GTK_WIDGET(v->web), &e->button);
        return;
      }
    }
  }
  gtk_main_do_event(e);
}

int Shell::al_linea_de_ordenes(GApplication* g, GApplicationCommandLine* cl, gpointer self) {
  auto* sh = static_cast<Shell*>(self);
  if (g_application_command_line_get_is_remote(cl)) {
    gint argc = 0;
    gchar** argv = g_application_command_line_get_arguments(cl, &argc);
    std::vector<std::string> args(argv, argv + argc);
    g_strfreev(argv);
    // What the desktop gave the second start to bring the window forward with.
    const gchar* token = g_application_command_line_getenv(cl, "XDG_ACTIVATION_TOKEN");
    if (!token || !*token) token = g_application_command_line_getenv(cl, "DESKTOP_STARTUP_ID");
    sh->segunda_instancia(args, token ? token : "");
    return 0;
  }
  if (!sh->arrancado_) {
    sh->arrancado_ = true;
    g_application_hold(g);
    sh->arrancar();
  }
  return 0;
}

int Shell::correr(int argc, char** argv) {
  // Without a session bus the program runs without single-instance protection.
  GError* e = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &e);
  g_clear_error(&e);
  // The environment goes along with a second start's command line for its activation token.
  GApplicationFlags flags = GApplicationFlags(G_APPLICATION_HANDLES_COMMAND_LINE | G_APPLICATION_SEND_ENVIRONMENT);
  if (!bus) flags = GApplicationFlags(flags | G_APPLICATION_NON_UNIQUE);
  else g_object_unref(bus);
  gapp_ = g_application_new(identidad::kIdentificador, flags);
  plataforma_->poner_aplicacion(gapp_);
  g_signal_connect(gapp_, "command-line", G_CALLBACK(al_linea_de_ordenes), this);
  etapa("bus");
  if (!g_application_register(gapp_, nullptr, &e)) {
    falla_de_arranque(e ? e->message : "no se pudo registrar la aplicación");
    return 101;
  }
  etapa("registrada");
  if (g_application_get_is_remote(gapp_)) {
    // Hands the command line to the running instance; its answer is this process's status.
    const int estado = g_application_run(gapp_, argc, argv);
    if (estado != 0) {
      falla_de_arranque("la instancia en ejecución no aceptó el pedido");
      return 101;
    }
    return 0;
  }
  // Windows carry the identifier as their class (X11) and app id (Wayland), which is what the
  // installed desktop entry is named after and what its StartupWMClass says.
  g_set_prgname(identidad::kIdentificador);
  gdk_set_program_class(identidad::kIdentificador);
  if (!gtk_init_check(nullptr, nullptr)) {
    falla_de_arranque("no se pudo abrir la pantalla");
    return 101;
  }
  etapa("gtk");
  gdk_event_handler_set(&Shell::al_evento_gdk, this, nullptr);
  const int estado = g_application_run(gapp_, argc, argv);
  return plataforma_->codigo_salida().value_or(estado);
}

// A variable for the program's own libraries, set before any thread starts: a value the user set
// stays, and games started from here get the user's environment, not this.
static void propia(const char* nombre, const char* valor) {
  if (g_getenv(nombre)) return;
  g_setenv(nombre, valor, TRUE);
  launch::fuera_de_los_juegos(nombre);
}

int ejecutar(int argc, char** argv) {
  etapa("main");
  // WebKit's UI-side memory monitor reads the system's memory files every 1-5 s, byte by byte, for as
  // long as the program runs (a tenth of a percent of a core, half of the idle client's own share);
  // its only use is telling page processes to drop caches when the whole system runs short, and this
  // client's one page keeps little.
  propia("WEBKIT_DISABLE_MEMORY_PRESSURE_MONITOR", "1");
  // On a software rasterizer the main window is painted without compositing (crear_principal). Told
  // through WebKit's own switch before it starts, WebKit loads and starts its GL driver only after
  // it has started the page's process, beside that process's own start, instead of on the main
  // thread before it (0.1-0.3 s there); and GTK probes no GL visuals nothing here draws with. Every
  // window of the program is then painted so, the panel's too.
  if (variable_activa(g_getenv("WEBKIT_DISABLE_COMPOSITING_MODE")) ||
      gl_por_software("/dev/dri", g_getenv("LIBGL_ALWAYS_SOFTWARE"))) {
    propia("WEBKIT_DISABLE_COMPOSITING_MODE", "1");
    propia("GDK_GL", "disable");
  }
  std::vector<std::string> args(argv, argv + argc);
  auto ctx = construir_contexto();
  etapa("contexto");
  // Lives until the process ends: long tasks are not waited for at exit.
  auto* shell = new Shell(std::move(args), *ctx);
  const int estado = shell->correr(argc, argv);
  std::fflush(nullptr);
  std::_Exit(estado);
}

}  // namespace tarvelan::shell
