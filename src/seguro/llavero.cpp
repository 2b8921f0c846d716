#include "seguro/llavero.h"

#include <gio/gio.h>
#include <libsecret/secret.h>

#include <algorithm>
#include <functional>
#include <future>
#include <memory>
#include <thread>
#include <optional>

namespace tarvelan::seguro::llavero {

namespace {

constexpr const char* kServicio = "Tarvelan Games";
constexpr const char* kCuenta = "wkytt-uwcpcxn";

const SecretSchema kEsquema = {
    "com.tarvelan.launcher.ClaveMaestra",
    SECRET_SCHEMA_DONT_MATCH_NAME,  // items written by earlier versions or other tools match too
    {{"service", SECRET_SCHEMA_ATTRIBUTE_STRING}, {"account", SECRET_SCHEMA_ATTRIBUTE_STRING}, {nullptr, {}}},
    0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};

// libsecret keeps one connection to the service per process, bound to the context it was made on;
// that context is this thread's, which runs for the rest of the process so the connection follows
// the service's owner. Requests run here one at a time.
class HiloLlavero {
 public:
  static HiloLlavero& uno() {
    static auto* h = new HiloLlavero;  // never destroyed: the thread outlives every caller
    return *h;
  }
  GMainContext* contexto() const { return ctx_; }
  Resultado correr(std::function<Resultado()> f) {
    struct Pedido {
      std::function<Resultado()> f;
      std::promise<Resultado> p;
    };
    auto* pedido = new Pedido{std::move(f), {}};
    auto fut = pedido->p.get_future();
    g_main_context_invoke(
        ctx_,
        [](gpointer d) -> gboolean {
          std::unique_ptr<Pedido> p(static_cast<Pedido*>(d));
          p->p.set_value(p->f());
          return G_SOURCE_REMOVE;
        },
        pedido);
    return fut.get();
  }

 private:
  HiloLlavero() : ctx_(g_main_context_new()) {
    std::thread([c = ctx_] {
      g_main_context_push_thread_default(c);
      GMainLoop* l = g_main_loop_new(c, FALSE);
      g_main_loop_run(l);
    }).detach();
  }
  GMainContext* ctx_;
};

// One asynchronous request, awaited by iterating the keyring thread's context up to a time-out.
// A request that runs out of time is left to finish on its own, never cancelled: a keyring daemon
// that was stopped may never answer a cancellation either, and libsecret's cancelled requests can
// complete twice once it wakes. Its late answer lands in a state the request itself keeps alive.
class Espera {
 public:
  Espera() : ctx_(HiloLlavero::uno().contexto()), estado_(std::make_shared<Estado>()) {}
  Espera(const Espera&) = delete;
  Espera& operator=(const Espera&) = delete;

  // The callback and its data for one request started with this object.
  GAsyncReadyCallback callback() const { return &Espera::listo; }
  gpointer datos() const { return new std::shared_ptr<Estado>(estado_); }
  // True when the time-out came first; the result is then null.
  bool esperar(std::chrono::milliseconds limite) {
    bool vencido = false;
    GSource* reloj = g_timeout_source_new(static_cast<guint>(limite.count()));
    g_source_set_callback(
        reloj,
        [](gpointer v) -> gboolean {
          *static_cast<bool*>(v) = true;
          return G_SOURCE_REMOVE;
        },
        &vencido, nullptr);
    g_source_attach(reloj, ctx_);
    while (!estado_->resultado && !vencido) g_main_context_iteration(ctx_, TRUE);
    g_source_destroy(reloj);
    g_source_unref(reloj);
    return !estado_->resultado;
  }
  GAsyncResult* resultado() { return estado_->resultado; }

 private:
  struct Estado {
    GAsyncResult* resultado = nullptr;
    ~Estado() {
      if (resultado) g_object_unref(resultado);
    }
  };
  static void listo(GObject*, GAsyncResult* r, gpointer d) {
    std::unique_ptr<std::shared_ptr<Estado>> e(static_cast<std::shared_ptr<Estado>*>(d));
    if (!(*e)->resultado) (*e)->resultado = G_ASYNC_RESULT(g_object_ref(r));
  }
  GMainContext* ctx_;
  std::shared_ptr<Estado> estado_;
};

bool sin_servicio(const GError* e) {
  if (!e || e->domain != G_DBUS_ERROR) return false;
  switch (e->code) {
    case G_DBUS_ERROR_SERVICE_UNKNOWN:
    case G_DBUS_ERROR_NAME_HAS_NO_OWNER:
    case G_DBUS_ERROR_SPAWN_EXEC_FAILED:
    case G_DBUS_ERROR_SPAWN_FORK_FAILED:
    case G_DBUS_ERROR_SPAWN_CHILD_EXITED:
    case G_DBUS_ERROR_SPAWN_CHILD_SIGNALED:
    case G_DBUS_ERROR_SPAWN_FAILED:
    case G_DBUS_ERROR_SPAWN_SERVICE_NOT_FOUND:
    case G_DBUS_ERROR_SPAWN_FILE_INVALID:
      return true;
    default:
      return false;
  }
}

Resultado fallo(GError* e, bool vencido) {
  Resultado r{Estado::Fallo, {}};
  if (vencido)
    r.texto = "El llavero del sistema no respondió a tiempo";
  else if (sin_servicio(e))
    r.estado = Estado::SinServicio;
  else
    r.texto = std::string("El llavero del sistema rechazó el pedido: ") + (e ? e->message : "error desconocido");
  if (e) g_error_free(e);
  return r;
}

// One connection to the Secret Service for the whole request, opened within the time left. Without
// a session bus there is no Secret Service to ask, which is not a failure of the keyring.
class Sesion {
 public:
  explicit Sesion(std::chrono::milliseconds limite)
      : fin_(std::chrono::steady_clock::now() + limite) {
    {
      Espera e;
      g_bus_get(G_BUS_TYPE_SESSION, nullptr, e.callback(), e.datos());
      if (e.esperar(resto())) {
        error_ = fallo(nullptr, true);
        return;
      }
      GError* err = nullptr;
      GDBusConnection* c = g_bus_get_finish(e.resultado(), &err);
      if (!c) {
        g_clear_error(&err);
        error_ = Resultado{Estado::SinServicio, {}};
        return;
      }
      g_object_unref(c);
    }
    Espera e;
    secret_service_get(SECRET_SERVICE_OPEN_SESSION, nullptr, e.callback(), e.datos());
    if (e.esperar(resto())) {
      error_ = fallo(nullptr, true);
      return;
    }
    GError* err = nullptr;
    servicio_ = secret_service_get_finish(e.resultado(), &err);
    if (!servicio_) error_ = fallo(err, false);
    else if (err) g_error_free(err);
  }
  ~Sesion() {
    if (servicio_) g_object_unref(servicio_);
  }
  Sesion(const Sesion&) = delete;
  Sesion& operator=(const Sesion&) = delete;

