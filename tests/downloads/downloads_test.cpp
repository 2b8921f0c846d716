#include <gtest/gtest.h>
#include <httplib.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdlib>
#include <fstream>
#include <map>
#include <mutex>
#include <future>
#include <thread>

#include "core/archivos.h"
#include "core/sha256.h"
#include "downloads/downloads.h"
#include "hijo.h"
#include "host_prueba.h"
#include "servidor_fallas.h"

using namespace tarvelan;
using namespace std::chrono_literals;
using core::Json;
using downloads::Outcome;
using fallas::Falla;
namespace fs = std::filesystem;

namespace {

std::string datos(std::size_t n, unsigned semilla = 1) {
  std::string s(n, '\0');
  std::uint32_t x = semilla * 2654435761u + 7;
  for (auto& c : s) {
    x = x * 1103515245u + 12345u;
    c = static_cast<char>(x >> 24);
  }
  return s;
}
std::string leer(const fs::path& p) {
  auto r = core::leer_archivo(p);
  return r ? *r : "<" + r.error() + ">";
}
void escribir(const fs::path& p, const std::string& s) { std::ofstream(p, std::ios::binary) << s; }
std::expected<Outcome, std::string> en_texto(const std::expected<Outcome, downloads::Fallo>& r) {
  if (r) return *r;
  return std::unexpected(r.error().texto);
}

class Descarga : public ::testing::Test {
 protected:
  Descarga() { ajustes.base_espera = 1ms; }
  std::expected<Outcome, std::string> bajar(const std::string& ruta, std::optional<std::string> sha = {},
                                            std::uint64_t limite = 0) {
    informes.clear();
    auto r = downloads::download(cliente, "j", srv.url(ruta), dest, sha, limite, bandera,
                                 [&](const downloads::Progress& p) { informes.push_back(p); }, nullptr, ajustes);
    estado_fallo = r ? -1 : r.error().estado;
    return en_texto(r);
  }
  std::vector<std::string> estados() {
    std::vector<std::string> v;
    for (auto& p : informes) v.push_back(p.state);
    return v;
  }
  prueba::CarpetaTemporal tmp;
  fallas::Servidor srv;
  core::http::Cliente cliente;
  downloads::Bandera bandera{0};
  downloads::Ajustes ajustes;
  fs::path dest = tmp / "sub/archivo.zip";
  fs::path parte = tmp / "sub/archivo.zip.part";
  std::vector<downloads::Progress> informes;
  long estado_fallo = -1;  // the server's status the last failure carried (0: none)
};

}  // namespace

TEST_F(Descarga, CaminosDeReanudacion) {
  const std::string contenido = datos(300000);
  srv.poner("/f", contenido);
  struct Caso {
    const char* nombre;
    std::size_t previo;          // bytes already in the partial file (of the right content)
    std::vector<Falla> guion;
    std::vector<std::string> rangos;  // Range headers the server saw, "" for none
  };
  const Caso casos[] = {
      {"sin parcial", 0, {}, {""}},
      {"206 continua", 1000, {}, {"bytes=1000-"}},
      {"200 a un rango reinicia", 1000, {Falla::sin_rango()}, {"bytes=1000-"}},
      {"416 con el mismo total es completo", 300000, {}, {"bytes=300000-"}},
      {"206 con otro comienzo reinicia desde cero", 1000, {Falla::rango_malo()}, {"bytes=1000-", ""}},
      {"416 con otro total reinicia desde cero", 300000, {Falla::total_malo()}, {"bytes=300000-", ""}},
      {"206 sin Content-Range reinicia desde cero", 1000, {Falla::sin_content_range()}, {"bytes=1000-", ""}},
      {"cuerpo cortado se retoma por rango", 0, {Falla::cortar(100000)}, {"", "bytes=100000-"}},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nombre);
    fs::remove_all(tmp / "sub");
    fs::create_directories(tmp / "sub");
    escribir(dest, "viejo");
    if (c.previo) escribir(parte, contenido.substr(0, c.previo));
    srv.guion("/f", c.guion);
    srv.olvidar();
    auto r = bajar("/f", core::sha256_hex(contenido));
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(*r, Outcome::Completed);
    EXPECT_EQ(leer(dest), contenido);
    EXPECT_FALSE(fs::exists(parte));
    std::vector<std::string> rangos;
    for (auto& p : srv.registro()) rangos.push_back(p.rango.value_or(""));
    EXPECT_EQ(rangos, c.rangos);
    ASSERT_FALSE(informes.empty());
    EXPECT_EQ(informes.back().state, "verifying");
    EXPECT_EQ(informes.back().downloaded, contenido.size());
    EXPECT_EQ(informes.back().total, contenido.size());
  }
}

