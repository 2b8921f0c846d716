#pragma once
// A canceller can only remove the echo of sound the mix has already produced. Its probe hands it, for
// the microphone's block stamped t, the mix's sound that plays the probe's lead (the mix's own latency
// up to the probe, 60 ms) after t, moved by the canceller's delay and the loudspeaker's moves, and the
// mix delivers each block some 50 ms after it ends. In a room with a short path, more so once the
// loudspeaker has stepped to play sooner, the echo comes back some 20 ms after its sound was mixed:
// the cancellers that fit asked for sound not mixed yet, got silence and removed nothing (every one
// told 0–80 ms, in the calls where a short room's echo went through). So the microphone is held
// before the cancellers as long as the mix takes to produce what the fitting one needs, which is
// nothing in a longer room. No GStreamer here: times are nanoseconds of the running time both
// pipelines share.
#include <algorithm>
#include <atomic>
#include <cstdint>
#include <limits>
#include <optional>

namespace tarvelan::rtc {

// The mix's side: how far it has produced its sound, and what a canceller needs of it.
class EsperaEco {
 public:
  static constexpr std::int64_t kMs = 1'000'000;

  // The mix's latency to the probes (their lead) and to the loudspeaker, once it plays.
  void latencias(std::int64_t adelanto, std::int64_t latencia) {
    adelanto_ = adelanto;
    latencia_ = latencia;
  }

  // The end of the mix's sound (its running time, before the loudspeaker's moves) that the canceller
  // told `retardo` more needs for the microphone's block [pts, pts + duracion), with the loudspeaker
  // playing `movida` later than it began; none before the mix plays.
  std::optional<std::int64_t> necesita(std::int64_t pts, std::int64_t duracion, std::int64_t movida,
                                       std::int64_t retardo) const {
    const std::int64_t latencia = latencia_.load();
    if (latencia < 0) return std::nullopt;
    return pts + duracion + adelanto_.load() - latencia - movida - retardo;
  }

  // The mix produced its sound up to `fin`. Mix's streaming thread.
  void mezclado(std::int64_t fin) {
    std::int64_t antes = fin_.load();
    while (fin > antes && !fin_.compare_exchange_weak(antes, fin)) {
    }
  }
  std::int64_t producido() const { return fin_.load(); }

 private:
  std::atomic<std::int64_t> adelanto_{0}, latencia_{-1};
  std::atomic<std::int64_t> fin_{std::numeric_limits<std::int64_t>::min()};
};

// One microphone's hold (its streaming thread only). The same for every block: held each just until
// its sound was mixed, the blocks left in the mix's rhythm and the far end's jitter buffer stretched.
class RetencionMic {
 public:
  static constexpr std::int64_t kMs = EsperaEco::kMs;
  // The hold moves in steps of the loudspeaker's own, past what the blocks lacked by a margin.
  static constexpr std::int64_t kPaso = 20 * kMs, kMargen = 10 * kMs;
  // A block arrives some 10 ms after its stamp; the sound the fitting canceller needs lies at most
  // some 85 ms past what is mixed then (the echo cannot come back before its sound is mixed).
  static constexpr std::int64_t kTope = 100 * kMs;
  // It grows once this many blocks in a row needed more (a single one can be the estimate or the
  // loudspeaker moving), to what the most of them needed; every kCalma it shrinks to what the most
  // needed meanwhile, if that is a step less.
  static constexpr unsigned kSeguidos = 10;
  static constexpr std::int64_t kCalma = 2'000 * kMs;
  // The mix delivers each block some 50 ms after it ends: one this far behind stalled or went, and
  // what it lacks says nothing of the room.
  static constexpr std::int64_t kParada = 100 * kMs;

  // The block stamped `pts` arrived at `llegada`; the canceller that fits needs the mix's sound up to
  // `fin` (none: no canceller to wait for), and the mix has produced it up to `hecho`. Answers the
  // running time until which the block is held.
  std::int64_t retener(std::int64_t pts, std::int64_t llegada, std::optional<std::int64_t> fin, std::int64_t hecho) {
    constexpr auto nada = std::numeric_limits<std::int64_t>::min();
    if (fin && hecho != nada && llegada - hecho < kParada) {
      // The mix produces as fast as time runs: what it lacks now, it has that much later.
      const std::int64_t necesaria = std::min(llegada - pts + (*fin - hecho) + kMargen, kTope);
      mayor_ = std::max(mayor_, necesaria);
      if (necesaria > retencion_) {
        faltas_ = std::max(faltas_, necesaria);
        if (++seguidos_ >= kSeguidos) {
          retencion_ = redondear(faltas_);
          desde_ = llegada;
          mayor_ = nada;
          seguidos_ = 0;
          faltas_ = nada;
        }
      } else {
        seguidos_ = 0;
        faltas_ = nada;
      }
    }
    if (llegada - desde_ >= kCalma) {
      if (mayor_ <= retencion_ - kPaso) retencion_ = redondear(mayor_);
      desde_ = llegada;
      mayor_ = nada;
    }
    return pts + retencion_;
  }
  std::int64_t retencion() const { return retencion_; }

 private:
  // Whole steps, up to kTope; nothing for what needs none.
  static std::int64_t redondear(std::int64_t t) {
    return t <= 0 ? 0 : std::min((t + kPaso - 1) / kPaso * kPaso, kTope);
  }

  std::int64_t retencion_ = 0;  // the hold after each block's stamp
  std::int64_t desde_ = 0;      // when the hold was last looked at
  std::int64_t mayor_ = std::numeric_limits<std::int64_t>::min();   // the most a block needed since
  std::int64_t faltas_ = std::numeric_limits<std::int64_t>::min();  // the most the blocks in a row needed
  unsigned seguidos_ = 0;       // blocks in a row that needed more than the hold
};

}  // namespace tarvelan::rtc
