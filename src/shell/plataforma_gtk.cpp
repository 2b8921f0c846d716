#include "shell/plataforma_gtk.h"

#include <dlfcn.h>
#include <gdk/gdkwayland.h>
#include <libayatana-appindicator/app-indicator.h>
#include <libnotify/notify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>

#include "core/azar.h"
#include "shell/marco.h"
#include "shell/puente.h"

namespace tarvelan::shell {

namespace {

gboolean correr_funcion(gpointer p) {
  (*static_cast<std::function<void()>*>(p))();
  return G_SOURCE_REMOVE;
}
void borrar_funcion(gpointer p) { delete static_cast<std::function<void()>*>(p); }

class CanalGtk final : public host::CanalPagina {
 public:
  static constexpr int kEnCamino = 3;
  CanalGtk(PlataformaGtk& p, std::uint64_t id, std::optional<std::weak_ptr<Vista>> destino)
      : p_(p), id_(id), destino_(std::move(destino)) {}
  bool enviar(std::vector<std::uint8_t> mensaje) override {
    if (destino_ && (entrega_->cerrada || destino_->expired())) return false;
    gchar* b64 = g_base64_encode(mensaje.data(), mensaje.size());
    std::string guion = guion_canal(id_, b64);
    g_free(b64);
    if (!destino_) {
      p_.a_las_paginas(std::move(guion));
      return true;
    }
    ++entrega_->pendientes;
    p_.al_canal(*destino_, std::move(guion), entrega_);
    return true;
  }
  // A few frames on their way, not one: frames come in bursts (a key frame's packets, then the delta
  // right behind it) faster than one evaluation's round trip.
  bool ocupado() const override { return entrega_->pendientes >= kEnCamino; }

 private:
  PlataformaGtk& p_;
  std::uint64_t id_;
  std::optional<std::weak_ptr<Vista>> destino_;
  std::shared_ptr<Entrega> entrega_ = std::make_shared<Entrega>();
};

// The page's channel handler runs inside the evaluation, so its end means the page took them.
void evaluado(GObject* web, GAsyncResult* r, gpointer p) {
  std::unique_ptr<std::vector<std::shared_ptr<Entrega>>> entregas(static_cast<std::vector<std::shared_ptr<Entrega>>*>(p));
  GError* error = nullptr;
  if (JSCValue* v = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(web), r, &error)) g_object_unref(v);
  g_clear_error(&error);
  for (auto& e : *entregas) --e->pendientes;
}

}  // namespace

PlataformaGtk::PlataformaGtk()
    : atajos_(std::make_unique<AtajosNoDisponibles>()), abridor_(std::make_unique<AbridorNoDisponible>()) {}

PlataformaGtk::~PlataformaGtk() = default;

void PlataformaGtk::en_hilo_principal(std::function<void()> f) {
  // An idle source, never an inline call: callers rely on "later", and same-priority sources run
  // in the order they were added.
  g_idle_add_full(G_PRIORITY_DEFAULT, correr_funcion, new std::function<void()>(std::move(f)), borrar_funcion);
}

void PlataformaGtk::emitir(const std::string& evento, std::string json_compacto) {
  a_las_paginas(guion_evento(evento, json_compacto));
}

void PlataformaGtk::a_las_paginas(std::string guion) { poner_en_cola({std::move(guion), std::nullopt, nullptr}); }

void PlataformaGtk::a_la_vista(std::weak_ptr<Vista> destino, std::string guion) {
  poner_en_cola({std::move(guion), std::move(destino), nullptr});
}

void PlataformaGtk::al_canal(std::weak_ptr<Vista> destino, std::string guion, std::shared_ptr<Entrega> entrega) {
  poner_en_cola({std::move(guion), std::move(destino), std::move(entrega)});
}

void PlataformaGtk::poner_en_cola(Guion g) {
  std::lock_guard l(m_);
  cola_.push_back(std::move(g));
  if (programado_) return;
  programado_ = true;
  en_hilo_principal([this] { vaciar(); });
}

