// The real executable as a child process, each test on its own session bus so instances never
// meet the ones of other tests.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "host_prueba.h"

extern char** environ;

namespace {

using namespace std::chrono_literals;
using tarvelan::prueba::CarpetaTemporal;
using tarvelan::prueba::Entorno;

// Runs the command through the shell and returns its standard output. A command that could not be
// started gives an empty string, the same as one that printed nothing.
std::string salida_de(const std::string& orden) {
  std::string out;
  FILE* f = popen(orden.c_str(), "r");
  if (!f) return out;
  char buf[512];
  while (fgets(buf, sizeof buf, f)) out += buf;
  pclose(f);
  return out;
}

class Bus {
 public:
  // The daemon prints its address on the first line and its process id on the second. With --fork
  // the command returns once the daemon is in the background. If it prints nothing, stoi throws
  // and the test does not go on without a bus.
  Bus() {
    auto s = salida_de("dbus-daemon --session --fork --print-address=1 --print-pid=1");
    auto nl = s.find('\n');
    direccion = s.substr(0, nl);
    pid = std::stoi(s.substr(nl + 1));
  }
  // The daemon forked itself away and is not a child of this process, so there is nothing to wait
  // for after the signal.
  ~Bus() { kill(pid, SIGTERM); }
  // Asks the bus itself who owns the name. The single quotes keep the shell from interpreting
  // characters in the address.
  bool tiene_dueno(const std::string& nombre) const {
    return salida_de("dbus-send --bus='" + direccion +
                     "' --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus "
                     "org.freedesktop.DBus.NameHasOwner string:" + nombre + " 2>/dev/null")
               .find("boolean true") != std::string::npos;
  }
  std::string direccion;
  pid_t pid = 0;
};

// Owns the child and the read end of its pipe, so a test that stops at a failed assertion leaves
// neither behind.
struct Proceso {
  pid_t pid = -1;
  int err = -1;  // read end of its standard error
  ~Proceso() {
    // After a successful wait the id may already belong to another process, so it must not be
    // signalled. The check on pid matters too: kill with -1 would reach every process the user may
    // signal.
    if (pid > 0 && !terminado) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
    if (err >= 0) close(err);
  }
  // Exit status, or none when it is still running after the limit.
  std::optional<int> esperar(std::chrono::milliseconds limite) {
    const auto fin = std::chrono::steady_clock::now() + limite;
    while (std::chrono::steady_clock::now() < fin) {
      int st = 0;
      // With WNOHANG waitpid returns 0 while the child runs, and its id once it has ended. That
      // call also reaps it, hence the flag for the destructor.
      if (waitpid(pid, &st, WNOHANG) == pid) {
        terminado = true;
        // A death by signal is reported as shells do: SIGSEGV, 11, becomes 139, which can't be
        // mistaken for the expected 0 or 101.
        return WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
      }
      std::this_thread::sleep_for(50ms);
    }
    return std::nullopt;
  }
  // Reads until the last write end is closed, so it blocks while the child still runs. Call it
  // after esperar has returned a status.
  std::string error() {
    std::string out;
    char buf[4096];
    ssize_t n;
    while ((n = read(err, buf, sizeof buf)) > 0) out.append(buf, static_cast<std::size_t>(n));
    return out;
  }
  bool terminado = false;
};

std::unique_ptr<Proceso> lanzar(const std::vector<std::string>& args, const char* programa = TARVELAN_LAUNCHER) {
  auto p = std::make_unique<Proceso>();
  int tubo[2];
  // The object returned here still has -1 in both fields, and its destructor then does nothing.
  if (pipe(tubo) != 0) return p;
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, tubo[1], 2);
  posix_spawn_file_actions_addclose(&fa, tubo[0]);
  // The program's own path is argv[0]. The pointers below aim into these strings, so the list must
  // not change once argv is being filled.
  std::vector<std::string> todos{programa};
  todos.insert(todos.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& a : todos) argv.push_back(a.data());
  argv.push_back(nullptr);
  // The child gets the environment as it stands now, so variables have to be set before this call.
  posix_spawn(&p->pid, programa, &fa, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  // If this process kept its write end open, error() would never see the end of the pipe.
  close(tubo[1]);
  p->err = tubo[0];
  return p;
}

bool hay_pantalla() { return std::getenv("DISPLAY") != nullptr; }

// xdotool prints one id per window found, so any output means visible.
bool ventana_visible(pid_t pid) {
  return !salida_de("xdotool search --onlyvisible --pid " + std::to_string(pid) + " 2>/dev/null").empty();
}

// Hang guards, not timing rules: a sanitizer build on two busy cores can take tens of seconds to start.
template <class F>
bool hasta(F f, std::chrono::milliseconds limite = 60s) {
  // The limit is checked between calls of f, so one slow call can run past it.
  const auto fin = std::chrono::steady_clock::now() + limite;
  while (std::chrono::steady_clock::now() < fin) {
    if (f()) return true;
    std::this_thread::sleep_for(100ms);
  }
  return false;
}

// Members are built in the order written: the bus must exist before its address goes into the
// environment, and the temporary folder before it becomes the runtime folder.
class Lanzador : public ::testing::Test {
 protected:
  CarpetaTemporal tmp;
  Bus bus;
  Entorno dbus{"DBUS_SESSION_BUS_ADDRESS", bus.direccion};
  Entorno runtime{"XDG_RUNTIME_DIR", tmp.ruta().string()};
  Entorno sin_driver{"WEBKIT_INSPECTOR_SERVER", std::nullopt};
};

TEST_F(Lanzador, WithoutADisplayTheStartFailsWith101) {
  // Both variables have to go, or the program could still reach a display through X11 or Wayland.
  Entorno d("DISPLAY", std::nullopt), w("WAYLAND_DISPLAY", std::nullopt);
  auto p = lanzar({});
  auto st = p->esperar(30s);
  ASSERT_TRUE(st);
  EXPECT_EQ(*st, 101);
  EXPECT_NE(p->error().find("error al iniciar Tarvelan Games: "), std::string::npos);
}

TEST_F(Lanzador, AMalformedAssetTableEndsTheStartWith101) {
  auto p = lanzar({}, TARVELAN_ACTIVOS_ROTOS);
  auto st = p->esperar(30s);
  ASSERT_TRUE(st);
  EXPECT_EQ(*st, 101);
  // Compares the whole output, so any further line on standard error fails the test.
  EXPECT_EQ(p->error(), "el contexto generado falló al crearse\n");
}

TEST_F(Lanzador, SecondStartHandsOverAndExitsZero) {
  if (!hay_pantalla()) GTEST_SKIP() << "sin DISPLAY";
  auto primero = lanzar({});
  // The name must be taken before another start, or the second process could become the first
  // instance itself.
  ASSERT_TRUE(hasta([&] { return bus.tiene_dueno("com.tarvelan.launcher"); }));
  ASSERT_TRUE(hasta([&] { return ventana_visible(primero->pid); }));
  for (auto args : {std::vector<std::string>{"--jugar", "juego-2"}, {"--minimizado"}, {}}) {
    auto segundo = lanzar(args);
    EXPECT_EQ(segundo->esperar(60s), std::optional<int>(0));
  }
  // The first one runs on, still alone on the bus.
  EXPECT_FALSE(primero->esperar(500ms));
}

TEST_F(Lanzador, MinimisedStartKeepsTheWindowHidden) {
  if (!hay_pantalla()) GTEST_SKIP() << "sin DISPLAY";
  auto p = lanzar({"--minimizado"});
  ASSERT_TRUE(hasta([&] { return bus.tiene_dueno("com.tarvelan.launcher"); }));
  // Passes by running out the full four seconds, as the window must stay hidden all that time.
  EXPECT_FALSE(hasta([&] { return ventana_visible(p->pid); }, 4s));
  // Rules out that no window was seen just because the process had ended.
  EXPECT_FALSE(p->esperar(10ms));
  // A second start brings it forward, "--minimizado" or not.
  auto segundo = lanzar({"--minimizado"});
  EXPECT_EQ(segundo->esperar(60s), std::optional<int>(0));
  EXPECT_TRUE(hasta([&] { return ventana_visible(p->pid); }));
}

}  // namespace
