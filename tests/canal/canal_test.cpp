/*
 * Drives the launcher's loopback HTTP channel end to end: raw requests go in through a socket, and
 * the tests check the reply, the events sent to the page and the state left in the host. An
 * accepted achievement or attach request becomes an event with a one-time id, and the reply waits
 * until `canal_responder` is called with that id or the wait runs out. `PaginaDoble` plays the
 * page from its own thread, so tests can answer, refuse or stay silent. `Canal` owns the temporary
 * folder and host, and `abrir` must run before a request is sent; `Adjuntar` adds an installed
 * game, and `Proceso` supplies real processes to attach.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <future>
#include <regex>
#include <thread>

#include "canal/canal.h"
#include "cliente_crudo.h"
#include "core/archivos.h"
#include "host_prueba.h"
#include "installed/installed.h"
#include "launch/launch.h"

using namespace tarvelan;
using namespace prueba_canal;
using core::Json;
namespace fs = std::filesystem;

// Passed to `posix_spawn` so that spawned programs inherit the test's environment; POSIX leaves
// its declaration to the program.
extern char** environ;

namespace {

// Builds the text by hand, so key order and spacing are fixed and bodies can be compared byte for
// byte. Nothing is escaped: a quote or backslash in either argument would yield broken JSON.
std::string error_json(const std::string& codigo, const std::string& mensaje) {
  return "{\"error\":\"" + codigo + "\",\"message\":\"" + mensaje + "\"}";
}

// The page's side of the channel: answers each question through canal_responder as the policy says
// (nothing: let it time out).
class PaginaDoble {
 public:
  using Politica = std::function<std::optional<std::pair<std::uint16_t, std::string>>(const prueba::Evento&)>;
  // The thread starts inside the initializer list. Members are initialised in declaration order,
  // so `hilo_` has to stay declared last: `correr` reads the other three at once.
  PaginaDoble(prueba::HostPrueba& h, Politica p) : h_(h), p_(std::move(p)), hilo_([this] { correr(); }) {}
  // The flag goes up before the join, or the loop would not end. Locals that a policy captures by
  // reference must be declared before the double, so that they outlive this join.
  ~PaginaDoble() {
    parar_ = true;
    hilo_.join();
  }

 private:
  void correr() {
    // Index of the first event not yet looked at. It survives from one poll to the next, so an
    // event is offered to the policy once even though the whole list is fetched every time.
    std::size_t vistos = 0;
    while (!parar_) {
      auto ev = h_.plataforma->eventos();
      for (; vistos < ev.size(); ++vistos) {
        const auto& e = ev[vistos];
        // Other events, such as `game-exited`, are stepped over but still counted in `vistos`.
        if (e.nombre != "canal-logro" && e.nombre != "canal-adjuntar") continue;
        // The policy runs on this thread, not the test's, which is why the tests count calls with
        // atomics and lock shared launcher state inside it.
        if (auto r = p_(e))
          h_.llamar("canal_responder", {{"id", e.carga["id"]}, {"estado", r->first}, {"cuerpo", r->second}});
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }
  prueba::HostPrueba& h_;
  Politica p_;
  std::atomic<bool> parar_{false};
  std::thread hilo_;
};

// Irregular spacing, a line break and a non-ASCII letter after the JSON: parsing and writing it
// again would change the bytes, so an equal reply proves that the page's body was passed on
// untouched.
const std::string kLogroGuardado = "{ \"ok\": true,\"nuevo\" :false, \"encolado\":true }\n é";

// Fixture whose host has the channel registered but not started, so a test can prepare the
// environment or the registry before calling `abrir`.
class Canal : public ::testing::Test {
 protected:
  // A destructor's body runs before the members are destroyed, so the channel is stopped, and 50
  // ms pass, while `h` and `tmp` still exist.
  ~Canal() override {
    canal::detener(h.app);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  // The assertion leaves only this method, not the calling test; on failure `puerto` stays 0 and
  // later requests come back with `estado` 0.
  void abrir() {
    canal::iniciar(h.app);
    auto& c = h.app.estado<canal::Canal>();
    ASSERT_TRUE(c.url.has_value());
    puerto = static_cast<std::uint16_t>(std::stoi(c.url->substr(c.url->rfind(':') + 1)));
  }
  Contestacion post(const std::string& destino, const std::string& cuerpo, std::vector<std::string> cabeceras = {}) {
    return enviar(puerto, peticion("POST", destino, cuerpo, cabeceras));
  }
  // Copies the key under its mutex, as the helpers below do with their own state, so the caller
  // can compare it without holding a lock.
  std::string clave() {
    auto& c = h.app.estado<canal::Canal>();
    std::lock_guard l(c.m_clave);
    return c.clave_lanzador;
  }
  // Questions still waiting for the page. Tests expect 0 once a request has been answered or has
  // timed out, which shows that its entry was removed.
  std::size_t preguntas() {
    auto& c = h.app.estado<canal::Canal>();
    std::lock_guard l(c.m_preguntas);
    return c.preguntas.size();
  }
  std::set<std::string> running() {
    auto& r = h.app.estado<launch::Running>();
    std::lock_guard l(r.m);
    return r.juegos;
  }
  std::map<std::string, std::string> carpetas() {
    auto& r = h.app.estado<launch::CarpetasJuegos>();
    std::lock_guard l(r.m);
    return r.carpetas;
  }

  // Declared before `h`, so the folder is created first and removed last.
  prueba::CarpetaTemporal tmp;
  prueba::HostPrueba h{canal::registrar};
  std::uint16_t puerto = 0;
};

TEST_F(Canal, LauncherJsonDescribesThisRunAndIsPrivate) {
  abrir();
  fs::path archivo = tmp / "home/.local/share/Tarvelan Games/launcher.json";
  auto texto = core::leer_archivo(archivo);
  ASSERT_TRUE(texto.has_value());
  auto v = Json::parse(*texto);
  std::vector<std::string> claves;
  for (auto it = v.begin(); it != v.end(); ++it) claves.push_back(it.key());
  // Json keeps insertion order, as the attach test shows with its unsorted keys, so this checks
  // the order in which the keys stand in the file.
  EXPECT_EQ(claves, (std::vector<std::string>{"clave", "exe", "pid", "url", "v", "version"}));
  EXPECT_TRUE(std::regex_match(v["clave"].get<std::string>(), std::regex("[0-9a-f]{64}")));
  EXPECT_EQ(v["clave"], clave());
  EXPECT_EQ(v["exe"], fs::read_symlink("/proc/self/exe").string());
  EXPECT_EQ(v["pid"], ::getpid());
  EXPECT_EQ(v["url"], *h.app.estado<canal::Canal>().url);
  EXPECT_TRUE(std::regex_match(v["url"].get<std::string>(), std::regex("http://127\\.0\\.0\\.1:[0-9]+")));
  EXPECT_EQ(v["v"], 1);
  EXPECT_EQ(v["version"], "1.26.0");
  // Reprinting the parsed value must give the same bytes, which fixes the indentation and rules
  // out a trailing newline.
  EXPECT_EQ(*texto, core::bonito(v));
  EXPECT_TRUE(texto->starts_with("{\n  \"clave\": \""));
  EXPECT_TRUE(texto->ends_with("\n}"));
  // The mask keeps the nine permission bits, and the comparison is exact: 0600, since the file
  // holds the launcher key.
  EXPECT_EQ(fs::status(archivo).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
  // The temporary name must be gone once the file is in place.
  EXPECT_FALSE(fs::exists(archivo.parent_path() / "launcher.json.tmp"));
}

// A program in a folder named in Latin-1: with the byte replaced, a game would find no launcher there.
TEST_F(Canal, LauncherJsonLeavesOutAProgramPathThatIsNotText) {
  // A lone E9 byte is "é" in Latin-1 but an incomplete sequence in UTF-8; the second folder has
  // the same name properly encoded.
  fs::create_directories(tmp / "caf\xE9");
  fs::create_directories(tmp / "café");
  // No `launcher` file is created in either folder, so both links dangle: the expected path has to
  // come from the link's text, without needing its target to exist. A missing link gives an empty
  // string too.
  fs::create_symlink(tmp / "caf\xE9" / "launcher", tmp / "latin1");
  fs::create_symlink(tmp / "café" / "launcher", tmp / "utf8");
  EXPECT_EQ(canal::exe_para_json(tmp / "latin1"), "");
  EXPECT_EQ(canal::exe_para_json(tmp / "utf8"), (tmp / "café" / "launcher").string());
  EXPECT_EQ(canal::exe_para_json(tmp / "no-hay"), "");
}

TEST_F(Canal, WithoutADataFolderTheChannelStillServesAndHandsOutTokens) {
  // An ordinary file stands where the data folder should be, so nothing can be created beneath it.
  core::escribir_atomico(tmp / "no-es-carpeta", "x");
  // Must be set before `abrir`, which is when launcher.json would be written, and has to stay
  // alive for the rest of the test.
  prueba::Entorno datos("XDG_DATA_HOME", (tmp / "no-es-carpeta").string());
  abrir();
  // A 404 is an answer from the channel itself; with no server, `estado` would be 0.
  EXPECT_EQ(post("/v1/otro", "").estado, 404);
  auto t = canal::token_para(h.app, "juego-1");
  ASSERT_TRUE(t.has_value());
  EXPECT_EQ(t->first, *h.app.estado<canal::Canal>().url);
  // The default location under home must not be used as a fallback.
  EXPECT_FALSE(fs::exists(tmp / "home/.local/share/Tarvelan Games/launcher.json"));
}

TEST_F(Canal, WhileOffNoTokensAreHandedOut) {
  EXPECT_EQ(canal::token_para(h.app, "juego-1"), std::nullopt);
  EXPECT_TRUE(h.app.estado<canal::Canal>().tokens.empty());
}

// The cases carry two faults at once to fix the order of checks. GET with a missing body gives
// 405, so the method comes before the body; a bad byte sent to an unknown path gives 400, so the
// body comes before the target; text that is not JSON, sent without a token, gives 401, so
// authorization comes before parsing.
TEST_F(Canal, EveryRequestPassesMethodBodyAndTargetChecksFirst) {
  abrir();
  // The byte FF does not occur in valid UTF-8.
  const std::string ff = "\xff";
  struct Caso {
    std::string nombre, crudo;
    int estado;
    std::string cuerpo;
  } casos[] = {
      // The announced body never comes: an answer proves it was not waited for.
      {"GET", "GET /v1/logro HTTP/1.1\r\nHost: x\r\nContent-Length: 50\r\n\r\n", 405, error_json("metodo", "Solo POST")},
      {"PUT", peticion("PUT", "/v1/logro", "{}"), 405, error_json("metodo", "Solo POST")},
      // The answer to HEAD has no body.
      {"HEAD", "HEAD /v1/logro HTTP/1.1\r\nConnection: close\r\n\r\n", 405, ""},
      {"post", peticion("post", "/v1/logro", "{}"), 405, error_json("metodo", "Solo POST")},
      {"otro", peticion("POST", "/v1/otro", "{}"), 404, error_json("no_encontrado", "Ruta desconocida")},
      {"query", peticion("POST", "/v1/logro?x=1", "{}"), 404, error_json("no_encontrado", "Ruta desconocida")},
      {"barra", peticion("POST", "/v1/logro/", "{}"), 404, error_json("no_encontrado", "Ruta desconocida")},
      {"escapada", peticion("POST", "/v1/%6cogro", "{}"), 404, error_json("no_encontrado", "Ruta desconocida")},
      {"mayuscula", peticion("POST", "/V1/adjuntar", "{}"), 404, error_json("no_encontrado", "Ruta desconocida")},
      {"utf8", peticion("POST", "/v1/otro", "{\"a\":\"" + ff + "\"}"), 400, error_json("formato", "Cuerpo inválido")},
      {"sin token", peticion("POST", "/v1/logro", "no es json"), 401, error_json("no_autorizado", "Token de partida inválido")},
      {"sin clave", peticion("POST", "/v1/adjuntar", ""), 401, error_json("no_autorizado", "Clave del launcher inválida")},
      {"1.0", "POST /v1/otro HTTP/1.0\r\nContent-Length: 2\r\n\r\n{}", 404, error_json("no_encontrado", "Ruta desconocida")},
  };
  for (const auto& c : casos) {
    auto r = enviar(puerto, c.crudo);
    EXPECT_EQ(r.estado, c.estado) << c.nombre;
    EXPECT_EQ(r.cuerpo, c.cuerpo) << c.nombre;
    // Holds for the HEAD answer as well, which has headers but an empty body.
    EXPECT_EQ(r.cabecera("Content-Type"), "application/json") << c.nombre;
  }
}

TEST_F(Canal, OnlyTheFirst16KiBOfABodyAreJudged) {
  abrir();
  const std::string ff = "\xff";
  // The wrapping takes 8 bytes, 6 in `{"x":"` and 2 in `"}`, so the whole text is exactly 16384
  // bytes.
  std::string json_lleno = "{\"x\":\"" + std::string(16384 - 8, 'a') + "\"}";
  ASSERT_EQ(json_lleno.size(), 16384u);
  // The limit cuts by bytes. After 16383 spaces, "é" (C3 A9) fills bytes 16384 and 16385, so the
  // kept part ends in half a character: 400. With 16382 spaces it ends exactly at the limit: 404,
  // the normal answer for this path. In the first case the bad FF is byte 16385, just outside, and
  // is not judged.
  struct Caso {
    std::string nombre, cuerpo;
    int estado;
  } casos[] = {
      {"resto ignorado", json_lleno + ff + std::string(1 << 20, 'z'), 404},
      {"carácter partido", std::string(16383, ' ') + "é", 400},
      {"carácter entero", std::string(16382, ' ') + "é", 404},
      {"vacío", "", 404},
  };
  for (const auto& c : casos) {
    EXPECT_EQ(enviar(puerto, peticion("POST", "/v1/otro", c.cuerpo)).estado, c.estado) << c.nombre;
    // With 1000-byte chunks the limit falls 384 bytes into the seventeenth, so it has to be
    // counted on the decoded body, not on chunks or their framing.
    EXPECT_EQ(enviar(puerto, fragmentada("/v1/otro", c.cuerpo, 1000)).estado, c.estado) << c.nombre << " (chunked)";
    EXPECT_EQ(enviar(puerto, peticion("POST", "/v1/otro", c.cuerpo, {"Expect: 100-continue"})).estado, c.estado)
        << c.nombre << " (100-continue)";
  }
  // A body that ends before its announced length cannot be read.
  auto corto = enviar(puerto, "POST /v1/otro HTTP/1.1\r\nContent-Length: 10\r\n\r\n{}", true);
  // Ten bytes were announced and two sent. The `true` above closes the client's sending side;
  // without it the server could not tell that the other eight are not coming.
  EXPECT_EQ(corto.estado, 400);
  EXPECT_EQ(corto.cuerpo, error_json("formato", "Cuerpo inválido"));
}

TEST_F(Canal, AchievementNeedsAGameTokenAndAValidCode) {
  abrir();
  // This page accepts whatever reaches it, so a 401 or 400 below can only come from the channel's
  // own checks.
  PaginaDoble pagina(h, [](const prueba::Evento&) { return std::pair<std::uint16_t, std::string>{201, kLogroGuardado}; });
  // Needs the channel open: while it is off `token_para` returns nullopt, which must not be
  // dereferenced.
  auto token = canal::token_para(h.app, "juego-1")->second;
  const std::string bien = "{\"codigo\":\"primer_jefe-1\"}";
  // The header name ignores case, but the scheme must be exactly "Bearer"; spaces and tabs around
  // the token are dropped. With two Authorization headers the first decides, even if the second is
  // good. The launcher key does not stand in for a game token.
  struct Caso {
    std::string nombre;
    std::vector<std::string> cabeceras;
    std::string cuerpo;
    int estado;
  } casos[] = {
      {"bearer", {"Authorization: Bearer " + token}, bien, 201},
      {"blancos", {"Authorization: Bearer  \t  " + token + " \t "}, bien, 201},
      {"nombre en minúsculas", {"authorization: Bearer " + token}, bien, 201},
      {"esquema en minúsculas", {"Authorization: bearer " + token}, bien, 401},
      {"otro esquema", {"Authorization: Basic " + token}, bien, 401},
      {"vacío", {"Authorization: Bearer "}, bien, 401},
      {"solo el primero cuenta", {"Authorization: Basic x", "Authorization: Bearer " + token}, bien, 401},
      {"clave del launcher", {"Authorization: Bearer " + clave()}, bien, 401},
      {"64 caracteres", {"Authorization: Bearer " + token}, "{\"codigo\":\"" + std::string(64, 'a') + "\"}", 201},
      {"65 caracteres", {"Authorization: Bearer " + token}, "{\"codigo\":\"" + std::string(65, 'a') + "\"}", 400},
      {"mayúscula", {"Authorization: Bearer " + token}, "{\"codigo\":\"Jefe\"}", 400},
      {"espacio", {"Authorization: Bearer " + token}, "{\"codigo\":\"a b\"}", 400},
      {"vacío", {"Authorization: Bearer " + token}, "{\"codigo\":\"\"}", 400},
      {"número", {"Authorization: Bearer " + token}, "{\"codigo\":5}", 400},
      {"no es JSON", {"Authorization: Bearer " + token}, "codigo=jefe", 400},
      // Valid JSON: the last one counts.
      {"clave repetida", {"Authorization: Bearer " + token}, "{\"codigo\":\"A\",\"codigo\":\"b\"}", 201},
  };
  for (const auto& c : casos) {
    auto r = post("/v1/logro", c.cuerpo, c.cabeceras);
    EXPECT_EQ(r.estado, c.estado) << c.nombre;
    if (c.estado == 201) {
      EXPECT_EQ(r.cuerpo, kLogroGuardado) << c.nombre;
    } else if (c.estado == 401) {
      EXPECT_EQ(r.cuerpo, error_json("no_autorizado", "Token de partida inválido")) << c.nombre;
    } else {
      EXPECT_EQ(r.cuerpo, error_json("codigo_invalido", "Código de logro inválido")) << c.nombre;
    }
    EXPECT_EQ(r.cabecera("Content-Type"), "application/json");
  }
  auto ev = h.plataforma->eventos("canal-logro");
  // Five cases expect 201, and exactly five questions were asked: refused requests do not reach
  // the page. The last is the repeated key, where "b" won; "A" would have been refused for its
  // capital.
  ASSERT_EQ(ev.size(), 5u);
  EXPECT_EQ(ev[4].carga["codigo"], "b");
  EXPECT_TRUE(std::regex_match(ev[0].carga["id"].get<std::string>(), std::regex("[0-9a-f]{64}")));
  EXPECT_EQ(ev[0].carga, Json({{"id", ev[0].carga["id"]}, {"gameId", "juego-1"}, {"codigo", "primer_jefe-1"}}));
  EXPECT_EQ(preguntas(), 0u);

  // The same header and body that gave 201 above now give 401, so withdrawal takes effect at once.
  canal::quitar_token(h.app, token);
  EXPECT_EQ(post("/v1/logro", bien, {"Authorization: Bearer " + token}).estado, 401);
}

TEST_F(Canal, PageAnswersAreRelayedAsGivenAndLateOnesDropped) {
  abrir();
  auto token = canal::token_para(h.app, "juego-1")->second;
  // Incremented on the page's thread. The number of the question selects the answer: the first
  // gets 500, the second 299, later ones nothing.
  std::atomic<int> n{0};
  PaginaDoble pagina(h, [&](const prueba::Evento&) -> std::optional<std::pair<std::uint16_t, std::string>> {
    switch (n++) {
      case 0: return std::pair<std::uint16_t, std::string>{500, "{\"error\":\"no_guardado\",\"message\":\"disco\"}"};
      case 1: return std::pair<std::uint16_t, std::string>{299, "no es json"};
      default: return std::nullopt;  // silent page
    }
  });
  auto logro = [&] { return post("/v1/logro", "{\"codigo\":\"x\"}", {"Authorization: Bearer " + token}); };
  auto r = logro();
  EXPECT_EQ(r.estado, 500);
  EXPECT_EQ(r.cuerpo, "{\"error\":\"no_guardado\",\"message\":\"disco\"}");
  r = logro();
  // An unusual status and a body that is not JSON both go through unchecked, while the content
  // type still says JSON.
  EXPECT_EQ(r.estado, 299);
  EXPECT_EQ(r.cuerpo, "no es json");
  EXPECT_EQ(r.cabecera("Content-Type"), "application/json");

  // Nobody answers: 503 after the wait, and an answer after that changes nothing.
  auto espera = std::async(std::launch::async, logro);
  // Waits for the third question to be published, so the request is known to be pending before the
  // next one is sent.
  ASSERT_TRUE(h.plataforma->esperar("canal-logro", 3));
  // An error answer is not held up by the waiting request.
  EXPECT_EQ(post("/v1/otro", "").estado, 404);
  // A zero wait only looks: the pending request must still be unfinished after the 404 has
  // arrived.
  EXPECT_EQ(espera.wait_for(std::chrono::milliseconds(0)), std::future_status::timeout);
  r = espera.get();
  EXPECT_EQ(r.estado, 503);
  EXPECT_EQ(r.cuerpo, error_json("sin_respuesta", "El launcher no respondió"));
  EXPECT_EQ(preguntas(), 0u);
  // Index 2 is the third question, the one that timed out. Answering it returns null, just like an
  // id that never existed, and must not bring the question back.
  auto id = h.plataforma->eventos("canal-logro")[2].carga["id"];
  EXPECT_EQ(h.valor("canal_responder", {{"id", id}, {"estado", 201}, {"cuerpo", "{}"}}), nullptr);
  EXPECT_EQ(h.valor("canal_responder", {{"id", "nunca"}, {"estado", 201}, {"cuerpo", "{}"}}), nullptr);
  EXPECT_EQ(preguntas(), 0u);
}

// A real process whose executable lies in a folder of our choosing.
class Proceso {
 public:
  // Every program spawned here is /bin/sleep or a copy of it, so "30" makes it last 30 seconds:
  // long enough for a test, and it ends by itself if the destructor is never reached.
  explicit Proceso(const fs::path& exe) {
    std::string a0 = exe.string(), a1 = "30";
    char* argv[] = {a0.data(), a1.data(), nullptr};
    // `posix_spawn` returns an error number, and after a failure the contents of `pid` are
    // unspecified, so it is set back to -1.
    if (::posix_spawn(&pid, exe.c_str(), nullptr, nullptr, argv, environ) != 0) pid = -1;
  }
  ~Proceso() {
    // The guard matters: `kill(-1, ...)` would signal every process the user may signal. After the
    // kill, `waitpid` reaps the child so that no zombie is left.
    if (pid > 0) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, nullptr, 0);
    }
  }
  pid_t pid = -1;
};

// Fixture with "juego-1" already in the registry; the channel is still closed, so each test calls
// `abrir` itself.
class Adjuntar : public Canal {
 protected:
  Adjuntar() {
    fs::create_directories(instalado);
    // A copy, not a link: the system reports a process's executable with links resolved, so a link
    // would show up as /bin/sleep, outside the installation.
    fs::copy_file("/bin/sleep", instalado / "juego");
    installed::InstalledGame g;
    g.gameId = "juego-1";
    g.version = "1.0.0";
    g.installDir = instalado.string();
    g.exePath = (instalado / "juego").string();
    g.installedAt = "2026-01-01T00:00:00Z";
    // Uses EXPECT because a fatal assertion returns from its function, which a constructor does
    // not allow.
    EXPECT_TRUE(installed::write(h.app, {g}).has_value());
  }
  // A string is sent as it stands and anything else is dumped, so a case can choose the exact
  // spelling of a number, such as `1e3`. Without `con`, the current launcher key is used.
  Contestacion adjuntar(const Json& cuerpo, std::optional<std::string> con = std::nullopt) {
    return post("/v1/adjuntar", cuerpo.is_string() ? cuerpo.get<std::string>() : cuerpo.dump(),
                {"Authorization: Bearer " + con.value_or(clave())});
  }
  fs::path instalado = tmp / "Biblioteca" / "juego-1";
};

TEST_F(Adjuntar, ChecksKeyPidSlugRegistryAndProcessInOrder) {
  abrir();
  auto token = canal::token_para(h.app, "juego-1")->second;
  fs::create_directories(tmp / "Biblioteca" / "juego-1-otro");
  fs::copy_file("/bin/sleep", tmp / "Biblioteca" / "juego-1-otro" / "juego");
  // "juego-1-otro" begins with the text "juego-1", so comparing paths as plain prefixes would
  // accept this process; folders have to be compared as whole components.
  Proceso vecino(tmp / "Biblioteca" / "juego-1-otro" / "juego");
  Proceso ajeno("/bin/sleep");
  ASSERT_GT(vecino.pid, 0);

  auto falta_pid = error_json("formato", "Falta el PID");
  auto no_coincide = error_json("exe_no_coincide", "El proceso no es el juego instalado");
  // Again the order shows in double faults: a missing pid with a bad slug complains about the pid,
  // and pid 1 with an unknown game gives 404 before the process is examined. A pid must be an
  // integer that fits 32 unsigned bits: 4294967296 is one too many (400), while 4294967295 is well
  // formed and fails later for lack of a process (403). `1e3` is refused although it equals 1000.
  struct Caso {
    std::string nombre;
    Json cuerpo;
    int estado;
    std::string respuesta;
    std::optional<std::string> con = std::nullopt;
  } casos[] = {
      {"token de partida", {{"slug", "juego-1"}, {"pid", 1}}, 401, error_json("no_autorizado", "Clave del launcher inválida"), token},
      {"clave corta", {{"slug", "juego-1"}, {"pid", 1}}, 401, error_json("no_autorizado", "Clave del launcher inválida"), "abc"},
      {"pid texto", {{"slug", "juego-1"}, {"pid", "5"}}, 400, falta_pid},
      {"pid negativo", "{\"slug\":\"juego-1\",\"pid\":-1}", 400, falta_pid},
      {"pid grande", "{\"slug\":\"juego-1\",\"pid\":4294967296}", 400, falta_pid},
      {"pid fracción", "{\"slug\":\"juego-1\",\"pid\":1.5}", 400, falta_pid},
      {"pid exponente", "{\"slug\":\"juego-1\",\"pid\":1e3}", 400, falta_pid},
      {"sin pid y slug malo", {{"slug", "Juego"}}, 400, falta_pid},
      {"slug mayúscula", {{"slug", "Juego-1"}, {"pid", 1}}, 400, error_json("formato", "Juego inválido")},
      {"slug ausente", {{"pid", 1}}, 400, error_json("formato", "Juego inválido")},
      {"no instalado", {{"slug", "otro"}, {"pid", 1}}, 404, error_json("no_instalado", "Ese juego no está instalado con el launcher")},
      {"sin proceso", "{\"slug\":\"juego-1\",\"pid\":4294967295}", 403, error_json("exe_no_coincide", "No se encontró el proceso del juego")},
      {"carpeta vecina", {{"slug", "juego-1"}, {"pid", vecino.pid}}, 403, no_coincide},
      {"otro programa", {{"slug", "juego-1"}, {"pid", ajeno.pid}}, 403, no_coincide},
  };
  for (const auto& c : casos) {
    auto r = adjuntar(c.cuerpo, c.con);
    EXPECT_EQ(r.estado, c.estado) << c.nombre;
    EXPECT_EQ(r.cuerpo, c.respuesta) << c.nombre;
  }
  // Started from the library: refused without asking the page.
  Proceso juego(instalado / "juego");
  {
    // Marks the game as running directly in the shared state, under its mutex because the channel
    // reads it from other threads.
    auto& r = h.app.estado<launch::Running>();
    std::lock_guard l(r.m);
    r.juegos.insert("juego-1");
  }
  auto r = adjuntar({{"slug", "juego-1"}, {"pid", juego.pid}});
  EXPECT_EQ(r.estado, 409);
  EXPECT_EQ(r.cuerpo, error_json("ya_abierto", "El juego ya está abierto desde el launcher"));
  // Covers the whole test: neither the table's cases nor the 409 put a question to the page.
  EXPECT_TRUE(h.plataforma->eventos("canal-adjuntar").empty());
}

TEST_F(Adjuntar, AcceptedGameIsFollowedUntilItsProcessEnds) {
  abrir();
  // Started through a link that lives outside the installation: the process still runs the
  // installed file.
  fs::create_symlink(instalado / "juego", tmp / "atajo");
  // Held by pointer so that the test decides when the process is reaped; here that is after its
  // end has been noticed.
  auto juego = std::make_unique<Proceso>(tmp / "atajo");
  ASSERT_GT(juego->pid, 0);
  // Written on the page's thread before it answers and read here only after that answer has come
  // back over HTTP.
  std::string respuesta;
  PaginaDoble pagina(h, [&](const prueba::Evento& e) -> std::optional<std::pair<std::uint16_t, std::string>> {
    if (e.nombre == "canal-logro") return std::pair<std::uint16_t, std::string>{201, kLogroGuardado};
    Json r = {{"modo", "offline"}, {"slug", e.carga["slug"]}, {"localUrl", e.carga["localUrl"]},
              {"localToken", e.carga["localToken"]}};
    respuesta = r.dump();
    return std::pair<std::uint16_t, std::string>{200, respuesta};
  });

  auto r = adjuntar({{"slug", "juego-1"}, {"pid", juego->pid}});
  ASSERT_EQ(r.estado, 200) << r.cuerpo;
  EXPECT_EQ(r.cuerpo, respuesta);
  auto pregunta = h.plataforma->eventos("canal-adjuntar").at(0).carga;
  std::vector<std::string> claves;
  for (auto it = pregunta.begin(); it != pregunta.end(); ++it) claves.push_back(it.key());
  // The order is part of the check, since Json keeps the order in which keys were inserted.
  EXPECT_EQ(claves, (std::vector<std::string>{"id", "slug", "pid", "localUrl", "localToken"}));
  EXPECT_EQ(pregunta["pid"], juego->pid);
  EXPECT_EQ(pregunta["localUrl"], *h.app.estado<canal::Canal>().url);
  // The page receives a ready game token. It works for achievements below, and the channel maps it
  // back to "juego-1".
  auto token = pregunta["localToken"].get<std::string>();
  EXPECT_EQ(running(), std::set<std::string>{"juego-1"});
  EXPECT_EQ(carpetas(), (std::map<std::string, std::string>{{"juego-1", instalado.string()}}));

  auto logro = [&] { return post("/v1/logro", "{\"codigo\":\"fin\"}", {"Authorization: Bearer " + token}); };
  EXPECT_EQ(logro().estado, 201);
  EXPECT_EQ(h.plataforma->eventos("canal-logro").at(0).carga["gameId"], "juego-1");

  // Killed but not reaped: a zombie has ended as far as the launcher is concerned.
  ::kill(juego->pid, SIGKILL);
  // The child has not been waited for, so its pid still exists; a check that merely asks whether
  // the pid exists would not see the end, and this would time out after five seconds.
  ASSERT_TRUE(h.plataforma->esperar("game-exited", 1, std::chrono::seconds(5)));
  auto fin = h.plataforma->eventos("game-exited")[0].carga;
  EXPECT_EQ(fin["gameId"], "juego-1");
  // An attached game reports no exit code, not even when a signal killed it.
  EXPECT_EQ(fin["code"], nullptr);
  EXPECT_TRUE(fin["seconds"].is_number_unsigned());
  // Read straight after the event with no further wait, so the game, its folder and its token must
  // be removed before `game-exited` is sent.
  EXPECT_TRUE(running().empty());
  EXPECT_TRUE(carpetas().empty());
  EXPECT_EQ(logro().estado, 401);
  juego.reset();
}

// The installation reached through a link to a folder named in Latin-1: a process in a folder whose
// name differs from it only in a byte that is not UTF-8 is another program.
TEST_F(Adjuntar, FoldersThatAreNotTextAreComparedByTheirBytes) {
  // Neither E9 nor E8 is valid UTF-8 here. Converted to text with a replacement character, both
  // names would become equal and the neighbour would pass for the game.
  const fs::path propia = tmp / "caf\xE9", vecina = tmp / "caf\xE8";
  for (const auto& c : {propia, vecina}) {
    fs::create_directories(c);
    fs::copy_file("/bin/sleep", c / "juego");
  }
  // The link's own name is plain ASCII, so the registered paths can be stored as text while still
  // leading to the Latin-1 folder.
  fs::create_directory_symlink(propia, tmp / "enlace");
  installed::InstalledGame g;
  g.gameId = "juego-1";
  g.version = "1.0.0";
  g.installDir = (tmp / "enlace").string();
  g.exePath = (tmp / "enlace" / "juego").string();
  g.installedAt = "2026-01-01T00:00:00Z";
  ASSERT_TRUE(installed::write(h.app, {g}).has_value());
  abrir();
  PaginaDoble pagina(h, [&](const prueba::Evento&) -> std::optional<std::pair<std::uint16_t, std::string>> {
    return std::pair<std::uint16_t, std::string>{200, "{\"modo\":\"online\"}"};
  });

  // Runs from the neighbouring folder, so it is refused before the page, which would have said
  // yes, is asked.
  Proceso ajeno(vecina / "juego");
  ASSERT_GT(ajeno.pid, 0);
  auto r = adjuntar({{"slug", "juego-1"}, {"pid", ajeno.pid}});
  EXPECT_EQ(r.estado, 403);
  EXPECT_EQ(r.cuerpo, error_json("exe_no_coincide", "El proceso no es el juego instalado"));
  EXPECT_TRUE(h.plataforma->eventos("canal-adjuntar").empty());

  // The system reports this path under the real folder, while the registry names the link; they
  // match only if the installation folder is resolved first.
  Proceso juego(propia / "juego");
  ASSERT_GT(juego.pid, 0);
  r = adjuntar({{"slug", "juego-1"}, {"pid", juego.pid}});
  EXPECT_EQ(r.estado, 200) << r.cuerpo;
  ::kill(juego.pid, SIGKILL);
  // Waits for the follow-up to finish before the fixture starts to take the host apart.
  EXPECT_TRUE(h.plataforma->esperar("game-exited", 1, std::chrono::seconds(5)));
}

TEST_F(Adjuntar, RefusedOrRacedAttachRegistersNothing) {
  abrir();
  Proceso juego(instalado / "juego");
  ASSERT_GT(juego.pid, 0);
  std::atomic<int> n{0};
  const std::string ya = "{\"error\":\"ya_abierto\",\"message\":\"Juego ya está abierto.\"}";
  PaginaDoble pagina(h, [&](const prueba::Evento&) -> std::optional<std::pair<std::uint16_t, std::string>> {
    // The first question is refused. The second marks the game as running and then accepts, which
    // puts the competing launch between the channel's first check and the page's answer.
    if (n++ == 0) return std::pair<std::uint16_t, std::string>{409, ya};
    // Played from the library while the page was deciding.
    auto& r = h.app.estado<launch::Running>();
    // Released when the policy returns, before `PaginaDoble` calls `canal_responder`, so the
    // channel can take the same mutex while handling the answer.
    std::lock_guard l(r.m);
    r.juegos.insert("juego-1");
    return std::pair<std::uint16_t, std::string>{200, "{\"modo\":\"online\"}"};
  });
  auto r = adjuntar({{"slug", "juego-1"}, {"pid", juego.pid}});
  EXPECT_EQ(r.estado, 409);
  // The two 409 replies differ in text: this one is the page's, passed on; the next carries the
  // channel's own message, so the running games are checked again after the page accepts.
  EXPECT_EQ(r.cuerpo, ya);
  EXPECT_TRUE(running().empty());

  r = adjuntar({{"slug", "juego-1"}, {"pid", juego.pid}});
  EXPECT_EQ(r.estado, 409);
  EXPECT_EQ(r.cuerpo, error_json("ya_abierto", "El juego ya está abierto desde el launcher"));
  // Only the folders are checked this time, because the test itself put the game in `running`.
  EXPECT_TRUE(carpetas().empty());
  auto token = h.plataforma->eventos("canal-adjuntar").at(1).carga["localToken"].get<std::string>();
  // The token handed out with the second question must be dead once the attach fails.
  EXPECT_EQ(post("/v1/logro", "{\"codigo\":\"x\"}", {"Authorization: Bearer " + token}).estado, 401);
}

TEST_F(Adjuntar, SilentPageAnswers503AndKeepsNothing) {
  abrir();
  Proceso juego(instalado / "juego");
  // No `PaginaDoble` exists in this test, so the question goes unanswered and the request lasts
  // the full wait.
  auto r = adjuntar({{"slug", "juego-1"}, {"pid", juego.pid}});
  EXPECT_EQ(r.estado, 503);
  EXPECT_EQ(r.cuerpo, error_json("sin_respuesta", "El launcher no respondió"));
  EXPECT_TRUE(running().empty());
  EXPECT_EQ(preguntas(), 0u);
  // The token made for the question is withdrawn as well, so a silent page leaves no credential
  // behind.
  EXPECT_TRUE(h.app.estado<canal::Canal>().tokens.empty());
}

// Blanks around the value are trimmed, including Unicode ones such as U+00A0 and U+2003, before
// the 64-character limit applies. The first `--jugar` decides: after "!!!" the valid one further
// on is not tried. The value must be a separate argument, and the search includes the first
// element, so a list without a program name works too.
TEST(PedidoDeJugar, OnlyTheFirstOptionWithAValidSlugCounts) {
  struct Caso {
    std::vector<std::string> args;
    std::optional<std::string> slug;
  } casos[] = {
      {{"tarvelan", "--jugar", "juego-1"}, "juego-1"},
      {{"tarvelan", "--minimizado", "--jugar", " \t juego-1\n"}, "juego-1"},
      {{"tarvelan", "--jugar", "\u00a0juego-1\u2003"}, "juego-1"},
      {{"tarvelan", "--jugar", std::string(64, 'a')}, std::string(64, 'a')},
      {{"tarvelan", "--jugar", std::string(65, 'a')}, std::nullopt},
      {{"tarvelan", "--jugar"}, std::nullopt},
      {{"tarvelan", "--jugar=juego-1"}, std::nullopt},
      {{"tarvelan", "--JUGAR", "juego-1"}, std::nullopt},
      {{"tarvelan", "--jugar", "Juego"}, std::nullopt},
      {{"tarvelan", "--jugar", "juego_1"}, std::nullopt},
      {{"tarvelan", "--jugar", "juegó"}, std::nullopt},
      {{"tarvelan", "--jugar", "a b"}, std::nullopt},
      {{"tarvelan", "--jugar", "!!!", "--jugar", "juego-1"}, std::nullopt},
      {{"tarvelan", "--jugar", "\xff"}, std::nullopt},
      {{"--jugar", "juego-1"}, "juego-1"},
  };
  for (const auto& c : casos) EXPECT_EQ(canal::pedido_de_args(c.args), c.slug) << ::testing::PrintToString(c.args);

  // Tests the slug rule without trimming: empty text and a slash fail, digits with a hyphen pass,
  // and 64 characters is still allowed.
  for (auto [texto, ok] : std::initializer_list<std::pair<std::string, bool>>{
           {"", false}, {"a/b", false}, {"juego-1", true}, {"0-9", true}, {std::string(64, 'z'), true}})
    EXPECT_EQ(canal::slug_valido(texto), ok) << texto;
}

// Works on a host whose channel was never started: the pending request does not depend on the
// server.
TEST(PedidoDeJugar, PendingRequestIsTakenOnceAndTheLatestWins) {
  prueba::HostPrueba h{canal::registrar};
  EXPECT_EQ(h.valor("pedido_jugar"), nullptr);
  canal::guardar_pedido(h.app, "juego-1");
  // Replaces the first request instead of queueing behind it, so a single read empties the slot
  // and the next one gives null.
  canal::guardar_pedido(h.app, "juego-2");
  EXPECT_EQ(h.valor("pedido_jugar"), "juego-2");
  EXPECT_EQ(h.valor("pedido_jugar"), nullptr);
}

}  // namespace