void PlataformaGtk::vaciar() {
  std::deque<Guion> lote;
  {
    std::lock_guard l(m_);
    lote.swap(cola_);
    programado_ = false;
  }
  // One evaluation per window for the whole batch: a burst of hundreds of answers costs the web
  // process one message, not hundreds. The order within each window is the order they were sent.
  constexpr std::size_t kMaxJunto = 4 << 20;
  struct Junto {
    Vista* vista;
    std::string guion;
    std::vector<std::shared_ptr<Entrega>> entregas;
  };
  std::vector<Junto> juntos;
  auto enviar = [](Junto& j) {
    if (j.guion.empty()) return;
    auto* entregas = j.entregas.empty() ? nullptr : new std::vector<std::shared_ptr<Entrega>>(std::move(j.entregas));
    webkit_web_view_evaluate_javascript(j.vista->web, j.guion.data(), static_cast<gssize>(j.guion.size()), nullptr,
                                        nullptr, nullptr, entregas ? evaluado : nullptr, entregas);
    j.guion.clear();
    j.entregas.clear();
  };
  auto agregar = [&](Vista& v, const Guion& g) {
    auto it = std::find_if(juntos.begin(), juntos.end(), [&](const auto& j) { return j.vista == &v; });
    if (it == juntos.end()) it = juntos.insert(juntos.end(), {&v, std::string(), {}});
    if (!it->guion.empty() && it->guion.size() + g.texto.size() > kMaxJunto) enviar(*it);
    if (!it->guion.empty()) it->guion += ";\n";
    it->guion += g.texto;
    if (g.entrega) it->entregas.push_back(g.entrega);
  };
  auto con_puente_ahora = [](const Vista& v) {
    if (!v.web) return false;
    const char* uri = webkit_web_view_get_uri(v.web);
    return con_puente(v.etiqueta, uri ? uri : "");
  };
  for (const auto& g : lote) {
    if (g.destino) {
      if (auto v = g.destino->lock(); v && con_puente_ahora(*v)) {
        agregar(*v, g);
      } else if (g.entrega) {
        // The page that made the channel is gone; a page loaded after it has channels of its own.
        g.entrega->cerrada = true;
        --g.entrega->pendientes;
      }
      continue;
    }
    for (const auto& v : vistas_)
      if (con_puente_ahora(*v)) agregar(*v, g);
  }
  for (auto& j : juntos) enviar(j);
}

void PlataformaGtk::activar_con(std::string token) {
  std::lock_guard l(m_);
  token_ = std::move(token);
}

void PlataformaGtk::mostrar_principal() {
  en_hilo_principal([this] {
    std::string token;
    {
      std::lock_guard l(m_);
      token.swap(token_);
    }
    auto v = vista("main");
    if (!v || !v->ventana) return;
    GtkWidget* w = GTK_WIDGET(v->ventana);
    GdkDisplay* pantalla = gtk_widget_get_display(w);
    if (GDK_IS_WAYLAND_DISPLAY(pantalla)) {
      // A Wayland client cannot take itself out of the minimised state, nor know it is in it. With
      // the activation token of the start that asked, the compositor brings it forward; without
      // one, a window that is not the focused one is mapped again, which brings it back.
      if (!token.empty()) {
        gdk_wayland_display_set_startup_notification_id(pantalla, token.c_str());
      } else if (gtk_widget_get_visible(w) && !gtk_window_is_active(v->ventana)) {
        gtk_widget_hide(w);
      }
      gtk_widget_show(w);
      gtk_window_present(v->ventana);
      return;
    }
    gtk_widget_show(w);
    gtk_window_deiconify(v->ventana);
    // The startup id of the start that asked carries the time of the user's action, so the
    // window manager lets the window take the focus.
    if (!token.empty()) gtk_window_set_startup_id(v->ventana, token.c_str());
    gtk_window_present(v->ventana);
  });
}

