// Which echo canceller is heard, fed windows of sound as their outputs would carry it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <vector>

#include "rtc/eleccion_eco.h"

using tarvelan::rtc::EleccionEco;

namespace {

// One window: each canceller's level in dB (mean square 10^(dB/10)), from those running as it starts
// (a window decided changes which run).
void ventana(EleccionEco& e, const std::vector<double>& db) {
  std::vector<bool> corren;
  for (std::size_t k = 0; k < db.size(); ++k) corren.push_back(e.activo(k));
  for (std::size_t k = 0; k < db.size(); ++k)
    if (corren[k]) e.anotar(k, std::pow(10.0, db[k] / 10) * EleccionEco::kVentana, EleccionEco::kVentana);
}

EleccionEco elegir(std::size_t inicial, const std::vector<std::vector<double>>& ventanas) {
  EleccionEco e(ventanas.front().size(), inicial);
  for (const auto& v : ventanas) ventana(e, v);
  return e;
}

std::size_t tras(std::size_t inicial, const std::vector<std::vector<double>>& ventanas) {
  return elegir(inicial, ventanas).elegido();
}

// Windows repeated: `n` times `v`.
std::vector<std::vector<double>> veces(std::size_t n, const std::vector<double>& v) { return std::vector<std::vector<double>>(n, v); }

std::vector<std::vector<double>> seguidas(std::initializer_list<std::vector<std::vector<double>>> partes) {
  std::vector<std::vector<double>> r;
  for (const auto& p : partes) r.insert(r.end(), p.begin(), p.end());
  return r;
}

}  // namespace

TEST(EleccionEco, SoloLaQueDejaMuchoMenosEcoDosVecesSeguidasToma) {
  struct Caso {
    const char* que;
    std::size_t inicial;
    std::vector<std::vector<double>> ventanas;
    std::size_t esperado;
  };
  const std::vector<Caso> casos = {
      {"all alike: the first stays", 0, {{60, 60, 60}, {59, 59, 59}, {61, 61, 61}}, 0},
      {"one far quieter twice", 0, {{60, 60, 20}, {60, 58, 10}}, 2},
      {"once is not enough", 0, {{60, 60, 20}, {60, 60, 60}, {60, 60, 20}}, 0},
      {"10 dB less, as in double talk, is not enough", 0, {{66, 56, 66}, {65, 55, 65}, {67, 57, 66}}, 0},
      {"two in a row must be the same one", 0, {{60, 20, 60}, {60, 60, 20}, {60, 20, 60}}, 0},
      {"silence says nothing", 1, {{25, 1, 0}, {25, 1, 0}}, 1},
      {"the one heard is kept while best", 1, {{60, 5, 50}, {60, 3, 40}, {60, 4, 58}}, 1},
      {"a later better one takes over", 1, {{60, 40, 60}, {60, 40, 10}, {60, 42, 8}}, 2},
      {"starting point out of range is the first", 7, {{60, 60}}, 0},
  };
  for (const auto& c : casos) EXPECT_EQ(tras(c.inicial, c.ventanas), c.esperado) << c.que;
}

TEST(EleccionEco, SeComparaSoloCuandoTodasLlenaronLaVentanaYAnotaLasMuestras) {
  EleccionEco e(2, 0);
  const std::vector<std::int16_t> fuerte(480, 3000), debil(480, 10);
  // The quiet one's samples come in first; nothing is decided before the loud one's window is full too.
  for (int i = 0; i < 200; ++i) EXPECT_FALSE(e.muestras(1, debil));
  EXPECT_EQ(e.ventanas(), 0u);
  for (int i = 0; i < 100; ++i) {
    e.muestras(0, fuerte);
    e.muestras(1, debil);
  }
  EXPECT_EQ(e.ventanas(), 2u);
  EXPECT_EQ(e.elegido(), 1u);
  EXPECT_TRUE(e.muestras(1, debil));
  EXPECT_FALSE(e.muestras(0, fuerte));
  EXPECT_FALSE(e.muestras(9, fuerte));  // no such canceller
}

