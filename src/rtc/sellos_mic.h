#pragma once
// A sound cannot be heard after it reaches us. The device's source stamps the first block it reads
// with the clock's time then, and each later one by its samples from there: a source that starts (or
// lines up with the clock again) while the audio server still holds older sound for it stamps all
// that backlog, and everything after it, as heard that much later. Reading the backlog faster than
// real time shows it: the stamps run ahead of the clock, by the whole backlog once it is read (50–100
// ms in half the quiet test calls; a device whose clock runs fast adds to it as the call goes on). The
// echo cancellers pair the microphone with the loudspeaker by those stamps, so the echo's delay looks
// that much longer than the room's (0.4–0.7 s too long would put it beyond the cancellers' reach).
// So each block's stamp is moved back by the most any block of its timeline ran ahead of its arrival.
// No GStreamer here: times are nanoseconds of the pipeline's running time.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <optional>

namespace tarvelan::rtc {

class SellosMic {
 public:
  static constexpr std::int64_t kMs = 1'000'000;
  // A block read as it is captured ends within some 15 ms after its arrival (measured: 2–15 ms); one
  // that ends later than this is part of a backlog, and its timeline is then moved back to end at the
  // arrivals.
  static constexpr std::int64_t kHolgura = 50 * kMs;
  // A stamp this far from where the last block ended is a timeline of its own: the source lined up
  // with the clock again (after a stall longer than its buffer), or another device.
  static constexpr std::int64_t kSalto = 200 * kMs;

  // The stamp the block stamped `pts`, lasting `duracion`, keeps; `llegada` is the pipeline's time
  // as it arrived.
  std::int64_t sellar(std::int64_t pts, std::int64_t duracion, std::int64_t llegada) {
    if (siguiente_ && std::llabs(pts - *siguiente_) > kSalto) atraso_ = 0;
    siguiente_ = pts + duracion;
    if (const std::int64_t adelanto = pts + duracion - llegada; adelanto > kHolgura) atraso_ = std::max(atraso_, adelanto);
    return pts - atraso_;
  }

  std::int64_t atraso() const { return atraso_; }

 private:
  std::optional<std::int64_t> siguiente_;
  std::int64_t atraso_ = 0;
};

}  // namespace tarvelan::rtc
