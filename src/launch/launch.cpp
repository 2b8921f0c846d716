/*
 * Starts a game as a child process and follows it until it ends. launch_game checks the request,
 * claims the game id in Running, builds the environment and spawns the program. A waiter then
 * blocks on the process, clears the shared state and emits "game-exited". The id is claimed before
 * the spawn, so each later failure has to release it, or that game could not be opened again.
 * Running and CarpetasJuegos each have their own mutex, and no code here holds both at once.
 */
#include "launch/launch.h"

#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unicode/uchar.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <atomic>
#include <filesystem>
#include <system_error>
#include <thread>

#include "canal/canal.h"
#include "core/errores.h"
#include "host/comandos.h"

// POSIX leaves it to the program to declare this variable.
extern char** environ;

namespace tarvelan::launch {

namespace {

namespace fs = std::filesystem;

// Counts the requested arguments without the program name: 32 pass, 33 are refused.
constexpr std::size_t kMaxArgumentos = 32;
// Counted in code points, not bytes: 200 times "ñ" passes although it takes 400 bytes in UTF-8.
constexpr std::size_t kMaxLargo = 200;

// Tries the listed signs first, then the Unicode properties. Whatever matches neither is refused,
// such as quotes, "$", ";", tabs and line breaks.
bool caracter_permitido(char32_t c) {
  switch (c) {
    case U' ': case U'_': case U'-': case U'=': case U'.': case U',':
    case U':': case U'/': case U'\\': case U'+': case U'@': case U'#':
      return true;
    default:
      break;
  }
  auto cp = static_cast<UChar32>(c);
  if (u_hasBinaryProperty(cp, UCHAR_ALPHABETIC)) return true;
  // Digits are not alphabetic in Unicode, so number categories are tested apart: "7" and "²" fail
  // the test above and pass here.
  auto tipo = u_charType(cp);
  return tipo == U_DECIMAL_DIGIT_NUMBER || tipo == U_LETTER_NUMBER || tipo == U_OTHER_NUMBER;
}

// Environment names cannot hold "=" or NUL, and values cannot hold NUL: such entries could only
// reach the game mangled, so they are dropped like any other refused key.
bool clave_aceptada(const std::string& clave, const std::string& valor) {
  // The LOCAL_ names are kept for the channel, so a request cannot set them even when the game has
  // no channel. "TARVELAN_X" passes, while "PATH" and "TARVELAN_LOCAL_URL" do not.
  if (!clave.starts_with("TARVELAN_") || clave.starts_with("TARVELAN_LOCAL_")) return false;
  return clave.find('=') == std::string::npos && clave.find('\0') == std::string::npos &&
         valor.find('\0') == std::string::npos;
}

// Built on first use. The list has no lock and armar_entorno reads it at each launch, so names
// must be added before other threads run.
std::vector<std::string>& nombres_propios() {
  static std::vector<std::string> nombres;
  return nombres;
}

// The launcher's environment, then the accepted keys, then the channel's: a later name replaces
// an earlier one in place.
std::vector<std::string> armar_entorno(const std::map<std::string, std::string>& pedido,
                                       const std::optional<std::pair<std::string, std::string>>& canal) {
  std::vector<std::string> entorno;
  // Maps each name to its index in entorno, which keeps names unique without disturbing the order.
  std::map<std::string, std::size_t, std::less<>> posicion;
  auto poner = [&](std::string nombre, const std::string& valor) {
    std::string linea = nombre + "=" + valor;
    if (auto it = posicion.find(nombre); it != posicion.end()) {
      entorno[it->second] = std::move(linea);
    } else {
      // The size is read before the push, so it is the index the new line is about to get.
      posicion.emplace(std::move(nombre), entorno.size());
      entorno.push_back(std::move(linea));
    }
  };
  for (char** e = environ; e && *e; ++e) {
    std::string_view linea(*e);
    // Splits at the first "=", so "A=b=c" gives the name "A" and the value "b=c". Entries without
    // "=" are skipped.
    auto igual = linea.find('=');
    if (igual == std::string_view::npos) continue;
    const auto& propias = nombres_propios();
    if (std::ranges::find(propias, linea.substr(0, igual)) != propias.end()) continue;
    poner(std::string(linea.substr(0, igual)), std::string(linea.substr(igual + 1)));
  }
  for (const auto& [clave, valor] : pedido)
    if (clave_aceptada(clave, valor)) poner(clave, valor);
  // Comes last so that the channel's pair replaces values inherited from the launcher's own
  // environment.
  if (canal) {
    poner("TARVELAN_LOCAL_URL", canal->first);
    poner("TARVELAN_LOCAL_TOKEN", canal->second);
  }
  return entorno;
}

// Starts `programa` (absolute) in `carpeta` with exactly the given arguments and environment: no
// PATH search, no descriptor of ours beyond 0-2, default signal mask and dispositions.
std::expected<pid_t, int> lanzar(const std::string& programa, const std::string& carpeta,
                                 const std::vector<std::string>& args, const std::vector<std::string>& entorno,
                                 const std::string& argv0) {
  posix_spawn_file_actions_t acciones;
  posix_spawnattr_t atributos;
  posix_spawn_file_actions_init(&acciones);
  posix_spawnattr_init(&atributos);
  // Holds the first error. Later steps run only while it is 0, so control always reaches the two
  // destroy calls. These functions return the error number instead of setting errno.
  int e = 0;
  // A bare file name has no parent folder; the child then stays in the launcher's working folder.
  if (!carpeta.empty()) e = posix_spawn_file_actions_addchdir_np(&acciones, carpeta.c_str());
  if (e == 0) e = posix_spawn_file_actions_addclosefrom_np(&acciones, 3);
  sigset_t vacio, todas;
  sigemptyset(&vacio);
  sigfillset(&todas);
#ifdef __GLIBC__
  // sigfillset leaves out the C library's two internal signals, which the spawned child would then
  // keep ignored across exec; every signal is named so that all start at their default.
  for (int s = 32; s < SIGRTMIN; ++s) todas.__val[(s - 1) / (8 * sizeof(unsigned long))] |= 1UL << ((s - 1) % (8 * sizeof(unsigned long)));
#endif
  // A child would otherwise inherit the calling thread's blocked signals, and ignored signals stay
  // ignored across exec.
  if (e == 0) e = posix_spawnattr_setsigmask(&atributos, &vacio);
  if (e == 0) e = posix_spawnattr_setsigdefault(&atributos, &todas);
  // Without these flags the mask and the default set stored above have no effect.
  if (e == 0) e = posix_spawnattr_setflags(&atributos, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  std::vector<char*> argv;
  // The arrays only borrow the strings' buffers, so args, entorno and argv0 must stay unchanged
  // until the spawn returns. argv0 is the path as requested, while programa is what gets executed.
  argv.push_back(const_cast<char*>(argv0.c_str()));
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (const auto& v : entorno) envp.push_back(const_cast<char*>(v.c_str()));
  envp.push_back(nullptr);

  pid_t pid = -1;
  if (e == 0) e = posix_spawn(&pid, programa.c_str(), &acciones, &atributos, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&acciones);
  posix_spawnattr_destroy(&atributos);
  if (e != 0) return std::unexpected(e);
  return pid;
}

// The thread constructor throws when the system cannot create a thread; the exception becomes an
// error code so that launch_game can undo the start.
std::expected<void, int> vigia_en_hilo(std::function<void()> f) {
  try {
    std::thread(std::move(f)).detach();
    return {};
  } catch (const std::system_error& e) {
    return std::unexpected(e.code().value());
  }
}

std::atomic<ArranqueDeVigia> arranque_de_vigia{vigia_en_hilo};

// Takes the lock itself, so a caller must not already hold it: std::mutex is not recursive.
void quitar_de_running(host::App& app, const std::string& juego) {
  auto& r = app.estado<Running>();
  std::lock_guard l(r.m);
  r.juegos.erase(juego);
}

// Runs on a detached thread for the whole life of the game, so `app` must outlive it.
void esperar_juego(host::App& app, pid_t pid, std::optional<std::pair<std::string, std::string>> canal_juego,
                   std::string juego, std::chrono::steady_clock::time_point inicio) {
  int estado = 0;
  pid_t r;
  // A signal handled by this thread can interrupt the wait without the game having ended, hence
  // the retry.
  do {
    r = ::waitpid(pid, &estado, 0);
  } while (r < 0 && errno == EINTR);
  std::optional<std::int32_t> codigo;
  // An exit with status 3 gives 3; a game killed by a signal leaves the code empty.
  if (r == pid && WIFEXITED(estado)) codigo = WEXITSTATUS(estado);

  // All state is cleared before the event goes out, so a page that reacts by launching the same
  // game is not told it is still open.
  if (canal_juego) canal::quitar_token(app, canal_juego->second);
  quitar_de_running(app, juego);
  {
    auto& c = app.estado<CarpetasJuegos>();
    std::lock_guard l(c.m);
    c.carpetas.erase(juego);
  }
  // The steady clock ignores changes to the system time. The cast truncates: 59.9 seconds are
  // reported as 59.
  auto segundos = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - inicio);
  app.emitir("game-exited", core::a_json(Exited{std::move(juego), codigo, static_cast<std::uint64_t>(segundos.count())}));
}

host::Resultado launch_game(host::App& app, const host::Args& a) {
  auto juego = a.texto("gameId");
  auto ruta_pedida = a.ruta("path");
  if (!ruta_pedida) return std::unexpected(ruta_pedida.error());
  const std::string ruta = ruta_pedida->string();
  auto pedido = a.get<std::optional<std::map<std::string, std::string>>>("env").value_or(std::map<std::string, std::string>{});
  auto args = a.get<std::optional<std::vector<std::string>>>("args").value_or(std::vector<std::string>{});

  // stat follows symbolic links, so a link to a regular file passes and a folder does not. Execute
  // permission is not checked here; lacking it shows up as a spawn error.
  struct stat st{};
  if (ruta.empty() || ::stat(ruta.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
    return std::unexpected("No se encontró el juego en " + ruta);
  if (args.size() > kMaxArgumentos)
    return std::unexpected("Demasiados argumentos de lanzamiento (máximo " + std::to_string(kMaxArgumentos) + ").");
  for (const auto& arg : args)
    if (auto error = error_de_argumento(arg)) return std::unexpected(*error);

  {
    auto& r = app.estado<Running>();
    std::lock_guard l(r.m);
    // Test and claim happen under one lock, so two launches of the same id cannot both pass. The
    // checks above come first because their early returns then have nothing to undo.
    if (!r.juegos.insert(juego).second) return std::unexpected("El juego ya está abierto");
  }

  // The working folder changes before the program is looked up, so a relative path is resolved
  // against the launcher's own folder first.
  std::error_code ec;
  fs::path programa = fs::absolute(ruta, ec);
  if (ec) programa = ruta;
  // "/juegos/x/run" gives "/juegos/x"; plain "run" gives an empty folder.
  std::string carpeta = fs::path(ruta).parent_path().string();
  auto canal_juego = canal::token_para(app, juego);
  auto entorno = armar_entorno(pedido, canal_juego);

  auto pid = lanzar(programa.string(), carpeta, args, entorno, ruta);
  if (!pid) {
    quitar_de_running(app, juego);
    if (canal_juego) canal::quitar_token(app, canal_juego->second);
    return std::unexpected("No se pudo iniciar el juego: " + core::texto_errno(pid.error()));
  }
  auto inicio = std::chrono::steady_clock::now();
  // Stored before the waiter starts: a game that ends at once could otherwise have its entry
  // erased before it was added, leaving it behind.
  if (!carpeta.empty()) {
    auto& c = app.estado<CarpetasJuegos>();
    std::lock_guard l(c.m);
    c.carpetas[juego] = carpeta;
  }
  // Everything but `app` is captured by copy, because the waiter runs on after this function has
  // returned.
  auto vigia = arranque_de_vigia.load()([&app, pid = *pid, canal_juego, juego, inicio] {
    esperar_juego(app, pid, canal_juego, juego, inicio);
  });
  if (!vigia) {
    // Nobody would ever see this game end, and it would stay "open" for good: undo the start.
    ::kill(*pid, SIGKILL);
    // Collects the killed child so that it does not remain as a zombie.
    while (::waitpid(*pid, nullptr, 0) < 0 && errno == EINTR) {
    }
    if (canal_juego) canal::quitar_token(app, canal_juego->second);
    quitar_de_running(app, juego);
    {
      auto& c = app.estado<CarpetasJuegos>();
      std::lock_guard l(c.m);
      c.carpetas.erase(juego);
    }
    return std::unexpected("No se pudo iniciar el juego: " + core::texto_errno(vigia.error()));
  }
  return core::Json(static_cast<std::uint32_t>(*pid));
}

}  // namespace

// Decodes before measuring, so the length limit applies to characters. Checking stops at the first
// refused character, which the message quotes.
std::optional<std::string> error_de_argumento(std::string_view argumento) {
  // Arguments come from JSON text and so are valid UTF-8; anything else is read with losses.
  auto texto = core::a_utf32(core::es_utf8_valido(argumento) ? std::string(argumento) : core::utf8_con_perdida(argumento));
  if (texto.empty() || texto.size() > kMaxLargo) return "Argumento de lanzamiento vacío o demasiado largo.";
  for (char32_t c : texto)
    if (!caracter_permitido(c))
      return "Argumento de lanzamiento con un carácter no permitido: " + core::a_utf8(std::u32string_view(&c, 1));
  return std::nullopt;
}

void usar_arranque_de_vigia(ArranqueDeVigia f) { arranque_de_vigia = f ? f : vigia_en_hilo; }

void fuera_de_los_juegos(std::string nombre) { nombres_propios().push_back(std::move(nombre)); }

const std::vector<std::string>& propias_del_programa() { return nombres_propios(); }

void registrar(host::Registro& r) { r.cuerpo("launch_game", launch_game); }

}  // namespace tarvelan::launch