TEST(EleccionEco, TrasBuscarSoloSiguenLaPrimeraLaElegidaYSusVecinas) {
  static_assert(EleccionEco::kVecinas == 2);
  // A lead enough to take over but not to end the search sooner.
  EleccionEco e(10, 0);
  const std::vector<double> lider = {60, 60, 60, 60, 60, 42, 60, 60, 60, 60};
  ventana(e, lider);
  ventana(e, lider);
  ASSERT_EQ(e.elegido(), 5u);
  // Silent windows neither count towards the search nor move on the slice searched.
  const auto activas = [&] {
    std::vector<bool> r;
    for (std::size_t k = 0; k < 10; ++k) r.push_back(e.activo(k));
    return r;
  };
  const auto antes_del_silencio = activas();
  for (int i = 0; i < 100; ++i) ventana(e, std::vector<double>(10, 0));
  EXPECT_EQ(activas(), antes_del_silencio);
  for (std::uint64_t i = 2; i + 1 < EleccionEco::kVentanasBusqueda; ++i) ventana(e, lider);
  EXPECT_TRUE(e.buscando());
  ventana(e, lider);
  EXPECT_FALSE(e.buscando());
  EXPECT_EQ(activas(), (std::vector<bool>{true, false, false, true, true, true, true, true, false, false}));
  // Those resting send nothing, and the windows are still decided among the rest: the neighbour
  // takes over, and the one beyond it wakes.
  const auto antes = e.ventanas();
  ventana(e, {60, 0, 0, 60, 60, 40, 10, 60, 0, 0});
  ventana(e, {60, 0, 0, 60, 60, 40, 10, 60, 0, 0});
  EXPECT_EQ(e.ventanas(), antes + 2);
  EXPECT_EQ(e.elegido(), 6u);
  EXPECT_TRUE(e.activo(8));
  EXPECT_FALSE(e.activo(3));
}

TEST(EleccionEco, LaBusquedaDescansaAntesCuandoLaOidaSacaVentajaClara) {
  // Eight cancellers, the fifth heard from the start: the first two and the last would rest.
  const std::vector<double> clara = {60, 60, 60, 60, 10, 60, 60, 60}, vecinas_cerca = {60, 60, 30, 25, 10, 28, 35, 60},
                            corta = {60, 60, 60, 60, 45, 60, 60, 60}, callada(8, 0),
                            otras_bajas = {25, 25, 60, 60, 10, 60, 60, 25}, otra = {60, 60, 60, 60, 60, 60, 60, 10};
  // With no estimate, over a whole round of the slices searched.
  const auto n = std::max<std::uint64_t>(EleccionEco::kVentanasClaras, EleccionEco(8, 4).vuelta());
  struct Caso {
    const char* que;
    std::vector<std::vector<double>> ventanas;
    bool buscando;
    std::size_t elegida;
  };
  const std::vector<Caso> casos = {
      {"a clear lead in enough windows rests", veces(n, clara), false, 4},
      {"one window fewer does not", veces(n - 1, clara), true, 4},
      {"those beside it may come close", veces(n, vecinas_cerca), false, 4},
      {"a window with a smaller lead (double talk) starts the count again",
       seguidas({veces(n - 1, clara), veces(1, corta), veces(n - 1, clara)}), true, 4},
      {"silent windows neither count nor break it", seguidas({veces(n - 2, clara), veces(10, callada), veces(2, clara)}), false, 4},
      {"others below the floor heard no echo to compare", veces(n, otras_bajas), true, 4},
      // The newcomer leads from the window it takes over in.
      {"a lead before another takes over does not count for it", seguidas({veces(n - 1, clara), veces(n, otra)}), true, 7},
      {"the one taking over counts its own", seguidas({veces(n - 1, clara), veces(n + 1, otra)}), false, 7},
  };
  for (const auto& c : casos) {
    const auto e = elegir(4, c.ventanas);
    EXPECT_EQ(e.buscando(), c.buscando) << c.que;
    EXPECT_EQ(e.elegido(), c.elegida) << c.que;
    if (c.buscando) continue;
    for (std::size_t k = 0; k < 8; ++k) EXPECT_EQ(e.activo(k), k == 0 || (k + 2 >= c.elegida && k <= c.elegida + 2)) << c.que << ' ' << k;
  }
}

TEST(EleccionEco, AcotadaCorrenSoloLasCercanasAlRetardoEstimado) {
  static_assert(EleccionEco::kVecinas == 2 && EleccionEco::kAncho == 3);
  auto activas = [](const EleccionEco& e) {
    std::vector<std::size_t> r;
    for (std::size_t k = 0; k < 26; ++k)
      if (e.activo(k)) r.push_back(k);
    return r;
  };
  auto ventana = [](EleccionEco& e, auto nivel) {
    for (std::size_t k = 0; k < 26; ++k)
      if (e.activo(k)) e.anotar(k, std::pow(10.0, nivel(k) / 10) * EleccionEco::kVentana, EleccionEco::kVentana);
  };
  EleccionEco e(26, 0);
  e.acotar(0);
  // The first, and the ones heard and beside it, which here are the estimate's too.
  EXPECT_EQ(activas(e), (std::vector<std::size_t>{0, 1, 2, 3}));
  e.acotar(12);
  EXPECT_EQ(activas(e), (std::vector<std::size_t>{0, 1, 2, 9, 10, 11, 12, 13, 14, 15}));
  e.acotar(99);  // past the bank: the last one
  EXPECT_EQ(activas(e), (std::vector<std::size_t>{0, 1, 2, 22, 23, 24, 25}));
  // The one fitting the estimate takes over; those resting never counted, so the search rests once
  // it leads the others running clearly, and then the estimate's own one goes on beside it.
  e.acotar(12);
  const auto eco = [](std::size_t k) { return k == 13 ? 10.0 : 60.0; };
  for (unsigned i = 0; i < EleccionEco::kVictorias; ++i) ventana(e, eco);
  ASSERT_EQ(e.elegido(), 13u);
  for (unsigned i = 0; i < EleccionEco::kVentanasClaras; ++i) ventana(e, eco);
  EXPECT_FALSE(e.buscando());
  EXPECT_EQ(activas(e), (std::vector<std::size_t>{0, 11, 12, 13, 14, 15}));
  // Resting, a new estimate far away runs its one, which takes over when it fits better.
  e.acotar(20);
  EXPECT_EQ(activas(e), (std::vector<std::size_t>{0, 11, 12, 13, 14, 15, 20}));
  const auto lejos = [](std::size_t k) { return k == 20 ? 5.0 : k == 13 ? 40.0 : 60.0; };
  for (unsigned i = 0; i < EleccionEco::kVictorias; ++i) ventana(e, lejos);
  EXPECT_EQ(e.elegido(), 20u);
  EXPECT_EQ(activas(e), (std::vector<std::size_t>{0, 18, 19, 20, 21, 22}));
}

