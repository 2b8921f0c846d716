// The engine's core: its thread and main context, the command table, and the levels clock.
#include <algorithm>
#include <array>
#include <cmath>
#include <future>

#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include "rtc/interno.h"

namespace tarvelan::rtc {

namespace {

constexpr std::array<std::string_view, 20> kComandos{
    "capacidades",  "crear",        "oferta",    "respuesta",        "remota", "candidato", "cerrar",
    "cerrar_todos", "dispositivos", "microfono", "cerrar_microfono", "salida", "silenciar", "ensordecer",
    "volumen",      "estadisticas", "recuento",  "video",            "fotograma_clave",     "niveles"};

double lineal(double db) { return std::clamp(std::pow(10.0, db / 20.0), 0.0, 1.0); }

}  // namespace

std::string citar(const std::string& s) {
  std::string r = "\"";
  for (char c : s) {
    if (c == '"' || c == '\\') r += '\\';
    r += c;
  }
  return r + "\"";
}

namespace {

// A call's sound has to keep its pace when every core is busy, as a real-time audio program's does:
// each streaming thread of the engine's pipelines takes round-robin scheduling at a low real-time
// priority (under the audio server's), or, where the process may not, a better nice value; it gives
// it back when it leaves (pooled threads serve other tasks later). A process allowed neither runs
// as before. Children forked from such a thread start with the ordinary scheduling.
constexpr int kPrioridadTiempoReal = 4;
constexpr int kNiceAudio = -10;

void prioridad_de_audio(bool subir) {
  const auto tid = static_cast<id_t>(gettid());
  if (!subir) {
    sched_param p{};
    sched_setscheduler(0, SCHED_OTHER, &p);
    setpriority(PRIO_PROCESS, tid, 0);
    return;
  }
  sched_param p{};
  p.sched_priority = kPrioridadTiempoReal;
  if (sched_setscheduler(0, SCHED_RR | SCHED_RESET_ON_FORK, &p) == 0) return;
  setpriority(PRIO_PROCESS, tid, kNiceAudio);
}

GstBusSyncReply al_hilo(GstBus*, GstMessage* m, gpointer) {
  if (GST_MESSAGE_TYPE(m) != GST_MESSAGE_STREAM_STATUS) return GST_BUS_PASS;
  GstStreamStatusType tipo;
  GstElement* dueno = nullptr;
  gst_message_parse_stream_status(m, &tipo, &dueno);
  // Posted by the streaming thread itself as it starts and ends its task.
  if (tipo == GST_STREAM_STATUS_TYPE_ENTER) prioridad_de_audio(true);
  if (tipo == GST_STREAM_STATUS_TYPE_LEAVE) prioridad_de_audio(false);
  return GST_BUS_PASS;
}

}  // namespace

std::expected<GstElement*, std::string> lanzar(const std::string& desc, const char* error) {
  GError* e = nullptr;
  GstElement* t = gst_parse_launch(desc.c_str(), &e);
  if (!t || e) {
    g_clear_error(&e);
    if (t) gst_object_unref(t);
    return std::unexpected(error);
  }
  GstBus* bus = gst_element_get_bus(t);
  gst_bus_set_sync_handler(bus, al_hilo, nullptr, nullptr);
  gst_object_unref(bus);
  return t;
}

namespace {
const GQuark kParada = g_quark_from_static_string("tarvelan-parada");
}

void arrancar_aparte(GstElement* t) {
  gst_element_call_async(
      t,
      [](GstElement* e, gpointer) {
        // Under the state lock: a stop either comes before this start, which then does nothing, or
        // waits for it to finish.
        GST_STATE_LOCK(e);
        if (!g_object_get_qdata(G_OBJECT(e), kParada)) gst_element_set_state(e, GST_STATE_PLAYING);
        GST_STATE_UNLOCK(e);
      },
      nullptr, nullptr);
}

void apagar(GstElement* t) {
  g_object_set_qdata(G_OBJECT(t), kParada, GINT_TO_POINTER(1));
  gst_element_set_state(t, GST_STATE_NULL);
}

std::optional<double> nivel_de(GstMessage* m) {
  const GstStructure* s = gst_message_get_structure(m);
  if (!s || !gst_structure_has_name(s, "level")) return std::nullopt;
  const GValue* v = gst_structure_get_value(s, "rms");
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  if (!v || G_VALUE_TYPE(v) != g_value_array_get_type()) return std::nullopt;
  auto* arr = static_cast<GValueArray*>(g_value_get_boxed(v));
  if (!arr || arr->n_values == 0) return std::nullopt;
  double mayor = 0;
  for (guint i = 0; i < arr->n_values; ++i) mayor = std::max(mayor, lineal(g_value_get_double(g_value_array_get_nth(arr, i))));
  G_GNUC_END_IGNORE_DEPRECATIONS
  return mayor;
}

bool es_comando(std::string_view n) {
  if (!n.starts_with(kPrefijo)) return false;
  n.remove_prefix(kPrefijo.size());
  return std::find(kComandos.begin(), kComandos.end(), n) != kComandos.end();
}

Motor::Impl::Impl(Emisor e, Opciones o) : emitir(std::move(e)), opciones(std::move(o)) { ctx = g_main_context_new(); }
Motor::Impl::~Impl() { g_main_context_unref(ctx); }

// ---- the thread

void Motor::Impl::en_motor(std::function<void()> f) {
  {
    std::unique_lock l(m);
    if (!activo) {
      static std::once_flag gst;
      std::call_once(gst, [] { gst_init(nullptr, nullptr); });
      activo = true;
      // A thread that has not looked yet simply keeps serving. One that already decided to leave
      // still owns the context until it returns: it goes first, or the new one could not make the
      // context its own. It takes this lock no more, so it is joined under it.
      if (saliendo || !hilo.joinable()) {
        if (hilo.joinable()) hilo.join();
        saliendo = false;
        hilo = std::thread([this] { servir(); });
      }
    }
    ++pendientes;
  }
  de_gstreamer([this, f = std::move(f)] {
    f();
    std::unique_lock l(m);
    --pendientes;
    parar_si_ocioso();
  });
}

void Motor::Impl::servir() {
  g_main_context_push_thread_default(ctx);
  for (;;) {
    g_main_context_iteration(ctx, TRUE);
    std::lock_guard l(m);
    if (!activo) {
      saliendo = true;
      break;
    }
  }
  g_main_context_pop_thread_default(ctx);
}

void Motor::Impl::de_gstreamer(std::function<void()> f) {
  auto* fn = new std::function<void()>(std::move(f));
  g_main_context_invoke_full(
      ctx, G_PRIORITY_DEFAULT, [](gpointer d) { (*static_cast<std::function<void()>*>(d))(); return G_SOURCE_REMOVE; },
      fn, [](gpointer d) { delete static_cast<std::function<void()>*>(d); });
}

// Under m, on the engine thread. Nothing left to run: the thread goes after this iteration.
void Motor::Impl::parar_si_ocioso() {
  if (pendientes == 0 && ocupadas == 0 && enlaces.empty() && !mic && !abriendo) activo = false;
}

// From another thread, once nothing is left: wakes the thread so it sees it has to go.
void Motor::Impl::parar() {
  std::thread h;
  {
    std::unique_lock l(m);
    activo = false;
    g_main_context_wakeup(ctx);
    h = std::move(hilo);
    saliendo = false;
  }
  if (h.joinable()) h.join();
}

// Async webrtcbin operations in flight keep the thread alive; liberar runs on the engine thread.
void Motor::Impl::ocupar() {
  std::unique_lock l(m);
  ++ocupadas;
}
void Motor::Impl::liberar() {
  std::unique_lock l(m);
  --ocupadas;
  parar_si_ocioso();
}

void Motor::Impl::error_enlace(const std::string& id, const std::string& mensaje) {
  emitir("rtc-error", Json{{"id", id}, {"mensaje", mensaje}});
}

// ---- the 200 ms tick

std::int64_t Motor::Impl::ahora() const { return opciones.reloj ? opciones.reloj() : g_get_monotonic_time(); }

void Motor::Impl::arrancar_pulso() {
  if (pulso) return;
  pulso = g_timeout_source_new(200);
  g_source_set_callback(pulso, +[](gpointer d) -> gboolean {
    auto* self = static_cast<Impl*>(d);
    self->publicar_niveles();
    self->vigilar();
    return G_SOURCE_CONTINUE;
  }, this, nullptr);
  g_source_attach(pulso, ctx);
}
void Motor::Impl::parar_pulso() {
  if (!pulso) return;
  g_source_destroy(pulso);
  g_source_unref(pulso);
  pulso = nullptr;
  ultimos_niveles = nullptr;
}
namespace {
double redondo(double v) { return std::round(v * 1000.0) / 1000.0; }
}  // namespace
Json Motor::Impl::niveles() const {
  Json pares = Json::object();
  for (const auto& [id, e] : enlaces) pares[id] = redondo(e->nivel.valor());
  return Json{{"yo", redondo(nivel_yo.valor())}, {"pares", pares}};
}
void Motor::Impl::publicar_niveles() {
  nivel_yo.tomar();
  for (auto& [_, e] : enlaces) e->nivel.tomar();
  Json n = niveles();
  if (n == ultimos_niveles) return;
  ultimos_niveles = n;
  emitir("rtc-niveles", n);
}

// ---- commands

void Motor::Impl::ejecutar(const std::string& op, const Json& args, std::shared_ptr<host::CanalPagina> canal,
                           std::function<void(Resultado)> r) {
  auto e_args = [&](const char* clave) -> std::optional<bool> {
    const auto it = args.find(clave);
    if (it == args.end() || !it->is_boolean()) return std::nullopt;
    return it->get<bool>();
  };
  if (op == "crear") {
    auto res = crear(args);
    if (res && canal) {
      auto& e = enlaces.at(args["id"].get<std::string>());
      std::lock_guard l(e->m);
      e->canal = std::move(canal);
    }
    return r(res);
  }
  if (op == "cerrar") {
    const auto it = args.find("id");
    if (it == args.end() || !it->is_string() || !id_valido(it->get_ref<const std::string&>()))
      return r(std::unexpected("El identificador de la conexión es inválido"));
    cerrar(it->get<std::string>());
    return r(nullptr);
  }
  if (op == "cerrar_todos") {
    std::vector<std::string> ids;
    for (auto& [id, _] : enlaces) ids.push_back(id);
    for (auto& id : ids) cerrar(id);
    cerrar_mic();
    return r(nullptr);
  }
  if (op == "dispositivos") return r(dispositivos());
  if (op == "microfono") return microfono(args, std::move(r));
  if (op == "cerrar_microfono") {
    cerrar_mic();
    return r(nullptr);
  }
  if (op == "salida") return r(salida(args));
  if (op == "silenciar") {
    auto v = e_args("silenciado");
    if (!v) return r(std::unexpected("Falta indicar si el micrófono queda silenciado"));
    silenciar(*v);
    return r(nullptr);
  }
  if (op == "ensordecer") {
    auto v = e_args("sordo");
    if (!v) return r(std::unexpected("Falta indicar si se deja de escuchar"));
    ensordecer(*v);
    return r(nullptr);
  }
  if (op == "niveles") return r(niveles());
  std::string error;
  auto e = buscar(args, error);
  if (!e) return r(std::unexpected(error));
  if (op == "oferta") return negociar(e, true, args, std::move(r));
  if (op == "respuesta") return negociar(e, false, args, std::move(r));
  if (op == "remota") return remota(e, args, std::move(r));
  if (op == "candidato") return r(candidato(e, args));
  if (op == "estadisticas") return estadisticas(e, std::move(r));
  if (op == "volumen") return r(volumen(*e, args));
  if (op == "video") {
    poner_canal(*e, std::move(canal));
    return r(nullptr);
  }
  if (op == "fotograma_clave") {
    pedir_clave(*e);
    return r(nullptr);
  }
  r(std::unexpected("Command " + op + " not found"));
}

Motor::Motor(Emisor emitir, Opciones opciones) : p_(std::make_shared<Impl>(std::move(emitir), std::move(opciones))) {}

Motor::~Motor() {
  // Every link goes before the thread does.
  ejecutar("cerrar_todos");
  p_->parar();
}

void Motor::ejecutar(std::string_view op, const Json& args, std::shared_ptr<host::CanalPagina> canal,
                     std::function<void(Resultado)> responder) {
  // Answered without starting the engine.
  if (op == "capacidades") return responder(Json{{"audio", true}, {"video", Json::array({"VP8"})}});
  if (op == "recuento") {
    const auto r = recuento();
    return responder(Json{{"enlaces", r.enlaces}, {"tuberias", r.tuberias}, {"hilos", r.hilos}});
  }
  if (std::find(kComandos.begin(), kComandos.end(), op) == kComandos.end())
    return responder(std::unexpected("Command " + std::string(kPrefijo) + std::string(op) + " not found"));
  if (!args.is_object()) return responder(std::unexpected("Los datos del pedido son inválidos"));
  p_->en_motor([p = p_.get(), op = std::string(op), args, canal = std::move(canal), responder = std::move(responder)] {
    p->ejecutar(op, args, canal, responder);
  });
}

Resultado Motor::ejecutar(std::string_view op, const Json& args, std::shared_ptr<host::CanalPagina> canal) {
  auto prom = std::make_shared<std::promise<Resultado>>();
  auto fut = prom->get_future();
  ejecutar(op, args, std::move(canal), [prom](Resultado r) { prom->set_value(std::move(r)); });
  return fut.get();
}

Recuento Motor::recuento() const {
  std::unique_lock l(p_->m);
  return {p_->n_enlaces, p_->n_tuberias, p_->activo ? 1u : 0u};
}

}  // namespace tarvelan::rtc
