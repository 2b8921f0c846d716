#pragma once
// How far the loudspeaker has moved what it plays against the mix's timestamps. The output device
// follows the mix's clock by skipping or repeating a whole segment of its buffer each time the two
// drift apart by more than a segment (a loaded audio server's underflows set off bursts of them): every
// later block then plays that much earlier or later, and its echo comes back so, which the cancellers
// (each told one delay) and the delay estimate do not follow for seconds. The sink keeps each step in
// its clock's calibration (external minus internal time): their sum since it began playing is the
// move. No GStreamer here: times are nanoseconds.
#include <cstdint>
#include <cstdlib>

namespace tarvelan::rtc {

class PasosSalida {
 public:
  static constexpr std::int64_t kMs = 1'000'000;
  // A change this large between two readings is the sink setting its calibration anew (its start, a
  // flush), after which it plays by its timestamps again: the move starts from nothing there.
  static constexpr std::int64_t kNuevo = 500 * kMs;

  // The calibration now; answers how much later than when it began the loudspeaker plays each block
  // (negative: earlier).
  std::int64_t leer(std::int64_t interno, std::int64_t externo) {
    const std::int64_t d = externo - interno;
    if (!leido_ || std::llabs(d - ultimo_) >= kNuevo) base_ = d;
    leido_ = true;
    ultimo_ = d;
    return base_ - d;
  }

 private:
  bool leido_ = false;
  std::int64_t base_ = 0, ultimo_ = 0;
};

}  // namespace tarvelan::rtc