// A room, window by window: every canceller running leaves the echo at 60 dB but the one that fits
// (`cabe`; none past the bank), which leaves 10 dB once it ran the window before (a canceller woken
// spends a window settling).
namespace {
struct Habitacion {
  std::size_t cabe;
  std::vector<bool> corria = std::vector<bool>(26, false);

  std::vector<std::size_t> sonar(EleccionEco& e) {
    std::vector<std::size_t> activas;
    std::vector<double> db(corria.size(), 60);
    for (std::size_t k = 0; k < corria.size(); ++k) {
      if (k == cabe && corria[k]) db[k] = 10;
      corria[k] = e.activo(k);
      if (corria[k]) activas.push_back(k);
    }
    ventana(e, db);
    return activas;
  }
};
}  // namespace

TEST(EleccionEco, SinEstimacionCadaVentanaCorreUnaRebanadaYTodasTienenSuTurno) {
  // No canceller fits (a steady tone many cancel alike, near speech alone): over a round, at most
  // the first, the one heard and a slice run in any window, and each of the others runs a whole
  // turn in a row, so it may settle and then win twice.
  for (const std::size_t inicial : {0, 13}) {
    EleccionEco e(26, inicial);
    Habitacion sala{99};
    std::vector<unsigned> seguidas(26, 0), turno(26, 0);
    for (std::uint64_t v = 0; v < e.vuelta(); ++v) {
      const auto activas = sala.sonar(e);
      EXPECT_LE(activas.size(), 2 + EleccionEco::kRebanada) << "heard " << inicial << ", window " << v;
      for (std::size_t k = 0; k < 26; ++k) {
        seguidas[k] = sala.corria[k] ? seguidas[k] + 1 : 0;
        turno[k] = std::max(turno[k], seguidas[k]);
      }
    }
    for (std::size_t k = 1; k < 26; ++k) EXPECT_GE(turno[k], EleccionEco::kTurno) << "heard " << inicial << ", canceller " << k;
    EXPECT_TRUE(e.buscando());
    EXPECT_EQ(e.elegido(), inicial);
  }
}

TEST(EleccionEco, SinEstimacionLaSalaSeHallaEnUnaVueltaYLuegoDescansa) {
  struct Caso {
    const char* que;
    std::size_t inicial, cabe;
  };
  const std::vector<Caso> casos = {
      {"a short room, in the first slice", 0, 1},
      {"the first slice's last", 0, 6},
      {"the second slice's first", 0, 7},
      {"a long room", 0, 13},
      {"the bank's end", 0, 25},
      {"heard elsewhere in the last call", 20, 9},
  };
  for (const auto& c : casos) {
    EleccionEco e(26, c.inicial);
    Habitacion sala{c.cabe};
    std::uint64_t v = 0;
    while (v < e.vuelta() && e.elegido() != c.cabe) {
      sala.sonar(e);
      ++v;
    }
    ASSERT_EQ(e.elegido(), c.cabe) << c.que << ": not heard within a round of " << v << " windows with sound";
    // It leads clearly, so the search rests within another round; then only the first and the
    // ones around the one heard run.
    for (v = 0; v <= e.vuelta() && e.buscando(); ++v) sala.sonar(e);
    EXPECT_FALSE(e.buscando()) << c.que;
    EXPECT_EQ(e.elegido(), c.cabe) << c.que;
    for (std::size_t k = 0; k < 26; ++k)
      EXPECT_EQ(e.activo(k), k == 0 || (k + 2 >= c.cabe && k <= c.cabe + 2)) << c.que << ' ' << k;
  }
}
