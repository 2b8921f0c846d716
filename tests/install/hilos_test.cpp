// Threads that cannot be started in the middle of an install. From a chosen call on, starting a
// thread fails with EAGAIN, as it does for a process at its thread limit: the install must still
// answer, leave nothing running on its behalf and leave its job out of the table.
#include <dlfcn.h>
#include <pthread.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <future>
#include <string_view>

#include "core/archivos.h"
#include "host_prueba.h"
#include "install/install.h"
#include "juego.h"

using namespace tarvelan;
using namespace std::chrono_literals;
using core::Json;
namespace fs = std::filesystem;

namespace {
// Threads the client's own threads may still start; -1 when nothing fails.
std::atomic<int> permitidos{-1};
// The pools' threads carry these names; the test's and the loopback server's do not.
bool del_cliente() {
  char nombre[16] = {};
  pthread_getname_np(pthread_self(), nombre, sizeof nombre);
  return std::string_view(nombre) == "tarea" || std::string_view(nombre) == "bloqueante";
}
}  // namespace

extern "C" int pthread_create(pthread_t* t, const pthread_attr_t* a, void* (*f)(void*), void* arg) {
  using Real = int (*)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);
  static const Real real = reinterpret_cast<Real>(::dlsym(RTLD_NEXT, "pthread_create"));
  for (int n = permitidos.load(); n >= 0 && del_cliente();) {
    if (n == 0) return EAGAIN;
    if (permitidos.compare_exchange_weak(n, n - 1)) break;
  }
  return real(t, a, f, arg);
}

TEST(HilosQueNoArrancan, LaInstalacionContestaYNoDejaNadaAtras) {
  std::vector<prueba::ArchivoJuego> archivos;
  for (int i = 0; i < 7; ++i) archivos.push_back({std::string("f").append(std::to_string(i)), prueba::datos(300000, i), i % 3 != 0});
  fallas::Servidor srv;
  const Json files = prueba::publicar(srv, archivos);
  // One case per thread that is the first to fail: the ticker's, the workers', their stages'...
  // up to more than an install starts.
  for (int k = 0; k <= 14; ++k) {
    SCOPED_TRACE(k);
    prueba::CarpetaTemporal tmp;
    const fs::path dest = tmp / "juego";
    const Json args = {{"id", "juego"}, {"files", files}, {"dest", dest.string()}};
    // Fresh pools, so every thread of the install is started anew.
    prueba::HostPrueba h{install::registrar, downloads::registrar};
    std::promise<void> empezar;
    auto listo = empezar.get_future();
    auto llamada = std::async(std::launch::async, [&] {
      listo.wait();
      return h.valor("install_files", args);
    });
    permitidos = k;
    empezar.set_value();
    ASSERT_EQ(llamada.wait_for(60s), std::future_status::ready) << "the install never answered";
    permitidos = -1;
    EXPECT_EQ(llamada.get(), "completed");
    EXPECT_TRUE(h.app.estado<downloads::Downloads>().active.empty()) << "the job stayed registered";

    // The same id again: it would wait for good on a job left in the table.
    auto otra = std::async(std::launch::async, [&] { return h.valor("install_files", args); });
    ASSERT_EQ(otra.wait_for(60s), std::future_status::ready) << "a job with that id stayed registered";
    EXPECT_EQ(otra.get(), "completed");
    for (const auto& a : archivos) EXPECT_EQ(core::leer_archivo(dest / a.path).value_or("<falta>"), a.contenido) << a.path;
  }
}
