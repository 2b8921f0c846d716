// How far ahead of the mix a received voice plays, driven with made-up arrival times: a stall moves
// it later at once, and quiet blocks bring it back once its blocks come early again; sound is
// never dropped.
#include "rtc/colchon.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

using tarvelan::rtc::Colchon;

namespace {

constexpr std::int64_t ms = Colchon::kMs;
constexpr std::int64_t kBloque = 20 * ms;

struct Voz {
  Colchon colchon;
  std::int64_t desfase = 0;
  int anclas = 0, saltados = 0, sonoros_saltados = 0;
  std::vector<std::int64_t> holguras;  // of the blocks played

  // Block k of the sender's timeline arrives `tarde` after its place at the mix's pace.
  void llega(int k, std::int64_t tarde, bool callado) {
    const std::int64_t pts = k * kBloque, ahora = k * kBloque + tarde;
    switch (colchon.ante(pts + desfase - ahora, ahora, kBloque, callado)) {
      case Colchon::Paso::anclar:
        desfase = ahora - pts;
        ++anclas;
        break;
      case Colchon::Paso::saltar:
        desfase -= kBloque;
        ++saltados;
        sonoros_saltados += !callado;
        return;
      case Colchon::Paso::tocar:
        break;
    }
    holguras.push_back(pts + desfase - ahora);
  }
};

// 20 s of blocks; blocks 100-107 held up by a stall and delivered at once, 150 ms late.
void con_parada(Voz& v, const std::function<bool(int)>& callado) {
  for (int k = 0; k < 1000; ++k) v.llega(k, k >= 100 && k < 108 ? (108 - k) * kBloque - 10 * ms : 0, callado(k));
}

TEST(RtcColchon, TrasUnaParadaLaVozVuelveAlPresenteSaltandoSoloSilencio) {
  Voz v;
  con_parada(v, [](int k) { return k % 5 == 0; });  // a pause between words every 100 ms
  EXPECT_EQ(v.anclas, 2) << "the first block and the stall's first one";
  EXPECT_GT(v.saltados, 0);
  EXPECT_EQ(v.sonoros_saltados, 0);
  // Back within the margin: the stall's 150 ms no longer delay what follows.
  EXPECT_GE(v.holguras.back(), Colchon::kMargen);
  EXPECT_LT(v.holguras.back(), Colchon::kMargen + kBloque);
  for (auto h : v.holguras) EXPECT_GE(h, -Colchon::kTarde);
}

TEST(RtcColchon, UnSonidoSinPausasNoPierdeNada) {
  Voz v;
  con_parada(v, [](int) { return false; });  // a steady tone
  EXPECT_EQ(v.saltados, 0);
  EXPECT_EQ(v.holguras.size(), 1000u);
  EXPECT_EQ(v.holguras.back(), 150 * ms) << "it keeps the stall's delay rather than drop sound";
}

TEST(RtcColchon, ConLlegadasIrregularesGuardaElMargenDeLaPeor) {
  Voz v;
  // Every tenth block comes 15 ms late (within what the mix waits for), all the others on time.
  for (int k = 0; k < 1000; ++k) v.llega(k, k % 10 == 3 ? 15 * ms : 0, true);
  EXPECT_EQ(v.anclas, 1);
  EXPECT_EQ(v.saltados, 0) << "the late ones leave no room to take";
}

TEST(RtcColchon, FueraDeLaVentanaSeAnclaDeNuevo) {
  const struct {
    std::int64_t holgura;
    Colchon::Paso paso;
  } casos[] = {
      {-Colchon::kTarde - 1, Colchon::Paso::anclar},     // too late to play whole
      {-Colchon::kTarde, Colchon::Paso::tocar},
      {Colchon::kTemprano, Colchon::Paso::tocar},
      {Colchon::kTemprano + 1, Colchon::Paso::anclar},   // only delay
  };
  for (const auto& c : casos) {
    Colchon x;
    ASSERT_EQ(x.ante(0, 0, kBloque, false), Colchon::Paso::anclar);  // the first block anchors
    EXPECT_EQ(x.ante(c.holgura, kBloque, kBloque, false), c.paso) << c.holgura;
  }
  Colchon x;
  x.ante(0, 0, kBloque, true);
  x.soltar();  // another mix
  EXPECT_EQ(x.ante(0, kBloque, kBloque, true), Colchon::Paso::anclar);
}

}  // namespace