void seguir_vida(Vista& v) {
  g_signal_connect(v.ventana, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer p) {
                     auto* v = static_cast<Vista*>(p);
                     v->ventana = nullptr;
                     v->web = nullptr;
                   }),
                   &v);
  g_signal_connect(v.web, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer p) { static_cast<Vista*>(p)->web = nullptr; }),
                   &v);
}

std::shared_ptr<host::CanalPagina> PlataformaGtk::canal(std::uint64_t id) {
  return std::make_shared<CanalGtk>(*this, id, std::nullopt);
}

std::shared_ptr<host::CanalPagina> PlataformaGtk::canal(std::uint64_t id, std::weak_ptr<Vista> destino) {
  return std::make_shared<CanalGtk>(*this, id, std::move(destino));
}

void PlataformaGtk::salir(int codigo) {
  {
    std::lock_guard l(m_salida_);
    if (!codigo_) codigo_ = codigo;
  }
  en_hilo_principal([this] {
    if (gapp_) g_application_quit(gapp_);
  });
}

std::string PlataformaGtk::guardar_crudos(std::weak_ptr<Vista> destino, std::vector<std::uint8_t> datos) {
  std::string clave = core::identificador_al_azar();
  std::lock_guard l(m_crudos_);
  std::erase_if(crudos_, [](const auto& e) { return e.second.vista.expired(); });
  crudos_[clave] = {std::move(destino), std::move(datos)};
  return clave;
}

std::optional<std::vector<std::uint8_t>> PlataformaGtk::tomar_crudos(const Vista& v, const std::string& clave) {
  std::lock_guard l(m_crudos_);
  auto it = crudos_.find(clave);
  if (it == crudos_.end() || it->second.vista.lock().get() != &v) return std::nullopt;
  auto datos = std::move(it->second.datos);
  crudos_.erase(it);
  return datos;
}

void PlataformaGtk::olvidar_crudos(const Vista& v) {
  std::lock_guard l(m_crudos_);
  std::erase_if(crudos_, [&](const auto& e) {
    auto d = e.second.vista.lock();
    return !d || d.get() == &v;
  });
}

std::optional<int> PlataformaGtk::codigo_salida() const {
  std::lock_guard l(m_salida_);
  return codigo_;
}

std::shared_ptr<Vista> PlataformaGtk::vista(std::string_view etiqueta) const {
  for (const auto& v : vistas_)
    if (v->etiqueta == etiqueta) return v;
  return nullptr;
}

std::shared_ptr<Vista> PlataformaGtk::vista_de(WebKitWebView* web) const {
  for (const auto& v : vistas_)
    if (v->web == web) return v;
  return nullptr;
}

// ---- notifications

bool icono_instalado(std::string_view id, const std::vector<std::string>& carpetas_datos) {
  namespace fs = std::filesystem;
  for (const auto& datos : carpetas_datos) {
    std::error_code ec;
    for (const auto& tam : fs::directory_iterator(fs::path(datos) / "icons" / "hicolor", ec))
      for (const char* ext : {".png", ".svg"})
        if (fs::exists(tam.path() / "apps" / (std::string(id) + ext), ec)) return true;
  }
  return false;
}

std::expected<void, std::string> NotificacionesEscritorio::iniciar(const char* nombre_app, const char* id_app) {
  if (!notify_is_initted() && !notify_init(nombre_app))
    return std::unexpected("no se pudo iniciar el servicio de notificaciones");
  id_app_ = id_app;
  std::vector<std::string> carpetas{g_get_user_data_dir()};
  for (const gchar* const* d = g_get_system_data_dirs(); d && *d; ++d) carpetas.emplace_back(*d);
  // Run from a build tree, the desktop has no icon by that name: the emblem itself goes along.
  if (!icono_instalado(id_app_, carpetas))
    if (auto img = bandeja::decodificar_png(bandeja::emblema_png())) emblema_ = std::move(*img);
  return {};
}

