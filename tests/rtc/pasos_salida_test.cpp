// The loudspeaker's moves read from its clock's calibration: each skew step of the sink moves what it
// plays by that step, a burst adds up, steps back undo it, and a calibration set anew (the sink's start
// or a flush) starts from nothing.
#include "rtc/pasos_salida.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

using tarvelan::rtc::PasosSalida;

namespace {

struct Caso {
  const char* nombre;
  // (internal, external) per reading and the move expected after it, in ms.
  std::vector<std::array<std::int64_t, 3>> lecturas;
};

TEST(RtcPasosSalida, SumaLosPasosDelRelojDeLaSalida) {
  const std::vector<Caso> casos = {
      {"steady: no move", {{0, 5000, 0}, {0, 5000, 0}, {0, 5000, 0}}},
      // A step with the sink behind the mix's clock plays every later block a segment sooner.
      {"burst of five steps, then back one by one",
       {{100, 9000, 0}, {100, 9020, -20}, {100, 9100, -100}, {100, 9080, -80}, {100, 9000, 0}}},
      {"steps the other way", {{0, 0, 0}, {0, -20, 20}, {0, -40, 40}}},
      // The calibration first read before the sink set it at its start; set anew after a flush.
      {"set anew", {{0, 0, 0}, {0, 3'600'000, 0}, {0, 3'599'980, 20}, {7'000, 10'000, 0}, {7'000, 10'020, -20}}},
      // Only the difference counts: the sink moves its internal point too when it sets both.
      {"both ends move alike", {{1000, 2000, 0}, {1100, 2100, 0}, {1100, 2120, -20}}},
  };
  for (const auto& c : casos) {
    PasosSalida p;
    for (std::size_t i = 0; i < c.lecturas.size(); ++i) {
      const auto [interno, externo, esperado] = c.lecturas[i];
      constexpr std::int64_t ms = PasosSalida::kMs;
      EXPECT_EQ(p.leer(interno * ms, externo * ms), esperado * ms) << c.nombre << ", reading " << i;
    }
  }
}

}  // namespace