// Storage answers with redirects: each hop carries the Range, every attempt starts again from the
// address given, and a redirect not followed (a loop, another scheme) ends the call at once.
TEST_F(Descarga, Redirecciones) {
  const std::string contenido = datos(300000);
  fallas::Servidor otro;
  srv.poner("/f", contenido);
  otro.poner("/f", contenido);
  struct Caso {
    const char* nombre;
    std::size_t previo;
    std::vector<std::pair<std::string, Falla>> guion;  // one fault per path, in order
    std::string error;                                 // "" = completes
    std::vector<std::string> pedidos;                  // "path range" as both servers saw them
  };
  auto a = [](int e, std::string destino) { return Falla::redirigir(e, std::move(destino)); };
  std::vector<std::pair<std::string, Falla>> bucle;
  for (int i = 0; i < 30; ++i) bucle.push_back({"/r", a(302, "/r")});
  const Caso casos[] = {
      {"301", 0, {{"/r", a(301, "/f")}}, "", {"/r ", "/f "}},
      {"302 relativa con rango", 1000, {{"/r", a(302, "f")}}, "", {"/r bytes=1000-", "/f bytes=1000-"}},
      {"303", 0, {{"/r", a(303, "/f")}}, "", {"/r ", "/f "}},
      {"307 a otro servidor con rango", 1000, {{"/r", a(307, otro.url("/f"))}}, "", {"/r bytes=1000-", "otro /f bytes=1000-"}},
      {"308 y 302 encadenadas", 0, {{"/r", a(308, "/s")}, {"/s", a(302, "/f")}}, "", {"/r ", "/s ", "/f "}},
      {"reanuda desde la dirección dada", 0, {{"/r", a(302, "/f")}, {"/f", Falla::cortar(100000)}, {"/r", a(302, "/f")}}, "",
       {"/r ", "/f ", "/r bytes=100000-", "/f bytes=100000-"}},
      {"otro esquema", 0, {{"/r", a(302, "ftp://127.0.0.1/f")}}, "El servidor respondió 302 Found", {"/r "}},
      {"sin destino", 0, {{"/r", a(301, "")}}, "El servidor respondió 301 Moved Permanently", {"/r "}},
      {"destino ilegible", 0, {{"/r", a(302, "http://[::1/f")}}, "El servidor respondió 302 Found", {"/r "}},
      {"304 no es una redirección", 0, {{"/r", a(304, "/f")}}, "El servidor respondió 304 Not Modified", {"/r "}},
      // Last: what the server is still told to answer is left unused.
      {"bucle", 0, bucle, "El servidor respondió 302 Found", std::vector<std::string>(11, "/r ")},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nombre);
    fs::remove_all(tmp / "sub");
    fs::create_directories(tmp / "sub");
    if (c.previo) escribir(parte, contenido.substr(0, c.previo));
    std::map<std::string, std::vector<Falla>> guiones;
    for (const auto& [ruta, f] : c.guion) guiones[ruta].push_back(f);
    for (const auto& [ruta, g] : guiones) srv.guion(ruta, g);
    srv.olvidar();
    otro.olvidar();
    auto r = bajar("/r", core::sha256_hex(contenido));
    if (c.error.empty()) {
      ASSERT_TRUE(r) << r.error();
      EXPECT_EQ(leer(dest), contenido);
    } else {
      EXPECT_EQ(r, std::unexpected(c.error));
      EXPECT_FALSE(fs::exists(dest));
    }
    std::vector<std::string> pedidos;
    for (auto& p : srv.registro()) pedidos.push_back(p.ruta + " " + p.rango.value_or(""));
    for (auto& p : otro.registro()) pedidos.push_back("otro " + p.ruta + " " + p.rango.value_or(""));
    EXPECT_EQ(pedidos, c.pedidos);
  }
}