std::expected<void, std::string> NotificacionesEscritorio::notificar(const std::string& titulo,
                                                                      const std::string& texto) {
  if (!notify_is_initted()) return std::unexpected("el servicio de notificaciones no está iniciado");
  // The body is markup for the desktop; friends' texts must show as written. The notification is
  // made, shown and released on the one thread that talks to the desktop: a GObject stays on the
  // thread it was made on.
  auto entregar = [titulo, cuerpo = escapar_marcado(texto), id = id_app_, emblema = emblema_] {
    NotifyNotification* n = notify_notification_new(titulo.c_str(), cuerpo.c_str(), id.c_str());
    if (!n) return;
    notify_notification_set_hint_string(n, "desktop-entry", id.c_str());
    // The hint of the current protocol, named by us: libnotify names it after the server's version,
    // which it has not asked yet at the first notification, and then sends the old "icon_data".
    if (emblema) {
      GVariant* pixeles = g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, emblema->rgba.data(), emblema->rgba.size(), 1);
      notify_notification_set_hint(n, "image-data",
                                   g_variant_new("(iiibii@ay)", static_cast<gint32>(emblema->ancho),
                                                 static_cast<gint32>(emblema->alto),
                                                 static_cast<gint32>(emblema->ancho * 4), TRUE, 8, 4, pixeles));
    }
    notify_notification_show(n, nullptr);  // the desktop's refusal is not the caller's concern
    g_object_unref(n);
  };
  if (app)
    (void)app->tareas().bloqueante(std::move(entregar));
  else
    entregar();
  return {};
}

// ---- placeholders

std::expected<void, host::FallaAtajo> AtajosNoDisponibles::registrar(const host::Atajo&) {
  return std::unexpected(host::FallaAtajo{false, "Los atajos globales no están disponibles"});
}
std::expected<void, std::string> AtajosNoDisponibles::desregistrar(const host::Atajo&) { return {}; }
std::expected<void, std::string> AbridorNoDisponible::abrir_ruta(const std::string&) {
  return std::unexpected("No se puede abrir en este escritorio");
}
std::expected<void, std::string> AbridorNoDisponible::revelar(const std::string&) {
  return std::unexpected("No se puede abrir en este escritorio");
}
std::expected<std::string, std::string> AbridorNoDisponible::canonica(const std::string& ruta) {
  std::error_code ec;
  auto p = std::filesystem::canonical(ruta, ec);
  if (ec) return std::unexpected(ec.message());
  return p.string();
}
std::expected<void, std::string> AbridorNoDisponible::abrir_url(const std::string&) {
  return std::unexpected("No se puede abrir en este escritorio");
}

// ---- tray

namespace {

struct Ayatana {
  using Estado = void (*)(void*, int);
  using Menu = void (*)(void*, GtkMenu*);
  using IconoCompleto = void (*)(void*, const char*, const char*);
  using Titulo = void (*)(void*, const char*);
  using Tipo = GType (*)();
  using Texto = const gchar* (*)(AppIndicator*);
  using EstadoDe = AppIndicatorStatus (*)(AppIndicator*);
  using MenuDe = GtkMenu* (*)(AppIndicator*);
  Tipo tipo = nullptr;
  Estado estado = nullptr;
  Menu menu = nullptr;
  IconoCompleto icono = nullptr;
  Titulo titulo = nullptr;
  Texto icono_de = nullptr, titulo_de = nullptr;
  EstadoDe estado_de = nullptr;
  MenuDe menu_de = nullptr;
  std::string error;

