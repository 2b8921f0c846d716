#include "install/etapa.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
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

namespace {

// Appends to a real file and announces each piece, as the download does with its partial file.
struct Anexo {
  std::filesystem::path ruta;
  int fd;
  bool ok = true;  // every announcement answered no failure so far
  explicit Anexo(std::filesystem::path r) : ruta(std::move(r)) {
    fd = ::open(ruta.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  }
  ~Anexo() { ::close(fd); }
  std::string agregar(install::Seguidor& s, std::size_t n, char desde) {
    std::string d(n, '\0');
    for (std::size_t i = 0; i < n; ++i) d[i] = static_cast<char>(desde + i % 23);
    EXPECT_EQ(::write(fd, d.data(), n), static_cast<ssize_t>(n));
    ok = s.crecer(n).has_value() && ok;
    return d;
  }
};

}  // namespace

TEST(Seguidor, ElQueAgregaNoEsperaYTodoLlegaEnOrden) {
  auto dir = std::filesystem::temp_directory_path() / ("seguidor-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  std::mutex m;
  std::condition_variable cv;
  bool abierto = false;
  std::string visto;
  std::size_t mayor = 0;
  std::optional<std::size_t> falla_en;
  install::Seguidor s(1000, [&](const char* d, std::size_t n) -> std::expected<void, std::string> {
    std::unique_lock l(m);
    cv.wait(l, [&] { return abierto; });  // a consumer far slower than the appender
    if (falla_en && visto.size() + n > *falla_en) return std::unexpected("dañado");
    visto.append(d, n);
    mayor = std::max(mayor, n);
    return {};
  });

  // Everything is appended and announced while the consumer is held: the appender never waits.
  s.seguir(dir / "a.part");
  Anexo a(dir / "a.part");
  std::string todo;
  for (int i = 0; i < 40; ++i) todo += a.agregar(s, 37 + 97 * i, static_cast<char>('a' + i % 3));
  EXPECT_TRUE(a.ok);
  {
    std::lock_guard l(m);
    EXPECT_TRUE(visto.empty());
    abierto = true;
  }
  cv.notify_all();
  ASSERT_TRUE(s.vaciar());
  EXPECT_EQ(visto, todo);
  EXPECT_LE(mayor, 1000u);

  // A failure sticks: later pieces are not taken and every call answers it.
  visto.clear();
  falla_en = 2500;
  s.seguir(dir / "b.part");
  Anexo b(dir / "b.part");
  for (int i = 0; i < 10; ++i) b.agregar(s, 700, 'x');
  auto v = s.vaciar();
  ASSERT_FALSE(v);
  EXPECT_EQ(v.error(), "dañado");
  EXPECT_LE(visto.size(), 2500u);
  EXPECT_FALSE(s.crecer(1));

  // Followed afresh, the failure and what was announced are forgotten.
  visto.clear();
  falla_en.reset();
  s.seguir(dir / "c.part");
  Anexo c(dir / "c.part");
  std::string otro = c.agregar(s, 5000, 'k');
  EXPECT_TRUE(c.ok);
  ASSERT_TRUE(s.vaciar());
  EXPECT_EQ(visto, otro);

  // More announced than the file holds (it was cut under the reader): a failure, not a hang.
  s.seguir(dir / "c.part");
  (void)s.crecer(6000);
  EXPECT_FALSE(s.vaciar());

  // A file that is not there.
  s.seguir(dir / "no-existe");
  (void)s.crecer(10);
  EXPECT_FALSE(s.vaciar());
  s.detener();
  std::filesystem::remove_all(dir);
}