// From https a redirect never leads down to http. A loopback TLS server with a certificate of its
// own; the client trusts it because a child with private mounts puts it in place of the system's roots.
// The servers live in the child too: a fork taken while server threads run can inherit the
// allocator's lock held (the sanitizer's allocator has no fork handler) and hang.
TEST(RedireccionSegura, DeHttpsNuncaAHttp) {
  prueba::CarpetaTemporal tmp;
  fs::create_directories(tmp / "raices");
  const fs::path clave = tmp / "clave.pem", cert = tmp / "raices/ca-certificates.crt";
  const std::string orden = "openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj /CN=127.0.0.1 -addext "
                            "subjectAltName=IP:127.0.0.1 -keyout '" + clave.string() + "' -out '" + cert.string() +
                            "' >/dev/null 2>&1";
  ASSERT_EQ(std::system(orden.c_str()), 0);
  const std::string contenido = datos(200000);

  const std::string out = prueba::en_hijo([&] {
    if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        ::mount((tmp / "raices").c_str(), "/etc/ssl/certs", nullptr, MS_BIND, nullptr) != 0)
      return std::string("sin montajes");
    fallas::Servidor llano;
    llano.poner("/f", contenido);
    httplib::SSLServer tls(cert.c_str(), clave.c_str());
    if (!tls.is_valid()) return std::string("servidor TLS no válido");
    const int puerto = tls.bind_to_any_port("127.0.0.1");
    const std::string base = "https://127.0.0.1:" + std::to_string(puerto);
    std::vector<std::string> vistos;
    std::mutex m;
    tls.Get(".*", [&](const httplib::Request& q, httplib::Response& r) {
      {
        std::lock_guard l(m);
        vistos.push_back(q.path + " " + q.get_header_value("Range"));
      }
      if (q.path == "/abajo") r.set_redirect(llano.url("/f"), 302);
      if (q.path == "/arriba") r.set_redirect(base + "/f", 307);
      if (q.path == "/f") r.set_content(contenido, "application/octet-stream");
    });
    std::thread hilo([&] { tls.listen_after_bind(); });
    while (!tls.is_running()) std::this_thread::sleep_for(5ms);
    llano.guion("/subir", {Falla::redirigir(302, base + "/f")});

    core::http::Cliente cliente;
    downloads::Bandera bandera{0};
    downloads::Ajustes ajustes;
    ajustes.base_espera = 1ms;
    std::string r;
    for (const std::string& url : {base + "/abajo", base + "/arriba", llano.url("/subir")}) {
      const fs::path dest = tmp / "bajado";
      // A partial file: the Range goes along on the hop that is followed.
      escribir(downloads::part_path(dest), contenido.substr(0, 500));
      auto d = downloads::download(cliente, "j", url, dest, core::sha256_hex(contenido), 0, bandera, {}, nullptr, ajustes);
      r += (d ? std::string(downloads::texto(*d)) : d.error().texto) + "|";
      ::unlink(dest.c_str());
    }
    tls.stop();
    hilo.join();
    r += "\n";
    {
      std::lock_guard l(m);
      for (auto& v : vistos) r += v + ",";
    }
    r += "\n";
    for (auto& p : llano.registro()) r += p.ruta + " " + p.rango.value_or("") + ",";
    return r;
  });
  if (out == "sin montajes") GTEST_SKIP() << "hace falta poder montar (root)";
  EXPECT_EQ(out,
            "El servidor respondió 302 Found|completed|completed|\n"
            "/abajo bytes=500-,/arriba bytes=500-,/f bytes=500-,/f bytes=500-,\n"
            "/subir bytes=500-,");
}

