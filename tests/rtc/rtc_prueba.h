#pragma once
// Test helpers: an event recorder for an engine and a pair of engines wired to each other the way the
// page wires two participants (descriptions and candidates handed across).
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "rtc/rtc.h"

namespace tarvelan::prueba_rtc {

// Long enough for a loaded CI machine; only a cap so a broken engine fails instead of hanging.
inline constexpr auto kTope = std::chrono::seconds(60);

struct Evento {
  std::string nombre;
  core::Json carga;
};

class Registro {
 public:
  rtc::Motor::Emisor emisor() {
    return [this](std::string_view n, const core::Json& c) {
      std::function<void(const Evento&)> f;
      {
        std::lock_guard l(m_);
        eventos_.push_back({std::string(n), c});
        f = reenvio_;
      }
      cv_.notify_all();
      if (f) f(Evento{std::string(n), c});
    };
  }
  // Called on the engine's thread for every event; it must not block on that engine.
  void reenviar(std::function<void(const Evento&)> f) {
    std::lock_guard l(m_);
    reenvio_ = std::move(f);
  }
  // Among the events from number `desde` on.
  bool esperar(const std::function<bool(const Evento&)>& pred, std::size_t desde = 0) {
    std::unique_lock l(m_);
    return cv_.wait_for(l, kTope, [&] {
      for (auto i = desde; i < eventos_.size(); ++i)
        if (pred(eventos_[i])) return true;
      return false;
    });
  }
  std::size_t cuantos() {
    std::lock_guard l(m_);
    return eventos_.size();
  }
  std::vector<Evento> todos() {
    std::lock_guard l(m_);
    return eventos_;
  }
  void limpiar() {
    std::lock_guard l(m_);
    eventos_.clear();
  }

 private:
  std::mutex m_;
  std::condition_variable cv_;
  std::vector<Evento> eventos_;
  std::function<void(const Evento&)> reenvio_;
};

// Polls until the counts match (the thread leaves right after its last task).
inline bool esperar_recuento(rtc::Motor& m, std::size_t enlaces, std::size_t tuberias, std::size_t hilos) {
  const auto fin = std::chrono::steady_clock::now() + kTope;
  while (std::chrono::steady_clock::now() < fin) {
    auto r = m.recuento();
    if (r.enlaces == enlaces && r.tuberias == tuberias && r.hilos == hilos) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

struct Par {
  Registro ea, eb;
  std::unique_ptr<rtc::Motor> a, b;
  // Off when the test opens the microphones itself.
  bool abrir_microfonos = true;

  Par(rtc::Opciones oa, rtc::Opciones ob)
      : a(std::make_unique<rtc::Motor>(ea.emisor(), std::move(oa))),
        b(std::make_unique<rtc::Motor>(eb.emisor(), std::move(ob))) {}
  ~Par() {
    ea.reenviar(nullptr);
    eb.reenviar(nullptr);
    a.reset();
    b.reset();
  }

  // a offers to b; candidates go across as they come, once the other side has a description.
  // `cambiar` may rewrite a's offer before b sees it.
  bool conectar(const std::string& ia, const std::string& ib,
                std::function<std::string(std::string)> cambiar = nullptr, bool esperar_conexion = true) {
    // As the page does, each side holds its microphone before its link exists.
    if (abrir_microfonos) {
      if (!a->ejecutar("microfono", {{"id", nullptr}})) return false;
      if (!b->ejecutar("microfono", {{"id", nullptr}})) return false;
    }
    if (!a->ejecutar("crear", {{"id", ia}, {"iceServers", core::Json::array()}})) return false;
    if (!b->ejecutar("crear", {{"id", ib}, {"iceServers", core::Json::array()}})) return false;
    auto oferta = a->ejecutar("oferta", {{"id", ia}});
    if (!oferta) return false;
    std::string sdp = (*oferta)["sdp"];
    if (cambiar) sdp = cambiar(sdp);
    if (auto r = b->ejecutar("remota", {{"id", ib}, {"type", "offer"}, {"sdp", sdp}}); !r) return false;
    auto resp = b->ejecutar("respuesta", {{"id", ib}});
    if (!resp) return false;
    if (auto r = a->ejecutar("remota", {{"id", ia}, {"type", "answer"}, {"sdp", (*resp)["sdp"]}}); !r) return false;
    // From now on both have both descriptions: what was gathered so far goes across, then the rest live.
    cruzar(ea, *b, ib);
    cruzar(eb, *a, ia);
    if (!esperar_conexion) return true;
    return ea.esperar([&](const Evento& e) { return e.nombre == "rtc-estado" && e.carga["estado"] == "connected"; }) &&
           eb.esperar([&](const Evento& e) { return e.nombre == "rtc-estado" && e.carga["estado"] == "connected"; });
  }

  static void cruzar(Registro& de, rtc::Motor& a, const std::string& id) {
    auto pasar = [&a, id](const Evento& e) {
      if (e.nombre != "rtc-candidato" || e.carga["candidate"] == "") return;
      core::Json c{{"id", id}, {"candidate", e.carga["candidate"]}, {"sdpMLineIndex", e.carga["sdpMLineIndex"]}};
      a.ejecutar("candidato", c, nullptr, [](rtc::Resultado) {});
    };
    de.reenviar(pasar);
    for (const auto& e : de.todos()) pasar(e);
  }

  bool esperar_bytes(std::unique_ptr<rtc::Motor>& m, const std::string& id, std::uint64_t minimo) {
    const auto fin = std::chrono::steady_clock::now() + kTope;
    while (std::chrono::steady_clock::now() < fin) {
      auto s = m->ejecutar("estadisticas", {{"id", id}});
      if (s && (*s)["bytesRecibidos"].get<std::uint64_t>() >= minimo && (*s)["bytesEnviados"].get<std::uint64_t>() > 0)
        return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
  }
};

}  // namespace tarvelan::prueba_rtc
