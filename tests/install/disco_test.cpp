// A game folder on a small filesystem of its own that fills up during an install: what was fetched
// stays, the answer is the system's own, and once there is room again the install finishes without
// fetching those bytes again. Needs root: the filesystem is a tmpfs mounted in a private mount
// namespace, so this test runs itself again under `unshare -m`.
#include <gtest/gtest.h>
#include <gmock/gmock.h>
#include <spawn.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>

#include "core/archivos.h"
#include "host_prueba.h"
#include "install/install.h"
#include "install/progreso.h"
#include "juego.h"

extern char** environ;

using namespace tarvelan;
using namespace std::chrono_literals;
using core::Json;
namespace fs = std::filesystem;

namespace {

constexpr const char* kDentro = "TARVELAN_DISCO_PROPIO";
constexpr int kSinMontaje = 77;

// Runs a program with this process's environment plus `extra`; answers its wait status.
int correr(std::vector<std::string> args, const std::string& extra = "") {
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> entorno_texto;
  for (char** e = environ; *e; ++e) entorno_texto.emplace_back(*e);
  if (!extra.empty()) entorno_texto.push_back(extra);
  std::vector<char*> entorno;
  for (auto& e : entorno_texto) entorno.push_back(e.data());
  entorno.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), entorno.data()) != 0) return -1;
  int st = 0;
  ::waitpid(pid, &st, 0);
  return st;
}
bool salio_con(int st, int codigo) { return st != -1 && WIFEXITED(st) && WEXITSTATUS(st) == codigo; }

std::string propio_ejecutable() {
  char buf[PATH_MAX];
  ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
  return n > 0 ? std::string(buf, static_cast<std::size_t>(n)) : std::string();
}

// Decodes to several times its download, so the decoded files fill the disk while the downloads
// are still small.
std::string compresible(std::size_t n, unsigned semilla) {
  std::string s = prueba::datos(n, semilla);
  for (std::size_t i = 0; i < n; ++i)
    if ((i / 512) % 8 != 1) s[i] = static_cast<char>('a' + (i / 8192 + semilla) % 26);
  return s;
}

std::uint64_t tamano(const fs::path& p) {
  std::error_code ec;
  auto t = fs::file_size(p, ec);
  return ec ? 0 : t;
}

}  // namespace

TEST(DiscoLleno, LoBajadoQuedaYSeRetomaSinPedirloOtraVez) {
  if (::geteuid() != 0) GTEST_SKIP() << "mounting a small filesystem needs root";
  if (!std::getenv(kDentro)) {
    if (!salio_con(correr({"unshare", "-m", "true"}), 0)) GTEST_SKIP() << "no private mount namespace here";
    const auto* t = ::testing::UnitTest::GetInstance()->current_test_info();
    int st = correr({"unshare", "-m", "--propagation", "private", propio_ejecutable(),
                     std::string("--gtest_filter=") + t->test_suite_name() + "." + t->name()},
                    std::string(kDentro) + "=1");
    if (salio_con(st, kSinMontaje)) GTEST_SKIP() << "tmpfs cannot be mounted here";
    EXPECT_TRUE(salio_con(st, 0)) << "the run in its own mount namespace failed (its output is above)";
    return;
  }

  prueba::CarpetaTemporal tmp;
  const fs::path disco = tmp / "disco";
  fs::create_directories(disco);
  if (::mount("tmpfs", disco.c_str(), "tmpfs", 0, "size=8m") != 0) std::_Exit(kSinMontaje);
  struct Desmontar {
    const fs::path& p;
    ~Desmontar() { ::umount2(p.c_str(), MNT_DETACH); }
  } desmontar{disco};
  fallas::Servidor srv;
  prueba::HostPrueba h{install::registrar, downloads::registrar};
  h.app.estado<downloads::Downloads>().ajustes.base_espera = 1ms;
  const fs::path dest = disco / "juego";
  const std::vector<prueba::ArchivoJuego> archivos = {{"datos/a.pak", compresible(1600 << 10, 1)},
                                                      {"datos/b.pak", compresible(1400 << 10, 2)},
                                                      {"c.bin", prueba::datos(700 << 10, 3), false}};
  const Json files = prueba::publicar(srv, archivos);
  const Json args = {{"id", "juego"}, {"files", files}, {"dest", dest.string()}};
  // The game needs about 5 MiB at its peak; with this in the way only 2 MiB are free.
  prueba::escribir(disco / "relleno", std::string(6 << 20, 'r'));

  Json r = h.valor("install_files", args);
  ASSERT_TRUE(r.contains("error")) << r;
  // Where and what, in the client's language: the game's file, or the folder of its download.
  EXPECT_THAT(r["error"].get<std::string>(),
              ::testing::AnyOf(::testing::MatchesRegex("No se pudo escribir " + dest.string() + "/.*: No queda espacio en el disco"),
                               ::testing::MatchesRegex("Error al escribir en " + dest.string() +
                                                       "/\\.tarvelan/tmp: No queda espacio en el disco")));
  // Nothing fetched is thrown away: every file not recorded keeps its partial download, or is
  // already in place (its record could not be written on the full disk, so it is fetched again).
  auto hecho = install::load_done(dest);
  std::uint64_t falta = 0, guardado = 0;
  for (std::size_t i = 0; i < files.size(); ++i) {
    const Json& f = files[i];
    if (hecho.contains(f["path"])) continue;
    std::string nombre = f["sha256"].get<std::string>() + (f["compression"] == "zstd" ? ".zst" : ".raw");
    const fs::path parte = dest / ".tarvelan/tmp" / (nombre + ".part");
    const bool en_su_lugar = core::leer_archivo(dest / archivos[i].path).value_or("") == archivos[i].contenido;
    EXPECT_TRUE(fs::exists(parte) || en_su_lugar) << f["path"];
    guardado += tamano(parte);
    falta += f["storedSize"].get<std::uint64_t>();
  }
  ASSERT_GT(falta, 0u) << "the disk filled before the install got anywhere";
  EXPECT_GT(guardado, 0u);

  // Room again: the install finishes and the server sends only what was missing.
  fs::remove(disco / "relleno");
  srv.olvidar();
  EXPECT_EQ(h.valor("install_files", args), "completed");
  for (const auto& a : archivos) EXPECT_EQ(core::leer_archivo(dest / a.path).value_or("<falta>"), a.contenido) << a.path;
  EXPECT_EQ(srv.bytes_servidos(), falta - guardado);
  EXPECT_FALSE(fs::exists(dest / ".tarvelan/tmp"));
}