  static const Ayatana& cargar() {
    static const Ayatana a = [] {
      Ayatana r;
      void* h = dlopen("libayatana-appindicator3.so.1", RTLD_NOW | RTLD_LOCAL);
      if (!h) {
        const char* e = dlerror();
        r.error = std::string("no se pudo cargar libayatana-appindicator3: ") + (e ? e : "");
        return r;
      }
      r.estado = reinterpret_cast<Estado>(dlsym(h, "app_indicator_set_status"));
      r.menu = reinterpret_cast<Menu>(dlsym(h, "app_indicator_set_menu"));
      r.icono = reinterpret_cast<IconoCompleto>(dlsym(h, "app_indicator_set_icon_full"));
      r.titulo = reinterpret_cast<Titulo>(dlsym(h, "app_indicator_set_title"));
      r.tipo = reinterpret_cast<Tipo>(dlsym(h, "app_indicator_get_type"));
      r.icono_de = reinterpret_cast<Texto>(dlsym(h, "app_indicator_get_icon"));
      r.titulo_de = reinterpret_cast<Texto>(dlsym(h, "app_indicator_get_title"));
      r.estado_de = reinterpret_cast<EstadoDe>(dlsym(h, "app_indicator_get_status"));
      r.menu_de = reinterpret_cast<MenuDe>(dlsym(h, "app_indicator_get_menu"));
      if (!r.tipo || !r.estado || !r.menu || !r.icono || !r.icono_de || !r.titulo_de || !r.estado_de ||
          !r.menu_de)
        r.error = "libayatana-appindicator3 incompleta";
      return r;
    }();
    return a;
  }
};

// The icon in an XEmbed tray, when no status-notifier host is there. The library's own one names
// its status icon right after making it, and naming a realised status icon makes GTK drop its tray
// window and make another; the resize the first one still waited for is counted against the
// second, and GDK then thaws that window once more than it froze it when the tray maps it
// ("gdk_window_thaw_toplevel_updates" critical at every start under trayer). This one is made once
// and never renamed; it follows the indicator's picture and status and opens its menu on a click,
// as the library's does.
void reserva_al_cambiar(AppIndicator* indicador, gpointer p) {
  const auto& a = Ayatana::cargar();
  auto* icono = GTK_STATUS_ICON(p);
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  if (a.estado_de(indicador) == APP_INDICATOR_STATUS_PASSIVE) {
    gtk_status_icon_set_visible(icono, FALSE);
    return;
  }
  if (const gchar* nombre = a.icono_de(indicador)) {
    if (g_path_is_absolute(nombre))
      gtk_status_icon_set_from_file(icono, nombre);
    else
      gtk_status_icon_set_from_icon_name(icono, nombre);
  }
  gtk_status_icon_set_visible(icono, TRUE);
  G_GNUC_END_IGNORE_DEPRECATIONS
}

void reserva_al_cambiar_estado(AppIndicator* indicador, const gchar*, gpointer p) { reserva_al_cambiar(indicador, p); }

void reserva_menu(GtkStatusIcon* icono, guint boton, guint tiempo, gpointer p) {
  GtkMenu* menu = Ayatana::cargar().menu_de(static_cast<AppIndicator*>(p));
  if (!menu) return;
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  gtk_menu_popup(menu, nullptr, nullptr, gtk_status_icon_position_menu, icono, boton, tiempo);
  G_GNUC_END_IGNORE_DEPRECATIONS
}

void reserva_activar(GtkStatusIcon* icono, gpointer p) { reserva_menu(icono, 1, gtk_get_current_event_time(), p); }

GtkStatusIcon* crear_reserva(AppIndicator* indicador) {
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  GtkStatusIcon* icono = gtk_status_icon_new();
  if (const gchar* t = Ayatana::cargar().titulo_de(indicador)) gtk_status_icon_set_title(icono, t);
  G_GNUC_END_IGNORE_DEPRECATIONS
  reserva_al_cambiar(indicador, icono);
  g_signal_connect(indicador, "new-status", G_CALLBACK(reserva_al_cambiar_estado), icono);
  g_signal_connect(indicador, "new-icon", G_CALLBACK(reserva_al_cambiar), icono);
  g_signal_connect(icono, "activate", G_CALLBACK(reserva_activar), indicador);
  g_signal_connect(icono, "popup-menu", G_CALLBACK(reserva_menu), indicador);
  return icono;
}

// A status-notifier host appeared (or the indicator goes): the status icon is not needed any more.
void quitar_reserva(AppIndicator* indicador, GtkStatusIcon* icono) {
  g_signal_handlers_disconnect_by_data(indicador, icono);
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  gtk_status_icon_set_visible(icono, FALSE);
  G_GNUC_END_IGNORE_DEPRECATIONS
  g_object_unref(icono);
}

// The library's indicator with the fallback above. On Wayland there is no XEmbed tray and the
// library's fallback only logs criticals: none, the icon waits for a host to appear.
GType tipo_indicador() {
  static const GType tipo = g_type_register_static_simple(
      Ayatana::cargar().tipo(), "TarvelanIndicador", sizeof(AppIndicatorClass),
      [](gpointer clase, gpointer) {
        auto* c = static_cast<AppIndicatorClass*>(clase);
        if (GDK_IS_WAYLAND_DISPLAY(gdk_display_get_default())) {
          c->fallback = nullptr;
        } else {
          c->fallback = crear_reserva;
          c->unfallback = quitar_reserva;
        }
      },
      sizeof(AppIndicator), nullptr, GTypeFlags(0));
  return tipo;
}

// Pictures go to a private folder: the indicator takes its icon by file name.
std::expected<std::string, std::string> guardar_icono(const bandeja::Imagen& img) {
  static std::atomic<unsigned> serie{0};
  std::filesystem::path dir = std::filesystem::path(g_get_user_runtime_dir()) /
                              ("tarvelan-launcher-" + std::to_string(getpid()));
  if (mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST)
    return std::unexpected(std::string("no se pudo crear la carpeta del icono: ") + g_strerror(errno));
  auto ruta = dir / ("icono-" + std::to_string(++serie) + ".png");
  GdkPixbuf* pb = gdk_pixbuf_new_from_data(img.rgba.data(), GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(img.ancho),
                                           static_cast<int>(img.alto), static_cast<int>(img.ancho * 4), nullptr,
                                           nullptr);
  GError* e = nullptr;
  const bool ok = gdk_pixbuf_save(pb, ruta.c_str(), "png", &e, nullptr);
  g_object_unref(pb);
  if (!ok) {
    std::string texto = e ? e->message : "no se pudo guardar el icono";
    g_clear_error(&e);
    return std::unexpected(texto);
  }
  return ruta.string();
}

// Made as app_indicator_new makes it, with the tray fallback above.
void* nuevo_indicador(const std::string& id, const std::string& icono, GtkMenu* menu) {
  const auto& a = Ayatana::cargar();
  void* indicador = g_object_new(tipo_indicador(), "id", id.c_str(), "category", "ApplicationStatus", "icon-name",
                                 icono.c_str(), nullptr);
  if (!indicador) return nullptr;
  a.estado(indicador, 1);  // active
  a.menu(indicador, menu);
  if (a.titulo) a.titulo(indicador, "Tarvelan Games");
  return indicador;
}

}  // namespace

