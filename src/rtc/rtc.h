#pragma once
// Native call engine: WebRTC peer links on GStreamer's webrtcbin for a web view that has no
// RTCPeerConnection. Audio lives here (microphone, Opus, every remote voice mixed into one output);
// received screen video goes to the page still encoded (VP8), for its own decoder.
//
// All GStreamer work runs on the engine's thread and main context, started on the first command
// that needs it and stopped when no link is left. Commands answer through a callback from that
// thread; events go out through the emitter from any thread.
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "core/json.h"
#include "host/plataforma.h"

namespace tarvelan::rtc {

struct Opciones {
  // gst-launch descriptions of the microphone source and of the playback mix's output; empty means
  // the PulseAudio elements with the chosen devices. Tests pass generators and fake sinks here.
  std::string microfono;
  std::string salida;
  // Monotonic time in microseconds for the links' watch; empty means the system's. Tests move it.
  std::function<std::int64_t()> reloj;
  // Echo cancellation, noise suppression and gain control on the microphone; off only to measure them.
  bool procesar = true;
};

struct Recuento {
  std::size_t enlaces = 0;
  std::size_t tuberias = 0;  // links' pipelines, microphones' and the playback mix
  std::size_t hilos = 0;     // the engine's own thread
};

using Resultado = std::expected<core::Json, std::string>;

class Motor {
 public:
  using Emisor = std::function<void(std::string_view evento, const core::Json& carga)>;
  explicit Motor(Emisor emitir, Opciones opciones = {});
  ~Motor();
  Motor(const Motor&) = delete;
  Motor& operator=(const Motor&) = delete;

  // `op` is the part after "marco:rtc|"; `canal` is the page channel an argument named, if any.
  void ejecutar(std::string_view op, const core::Json& args, std::shared_ptr<host::CanalPagina> canal,
                std::function<void(Resultado)> responder);
  // Blocking form for callers on other threads (tests, quitting).
  Resultado ejecutar(std::string_view op, const core::Json& args = core::Json::object(),
                     std::shared_ptr<host::CanalPagina> canal = nullptr);
  Recuento recuento() const;

  struct Impl;

 private:
  std::shared_ptr<Impl> p_;
};

// "marco:rtc|…": the framework commands this engine answers.
inline constexpr std::string_view kPrefijo = "marco:rtc|";
bool es_comando(std::string_view nombre_completo);

}  // namespace tarvelan::rtc
