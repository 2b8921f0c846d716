#pragma once
// A link's statistics, cumulative for the life of the link. webrtcbin counts per RTP stream, and a
// renegotiation may end a stream (a share that stops takes its inbound video with it) or start one
// again from zero; a sum of what it reports now would fall.
#include <array>
#include <cstdint>
#include <map>
#include <string>

namespace tarvelan::rtc {

class Contadores {
 public:
  enum Campo { kBytesEnviados, kBytesRecibidos, kPaquetesEnviados, kPaquetesRecibidos, kPaquetesPerdidos, kCampos };
  using Valores = std::array<std::uint64_t, kCampos>;

  // One stream's reading, by its statistics id.
  void leer(const std::string& id, const Valores& v) {
    auto [it, nuevo] = ultimos_.try_emplace(id, Valores{});
    Valores& antes = it->second;
    // Bytes or packets going back: the stream started again; what it had counted stays counted.
    // (Lost packets may go back on their own: late packets arrive.)
    bool reinicio = false;
    for (int i = kBytesEnviados; i <= kPaquetesRecibidos; ++i) reinicio |= v[i] < antes[i];
    if (reinicio)
      for (int i = 0; i < kCampos; ++i) base_[i] += antes[i];
    antes = v;
  }

  // Streams that ended keep their last reading.
  Valores total() const {
    Valores t = base_;
    for (const auto& [_, v] : ultimos_)
      for (int i = 0; i < kCampos; ++i) t[i] += v[i];
    return t;
  }

 private:
  std::map<std::string, Valores> ultimos_;
  Valores base_{};
};

}  // namespace tarvelan::rtc
