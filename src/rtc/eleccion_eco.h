#pragma once
// Which of the echo cancellers running side by side is heard. A room's loudspeaker-to-microphone
// delay is more than the timestamps show (the audio server's and the device's buffers, the room
// itself), and the canceller finds the echo only a little past the delay it is told: each canceller
// is told another delay, and the one whose output holds the least sound is the one whose delay fits.
// Near speech reaches every canceller alike, so only the echo they leave sets them apart.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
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
  // searches by itself), the one heard and this many on each side of it go on, so a slow drift is
  // still followed, at a fraction of the cost.
  static constexpr std::uint64_t kVentanasBusqueda = 60;
  static constexpr std::size_t kVecinas = 2;
  // Around an estimate of the delay: the estimate's resolution and the room's drift while it forms.
  static constexpr std::size_t kAncho = 3;
  // With no estimate (a steady tone, silence, near speech alone) the search runs, besides the first
  // and the one heard, a slice of this many of the others, the next slice after this many windows
  // with sound: the whole bank at once kept the capture's real-time thread busy for most of two
  // cores and starved the loudspeaker's ordinary threads. A canceller woken spends its first window
  // settling and may then win the two in a row it needs.
  static constexpr std::size_t kRebanada = 6;
  static constexpr unsigned kTurno = kVictorias + 1;
  // It rests sooner once the one heard has left a hundredth of the sound (20 dB less) of every other
  // that would rest, in this many windows with sound in a row (3 s): a fitting canceller leaves
  // 30–60 dB less, and those beside it (which go on anyway) may come close.
  static constexpr double kVentajaClara = 100.0;
  static constexpr unsigned kVentanasClaras = 6;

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
  // Where an estimate of the delay (RetardoEco) puts the fitting one. From then on the search runs
  // only the ones within kAncho of it besides the first, the one heard and its neighbours (not the
  // whole bank, which on two busy cores made the capture fall behind and lose sound), and once it
  // rests, that one too.
  void acotar(std::size_t centro) { centro_ = std::min(centro, cuentas_.size() - 1); }
  // Whether canceller k runs (its input is dropped while it rests).
  bool activo(std::size_t k) const {
    if (k == 0 || k == elegido_) return true;
    if (!centro_ && buscando()) return en_rebanada(k);
    if (vecina(k)) return true;
    if (!centro_) return false;
    const std::size_t ancho = buscando() ? kAncho : 0;
    return k + ancho >= *centro_ && k <= *centro_ + ancho;
  }
  bool buscando() const { return con_sonido_ < kVentanasBusqueda; }
  // Windows with sound in a row that hold a whole turn of every canceller, wherever they start.
  std::uint64_t vuelta() const {
    const std::size_t otras = cuentas_.size() - 1;
    return otras ? ((otras + kRebanada - 1) / kRebanada + 1) * kTurno - 1 : 0;
  }
  // The last window's mean square per canceller, and how many windows were compared.
  const std::vector<double>& medias() const { return medias_; }
  std::uint64_t ventanas() const { return ventanas_; }

 private:
  struct Cuenta {
    double energia = 0;
    std::uint64_t n = 0;
  };

  // The one heard or one beside it.
  bool vecina(std::size_t k) const { return k + kVecinas >= elegido_ && k <= elegido_ + kVecinas; }
  // In the slice searched now: kRebanada of cancellers 1…n−1 from the turn's start, round the bank.
  bool en_rebanada(std::size_t k) const {
    const std::size_t otras = cuentas_.size() - 1;
    return k > 0 && k <= otras && (k - 1 + otras - giro_) % otras < std::min(kRebanada, otras);
  }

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
        claras_ = 0;
      }
    } else {
      victorias_ = 0;
    }
    if (buscando() && mayor > kPiso) {
      // Every other one running that would rest must have heard the echo the one heard removed; with
      // no estimate, through a whole round of the slices.
      bool clara = true;
      for (std::size_t k = 0; k < cuentas_.size(); ++k)
        if (activo(k) && !vecina(k)) {
          const double m = media(cuentas_[k]);
          clara = clara && m > kPiso && m >= media(cuentas_[elegido_]) * kVentajaClara;
        }
      claras_ = clara ? claras_ + 1 : 0;
      if (claras_ >= std::max<std::uint64_t>(kVentanasClaras, centro_ ? 0 : vuelta())) con_sonido_ = kVentanasBusqueda;
      if (!centro_ && ++turno_ >= kTurno) {
        turno_ = 0;
        giro_ = (giro_ + kRebanada) % std::max<std::size_t>(cuentas_.size() - 1, 1);
      }
    }
    for (auto& c : cuentas_) c = {};
  }

  std::vector<Cuenta> cuentas_;
  std::size_t elegido_;
  std::size_t aspirante_ = 0;
  std::optional<std::size_t> centro_;
  std::vector<double> medias_;
  std::uint64_t ventanas_ = 0;
  std::uint64_t con_sonido_ = 0;
  unsigned victorias_ = 0;
  unsigned claras_ = 0;  // windows in a row in which the one heard led clearly
  std::size_t giro_ = 0;  // where the slice searched starts, counted from canceller 1
  unsigned turno_ = 0;    // windows with sound the slice has had
};

}  // namespace tarvelan::rtc
