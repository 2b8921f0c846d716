#pragma once
// The echo rig, shared by the echo test and the call benchmark. A user on loudspeakers: the engine
// plays into the null sink "sala" and its microphone is that sink's monitor, so everything it plays
// comes back into the microphone; a near-end voice (tone bursts of 400 Hz: noise suppression would
// take a steady tone for noise) plays into the same room. The other participant is an engine whose
// microphone is a steady 1 kHz tone and whose output is a file: its own tone coming back in that file
// is the echo, measured in that tone's band.
#include <sys/resource.h>

#include <algorithm>
#include <functional>
#include <string>

#include "pulso.h"
#include "rtc_prueba.h"

namespace tarvelan::prueba_rtc {

inline constexpr double kHzLejos = 1000, kHzCerca = 400;
inline constexpr double kVolumenLejos = 0.3;  // the far end's tone, as a fraction of full scale

struct Eco {
  bool listo = false;
  std::string fallo;
  double eco_db = 0;    // the far end's own tone as it came back (median of 100 ms windows), dBFS
  double cerca_db = 0;  // the near-end voice as the far end heard it (90th percentile), dBFS
  double cpu = 0;       // this process's CPU over the measured stretch, % of one core
  double parlante_db = -180;  // the far tone as the loudspeaker played it (10th percentile of 100 ms windows), dBFS
};

// The room's daemon modules, and the near-end voice played into it.
inline const std::vector<std::string> kSala{"module-null-sink sink_name=sala rate=48000 channels=1",
                                            "module-remap-source source_name=mic master=sala.monitor channels=1"};
// The voice reaches the room through the daemon (a pipe source looped into the sink): a playback
// stream of this process would share the engine's PulseAudio main loop, which is not what a call has.
inline bool hablar_cerca(Pulso& p) {
  const std::string tubo = p.dir() + "/cerca.fifo";
  if (!p.pactl("load-module module-pipe-source source_name=cerca file=" + tubo + " format=s16le rate=48000 channels=1"))
    return false;
  p.tocar("cerca", "audiotestsrc is-live=true wave=ticks freq=" + std::to_string(static_cast<int>(kHzCerca)) +
                       " volume=0.3 sine-periods-per-tick=120 tick-interval=600000000 apply-tick-ramp=true ! "
                       "audio/x-raw,format=S16LE,rate=48000,channels=1 ! filesink buffer-mode=unbuffered location=" + tubo);
  return p.pactl("load-module module-loopback source=cerca sink=sala latency_msec=20").has_value();
}

inline double segundos_cpu() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// One call in the room, with the voice processing on or off; `segundos` of what the far end heard
// are measured once the canceller had `asentar` seconds to settle. The client plays on `salida`;
// `tras_conectar`, once the call is up, may change that (it answers what failed, or "").
inline Eco medir_eco(Pulso& p, bool procesar, const std::string& nombre, double asentar = 8, double segundos = 6,
                     const std::string& salida = "sala",
                     const std::function<std::string(Par&)>& tras_conectar = {}) {
  Eco r;
  const std::string oido = p.dir() + "/" + nombre + ".raw";
  rtc::Opciones cliente;
  cliente.procesar = procesar;
  rtc::Opciones lejos;
  lejos.microfono = "audiotestsrc is-live=true wave=sine volume=" + std::to_string(kVolumenLejos) +
                   " freq=" + std::to_string(static_cast<int>(kHzLejos));
  lejos.salida = "audio/x-raw,format=S16LE,rate=48000,channels=1 ! filesink buffer-mode=unbuffered location=" + oido;
  lejos.procesar = false;
  Par par(cliente, lejos);
  par.abrir_microfonos = false;
  if (auto m = par.a->ejecutar("microfono", {{"id", "mic"}}); !m) return r.fallo = "micrófono: " + m.error(), r;
  if (auto s = par.a->ejecutar("salida", {{"id", salida}}); !s) return r.fallo = "salida: " + s.error(), r;
  if (auto m = par.b->ejecutar("microfono", {{"id", nullptr}}); !m) return r.fallo = "micrófono lejano: " + m.error(), r;
  if (!par.conectar("cerca", "lejos")) return r.fallo = "sin conexión", r;
  if (tras_conectar)
    if (auto f = tras_conectar(par); !f.empty()) return r.fallo = f, r;
  // A loaded machine may take a while from the connection to the first sound: the settling starts
  // once the near-end voice is heard.
  const auto tope = std::chrono::steady_clock::now() + kTope;
  for (std::size_t visto = muestras_en(oido);; ) {
    if (std::chrono::steady_clock::now() > tope) return r.fallo = "la voz cercana no llegó", r;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const std::size_t ahora = muestras_en(oido);
    if (ahora < visto + 57600) continue;
    auto x = leer_pcm(oido, ahora - 57600);
    x.resize(57600);
    if (percentil(banda_db(x, kHzCerca), 0.9) > -40) break;
    visto = ahora;
  }
  // What the loudspeaker played, the echo's source: on two busy cores the playback can stall for
  // seconds, and a stretch in which it played nothing says nothing about the canceller. Recorded
  // here (the room is the microphone), so only stretches in which it played the far tone throughout
  // are measured.
  const std::string sala = p.dir() + "/sala_" + nombre + ".raw";
  p.tocar("sala_" + nombre, "pulsesrc device=sala.monitor ! audio/x-raw,format=S16LE,rate=48000,channels=1 ! "
                            "filesink buffer-mode=unbuffered location=" + sala);
  const auto esperar_oido = [&](std::size_t n, std::chrono::steady_clock::time_point hasta) {
    while (muestras_en(oido) < n && std::chrono::steady_clock::now() < hasta)
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    return muestras_en(oido) >= n;
  };
  if (!esperar_oido(muestras_en(oido) + static_cast<std::size_t>(asentar * 48000), tope))
    return r.fallo = "no llegó sonido suficiente", r;
  const auto n = static_cast<std::size_t>(segundos * 48000);
  std::size_t desde = 0;
  int tocadas = 0;  // % of the last stretch's windows in which the loudspeaker played the far tone
  for (const auto tope_tramo = std::chrono::steady_clock::now() + kTope;;) {
    desde = muestras_en(oido);
    const std::size_t sala0 = muestras_en(sala);
    const double cpu0 = segundos_cpu();
    const auto t0 = std::chrono::steady_clock::now();
    if (!esperar_oido(desde + n, tope_tramo)) {
      return r.fallo = "el parlante no tocó el tono lejano en ningún tramo entero (en el último lo tocó en el " +
                       std::to_string(tocadas) + " % de sus ventanas de 100 ms; hacía falta el 90 %)", r;
    }
    const double dt = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    // The share of windows that played it says how the loudspeaker failed: 0 % is a far voice not
    // played at all, some 80 % one played with gaps.
    const auto ventanas = banda_db(leer_pcm(sala, sala0), kHzLejos);
    const double umbral = 20 * std::log10(kVolumenLejos) - 10;
    r.parlante_db = percentil(ventanas, 0.1);
    const auto sonaron = std::ranges::count_if(ventanas, [&](double d) { return d > umbral; });
    tocadas = ventanas.empty() ? 0 : static_cast<int>(100 * sonaron / std::ssize(ventanas));
    if (r.parlante_db > umbral) {
      r.cpu = dt > 0 ? (segundos_cpu() - cpu0) / dt * 100 : 0;
      break;
    }
  }
  auto x = leer_pcm(oido, desde);
  x.resize(n);
  r.eco_db = percentil(banda_db(x, kHzLejos), 0.5);
  r.cerca_db = percentil(banda_db(x, kHzCerca), 0.9);
  r.listo = true;
  return r;
}

}  // namespace tarvelan::prueba_rtc
