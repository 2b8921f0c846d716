// The echo's delay estimated from the loudspeaker's and the microphone's envelopes, fed as the mix
// and the capture would: 10 ms buffers at their running times.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <optional>
#include <random>
#include <vector>

#include "rtc/retardo_eco.h"

using tarvelan::rtc::RetardoEco;

namespace {

constexpr std::size_t kMuestras = 480;  // 10 ms at 48 kHz

// Speech-like: syllables of 50–300 ms at varying loudness with pauses, a fixed seed per voice.
std::vector<double> habla(unsigned semilla, std::size_t bloques) {
  std::mt19937 g(semilla);
  std::uniform_int_distribution<int> largo(5, 30), pausa(2, 25);
  std::uniform_real_distribution<double> fuerza(0.1, 1.0);
  std::vector<double> a;
  while (a.size() < bloques) {
    const double f = fuerza(g);
    for (int i = largo(g); i > 0; --i) a.push_back(f * (0.6 + 0.4 * std::sin(static_cast<double>(a.size()))));
    for (int i = pausa(g); i > 0; --i) a.push_back(0.0);
  }
  a.resize(bloques);
  return a;
}

std::vector<std::int16_t> bloque(double amplitud, std::mt19937& g) {
  std::normal_distribution<double> ruido(0.0, 1.0);
  std::vector<std::int16_t> s(kMuestras);
  for (auto& v : s) v = static_cast<std::int16_t>(std::clamp(8000 * amplitud * ruido(g), -32767.0, 32767.0));
  return s;
}

struct Sala {
  int retardo_ms;
  double ganancia = 0.35;    // about −9 dB back into the microphone
  bool doble_charla = false;  // near speech over the echo
  bool huecos = false;        // the capture loses a 200 ms stretch every second
  bool tono = false;          // the loudspeaker plays a steady tone
  bool callado = false;       // the loudspeaker plays nothing
};

std::optional<int> estimar(const Sala& sala, std::size_t bloques = 600) {
  RetardoEco r;
  std::mt19937 g(7);
  const auto lejos = habla(1, bloques), cerca = habla(2, bloques);
  const auto d = static_cast<std::size_t>(sala.retardo_ms / 10);
  for (std::size_t i = 0; i < bloques; ++i) {
    const auto t = static_cast<std::int64_t>(i) * RetardoEco::kBloque + 1000;  // buffers need not start on a block
    const double alt = sala.callado ? 0.0 : sala.tono ? 0.5 : lejos[i];
    r.altavoz(t, bloque(alt, g));
    double mic = 0.001 + (i >= d ? sala.ganancia * (sala.callado ? 0.0 : sala.tono ? 0.5 : lejos[i - d]) : 0.0);
    if (sala.doble_charla) mic += 0.5 * cerca[i];
    if (sala.huecos && i % 100 < 20) continue;
    r.microfono(t, bloque(mic, g));
  }
  return r.estimar();
}

}  // namespace

TEST(RetardoEco, HallaElRetardoDelEcoOCallaSiNoLoHay) {
  struct Caso {
    const char* que;
    Sala sala;
    std::optional<int> esperado;
  };
  const std::vector<Caso> casos = {
      {"no delay", {.retardo_ms = 0}, 0},
      {"50 ms", {.retardo_ms = 50}, 50},
      {"110 ms", {.retardo_ms = 110}, 110},
      {"200 ms", {.retardo_ms = 200}, 200},
      {"the longest it looks for", {.retardo_ms = 1000}, 1000},
      {"quieter echo (−20 dB)", {.retardo_ms = 150, .ganancia = 0.1}, 150},
      {"gaps in the capture", {.retardo_ms = 120, .huecos = true}, 120},
      {"near speech over it", {.retardo_ms = 90, .doble_charla = true}, 90},
      {"past the longest: nothing", {.retardo_ms = 1500}, std::nullopt},
      {"a steady tone places nothing", {.retardo_ms = 100, .tono = true}, std::nullopt},
      {"a silent loudspeaker places nothing", {.retardo_ms = 100, .callado = true}, std::nullopt},
      {"no echo, only near speech", {.retardo_ms = 100, .ganancia = 0, .doble_charla = true}, std::nullopt},
  };
  for (const auto& c : casos) EXPECT_EQ(estimar(c.sala), c.esperado) << c.que;
}

TEST(RetardoEco, SinSonidoBastanteNoHayEstimacion) {
  RetardoEco r;
  EXPECT_EQ(r.estimar(), std::nullopt);
  // Under 2 s of the microphone: too little to compare.
  EXPECT_EQ(estimar({.retardo_ms = 50}, 150), std::nullopt);
  // Negative times (before the pipeline's start) and empty buffers are ignored.
  std::mt19937 g(1);
  r.altavoz(-5, bloque(1, g));
  r.microfono(-5, bloque(1, g));
  r.microfono(0, {});
  EXPECT_EQ(r.estimar(), std::nullopt);
}
