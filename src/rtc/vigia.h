#pragma once
// What a link's media say about it, read at the engine's 200 ms pace. No GStreamer here: the caller
// passes readings, packet counts and the time, so tests drive them without waiting.
#include <cstdint>
#include <optional>
#include <string_view>

namespace tarvelan::rtc {

// A meter at the levels' pace: the last reading while audio keeps coming; silence once a whole tick
// passed without one (a peer who stopped sending, or died, leaves no last word behind).
class Medida {
 public:
  void leer(double v) {
    valor_ = v;
    nueva_ = true;
  }
  // Once per tick.
  double tomar() {
    if (!nueva_) valor_ = 0;
    nueva_ = false;
    return valor_;
  }
  double valor() const { return valor_; }
  void borrar() { valor_ = 0, nueva_ = false; }

 private:
  double valor_ = 0;
  bool nueva_ = false;
};

// A connected link that receives nothing for kSilencio reports "disconnected"; media coming back
// report "connected"; nothing until kCaida (the consent time of RFC 7675) reports "failed". ICE
// keepalives of libnice do not reach the engine, so a quiet link is one whose transport delivers no
// RTP, RTCP or DTLS; webrtcbin's own ICE never notices a peer that vanished.
class Vigia {
 public:
  static constexpr std::int64_t kSilencio = 5'000'000;  // µs
  static constexpr std::int64_t kCaida = 30'000'000;

  Vigia(std::uint64_t recibidos, std::int64_t ahora) : visto_(recibidos), ultimo_(ahora) {}

  // The state to report when it changes.
  std::optional<std::string_view> paso(std::uint64_t recibidos, std::int64_t ahora) {
    if (recibidos != visto_) {
      visto_ = recibidos;
      ultimo_ = ahora;
      return cambiar("connected");
    }
    const std::int64_t quieto = ahora - ultimo_;
    if (estado_ == "connected" && quieto >= kSilencio) return cambiar("disconnected");
    if (estado_ == "disconnected" && quieto >= kCaida) return cambiar("failed");
    return std::nullopt;
  }

 private:
  std::optional<std::string_view> cambiar(std::string_view e) {
    if (e == estado_) return std::nullopt;
    estado_ = e;
    return e;
  }
  std::uint64_t visto_;
  std::int64_t ultimo_;
  std::string_view estado_ = "connected";
};

}  // namespace tarvelan::rtc
