/*
 * Runs a D-Bus session bus, and on request a gnome-keyring daemon, as children of the test
 * process, and talks to them through dbus-send and secret-tool. The constructor works in a fixed
 * order (environment, bus configuration, bus, its address, keyring), because a child inherits only
 * what was set before it was spawned. The destructor resumes a paused keyring, then ends it before
 * the bus it is connected to.
 */
#include "bus_propio.h"

#include <fcntl.h>
#include <gio/gio.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <thread>

extern char** environ;

namespace tarvelan::prueba {

namespace fs = std::filesystem;

// estado receives the shell's exit code, or -1 when a signal ended it. The output is read to its
// end before pclose waits, so the command cannot block on a full pipe.
std::string ejecutar(const std::string& comando, int* estado) {
  std::string out;
  FILE* f = ::popen(comando.c_str(), "r");
  if (!f) return out;
  char buf[4096];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
  int st = ::pclose(f);
  if (estado) *estado = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  return out;
}

namespace {
bool usado_en_este_proceso = false;

// A negative entrada leaves standard input inherited; a negative salida sends standard output to
// registro, where standard error goes in either case. O_APPEND keeps the two separate opens from
// overwriting each other. Returns -1 when the spawn fails.
pid_t lanzar(const std::vector<std::string>& args, int entrada, int salida, const fs::path& registro) {
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  if (entrada >= 0) posix_spawn_file_actions_adddup2(&fa, entrada, 0);
  if (salida >= 0) posix_spawn_file_actions_adddup2(&fa, salida, 1);
  else posix_spawn_file_actions_addopen(&fa, 1, registro.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
  posix_spawn_file_actions_addopen(&fa, 2, registro.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = -1;
  if (posix_spawnp(&pid, argv[0], &fa, nullptr, argv.data(), environ) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&fa);
  return pid;
}

// The guard matters because kill takes 0 and -1 as groups of processes. Waiting reaps the child,
// and the reset to -1 turns a second call into a no-op.
void terminar(pid_t& pid) {
  if (pid <= 0) return;
  ::kill(pid, SIGTERM);
  ::waitpid(pid, nullptr, 0);
  pid = -1;
}

// Up to 200 tries 50 ms apart: about 10 s, plus the time f itself takes.
bool esperar_hasta(const std::function<bool()>& f) {
  for (int i = 0; i < 200; ++i) {
    if (f()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}
}  // namespace

BusPropio::BusPropio(const fs::path& dir, Con con) {
  if (usado_en_este_proceso) {
    error_ = "un bus propio por proceso: correr los casos por separado (ctest)";
    return;
  }
  // Set before the first step that can fail, so a second bus is refused even after a failed one.
  usado_en_este_proceso = true;
  fs::create_directories(dir / "run");
  ::chmod((dir / "run").c_str(), 0700);
  runtime_ = std::make_unique<Entorno>("XDG_RUNTIME_DIR", (dir / "run").string());
  // Nothing may pop up on a display, and nothing may be activated on demand: no <servicedir>.
  display_ = std::make_unique<Entorno>("DISPLAY", std::nullopt);
  {
    // The enclosing block closes the file, which flushes it before dbus-daemon reads it.
    std::ofstream conf(dir / "bus.conf");
    conf << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\" "
            "\"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
            "<busconfig><type>session</type><listen>unix:dir="
         << (dir / "run").string()
         << "</listen><policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>"
            "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>\n";
  }
  int tubo[2];
  if (::pipe2(tubo, O_CLOEXEC) != 0) return;
  // --nofork keeps the spawned pid that of the daemon itself, which terminar later signals and
  // reaps.
  bus_ = lanzar({"dbus-daemon", "--config-file=" + (dir / "bus.conf").string(), "--nofork", "--print-address=1"}, -1,
                tubo[1], dir / "bus.log");
  ::close(tubo[1]);
  // Our write end is closed by now, so a daemon that exits without printing gives end of file and
  // an empty address rather than a read that hangs.
  std::string direccion;
  char c;
  while (::read(tubo[0], &c, 1) == 1 && c != '\n') direccion.push_back(c);
  ::close(tubo[0]);
  if (bus_ < 0 || direccion.empty()) {
    error_ = "dbus-daemon no arrancó";
    return;
  }
  direccion_ = std::make_unique<Entorno>("DBUS_SESSION_BUS_ADDRESS", direccion);
  if (con == Con::Llavero) {
    int entrada[2];
    if (::pipe2(entrada, O_CLOEXEC) != 0) return;
    llavero_ = lanzar({"gnome-keyring-daemon", "--foreground", "--unlock", "--components=secrets"}, entrada[0], -1,
                      dir / "llavero.log");
    ::close(entrada[0]);
    // --unlock takes the password from standard input up to its end, hence the close right after
    // the write.
    [[maybe_unused]] auto n = ::write(entrada[1], "pw", 2);
    ::close(entrada[1]);
    // Ready once the login keyring answers as the default collection.
    bool ok = esperar_hasta([] {
      auto r = ejecutar(
          "dbus-send --session --print-reply --dest=org.freedesktop.secrets /org/freedesktop/secrets "
          "org.freedesktop.Secret.Service.ReadAlias string:default 2>/dev/null");
      return r.find("/collection/") != std::string::npos;
    });
    if (!ok) {
      error_ = "gnome-keyring no respondió";
      return;
    }
  }
  listo_ = true;
}

BusPropio::~BusPropio() {
  // GIO ends the process when its session bus goes away, unless told otherwise.
  if (GDBusConnection* c = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr)) {
    g_dbus_connection_set_exit_on_close(c, FALSE);
    g_object_unref(c);
  }
  // A stopped process does not act on SIGTERM until it is continued, so without this the waitpid
  // in terminar would hang.
  pausar(false);
  terminar(llavero_);
  terminar(bus_);
}

void BusPropio::pausar(bool si) {
  if (llavero_ > 0) ::kill(llavero_, si ? SIGSTOP : SIGCONT);
}

bool BusPropio::bloquear() {
  int st = 0;
  ejecutar(
      "dbus-send --session --print-reply --dest=org.freedesktop.secrets /org/freedesktop/secrets "
      "org.freedesktop.Secret.Service.Lock array:objpath:/org/freedesktop/secrets/collection/login >/dev/null 2>&1",
      &st);
  return st == 0;
}

std::vector<std::string> BusPropio::secretos() {
  std::vector<std::string> out;
  std::istringstream in(
      ejecutar("secret-tool search --all service 'Tarvelan Games' account wkytt-uwcpcxn 2>/dev/null"));
  // The prefix is nine characters long: "secret = ab" yields "ab".
  for (std::string linea; std::getline(in, linea);)
    if (linea.starts_with("secret = ")) out.push_back(linea.substr(9));
  return out;
}

// s ends up between single quotes in the shell, so it must not contain one. printf adds no
// newline, and the status is that of secret-tool, the last command of the pipe.
bool BusPropio::poner_secreto(const std::string& s) {
  int st = 0;
  ejecutar("printf '%s' '" + s +
               "' | secret-tool store --label='Tarvelan Games' service 'Tarvelan Games' account wkytt-uwcpcxn",
           &st);
  return st == 0;
}

}  // namespace tarvelan::prueba