class IconoIndicador final : public bandeja::Icono {
 public:
  IconoIndicador(void* indicador, std::string id) : indicador_(indicador), id_(std::move(id)) {}
  // The library registers the indicator with a watcher only when the watcher's name changes hands.
  // A watcher that takes its name before its object is on the bus (Debian's host does) refuses
  // that one registration, and the icon would never show there: the indicator is made again, with
  // the same menu and picture, and registers anew. The old one leaves the bus first, so the new one
  // takes its path.
  void renovar() {
    const auto& a = Ayatana::cargar();
    GtkMenu* menu = a.menu_de(static_cast<AppIndicator*>(indicador_));
    if (menu) g_object_ref(menu);
    g_object_unref(indicador_);
    indicador_ = nuevo_indicador(id_, anterior_, menu);
    if (menu) g_object_unref(menu);
  }
  std::expected<void, std::string> poner_imagen(const bandeja::Imagen& imagen) override {
    auto ruta = guardar_icono(imagen);
    if (!ruta) return std::unexpected(ruta.error());
    Ayatana::cargar().icono(indicador_, ruta->c_str(), "Tarvelan Games");
    if (!anterior_.empty()) std::filesystem::remove(anterior_);
    anterior_ = *ruta;
    return {};
  }
  // The indicator shows no tooltip; the text is accepted and kept.
  std::expected<void, std::string> poner_tooltip(const std::string& texto) override {
    tooltip_ = texto;
    return {};
  }
  std::string anterior_;

