// Kills an installing child with SIGKILL at random moments and checks that the next install
// finishes with every file verified, the registry readable and nothing outside the game touched.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <fstream>
#include <random>
#include <thread>

#include "core/archivos.h"
#include "core/sha256.h"
#include "host_prueba.h"
#include "juego.h"

extern char** environ;

using namespace tarvelan;
using namespace std::chrono_literals;
using core::Json;
namespace fs = std::filesystem;

namespace {

pid_t lanzar(const fs::path& args) {
  pid_t pid = 0;
  std::string prog = INSTALADOR_PRUEBA, a = args.string();
  char* argv[] = {prog.data(), a.data(), nullptr};
  posix_spawn_file_actions_t acciones;
  posix_spawn_file_actions_init(&acciones);
  posix_spawn_file_actions_addopen(&acciones, 1, "/dev/null", O_WRONLY, 0);
  if (posix_spawn(&pid, prog.c_str(), &acciones, nullptr, argv, environ) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&acciones);
  return pid;
}

int esperar(pid_t pid) {
  int st = 0;
  ::waitpid(pid, &st, 0);
  return st;
}

// Every file outside the game folder and the application's data folder, with its content digest.
std::map<std::string, std::string> foto(const fs::path& raiz, const fs::path& juego) {
  std::map<std::string, std::string> out;
  for (auto it = fs::recursive_directory_iterator(raiz); it != fs::recursive_directory_iterator(); ++it) {
    if (it->path() == juego || it->path().filename() == "com.tarvelan.launcher") {
      it.disable_recursion_pending();
      continue;
    }
    if (it->is_regular_file()) out[it->path().string()] = core::sha256_archivo(it->path()).value_or("?");
  }
  return out;
}

}  // namespace

TEST(Choque, MatarYReanudar) {
  prueba::CarpetaTemporal tmp;
  fallas::Servidor srv;
  std::vector<prueba::ArchivoJuego> archivos;
  for (int i = 0; i < 24; ++i)
    archivos.push_back({"d" + std::to_string(i % 3) + "/f" + std::to_string(i), prueba::datos(150000 + i * 9000, i), i % 4 != 3});
  archivos.push_back({"bin/juego", std::string("\x7f" "ELF", 4) + prueba::datos(80000, 99)});
  Json files = prueba::publicar(srv, archivos);
  srv.limitar(3000000);  // a few seconds per install, so kills land everywhere

  fs::path dest = tmp / "Juegos/juego";
  fs::create_directories(tmp / "vecino");
  std::ofstream(tmp / "vecino/dato") << "no tocar";
  Json entrada = {{"gameId", "juego"}, {"version", "1"}, {"installDir", dest.string()},
                  {"exePath", (dest / "bin/juego").string()}, {"installedAt", "2024-01-01T00:00:00Z"}};
  fs::path args = tmp / "args.json";
  std::ofstream(args) << Json{{"files", files}, {"dest", dest.string()},
                             {"enlaces", Json::array({{{"path", "lanzar"}, {"target", "bin/juego"}}})},
                             {"ejecutables", {"bin/juego"}}, {"entry", entrada}}
                             .dump();
  auto antes = foto(tmp.ruta(), dest);

  std::mt19937 azar(std::random_device{}());
  fs::path registro = tmp / "home/.local/share/com.tarvelan.launcher/installed.json";
  for (int ronda = 0; ronda < 24; ++ronda) {
    SCOPED_TRACE("ronda " + std::to_string(ronda));
    if (ronda % 6 == 5) fs::remove_all(dest);  // sometimes from scratch
    pid_t pid = lanzar(args);
    ASSERT_GT(pid, 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(std::uniform_int_distribution<int>(20, 1500)(azar)));
    ::kill(pid, SIGKILL);
    esperar(pid);

    // The next run always finishes the job.
    pid = lanzar(args);
    int st = esperar(pid);
    ASSERT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0) << "status " << st;
    for (const auto& a : archivos) {
      auto d = core::sha256_archivo(dest / a.path);
      ASSERT_TRUE(d) << a.path;
      EXPECT_EQ(*d, core::sha256_hex(a.contenido)) << a.path;
    }
    EXPECT_EQ(fs::read_symlink(dest / "lanzar"), "bin/juego");
    EXPECT_FALSE(fs::exists(dest / ".tarvelan/tmp"));
    auto texto = core::leer_archivo(registro);
    ASSERT_TRUE(texto);
    auto json = core::parse_json(*texto);
    ASSERT_TRUE(json) << *texto;
    ASSERT_EQ(json->size(), 1u);
    EXPECT_EQ((*json)[0]["gameId"], "juego");
    EXPECT_EQ(foto(tmp.ruta(), dest), antes);
  }
}