  const std::optional<Resultado>& error() const { return error_; }
  SecretService* servicio() { return servicio_; }
  std::chrono::milliseconds resto() const {
    auto r = std::chrono::duration_cast<std::chrono::milliseconds>(fin_ - std::chrono::steady_clock::now());
    return std::max(r, std::chrono::milliseconds(1));
  }

 private:
  std::chrono::steady_clock::time_point fin_;
  SecretService* servicio_ = nullptr;
  std::optional<Resultado> error_;
};

GHashTable* atributos() {
  GHashTable* t = g_hash_table_new(g_str_hash, g_str_equal);
  g_hash_table_insert(t, const_cast<char*>("service"), const_cast<char*>(kServicio));
  g_hash_table_insert(t, const_cast<char*>("account"), const_cast<char*>(kCuenta));
  return t;
}

Resultado leer_aqui(std::chrono::milliseconds limite) {
  Sesion s(limite);
  if (s.error()) return *s.error();
  Espera e;
  GHashTable* attrs = atributos();
  // Asking to unlock lets the desktop prompt for the keyring's password; an item that stays locked
  // is reported as such rather than as missing.
  secret_service_search(s.servicio(), &kEsquema, attrs,
                        static_cast<SecretSearchFlags>(SECRET_SEARCH_UNLOCK | SECRET_SEARCH_LOAD_SECRETS), nullptr,
                        e.callback(), e.datos());
  g_hash_table_unref(attrs);
  if (e.esperar(s.resto())) return fallo(nullptr, true);
  GError* err = nullptr;
  GList* items = secret_service_search_finish(s.servicio(), e.resultado(), &err);
  if (err) {
    g_list_free_full(items, g_object_unref);
    return fallo(err, false);
  }
  if (!items) return {Estado::NoHay, {}};
  auto* item = SECRET_ITEM(items->data);
  Resultado r{Estado::Fallo, "El llavero del sistema está bloqueado"};
  if (!secret_item_get_locked(item)) {
    SecretValue* v = secret_item_get_secret(item);
    const gchar* texto = v ? secret_value_get_text(v) : nullptr;
    if (texto)
      r = {Estado::Ok, texto};
    else
      r = {Estado::Fallo, "El llavero del sistema no entregó la clave"};
    if (v) secret_value_unref(v);
  }
  g_list_free_full(items, g_object_unref);
  return r;
}

Resultado guardar_aqui(const std::string& secreto, std::chrono::milliseconds limite) {
  Sesion s(limite);
  if (s.error()) return *s.error();
  Espera e;
  GHashTable* attrs = atributos();
  SecretValue* valor = secret_value_new(secreto.c_str(), -1, "text/plain");
  secret_service_store(s.servicio(), &kEsquema, attrs, SECRET_COLLECTION_DEFAULT, kServicio, valor, nullptr,
                       e.callback(), e.datos());
  secret_value_unref(valor);
  g_hash_table_unref(attrs);
  if (e.esperar(s.resto())) return fallo(nullptr, true);
  GError* err = nullptr;
  if (!secret_service_store_finish(s.servicio(), e.resultado(), &err)) {
    if (!err) g_set_error_literal(&err, G_IO_ERROR, G_IO_ERROR_FAILED, "no se guardó el secreto");
    return fallo(err, false);
  }
  return {Estado::Ok, {}};
}
}  // namespace

Resultado leer(std::chrono::milliseconds limite) {
  return HiloLlavero::uno().correr([limite] { return leer_aqui(limite); });
}

Resultado guardar(const std::string& secreto, std::chrono::milliseconds limite) {
  return HiloLlavero::uno().correr([&secreto, limite] { return guardar_aqui(secreto, limite); });
}

}  // namespace tarvelan::seguro::llavero
