#include "install/etapa.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <vector>

using namespace tarvelan;

namespace {

// A stage whose consumer records each block's number, fails on one chosen number, and checks that
// the feeder is never more than the queue plus the block in hand ahead of it.
struct Prueba {
  static constexpr std::size_t kEnCola = 3;
  std::mutex m;
  std::vector<int> tomados;
  int falla_en = -1;
  std::atomic<int> entregados{0};
  std::atomic<int> max_adelanto{0};
  install::Etapa etapa{kEnCola, [this](install::Bloque& b) -> std::expected<void, std::string> {
                         int n = 0;
                         std::memcpy(&n, b.datos.get(), sizeof n);
                         std::lock_guard l(m);
                         int adelanto = entregados.load() - static_cast<int>(tomados.size());
                         if (adelanto > max_adelanto) max_adelanto = adelanto;
                         tomados.push_back(n);
                         if (n == falla_en) return std::unexpected("falló el " + std::to_string(n));
                         return {};
                       }};
  std::expected<void, std::string> dar(int n) {
    install::Bloque b;
    b.preparar(sizeof n);
    std::memcpy(b.datos.get(), &n, sizeof n);
    b.largo = sizeof n;
    auto r = etapa.entregar(b);
    ++entregados;
    EXPECT_EQ(b.largo, 0u) << "the feeder always gets an empty block back";
    return r;
  }
};

}  // namespace

TEST(Etapa, OrdenFallaPegadaYOtraTanda) {
  Prueba p;
  for (int i = 0; i < 200; ++i) ASSERT_TRUE(p.dar(i));
  ASSERT_TRUE(p.etapa.vaciar());
  std::vector<int> esperado(200);
  for (int i = 0; i < 200; ++i) esperado[i] = i;
  EXPECT_EQ(p.tomados, esperado);
  EXPECT_LE(p.max_adelanto.load(), static_cast<int>(Prueba::kEnCola) + 1);

  // The first failure sticks: later blocks are dropped and every call answers it.
  p.tomados.clear();
  p.falla_en = 5;
  std::expected<void, std::string> r;
  for (int i = 0; i < 50 && r; ++i) r = p.dar(i);
  auto v = p.etapa.vaciar();
  ASSERT_FALSE(v);
  EXPECT_EQ(v.error(), "falló el 5");
  EXPECT_EQ(p.etapa.estado().error(), "falló el 5");
  EXPECT_EQ(p.tomados.back(), 5) << "nothing after the failure was taken";
  EXPECT_FALSE(p.dar(99));

  // Dropped and resumed, the stage takes a new stream as if fresh.
  p.etapa.soltar();
  p.etapa.reanudar();
  p.tomados.clear();
  p.falla_en = -1;
  for (int i = 0; i < 10; ++i) ASSERT_TRUE(p.dar(i));
  ASSERT_TRUE(p.etapa.vaciar());
  EXPECT_EQ(p.tomados.size(), 10u);
  EXPECT_EQ(p.tomados.front(), 0);
}
