// The microphone's stamps kept no later than its sound's arrival: a backlog read faster than real
// time after the source lined its first block up with the clock is moved back by what it ran ahead,
// for the rest of that timeline; a source on time, or behind (catching up after a stall), keeps its own.
#include "rtc/sellos_mic.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

using tarvelan::rtc::SellosMic;

namespace {

TEST(RtcSellosMic, UnAtrasoDelDispositivoNoLlegaAlEco) {
  struct Caso {
    const char* nombre;
    // (stamp, arrival, stamp kept) per 10 ms block, in ms.
    std::vector<std::array<std::int64_t, 3>> bloques;
  };
  const std::vector<Caso> casos = {
      {"on time: each block ends 8 ms after its arrival", {{100, 102, 100}, {110, 112, 110}, {120, 122, 120}}},
      {"behind, catching up after a stall", {{100, 102, 100}, {110, 400, 110}, {120, 401, 120}, {130, 402, 130}}},
      // The first block stamped at its arrival, the 300 ms backlog behind it read at once; then the
      // blocks come as captured and keep the move.
      {"a backlog read at the start",
       {{500, 502, 500}, {510, 503, 510}, {550, 503, 493}, {700, 503, 493}, {790, 503, 493}, {800, 510, 500},
        {810, 520, 510}, {820, 531, 520}}},
      // The source lined up with the clock again: a new timeline, its own stamps.
      {"a new timeline starts over", {{0, 0, 0}, {100, 20, 10}, {110, 30, 20}, {5000, 4995, 5000}, {5010, 5005, 5010}}},
  };
  for (const auto& c : casos) {
    SellosMic s;
    for (std::size_t i = 0; i < c.bloques.size(); ++i) {
      const auto [pts, llegada, esperado] = c.bloques[i];
      constexpr std::int64_t ms = SellosMic::kMs;
      EXPECT_EQ(s.sellar(pts * ms, 10 * ms, llegada * ms), esperado * ms) << c.nombre << ", block " << i;
    }
  }
}

}  // namespace
