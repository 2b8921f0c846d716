#pragma once
// Which of the echo cancellers running side by side is heard. A room's loudspeaker-to-microphone
// delay is more than the timestamps show (the audio server's and the device's buffers, the room
// itself), and the canceller finds the echo only a little past the delay it is told: each canceller
// is told another delay, and the one whose output holds the least sound is the one whose delay fits.
// Near speech reaches every canceller alike, so only the echo they leave sets them apart.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace tarvelan::rtc {

class EleccionEco {
 public:
  // Compared over this many samples of each (0.5 s at 48 kHz).
  static constexpr std::uint64_t kVentana = 24000;
  // A canceller takes over when it leaves a thirtieth of the sound (15 dB less) of the one heard,
  // twice in a row: a single window can be a word the others happened to let through less.
  static constexpr double kVentaja = 30.0;
  static constexpr unsigned kVictorias = 2;
  // Windows quieter than this (mean square, about −60 dBFS) say nothing: no one spoke.
  static constexpr double kPiso = 1000.0;
  // After this many windows with sound (some 30 s) the search rests: only the first one (which
  // searches by itself), the one heard and its two neighbours go on, so a slow drift is still
  // followed, at a fraction of the cost.
  static constexpr std::uint64_t kVentanasBusqueda = 60;

  EleccionEco(std::size_t n, std::size_t inicial) : cuentas_(n), elegido_(inicial < n ? inicial : 0) {}

  // Samples out of canceller k. Returns whether they are the ones heard.
  bool muestras(std::size_t k, std::span<const std::int16_t> s) {
    double suma = 0;
    for (auto v : s) suma += static_cast<double>(v) * v;
    anotar(k, suma, s.size());
    return k == elegido_;
  }

  void anotar(std::size_t k, double energia, std::uint64_t n) {
    if (k >= cuentas_.size() || !activo(k)) return;
    cuentas_[k].energia += energia;
    cuentas_[k].n += n;
    for (std::size_t j = 0; j < cuentas_.size(); ++j)
      if (activo(j) && cuentas_[j].n < kVentana) return;
    decidir();
  }

  std::size_t elegido() const { return elegido_; }
  // Whether canceller k runs (its input is dropped while it rests).
  bool activo(std::size_t k) const {
    return con_sonido_ < kVentanasBusqueda || k == 0 || (k + 1 >= elegido_ && k <= elegido_ + 1);
  }
  // The last window's mean square per canceller, and how many windows were compared.
  const std::vector<double>& medias() const { return medias_; }
  std::uint64_t ventanas() const { return ventanas_; }

 private:
  struct Cuenta {
    double energia = 0;
    std::uint64_t n = 0;
  };

  void decidir() {
    auto media = [](const Cuenta& c) { return c.n ? c.energia / static_cast<double>(c.n) : 0.0; };
    medias_.clear();
    for (const auto& c : cuentas_) medias_.push_back(media(c));
    ++ventanas_;
    std::size_t mejor = elegido_;
    for (std::size_t k = 0; k < cuentas_.size(); ++k)
      if (activo(k) && media(cuentas_[k]) < media(cuentas_[mejor])) mejor = k;
    const double actual = media(cuentas_[elegido_]);
    double mayor = 0;
    for (std::size_t k = 0; k < cuentas_.size(); ++k)
      if (activo(k)) mayor = std::max(mayor, media(cuentas_[k]));
    if (mayor > kPiso) ++con_sonido_;
    if (mejor != elegido_ && actual > kPiso && media(cuentas_[mejor]) * kVentaja < actual) {
      victorias_ = aspirante_ == mejor ? victorias_ + 1 : 1;
      aspirante_ = mejor;
      if (victorias_ >= kVictorias) {
        elegido_ = mejor;
        victorias_ = 0;
      }
    } else {
      victorias_ = 0;
    }
    for (auto& c : cuentas_) c = {};
  }

  std::vector<Cuenta> cuentas_;
  std::size_t elegido_;
  std::size_t aspirante_ = 0;
  std::vector<double> medias_;
  std::uint64_t ventanas_ = 0;
  std::uint64_t con_sonido_ = 0;
  unsigned victorias_ = 0;
};

}  // namespace tarvelan::rtc
