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
    archivos.push_back({std::string("d").append(std::to_string(i % 3)).append("/f").append(std::to_string(i)), prueba::datos(150000 + i * 9000, i), i % 4 != 3});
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

TEST(Choque, ActualizarMatandoYVolviendo) {
  // An update from version 1 to 2 is killed at random moments, then finished towards 2 or taken
  // back to 1: every file must hold exactly that version's bytes, whatever "progreso.json" says.
  prueba::CarpetaTemporal tmp;
  fallas::Servidor srv;
  std::vector<prueba::ArchivoJuego> v1, v2;
  for (int i = 0; i < 16; ++i) {
    std::string path = std::string("d").append(std::to_string(i % 3)).append("/f").append(std::to_string(i));
    v1.push_back({path, prueba::datos(120000 + i * 7000, i), i % 4 != 3});
    // Most files change, some stay, one changes size only slightly.
    v2.push_back({path, i % 5 == 0 ? v1.back().contenido : prueba::datos(120000 + i * 7000 + (i == 7), 100 + i), i % 3 != 2});
  }
  fs::path dest = tmp / "Juegos/juego";
  auto argumentos = [&](const std::vector<prueba::ArchivoJuego>& v, const std::string& prefijo) {
    fs::path a = tmp / ("args" + prefijo.substr(1, 2) + ".json");
    std::ofstream(a) << Json{{"files", prueba::publicar(srv, v, prefijo)}, {"dest", dest.string()}}.dump();
    return a;
  };
  fs::path args1 = argumentos(v1, "/v1/"), args2 = argumentos(v2, "/v2/");
  auto comprobar = [&](const std::vector<prueba::ArchivoJuego>& v) {
    for (const auto& a : v) {
      auto d = core::sha256_archivo(dest / a.path);
      ASSERT_TRUE(d) << a.path;
      EXPECT_EQ(*d, core::sha256_hex(a.contenido)) << a.path;
    }
  };
  {
    int st = esperar(lanzar(args1));
    ASSERT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0);
  }
  srv.limitar(3000000);
  std::mt19937 azar(std::random_device{}());
  bool en_v1 = true;
  for (int ronda = 0; ronda < 12; ++ronda) {
    SCOPED_TRACE("ronda " + std::to_string(ronda));
    pid_t pid = lanzar(en_v1 ? args2 : args1);
    ASSERT_GT(pid, 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(std::uniform_int_distribution<int>(20, 900)(azar)));
    ::kill(pid, SIGKILL);
    esperar(pid);
    // Half the time the update goes on, half the time the user goes back to the other version.
    bool a_v2 = ronda % 2 == 0 ? en_v1 : !en_v1;
    int st = esperar(lanzar(a_v2 ? args2 : args1));
    ASSERT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0) << "status " << st;
    comprobar(a_v2 ? v2 : v1);
    en_v1 = !a_v2;
  }
}