TEST_F(Descarga, TiposDeReintento) {
  const std::string contenido = datos(5000);
  srv.poner("/f", contenido);
  struct Caso {
    const char* nombre;
    std::vector<Falla> guion;
    std::string error;  // "" = completes
    std::size_t pedidos;
    std::size_t reintentando;  // "retrying" reports
    long estado = 0;           // the server's status the error carries
  };
  auto veces = [](Falla f, int n) { return std::vector<Falla>(static_cast<std::size_t>(n), f); };
  const Caso casos[] = {
      {"503 cinco veces", veces(Falla::con_estado(503), 5), "", 6, 0},
      {"503 seis veces", veces(Falla::con_estado(503), 6), "El servidor respondió 503 Service Unavailable", 6, 0, 503},
      {"429 seis veces", veces(Falla::con_estado(429), 6), "El servidor respondió 429 Too Many Requests", 6, 0, 429},
      {"599 sin frase", veces(Falla::con_estado(599), 6), "El servidor respondió 599 <unknown status code>", 6, 0, 599},
      {"404 sin reintento", {Falla::con_estado(404)}, "El servidor respondió 404 Not Found", 1, 0, 404},
      {"403 sin reintento", {Falla::con_estado(403)}, "El servidor respondió 403 Forbidden", 1, 0, 403},
      {"416 sin parcial", {Falla::total_malo()}, "", 1, 0},
      {"cortes sin datos", veces(Falla::cortar(0), 6), "Se perdió la conexión demasiadas veces", 6, 5},
      {"cortes con datos nunca agotan", veces(Falla::cortar(500), 9), "", 10, 9},
      // The same bytes again and again under a Content-Length that never comes true.
      {"largo de mas sin bytes nuevos", veces(Falla::largo_de_mas(100), 12), "Se perdió la conexión demasiadas veces", 6, 5},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nombre);
    fs::remove_all(tmp / "sub");
    srv.guion("/f", c.guion);
    srv.olvidar();
    auto r = bajar("/f");
    if (c.error.empty()) {
      ASSERT_TRUE(r) << r.error();
      EXPECT_EQ(leer(dest), contenido);
    } else {
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error(), c.error);
      EXPECT_EQ(estado_fallo, c.estado) << "only an answer that refused the file carries its status";
    }
    EXPECT_EQ(srv.pedidos("/f"), c.pedidos);
    EXPECT_EQ(std::ranges::count(estados(), "retrying"), static_cast<long>(c.reintentando));
  }
}

TEST_F(Descarga, FallosDeTransporteYCuerposCortos) {
  // No server at all: six attempts, then the client's text.
  auto r = en_texto(downloads::download(cliente, "j", "http://127.0.0.1:1/x", dest, {}, 0, bandera,
                                        [&](const downloads::Progress& p) { informes.push_back(p); }, nullptr, ajustes));
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().starts_with("Error de red: ")) << r.error();
  EXPECT_EQ(std::ranges::count(estados(), "retrying"), 5);
  r = en_texto(downloads::download(cliente, "j", "no es una url", dest, {}, 0, bandera, {}, nullptr, ajustes));
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().starts_with("Error de red: ")) << r.error();

  // Without Content-Length the body is taken as it came.
  const std::string contenido = datos(70000);
  srv.poner("/f", contenido);
  srv.guion("/f", {Falla::sin_largo()});
  r = bajar("/f");
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(leer(dest), contenido);
  for (auto& p : informes) {
    if (p.state == "downloading") {
      EXPECT_EQ(p.total, 0u);
    }
  }
  EXPECT_EQ(informes.back().total, contenido.size());

  // A connection that stalls counts as a failed body and is resumed.
  ajustes.sin_datos_s = 1;
  fs::remove(dest);
  srv.guion("/f", {Falla::colgar(1000)});
  r = bajar("/f");
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(leer(dest), contenido);
  EXPECT_EQ(srv.registro().back().rango.value_or(""), "bytes=1000-");
}

