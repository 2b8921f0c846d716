// The links' watch and the meters at the engine's tick, driven with made-up times and counts.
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
