// Which echo canceller is heard, fed windows of sound as their outputs would carry it.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "rtc/eleccion_eco.h"

using tarvelan::rtc::EleccionEco;

namespace {

// One window per entry: each canceller's level in dB (mean square 10^(dB/10)).
std::size_t tras(std::size_t inicial, const std::vector<std::vector<double>>& ventanas) {
  EleccionEco e(ventanas.front().size(), inicial);
  for (const auto& v : ventanas)
    for (std::size_t k = 0; k < v.size(); ++k) e.anotar(k, std::pow(10.0, v[k] / 10) * EleccionEco::kVentana, EleccionEco::kVentana);
  return e.elegido();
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
  auto ventana = [](EleccionEco& e, const std::vector<double>& db) {
    for (std::size_t k = 0; k < db.size(); ++k)
      e.anotar(k, std::pow(10.0, db[k] / 10) * EleccionEco::kVentana, EleccionEco::kVentana);
  };
  EleccionEco e(8, 0);
  ventana(e, {60, 60, 60, 60, 60, 20, 60, 60});
  ventana(e, {60, 60, 60, 60, 60, 20, 60, 60});
  ASSERT_EQ(e.elegido(), 5u);
  // Silent windows do not count towards the search.
  for (int i = 0; i < 100; ++i) ventana(e, {0, 0, 0, 0, 0, 0, 0, 0});
  for (std::size_t k = 0; k < 8; ++k) EXPECT_TRUE(e.activo(k)) << k;
  for (std::uint64_t i = 2; i < EleccionEco::kVentanasBusqueda; ++i) ventana(e, {60, 60, 60, 60, 60, 20, 60, 60});
  std::vector<bool> activos;
  for (std::size_t k = 0; k < 8; ++k) activos.push_back(e.activo(k));
  EXPECT_EQ(activos, (std::vector<bool>{true, false, false, false, true, true, true, false}));
  // Those resting send nothing, and the windows are still decided among the rest: the neighbour
  // takes over, and its own neighbour wakes.
  const auto antes = e.ventanas();
  ventana(e, {60, 0, 0, 0, 60, 40, 10, 0});
  ventana(e, {60, 0, 0, 0, 60, 40, 10, 0});
  EXPECT_EQ(e.ventanas(), antes + 2);
  EXPECT_EQ(e.elegido(), 6u);
  EXPECT_TRUE(e.activo(7));
  EXPECT_FALSE(e.activo(4));
}