namespace {
// Records when it is brought to the partial file's state and what it was given, and can refuse
// bytes as bad content or fail as a full disk would.
class Sumidero final : public downloads::Sumidero {
 public:
  std::function<std::size_t()> pedidos;
  std::vector<std::pair<std::uint64_t, std::size_t>> reinicios;  // (kept bytes, requests seen by then)
  bool rechazar_previo = false;
  std::uint64_t rechazar_desde = UINT64_MAX;
  bool disco_lleno = false;  // the refusal is a local failure, not bad bytes
  std::uint64_t visto = 0;
  std::string tomado;
  std::function<void()> al_agregar;
  std::expected<void, downloads::FalloSumidero> reiniciar(const fs::path&, std::uint64_t desde) override {
    reinicios.emplace_back(desde, pedidos());
    visto = 0;
    tomado.clear();
    if (rechazar_previo && desde > 0) return std::unexpected(downloads::FalloSumidero{"previo dañado", true});
    return {};
  }
  std::expected<void, downloads::FalloSumidero> agregar(const char* d, std::size_t n) override {
    if (al_agregar) al_agregar();
    visto += n;
    tomado.append(d, n);
    if (visto > rechazar_desde) {
      if (disco_lleno) return std::unexpected(downloads::FalloSumidero{"No space left on device"});
      return std::unexpected(downloads::FalloSumidero{"contenido dañado", true});
    }
    return {};
  }
};
}  // namespace

TEST_F(Descarga, LoGuardadoSeRecorreUnaVezAntesDelPedido) {
  const std::string contenido = datos(300000);
  srv.poner("/f", contenido);
  Sumidero s;
  s.pedidos = [&] { return srv.pedidos("/f"); };
  auto bajar_con = [&] {
    return en_texto(downloads::download(cliente, "j", srv.url("/f"), dest, {}, 0, bandera, {}, &s, ajustes));
  };
  auto rangos = [&] {
    std::vector<std::string> v;
    for (auto& p : srv.registro()) v.push_back(p.rango.value_or(""));
    return v;
  };
  fs::create_directories(tmp / "sub");

  // The kept bytes are taken in before the request goes out, and retries within the call resume
  // without taking them in again.
  escribir(parte, contenido.substr(0, 100000));
  srv.guion("/f", {Falla::cortar(50000), Falla::cortar(50000)});
  auto r = bajar_con();
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(s.reinicios, (std::vector<std::pair<std::uint64_t, std::size_t>>{{100000, 0}}));
  EXPECT_EQ(rangos(), (std::vector<std::string>{"bytes=100000-", "bytes=150000-", "bytes=200000-"}));
  EXPECT_EQ(leer(dest), contenido);
  EXPECT_EQ(s.tomado, contenido) << "every byte once, in order";

  // Kept bytes the sink refuses are discarded and the file is fetched from its start.
  fs::remove(dest);
  escribir(parte, contenido.substr(0, 100000));
  s.reinicios.clear();
  s.rechazar_previo = true;
  srv.olvidar();
  r = bajar_con();
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(s.reinicios, (std::vector<std::pair<std::uint64_t, std::size_t>>{{100000, 0}, {0, 0}}));
  EXPECT_EQ(rangos(), std::vector<std::string>{""});
  EXPECT_EQ(leer(dest), contenido);

  // Bytes the sink refuses in the middle of the body end the call, and the partial file goes with
  // them: the next call does not resume from bad bytes.
  fs::remove(dest);
  s.rechazar_previo = false;
  s.rechazar_desde = 150000;
  r = bajar_con();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "contenido dañado");
  EXPECT_FALSE(fs::exists(parte));
  EXPECT_FALSE(fs::exists(dest));

  // A sink that cannot store what it was given (a full disk) says nothing against the bytes: the
  // partial file stays, in the body and in the pass over the kept bytes alike, and a later call
  // resumes from it.
  s.disco_lleno = true;
  for (std::uint64_t desde : {150000u, 50000u}) {
    SCOPED_TRACE(desde);
    fs::remove(dest);
    escribir(parte, contenido.substr(0, 100000));
    s.rechazar_desde = desde;
    r = bajar_con();
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "No space left on device");
    ASSERT_TRUE(fs::exists(parte));
    EXPECT_GE(fs::file_size(parte), 100000u);
    EXPECT_EQ(leer(parte), contenido.substr(0, fs::file_size(parte)));
    s.rechazar_desde = UINT64_MAX;
    srv.olvidar();
    std::uint64_t guardado = fs::file_size(parte);
    r = bajar_con();
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(rangos(), std::vector<std::string>{"bytes=" + std::to_string(guardado) + "-"});
    EXPECT_EQ(leer(dest), contenido);
  }
}

