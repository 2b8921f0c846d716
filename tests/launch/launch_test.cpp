/*
 * Runs a small helper program as if it were a game and checks launch_game from both sides: the
 * reply and the game-exited event in the host, and the JSON dump the helper writes about itself.
 * The fixture copies the helper into a temporary folder and sends the command through a test host.
 * The usual path is to launch, wait for the exit event, then read the dump or the shared state,
 * since before the event the dump may be unfinished and the game still registered. Tests that
 * expect tokens start the channel before launching.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <thread>

#include "canal/canal.h"
#include "core/archivos.h"
#include "core/errores.h"
#include "host_prueba.h"
#include "launch/launch.h"

using namespace tarvelan;
using core::Json;
namespace fs = std::filesystem;

namespace {

class Lanzar : public ::testing::Test {
 protected:
  // Members are built in declaration order, so tmp exists before the output path is derived from
  // it, and carpeta and exe are set before the body uses them.
  Lanzar() : salida_env("PRUEBA_SALIDA", (tmp / "salida.json").string()) {
    fs::create_directories(carpeta);
    fs::copy_file(AYUDANTE, exe);
  }
  ~Lanzar() override {
    canal::detener(h.app);
    // The waiter emits its event as its last act; let it return before the host goes.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }

  Json lanzar(const std::vector<std::string>& args, Json env = nullptr, const std::string& id = "juego-1") {
    return h.valor("launch_game", {{"gameId", id}, {"path", exe.string()}, {"env", env}, {"args", args}});
  }
  // Waits for n exit events, counted from the start of the test, and returns the nth, so a second
  // launch needs fin(2). If it does not arrive, the failure is recorded and a null value returned
  // instead of indexing past the end.
  Json fin(std::size_t n = 1) {
    EXPECT_TRUE(h.plataforma->esperar("game-exited", n));
    auto e = h.plataforma->eventos("game-exited");
    return e.size() >= n ? e[n - 1].carga : Json();
  }
  Json volcado() {
    auto t = core::leer_archivo(tmp / "salida.json");
    EXPECT_TRUE(t.has_value());
    // The null text keeps a missing dump from throwing here; the expectation above has already
    // recorded the failure.
    return Json::parse(t.value_or("null"));
  }
  // Returns a copy made under the lock, because the set is shared with the waiter that follows the
  // game to its exit.
  std::set<std::string> running() {
    auto& r = h.app.estado<launch::Running>();
    std::lock_guard l(r.m);
    return r.juegos;
  }
  std::map<std::string, std::string> carpetas() {
    auto& c = h.app.estado<launch::CarpetasJuegos>();
    std::lock_guard l(c.m);
    return c.carpetas;
  }
  std::size_t tokens() {
    auto& c = h.app.estado<canal::Canal>();
    std::lock_guard l(c.m_tokens);
    return c.tokens.size();
  }

  prueba::CarpetaTemporal tmp;
  prueba::Entorno salida_env;
  prueba::HostPrueba h{launch::registrar};
  fs::path carpeta = tmp / "Mi Juego";
  fs::path exe = carpeta / "juego";
};

TEST_F(Lanzar, RefusesBadPathsAndArgumentsInOrderWithoutClaimingTheGame) {
  // One argument too many and a forbidden sign in the first: the expected text shows that the
  // count is checked before the contents. Likewise, the no/existe case carries a bad argument but
  // reports the path.
  std::vector<std::string> treinta_y_tres(33, "bien");
  treinta_y_tres[0] = "mal;";
  struct Caso {
    std::string path;
    std::vector<std::string> args;
    std::string error;
  } casos[] = {
      {carpeta.string(), {}, "No se encontró el juego en " + carpeta.string()},
      {"no/existe", {"mal;"}, "No se encontró el juego en no/existe"},
      // The text names a file the system call would never see: what runs must be what was named.
      {exe.string() + std::string(1, '\0') + "x", {}, "La ruta no puede tener el carácter NUL: " + core::citar(exe.string() + std::string(1, '\0') + "x")},
      {exe.string(), treinta_y_tres, "Demasiados argumentos de lanzamiento (máximo 32)."},
      {exe.string(), {"bien", ""}, "Argumento de lanzamiento vacío o demasiado largo."},
      {exe.string(), {std::string(201, 'a')}, "Argumento de lanzamiento vacío o demasiado largo."},
      {exe.string(), {"bien", "a;b", "$"}, "Argumento de lanzamiento con un carácter no permitido: ;"},
  };
  for (const auto& c : casos) {
    EXPECT_EQ(h.valor("launch_game", {{"gameId", "juego-1"}, {"path", c.path}, {"args", c.args}}),
              Json({{"error", c.error}}))
        << c.path;
  }
  EXPECT_TRUE(running().empty());
  EXPECT_TRUE(h.plataforma->eventos().empty());
}

TEST(ArgumentoDeLanzamiento, AllowsLettersAndDigitsOfAnyScriptAndTwelveSigns) {
  // 200 accented letters take 400 bytes in UTF-8, so accepting them and refusing 201 shows that
  // the limit counts characters, not bytes.
  std::string doscientos_acentos;
  for (int i = 0; i < 200; ++i) doscientos_acentos += "é";
  for (std::string ok : {"--modo=rapido", "C:\\Juegos\\x.exe", "jugador@host", "dos palabras", "año", "x²", "٣٤",
                         "Straße", "a_b-c.d,e:f/g+h#i", doscientos_acentos.c_str()})
    EXPECT_EQ(launch::error_de_argumento(ok), std::nullopt) << ok;

  const std::string prefijo = "Argumento de lanzamiento con un carácter no permitido: ";
  struct Caso {
    std::string arg, error;
  } malos[] = {
      {"", "Argumento de lanzamiento vacío o demasiado largo."},
      {doscientos_acentos + "é", "Argumento de lanzamiento vacío o demasiado largo."},
      {"a;b$c", prefijo + ";"},
      {"$HOME", prefijo + "$"},
      {"di\"jo", prefijo + "\""},
      {"it's", prefijo + "'"},
      {"a\tb", prefijo + "\t"},
      {"~/x", prefijo + "~"},
      {"a|b&c", prefijo + "|"},
      {"línea\n", prefijo + "\n"},
      {"€", prefijo + "€"},
  };
  for (const auto& c : malos) EXPECT_EQ(launch::error_de_argumento(c.arg), c.error) << c.arg;
}

TEST_F(Lanzar, GameSeesItsFolderArgumentsFilteredEnvironmentAndNothingElseOfOurs) {
  canal::iniciar(h.app);
  // A descriptor without close-on-exec, a blocked and an ignored signal: none may reach the game.
  int suelto = ::open("/dev/null", O_RDONLY);
  ASSERT_GE(suelto, 3);
  sigset_t usr1, previa;
  sigemptyset(&usr1);
  sigaddset(&usr1, SIGUSR1);
  // A child inherits the mask of the thread that starts it, and ignored signals stay ignored
  // across exec, so without a reset in the launch the dump would show SIGUSR1 and SIGUSR2.
  pthread_sigmask(SIG_BLOCK, &usr1, &previa);
  auto previa_usr2 = ::signal(SIGUSR2, SIG_IGN);

  // PATH and TARVELAN_LOCAL_TOKEN must not replace the launcher's own values, and the lower-case
  // name must be dropped; the other two pass through.
  Json env = {{"TARVELAN_GAME_ID", "juego-1"}, {"PATH", "/malo"}, {"TARVELAN_LOCAL_TOKEN", "falso"},
              {"tarvelan_game_id", "minusculas"}, {"TARVELAN_API_URL", "http://api"}};
  auto pid = lanzar({"volcar", "dos palabras", "--x=1", "C:\\a"}, env);

  pthread_sigmask(SIG_SETMASK, &previa, nullptr);
  ::signal(SIGUSR2, previa_usr2);
  ::close(suelto);
  ASSERT_TRUE(pid.is_number_unsigned()) << pid;
  auto e = fin();
  // The session's length is real time, which a loaded machine stretches.
  ASSERT_TRUE(e["seconds"].is_number_unsigned()) << e;
  e.erase("seconds");
  EXPECT_EQ(e, Json({{"gameId", "juego-1"}, {"code", 0}}));

  auto v = volcado();
  EXPECT_EQ(v["cwd"], carpeta.string());
  EXPECT_EQ(v["args"], Json({"dos palabras", "--x=1", "C:\\a"}));
  EXPECT_EQ(v["fds"], Json({"0", "1", "2"}));
  EXPECT_EQ(v["bloqueadas"], "0000000000000000");
  EXPECT_EQ(v["ignoradas"], "0000000000000000");
  auto& ve = v["env"];
  EXPECT_EQ(ve["TARVELAN_GAME_ID"], "juego-1");
  EXPECT_EQ(ve["TARVELAN_API_URL"], "http://api");
  EXPECT_EQ(ve["PATH"], std::getenv("PATH"));
  EXPECT_FALSE(ve.contains("tarvelan_game_id"));
  EXPECT_EQ(ve["PRUEBA_SALIDA"], (tmp / "salida.json").string());
  ASSERT_TRUE(ve["TARVELAN_LOCAL_TOKEN"].is_string());
  EXPECT_EQ(ve["TARVELAN_LOCAL_TOKEN"].get<std::string>().size(), 64u);
  EXPECT_EQ(ve["TARVELAN_LOCAL_URL"], *h.app.estado<canal::Canal>().url);
  // The token is withdrawn and the game forgotten before the event.
  EXPECT_EQ(tokens(), 0u);
  EXPECT_TRUE(running().empty());
  EXPECT_TRUE(carpetas().empty());
}

TEST_F(Lanzar, AVariableTheProgramSetForItselfIsNotTheGames) {
  ::setenv("PRUEBA_PROPIA_DEL_PROGRAMA", "1", 1);
  launch::fuera_de_los_juegos("PRUEBA_PROPIA_DEL_PROGRAMA");
  // The variable is still set in this process during the launch, so its absence from the dump
  // comes from the name registered above.
  auto pid = lanzar({"volcar"});
  ::unsetenv("PRUEBA_PROPIA_DEL_PROGRAMA");
  ASSERT_TRUE(pid.is_number_unsigned()) << pid;
  fin();
  auto ve = volcado()["env"];
  EXPECT_FALSE(ve.contains("PRUEBA_PROPIA_DEL_PROGRAMA"));
  EXPECT_EQ(ve["PATH"], std::getenv("PATH"));
}

TEST_F(Lanzar, WithoutTheChannelTheGameGetsNoChannelVariables) {
  auto pid = lanzar({"volcar"}, {{"TARVELAN_LOCAL_URL", "http://x"}, {"TARVELAN_OFFLINE", "1"}});
  ASSERT_TRUE(pid.is_number_unsigned()) << pid;
  fin();
  auto ve = volcado()["env"];
  EXPECT_FALSE(ve.contains("TARVELAN_LOCAL_URL"));
  EXPECT_FALSE(ve.contains("TARVELAN_LOCAL_TOKEN"));
  EXPECT_EQ(ve["TARVELAN_OFFLINE"], "1");
}

TEST_F(Lanzar, OneProcessPerGameUntilItsExitIsReported) {
  canal::iniciar(h.app);
  // Long enough for the second launch of the same game to find it still open.
  auto pid = lanzar({"dormir", "1100", "3"});
  ASSERT_TRUE(pid.is_number_unsigned()) << pid;
  EXPECT_EQ(running(), std::set<std::string>{"juego-1"});
  EXPECT_EQ(carpetas(), (std::map<std::string, std::string>{{"juego-1", carpeta.string()}}));
  EXPECT_EQ(tokens(), 1u);
  EXPECT_EQ(lanzar({"dormir", "10", "0"}), Json({{"error", "El juego ya está abierto"}}));
  // Another game runs alongside.
  EXPECT_TRUE(lanzar({"dormir", "10", "0"}, nullptr, "rev:42").is_number_unsigned());

  // The two games may end in either order, so both events are examined. The relaunch inside the
  // loop adds a third, which fin(3) waits for before the shared state is checked.
  for (std::size_t n = 1; n <= 2; ++n) {
    auto e = fin(n);
    if (e["gameId"] == "juego-1") {
      // It slept 1.1 s: at least one whole second, more on a loaded machine.
      ASSERT_TRUE(e["seconds"].is_number_unsigned()) << e;
      EXPECT_GE(e["seconds"].get<unsigned>(), 1u) << e;
      e.erase("seconds");
      EXPECT_EQ(e, Json({{"gameId", "juego-1"}, {"code", 3}}));
      // What a listener of the event does first: play again.
      EXPECT_TRUE(lanzar({"dormir", "10", "0"}).is_number_unsigned());
    }
  }
  fin(3);
  EXPECT_TRUE(running().empty());
  EXPECT_TRUE(carpetas().empty());
  EXPECT_EQ(tokens(), 0u);
}

TEST_F(Lanzar, KilledBySignalReportsNullCode) {
  ASSERT_TRUE(lanzar({"senal"}).is_number_unsigned());
  EXPECT_EQ(fin()["code"], nullptr);
}

TEST_F(Lanzar, SpawnFailureFreesTheGameAndTokenAndSendsNoEvent) {
  canal::iniciar(h.app);
  // The file still exists and passes the path check, but without execute permission starting it
  // fails with EACCES.
  fs::permissions(exe, fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(lanzar({"dormir", "10", "0"}), Json({{"error", "No se pudo iniciar el juego: " + core::texto_errno(EACCES)}}));
  EXPECT_TRUE(running().empty());
  EXPECT_TRUE(carpetas().empty());
  EXPECT_EQ(tokens(), 0u);
  // Gives a stray event time to show up; checking at once could miss it.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_TRUE(h.plataforma->eventos("game-exited").empty());

  fs::permissions(exe, fs::perms::owner_all);
  EXPECT_TRUE(lanzar({"dormir", "10", "0"}).is_number_unsigned());
  fin();
}

// Processes of this system whose executable is `exe`.
std::size_t procesos_de(const fs::path& exe) {
  std::size_t n = 0;
  for (const auto& d : fs::directory_iterator("/proc")) {
    std::error_code ec;
    // The error_code overload matters: /proc also holds entries that are not processes, and a
    // process may vanish or be unreadable during the scan. Those count as no match instead of
    // throwing.
    if (fs::read_symlink(d.path() / "exe", ec) == exe && !ec) ++n;
  }
  return n;
}

TEST_F(Lanzar, AWaiterThatCannotStartUndoesTheStart) {
  canal::iniciar(h.app);
  // Replaces the waiter's start with one that fails with EAGAIN. Passing nullptr afterwards
  // restores the usual one, which the second launch needs to report its exit.
  launch::usar_arranque_de_vigia([](std::function<void()>) -> std::expected<void, int> { return std::unexpected(EAGAIN); });
  // Sleeps 30 seconds so that a process left running would still be there when procesos_de counts.
  auto r = lanzar({"dormir", "30000", "0"});
  launch::usar_arranque_de_vigia(nullptr);
  EXPECT_EQ(r, Json({{"error", "No se pudo iniciar el juego: " + core::texto_errno(EAGAIN)}}));
  EXPECT_EQ(procesos_de(exe), 0u);
  EXPECT_TRUE(running().empty());
  EXPECT_TRUE(carpetas().empty());
  EXPECT_EQ(tokens(), 0u);
  // The game is free again, and this time followed to its end.
  EXPECT_TRUE(lanzar({"dormir", "10", "0"}).is_number_unsigned());
  EXPECT_EQ(fin()["gameId"], "juego-1");
  EXPECT_EQ(h.plataforma->eventos("game-exited").size(), 1u);
}

TEST_F(Lanzar, ThirtyTwoArgumentsAndAbsentOptionalsAreAccepted) {
  // Thirty-two is still within the limit. The helper takes the first as its mode and dumps from
  // the next one on, hence 31.
  std::vector<std::string> args(32, "x");
  args[0] = "volcar";
  ASSERT_TRUE(lanzar(args).is_number_unsigned());
  fin();
  EXPECT_EQ(volcado()["args"].size(), 31u);
  // Without arguments the helper has no mode and exits with 99, which is still an ordinary exit
  // with its own event.
  ASSERT_TRUE(h.valor("launch_game", {{"gameId", "otro"}, {"path", exe.string()}}).is_number_unsigned());
  fin(2);
}

}  // namespace
