// What the engine keeps per link without GStreamer: the watch and the meters at its tick, driven with
// made-up times and counts, and the cumulative statistics.
#include "rtc/contadores.h"
#include "rtc/vigia.h"

#include <gtest/gtest.h>

#include <string>

using tarvelan::rtc::Medida;
using tarvelan::rtc::Vigia;

namespace {

TEST(RtcVigia, LasMedidasCaenASilencioSinAudioNuevo) {
  Medida m;
  m.leer(0.5);
  EXPECT_DOUBLE_EQ(m.tomar(), 0.5);
  // Readings keep coming: the last one stands.
  m.leer(0.3);
  m.leer(0.2);
  EXPECT_DOUBLE_EQ(m.tomar(), 0.2);
  // A tick with no reading: the peer stopped sending (or died).
  EXPECT_DOUBLE_EQ(m.tomar(), 0.0);
  EXPECT_DOUBLE_EQ(m.valor(), 0.0);
  m.leer(0.7);
  EXPECT_DOUBLE_EQ(m.tomar(), 0.7);
}

TEST(RtcVigia, ElEstadoSigueLoQueLlega) {
  constexpr std::int64_t s = 1'000'000;
  const struct {
    std::uint64_t recibidos;
    std::int64_t t;
    const char* estado;  // "" when nothing is reported
  } pasos[] = {
      {11, 1 * s, ""},              // packets keep coming
      {11, 5 * s, ""},              // 4 s of nothing: still connected
      {11, 6 * s, "disconnected"},  // 5 s of nothing
      {11, 7 * s, ""},              // said once
      {12, 8 * s, "connected"},     // media came back
      {12, 12 * s, ""},
      {12, 13 * s, "disconnected"},
      {12, 37 * s, ""},             // 29 s of nothing
      {12, 38 * s, "failed"},       // 30 s: the link is given up for a new offer
      {12, 60 * s, ""},
      {13, 61 * s, "connected"},    // the new offer brought the peer back
  };
  Vigia v(10, 0);
  for (const auto& p : pasos) {
    const auto r = v.paso(p.recibidos, p.t);
    EXPECT_EQ(std::string(r.value_or("")), p.estado) << "at " << p.t / s << " s";
  }
}

}  // namespace

namespace {

using tarvelan::rtc::Contadores;

TEST(RtcContadores, SiguenSumandoAunqueLosFlujosTerminenOEmpiecenDeCero) {
  // {bytes sent, bytes received, packets sent, packets received, lost}
  const struct {
    const char* caso;
    const char* flujo;
    Contadores::Valores lectura;
    Contadores::Valores total;
  } pasos[] = {
      {"audio", "audio", {100, 200, 10, 20, 1}, {100, 200, 10, 20, 1}},
      {"a share starts", "video", {0, 5000, 0, 50, 0}, {100, 5200, 10, 70, 1}},
      {"audio grows", "audio", {150, 300, 15, 30, 0}, {150, 5300, 15, 80, 0}},
      // The share stopped: its stream is no longer reported, what it brought stays.
      {"audio again", "audio", {160, 310, 16, 31, 0}, {160, 5310, 16, 81, 0}},
      // A renegotiation started the audio stream again from zero.
      {"audio restarted", "audio", {5, 7, 1, 1, 0}, {165, 5317, 17, 82, 0}},
      {"audio grows after", "audio", {10, 17, 2, 2, 0}, {170, 5327, 18, 83, 0}},
  };
  Contadores c;
  for (const auto& p : pasos) {
    c.leer(p.flujo, p.lectura);
    EXPECT_EQ(c.total(), p.total) << p.caso;
  }
}

}  // namespace