 private:
  void* indicador_;
  std::string id_;
  std::string tooltip_;
};

namespace {

class ItemGtk final : public bandeja::ItemMarcable {
 public:
  explicit ItemGtk(GtkCheckMenuItem* w) : w_(GTK_CHECK_MENU_ITEM(g_object_ref(w))) {}
  ~ItemGtk() override { g_object_unref(w_); }
  void marcar(bool m) override {
    // Setting the state activates the item in GTK 3; that is not a user's choice.
    g_object_set_data(G_OBJECT(w_), "tarvelan-suprimir", GINT_TO_POINTER(1));
    gtk_check_menu_item_set_active(w_, m);
    g_object_set_data(G_OBJECT(w_), "tarvelan-suprimir", nullptr);
  }

 private:
  GtkCheckMenuItem* w_;
};

struct DatosItem {
  host::App* app;
  std::string id;
};

void al_activar(GtkMenuItem* item, gpointer p) {
  if (g_object_get_data(G_OBJECT(item), "tarvelan-suprimir")) return;
  auto* d = static_cast<DatosItem*>(p);
  bandeja::al_evento_de_menu(*d->app, d->id);
}

GtkWidget* construir(host::App& app, const std::vector<bandeja::ItemMenu>& items,
                     std::vector<std::shared_ptr<bandeja::ItemMarcable>>& marcables) {
  GtkWidget* menu = gtk_menu_new();
  for (const auto& it : items) {
    GtkWidget* w = nullptr;
    switch (it.tipo) {
      case bandeja::ItemMenu::Tipo::Separador: w = gtk_separator_menu_item_new(); break;
      case bandeja::ItemMenu::Tipo::Submenu:
        w = gtk_menu_item_new_with_label(it.etiqueta.c_str());
        gtk_menu_item_set_submenu(GTK_MENU_ITEM(w), construir(app, it.hijos, marcables));
        break;
      case bandeja::ItemMenu::Tipo::Marcable:
        w = gtk_check_menu_item_new_with_label(it.etiqueta.c_str());
        gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(w), it.marcado);
        marcables.push_back(std::make_shared<ItemGtk>(GTK_CHECK_MENU_ITEM(w)));
        break;
      case bandeja::ItemMenu::Tipo::Item: w = gtk_menu_item_new_with_label(it.etiqueta.c_str()); break;
    }
    if (!it.id.empty())
      g_signal_connect_data(w, "activate", G_CALLBACK(al_activar), new DatosItem{&app, it.id},
                            [](gpointer p, GClosure*) { delete static_cast<DatosItem*>(p); }, GConnectFlags(0));
    gtk_menu_shell_append(GTK_MENU_SHELL(menu), w);
  }
  gtk_widget_show_all(menu);
  return menu;
}

}  // namespace

std::expected<bandeja::IconoCreado, std::string> BandejaIndicador::crear(const std::string& id,
                                                                          const bandeja::Imagen& imagen,
                                                                          const std::string& tooltip,
                                                                          const std::vector<bandeja::ItemMenu>& menu) {
  const auto& a = Ayatana::cargar();
  if (!a.error.empty()) return std::unexpected(a.error);
  bandeja::IconoCreado out;
  GtkWidget* m = construir(app_, menu, out.marcables);
  auto ruta = guardar_icono(imagen);
  if (!ruta) return std::unexpected(ruta.error());
  void* indicador = nuevo_indicador("tarvelan-" + id, *ruta, GTK_MENU(m));
  if (!indicador) return std::unexpected("no se pudo crear el icono de la bandeja");
  auto icono = std::make_shared<IconoIndicador>(indicador, "tarvelan-" + id);
  icono->anterior_ = *ruta;
  (void)icono->poner_tooltip(tooltip);
  icono_ = icono;
  out.icono = std::move(icono);
  return out;
}

