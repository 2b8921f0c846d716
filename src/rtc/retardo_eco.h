#pragma once
// Where the loudspeaker's sound comes back into the microphone: the lag at which the microphone's
// envelope (its level per 10 ms) follows the loudspeaker's best. A cheap guess, a few tens of
// thousands of products every half second, that tells the echo cancellers' search where to look, so
// that a handful of them run instead of the whole bank (EleccionEco).
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <span>
#include <vector>

namespace tarvelan::rtc {

class RetardoEco {
 public:
  static constexpr std::int64_t kBloque = 10'000'000;  // ns: 10 ms
  // The microphone's last 4 s are compared, at lags up to 1 s.
  static constexpr std::size_t kHistoria = 400, kRetardoMax = 100;
  // A lag is told only where the envelopes agree this well (Pearson's r of their levels in dB) and
  // the loudspeaker's level varied (speech; a steady tone or silence places nothing).
  static constexpr double kAcuerdo = 0.5, kVariacionDb = 3.0;

  // Sound at running time `t` (ns) played by the loudspeaker, and heard by the microphone. Either may
  // come from its own streaming thread.
  void altavoz(std::int64_t t, std::span<const std::int16_t> s) { anotar(altavoz_, t, s); }
  void microfono(std::int64_t t, std::span<const std::int16_t> s) { anotar(microfono_, t, s); }

  // How long the mix takes from its running time to the loudspeaker (ms), once it plays: part of the
  // lag that the cancellers take from the timestamps themselves.
  void latencia(int ms) { latencia_ = ms; }
  int latencia() const { return latencia_; }

  // The lag (ms) at which the microphone follows the loudspeaker, over the microphone's last
  // kHistoria whole blocks; none when nothing clear.
  std::optional<int> estimar() const {
    std::lock_guard l(m_);
    if (microfono_.ultimo == kNinguno) return std::nullopt;
    const std::int64_t ultimo = microfono_.ultimo - 1;  // the last block may still be filling
    std::vector<double> mic(kHistoria, kFalta), alt(kHistoria + kRetardoMax, kFalta);
    for (std::size_t i = 0; i < kHistoria; ++i) mic[i] = microfono_.nivel(ultimo - static_cast<std::int64_t>(kHistoria - 1 - i));
    for (std::size_t i = 0; i < alt.size(); ++i)
      alt[i] = altavoz_.nivel(ultimo - static_cast<std::int64_t>(alt.size() - 1 - i));
    int mejor = -1;
    double r_mejor = kAcuerdo;
    for (std::size_t d = 0; d <= kRetardoMax; ++d) {
      // Microphone block i against the loudspeaker's block d earlier.
      double n = 0, sx = 0, sy = 0, sxx = 0, syy = 0, sxy = 0;
      for (std::size_t i = 0; i < kHistoria; ++i) {
        const double x = alt[i + kRetardoMax - d], y = mic[i];
        if (x == kFalta || y == kFalta) continue;
        n += 1;
        sx += x;
        sy += y;
        sxx += x * x;
        syy += y * y;
        sxy += x * y;
      }
      if (n < kHistoria / 2.0) continue;
      const double vx = sxx - sx * sx / n, vy = syy - sy * sy / n;
      if (vx < n * kVariacionDb * kVariacionDb || vy <= 0) continue;
      const double r = (sxy - sx * sy / n) / std::sqrt(vx * vy);
      if (r > r_mejor) {
        r_mejor = r;
        mejor = static_cast<int>(d);
      }
    }
    if (mejor < 0) return std::nullopt;
    return mejor * static_cast<int>(kBloque / 1'000'000);
  }

 private:
  static constexpr std::int64_t kNinguno = INT64_MIN;
  static constexpr double kFalta = -1e9;  // a block with no sound delivered (a gap)
  // Levels under this (dB of a mean square, about −70 dBFS) are all the same silence.
  static constexpr double kPisoDb = 20.0;

  struct Anillo {
    explicit Anillo(std::size_t n) : energia(n), muestras(n), bloque(n, kNinguno) {}
    std::vector<double> energia;
    std::vector<std::uint32_t> muestras;
    std::vector<std::int64_t> bloque;
    std::int64_t ultimo = kNinguno;
    std::size_t lugar(std::int64_t b) const { return static_cast<std::size_t>(b % static_cast<std::int64_t>(bloque.size())); }
    double nivel(std::int64_t b) const {
      if (b < 0) return kFalta;
      const auto i = lugar(b);
      if (bloque[i] != b || muestras[i] == 0) return kFalta;
      return 10 * std::log10(std::max(energia[i] / muestras[i], std::pow(10.0, kPisoDb / 10)));
    }
  };

  void anotar(Anillo& a, std::int64_t t, std::span<const std::int16_t> s) {
    if (t < 0 || s.empty()) return;
    // A buffer is counted in the block it starts in: blocks here are as long as the buffers.
    const std::int64_t b = t / kBloque;
    double suma = 0;
    for (auto v : s) suma += static_cast<double>(v) * v;
    std::lock_guard l(m_);
    const auto i = a.lugar(b);
    if (a.bloque[i] != b) {
      a.bloque[i] = b;
      a.energia[i] = 0;
      a.muestras[i] = 0;
    }
    a.energia[i] += suma;
    a.muestras[i] += static_cast<std::uint32_t>(s.size());
    a.ultimo = std::max(a.ultimo, b);
  }

  std::atomic<int> latencia_{0};
  mutable std::mutex m_;
  Anillo altavoz_{kHistoria + kRetardoMax + 100}, microfono_{kHistoria + 100};
};

}  // namespace tarvelan::rtc