// Generous: only a download that ignores its stop flag comes near it.
constexpr auto kSinRespuesta = 60s;

TEST_F(Descarga, LoGuardadoSeRecorreEnTramosQueMiranLaBandera) {
  // A resume of many kept bytes: the sink takes the first slice, then holds the second until a
  // stop is asked for, which only the test does once a report of the first slice came. So the
  // pass over the kept bytes must report progress and look at the flag, and no request goes out.
  const std::string contenido = datos(20 << 20);
  srv.poner("/f", contenido);
  fs::create_directories(tmp / "sub");
  for (std::uint8_t valor : {1, 2}) {
    SCOPED_TRACE(static_cast<int>(valor));
    bandera = 0;
    escribir(parte, contenido.substr(0, 18 << 20));
    Sumidero s;
    s.pedidos = [&] { return srv.pedidos("/f"); };
    std::mutex m;
    std::condition_variable cv;
    std::uint64_t informado = 0;
    s.al_agregar = [&] {
      if (s.visto < (8u << 20)) return;
      std::unique_lock l(m);
      cv.wait_for(l, kSinRespuesta, [&] { return bandera.load() != 0; });
    };
    auto f = std::async(std::launch::async, [&] {
      return en_texto(downloads::download(
          cliente, "j", srv.url("/f"), dest, {}, 0, bandera,
          [&](const downloads::Progress& p) {
            std::lock_guard l(m);
            informado = std::max(informado, p.downloaded);
            cv.notify_all();
          },
          &s, ajustes));
    });
    {
      std::unique_lock l(m);
      ASSERT_TRUE(cv.wait_for(l, kSinRespuesta, [&] { return informado > 0; })) << "no progress while kept bytes are taken";
      EXPECT_EQ(informado, 8u << 20);
      bandera = valor;
    }
    cv.notify_all();
    ASSERT_EQ(f.wait_for(kSinRespuesta), std::future_status::ready);
    auto r = f.get();
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(*r, valor == 1 ? Outcome::Paused : Outcome::Cancelled);
    EXPECT_EQ(srv.pedidos("/f"), 0u) << "a stop during the pass makes no request";
    if (valor == 1)
      EXPECT_EQ(fs::file_size(parte), 18u << 20);
    else
      EXPECT_FALSE(fs::exists(parte));
  }
}

TEST_F(Descarga, ParadaPronta) {
  // A connection that stays silent for good, and no time-out of its own that could end the wait:
  // only the stop flag can, so the download must be looking at it while it waits.
  const std::string contenido = datos(100000);
  srv.poner("/f", contenido);
  ajustes.sin_datos_s = 3600;
  for (std::uint8_t valor : {1, 2}) {
    fs::remove_all(tmp / "sub");
    bandera = 0;
    srv.olvidar();
    srv.guion("/f", {Falla::colgar(1000)});
    auto f = std::async(std::launch::async, [&] { return bajar("/f"); });
    for (int i = 0; i < 2000 && srv.pedidos("/f") == 0; ++i) std::this_thread::sleep_for(10ms);
    bandera = valor;
    ASSERT_EQ(f.wait_for(kSinRespuesta), std::future_status::ready) << "the stop was not seen";
    auto r = f.get();
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(*r, valor == 1 ? Outcome::Paused : Outcome::Cancelled);
    EXPECT_EQ(srv.pedidos("/f"), 1u);
  }
}

TEST_F(Descarga, Resumenes) {
  const std::string contenido = datos(10000);
  srv.poner("/f", contenido);
  std::string sha = core::sha256_hex(contenido), mayus = sha;
  for (auto& c : mayus) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  for (const std::optional<std::string>& d : {std::optional<std::string>{}, std::optional<std::string>{""},
                                              std::optional<std::string>{sha}, std::optional<std::string>{mayus}}) {
    fs::remove(dest);
    auto r = bajar("/f", d);
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(leer(dest), contenido);
  }
  fs::remove(dest);
  auto r = bajar("/f", std::string(64, '0'));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "El archivo descargado está dañado (SHA-256 no coincide)");
  EXPECT_FALSE(fs::exists(parte));
  EXPECT_FALSE(fs::exists(dest));
  // The digest covers bytes fetched in an earlier call too.
  escribir(parte, contenido.substr(0, 4000));
  r = bajar("/f", sha);
  ASSERT_TRUE(r) << r.error();
  escribir(parte, std::string("x").append(contenido, 1, 3999));
  r = bajar("/f", sha);
  ASSERT_FALSE(r);
}

