#pragma once
// How far ahead of the playback mix a received voice is played. Its decoded blocks keep the sender's
// timeline, moved once into the mix's time; a block that comes later than the mix can wait for moves
// the voice later (it would be dropped as it comes), one far too early moves it back. Moved only
// later, the delay grew with every stall of a call and never came back (100-200 ms after a busy
// minute), so a voice whose blocks all came early for a while drops one of its quiet blocks, 20 ms
// nearer the present each time, down to a margin. No GStreamer here: times are nanoseconds.
#include <algorithm>
#include <cstdint>
#include <limits>

namespace tarvelan::rtc {

class Colchon {
 public:
  static constexpr std::int64_t kMs = 1'000'000;
  // Later than this behind the mix's present it could not play whole; earlier than kTemprano ahead
  // it would only add delay.
  static constexpr std::int64_t kTarde = 20 * kMs, kTemprano = 200 * kMs;
  // What must have been early in a whole window before a quiet block is dropped, and what is kept.
  static constexpr std::int64_t kVentana = 1000 * kMs, kMargen = 10 * kMs;

  enum class Paso { tocar, anclar, saltar };

  // A block whose timestamp, moved into the mix, lands `holgura` ahead of the mix's present `ahora`,
  // lasting `duracion`; `callado` when it holds no sound worth hearing. `anclar`: the caller moves the
  // voice so that this block plays now; `saltar`: it drops the block and moves the voice `duracion`
  // earlier.
  Paso ante(std::int64_t holgura, std::int64_t ahora, std::int64_t duracion, bool callado) {
    if (!anclada_ || holgura < -kTarde || holgura > kTemprano) {
      anclada_ = true;
      reiniciar(ahora);
      return Paso::anclar;
    }
    minima_ = std::min(minima_, holgura);
    if (ahora - desde_ < kVentana) return Paso::tocar;
    if (duracion <= 0 || minima_ - duracion < kMargen) {
      reiniciar(ahora);  // no room in this window: the next one is measured afresh
      return Paso::tocar;
    }
    // Room, and the window stays open until a quiet block comes.
    if (!callado) return Paso::tocar;
    reiniciar(ahora);  // the blocks seen so far were measured on the old timeline
    return Paso::saltar;
  }

  // Another mix, or a voice entering one again: anchored at its next block.
  void soltar() { anclada_ = false; }

 private:
  void reiniciar(std::int64_t ahora) {
    desde_ = ahora;
    minima_ = std::numeric_limits<std::int64_t>::max();
  }

  bool anclada_ = false;
  std::int64_t desde_ = 0;
  std::int64_t minima_ = std::numeric_limits<std::int64_t>::max();
};

}  // namespace tarvelan::rtc