namespace {

// The watcher's list of items, asked for when a host registered: without our icon there, the
// watcher refused the indicator's registration.
void al_leer_items(GObject* fuente, GAsyncResult* res, gpointer p) {
  std::unique_ptr<std::weak_ptr<IconoIndicador>> icono(static_cast<std::weak_ptr<IconoIndicador>*>(p));
  auto* bus = G_DBUS_CONNECTION(fuente);
  GVariant* r = g_dbus_connection_call_finish(bus, res, nullptr);
  if (!r) return;  // the watcher went meanwhile: its successor gets the library's registration
  GVariant* v = nullptr;
  g_variant_get(r, "(v)", &v);
  std::vector<std::string> items;
  if (g_variant_is_of_type(v, G_VARIANT_TYPE_STRING_ARRAY)) {
    GVariantIter it;
    g_variant_iter_init(&it, v);
    const gchar* item = nullptr;
    while (g_variant_iter_next(&it, "&s", &item)) items.emplace_back(item);
  }
  g_variant_unref(v);
  g_variant_unref(r);
  const gchar* nombre = g_dbus_connection_get_unique_name(bus);
  if (auto i = icono->lock(); i && !bandeja::item_de(items, nombre ? nombre : "")) i->renovar();
}

}  // namespace

BandejaIndicador::BandejaIndicador(host::App& app, PlataformaGtk& plataforma) : app_(app), plataforma_(plataforma) {
  vigilancia_ = g_bus_watch_name(
      G_BUS_TYPE_SESSION, "org.kde.StatusNotifierWatcher", G_BUS_NAME_WATCHER_FLAGS_NONE,
      [](GDBusConnection*, const gchar*, const gchar*, gpointer p) { static_cast<BandejaIndicador*>(p)->vigilante_ = true; },
      [](GDBusConnection*, const gchar*, gpointer p) { static_cast<BandejaIndicador*>(p)->vigilante_ = false; }, this,
      nullptr);
  bus_ = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (!bus_) return;
  anfitriones_ = g_dbus_connection_signal_subscribe(
      bus_, "org.kde.StatusNotifierWatcher", "org.kde.StatusNotifierWatcher", "StatusNotifierHostRegistered",
      "/StatusNotifierWatcher", nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
      [](GDBusConnection* bus, const gchar*, const gchar*, const gchar*, const gchar*, GVariant*, gpointer p) {
        auto icono = static_cast<BandejaIndicador*>(p)->icono_;
        if (icono.expired()) return;  // the icon registers when it is made
        g_dbus_connection_call(bus, "org.kde.StatusNotifierWatcher", "/StatusNotifierWatcher",
                               "org.freedesktop.DBus.Properties", "Get",
                               g_variant_new("(ss)", "org.kde.StatusNotifierWatcher", "RegisteredStatusNotifierItems"),
                               G_VARIANT_TYPE("(v)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, al_leer_items,
                               new std::weak_ptr<IconoIndicador>(std::move(icono)));
      },
      this, nullptr);
}

BandejaIndicador::~BandejaIndicador() {
  if (vigilancia_) g_bus_unwatch_name(vigilancia_);
  if (anfitriones_) g_dbus_connection_signal_unsubscribe(bus_, anfitriones_);
  if (bus_) g_object_unref(bus_);
}

bool BandejaIndicador::hay_bandeja() {
  // Without a watcher the indicator falls back to an XEmbed tray icon.
  return vigilante_ || hay_bandeja_xembed();
}

void BandejaIndicador::ocultar_principal() {
  if (auto v = plataforma_.vista("main"); v && v->ventana) gtk_widget_hide(GTK_WIDGET(v->ventana));
}

bool BandejaIndicador::pagina_responde() {
  auto v = plataforma_.vista("main");
  return v && v->web && !v->pagina_perdida;
}

void BandejaIndicador::minimizar_principal() {
  if (auto v = plataforma_.vista("main"); v && v->ventana) gtk_window_iconify(v->ventana);
}

}  // namespace tarvelan::shell