TEST_F(Descarga, BanderasDuranteCuerpoYEspera) {
  const std::string contenido = datos(400000);
  srv.poner("/f", contenido);
  struct Caso {
    const char* nombre;
    std::vector<Falla> guion;
    std::uint8_t valor;
    Outcome esperado;
    bool parte_queda;
  };
  const Caso casos[] = {
      {"pausa en cuerpo lento", {}, 1, Outcome::Paused, true},
      {"cancelar en cuerpo lento", {}, 2, Outcome::Cancelled, false},
      {"pausa con conexion colgada", {Falla::colgar(1000)}, 1, Outcome::Paused, true},
      {"cancelar con conexion colgada", {Falla::colgar(1000)}, 2, Outcome::Cancelled, false},
      {"pausa en espera de reintento", std::vector<Falla>(6, Falla::con_estado(503)), 1, Outcome::Paused, false},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nombre);
    fs::remove_all(tmp / "sub");
    bandera = 0;
    // Waits that only the flag can end: an hour's back-off, no silence time-out.
    ajustes.base_espera = c.guion.size() > 1 ? 3600s : 1ms;
    ajustes.sin_datos_s = 3600;
    srv.limitar(c.guion.empty() ? 100000 : 0);
    srv.guion("/f", c.guion);
    srv.olvidar();
    auto f = std::async(std::launch::async, [&] { return bajar("/f"); });
    // A flowing body is stopped once bytes reached the disk; a hung one once its first bytes opened
    // the partial file (asked is not enough: a loaded machine may see the stop before any byte);
    // a failing one once asked.
    auto en_marcha = [&] {
      std::error_code ec;
      if (c.guion.size() > 1) return srv.pedidos("/f") > 0;
      if (!c.guion.empty()) return fs::exists(parte, ec);
      return fs::file_size(parte, ec) > 0 && !ec;
    };
    for (int i = 0; i < 6000 && !en_marcha(); ++i) std::this_thread::sleep_for(10ms);
    bandera = c.valor;
    ASSERT_EQ(f.wait_for(kSinRespuesta), std::future_status::ready) << "a stop must not wait for the network";
    auto r = f.get();
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(*r, c.esperado);
    EXPECT_EQ(fs::exists(parte), c.parte_queda);
    EXPECT_FALSE(fs::exists(dest));
  }
  srv.limitar(0);
  // A paused download resumes by range and ends with the whole file.
  bandera = 0;
  ajustes.base_espera = 1ms;
  escribir(parte, contenido.substr(0, 123));
  srv.olvidar();
  auto r = bajar("/f", core::sha256_hex(contenido));
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(srv.registro().front().rango.value_or(""), "bytes=123-");
  EXPECT_EQ(leer(dest), contenido);
}

TEST_F(Descarga, InformesYLimite) {
  const std::string contenido = datos(200000);
  srv.poner("/f", contenido);
  auto t0 = std::chrono::steady_clock::now();
  auto r = bajar("/f", {}, 400000);
  auto dur = std::chrono::steady_clock::now() - t0;
  ASSERT_TRUE(r) << r.error();
  // Held to about half a second by the limiter.
  EXPECT_GE(dur, 400ms);
  ASSERT_GE(informes.size(), 2u);
  EXPECT_EQ(informes.front().state, "downloading");
  EXPECT_EQ(informes.front().speed, 0.0);
  for (std::size_t i = 1; i + 1 < informes.size(); ++i)
    EXPECT_GE(informes[i].downloaded, informes[i - 1].downloaded);
  EXPECT_EQ(core::compacto(core::a_json(downloads::Progress{"a", 1, 2, 0.0, "verifying"})),
            R"({"id":"a","downloaded":1,"total":2,"speed":0.0,"state":"verifying"})");
}

