// Which echo canceller is heard, fed windows of sound as their outputs would carry it.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <vector>

#include "rtc/eleccion_eco.h"

using tarvelan::rtc::EleccionEco;

namespace {

// One window per entry: each canceller's level in dB (mean square 10^(dB/10)).
EleccionEco elegir(std::size_t inicial, const std::vector<std::vector<double>>& ventanas) {
  EleccionEco e(ventanas.front().size(), inicial);
  for (const auto& v : ventanas)
    for (std::size_t k = 0; k < v.size(); ++k) e.anotar(k, std::pow(10.0, v[k] / 10) * EleccionEco::kVentana, EleccionEco::kVentana);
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
  auto ventana = [](EleccionEco& e, const std::vector<double>& db) {
    for (std::size_t k = 0; k < db.size(); ++k)
      e.anotar(k, std::pow(10.0, db[k] / 10) * EleccionEco::kVentana, EleccionEco::kVentana);
  };
  // A lead enough to take over but not to end the search sooner.
  EleccionEco e(10, 0);
  const std::vector<double> lider = {60, 60, 60, 60, 60, 42, 60, 60, 60, 60};
  ventana(e, lider);
  ventana(e, lider);
  ASSERT_EQ(e.elegido(), 5u);
  // Silent windows do not count towards the search.
  for (int i = 0; i < 100; ++i) ventana(e, std::vector<double>(10, 0));
  for (std::size_t k = 0; k < 10; ++k) EXPECT_TRUE(e.activo(k)) << k;
  for (std::uint64_t i = 2; i + 1 < EleccionEco::kVentanasBusqueda; ++i) ventana(e, lider);
  EXPECT_TRUE(e.buscando());
  ventana(e, lider);
  EXPECT_FALSE(e.buscando());
  std::vector<bool> activos;
  for (std::size_t k = 0; k < 10; ++k) activos.push_back(e.activo(k));
  EXPECT_EQ(activos, (std::vector<bool>{true, false, false, true, true, true, true, true, false, false}));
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
  const auto n = EleccionEco::kVentanasClaras;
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
