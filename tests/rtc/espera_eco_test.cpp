// The microphone held before the cancellers just long enough for the mix to have produced the sound
// the fitting one needs, on a simulated timeline of 10 ms blocks: the mix delivers each block 60 ms
// after its stamp, the microphone's come 11 ms after theirs, and the probes read 60 ms ahead against
// a mix latency of 110 ms, as measured in the engine.
#include "rtc/espera_eco.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <set>

using tarvelan::rtc::EsperaEco;
using tarvelan::rtc::RetencionMic;

namespace {

constexpr std::int64_t kMsEspera = EsperaEco::kMs;

struct Llamada {
  std::size_t faltas = 0;       // blocks let go before the mix had produced what they need
  std::size_t retenidos = 0;    // blocks let go after their arrival
  std::size_t cambios = 0;      // blocks let go another time after their stamp than the one before
  std::set<std::int64_t> tras;  // how long after its stamp each block was let go (ms)
  std::int64_t ultima = 0;      // the hold at the end (ms)
};

// `segundos` of blocks; per block at stamp t (ms): the loudspeaker's move, the delay of the canceller
// that fits (none: no estimate yet), and whether the mix is stalled.
Llamada llamar(int segundos, const std::function<std::int64_t(std::int64_t)>& movida,
               const std::function<std::optional<int>(std::int64_t)>& retardo,
               const std::function<bool(std::int64_t)>& parada = [](std::int64_t) { return false; }) {
  EsperaEco mezcla;
  mezcla.latencias(60 * kMsEspera, 110 * kMsEspera);
  RetencionMic mic;
  Llamada r;
  std::int64_t libre = 0, hecho_parada = 0;  // when the microphone's thread is free again; the mix's end when it stalled
  std::int64_t anterior = 0;
  for (std::int64_t t = 1000; t < 1000 + segundos * 1000; t += 10) {
    const std::int64_t llegada = std::max(t + 11, libre);
    // What the mix has produced by a time: each block 60 ms after its stamp, nothing more while stalled.
    const auto producido = [&](std::int64_t ahora) { return parada(t) ? hecho_parada : ahora - 50; };
    if (!parada(t)) hecho_parada = llegada - 50;
    mezcla.mezclado(producido(llegada) * kMsEspera);
    std::optional<std::int64_t> fin;
    if (const auto d = retardo(t)) fin = mezcla.necesita(t * kMsEspera, 10 * kMsEspera, movida(t) * kMsEspera, *d * kMsEspera);
    const std::int64_t hasta = mic.retener(t * kMsEspera, llegada * kMsEspera, fin, mezcla.producido()) / kMsEspera;
    libre = std::max(llegada, hasta);
    if (fin && producido(libre) * kMsEspera < *fin) ++r.faltas;
    if (libre > llegada) ++r.retenidos;
    if (!r.tras.empty() && libre - t != anterior) ++r.cambios;
    anterior = libre - t;
    r.tras.insert(anterior);
  }
  r.ultima = mic.retencion() / kMsEspera;
  return r;
}

TEST(RtcEsperaEco, ElMicrofonoEsperaLoQueLaMezclaNoProdujoYNadaMas) {
  const auto quieto = [](std::int64_t) { return std::int64_t{0}; };
  const auto seguidos = static_cast<std::size_t>(RetencionMic::kSeguidos);
  // A long room: the fitting canceller's sound was mixed long before its echo came back.
  {
    const auto r = llamar(10, quieto, [](std::int64_t) { return 220; });
    EXPECT_EQ(r.faltas, 0u);
    EXPECT_EQ(r.retenidos, 0u);
    EXPECT_EQ(r.ultima, 0);
  }
  // No estimate yet (or a steady tone): nothing is waited for.
  {
    const auto r = llamar(10, [](std::int64_t) { return -200; }, [](std::int64_t) { return std::nullopt; });
    EXPECT_EQ(r.retenidos, 0u);
  }
  // A short room whose loudspeaker stepped 100 ms sooner: the canceller told 40 ms needs sound mixed
  // some 60 ms after each block arrives. Once that held for kSeguidos blocks, every block is held
  // alike (the same time after its stamp: one change of pace for the links, not one per block).
  {
    const auto r = llamar(10, [](std::int64_t) { return -100; }, [](std::int64_t) { return 40; });
    EXPECT_EQ(r.faltas, seguidos - 1);
    EXPECT_EQ(r.cambios, 1u);
    EXPECT_EQ(r.ultima, 80);
  }
  // The loudspeaker steps sooner mid-call, then undoes it: the hold grows after the step, and goes
  // once no block needs it.
  {
    const auto r = llamar(
        40, [](std::int64_t t) { return t >= 5000 && t < 10000 ? std::int64_t{-100} : std::int64_t{0}; },
        [](std::int64_t) { return 40; });
    EXPECT_EQ(r.faltas, seguidos - 1);
    EXPECT_TRUE(r.tras.contains(80)) << "held while the loudspeaker played sooner";
    EXPECT_EQ(r.ultima, 0);
  }
  // A single block that seems to need more (the estimate moving for a moment) holds nothing.
  {
    const auto r = llamar(10, quieto, [](std::int64_t t) { return t == 4000 ? std::optional<int>(0) : std::optional<int>(220); });
    EXPECT_EQ(r.retenidos, 0u);
  }
  // Sound that cannot be mixed in time (a canceller that fits no room) is waited for at most
  // kTope after its stamp.
  {
    const auto r = llamar(5, [](std::int64_t) { return -300; }, [](std::int64_t) { return 0; });
    EXPECT_EQ(*r.tras.rbegin(), RetencionMic::kTope / kMsEspera);
    EXPECT_EQ(r.ultima, RetencionMic::kTope / kMsEspera);
  }
  // A mix that stalled says nothing of the room: what its blocks lack then does not hold the
  // microphone any longer (a canceller told 0 needs 20 ms in this room).
  {
    const auto r = llamar(10, quieto, [](std::int64_t) { return 0; }, [](std::int64_t t) { return t >= 3000; });
    EXPECT_EQ(*r.tras.rbegin(), 20);
  }
}

}  // namespace