TEST(Ayudas, ParteEsperaYResumenDeArchivo) {
  EXPECT_EQ(downloads::part_path("/a/game.zip"), "/a/game.zip.part");
  downloads::Bandera b{2};
  downloads::Ajustes a;
  a.base_espera = 3600s;  // a stop already asked for ends the back-off before it starts
  auto espera = std::async(std::launch::async, [&] { return downloads::wait_backoff(b, 5, a); });
  ASSERT_EQ(espera.wait_for(kSinRespuesta), std::future_status::ready);
  EXPECT_TRUE(espera.get());
  b = 0;
  a.base_espera = 1ms;
  EXPECT_FALSE(downloads::wait_backoff(b, 1, a));
  prueba::CarpetaTemporal tmp;
  escribir(tmp / "vacio", "");
  EXPECT_EQ(*downloads::sha256_file(tmp / "vacio"), core::sha256_hex(""));
  EXPECT_EQ(downloads::sha256_file(tmp / "falta").error(), "No such file or directory");
}

TEST(Comandos, DescargarPausarCancelar) {
  prueba::CarpetaTemporal tmp;
  fallas::Servidor srv;
  const std::string contenido = datos(300000);
  srv.poner("/f", contenido);
  prueba::HostPrueba h{downloads::registrar};
  h.app.estado<downloads::Downloads>().ajustes.base_espera = 1ms;
  std::string dest = (tmp / "d/a.zip").string();
  Json args = {{"id", "g"}, {"url", srv.url("/f")}, {"dest", dest}, {"limitBps", 150000}};

  // Unknown ids: nothing happens; cancel deletes a stray partial file.
  EXPECT_EQ(h.valor("pause_download", {{"id", "nadie"}}), nullptr);
  fs::create_directories(tmp / "d");
  escribir(dest + ".part", "x");
  EXPECT_EQ(h.valor("cancel_download", {{"id", "nadie"}, {"dest", dest}}), nullptr);
  EXPECT_FALSE(fs::exists(dest + ".part"));
  EXPECT_EQ(h.valor("cancel_download", {{"id", "nadie"}, {"dest", dest}}), nullptr);

  // Pause, then a second job with the same id, then cancel of the running one.
  auto f = std::async(std::launch::async, [&] { return h.valor("download_file", args); });
  ASSERT_TRUE(h.plataforma->esperar("download-progress", 1));
  EXPECT_EQ(h.valor("pause_download", {{"id", "g"}}), nullptr);
  EXPECT_EQ(f.get(), "paused");
  EXPECT_TRUE(fs::exists(dest + ".part"));

  auto primero = std::async(std::launch::async, [&] { return h.valor("download_file", args); });
  std::this_thread::sleep_for(200ms);
  auto segundo = std::async(std::launch::async, [&] { return h.valor("download_file", args); });
  EXPECT_EQ(primero.get(), "paused") << "the older job with that id is asked to pause";
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(h.valor("cancel_download", {{"id", "g"}, {"dest", dest}}), nullptr);
  EXPECT_EQ(segundo.get(), "cancelled");
  EXPECT_FALSE(fs::exists(dest + ".part"));

  // A NUL in a path would let the system act on the text before it.
  const std::string con_nul = dest + std::string("\0x", 2);
  const Json nul = {{"error", "La ruta no puede tener el carácter NUL: " + dest + "\\0x"}};
  escribir(dest, "no tocar");
  EXPECT_EQ(h.valor("download_file", {{"id", "n"}, {"url", srv.url("/f")}, {"dest", con_nul}}), nul);
  EXPECT_EQ(h.valor("cancel_download", {{"id", "nadie"}, {"dest", con_nul}}), nul);
  EXPECT_EQ(leer(dest), "no tocar");
  fs::remove(dest);

  args.erase("limitBps");
  EXPECT_EQ(h.valor("download_file", args), "completed");
  EXPECT_EQ(leer(dest), contenido);
  auto ev = h.plataforma->eventos("download-progress");
  EXPECT_EQ(ev.back().carga["state"], "verifying");
  EXPECT_EQ(ev.back().carga["id"], "g");
  EXPECT_TRUE(h.app.estado<downloads::Downloads>().active.empty());
}
