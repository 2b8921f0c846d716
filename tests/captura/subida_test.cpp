/*
 * Runs the captura_subir command against a loopback HTTP server and checks what the server
 * received, what the command answered and which progress events came out. A test stores a record
 * through r, calls subir with one address for the capture's file and one for its thumbnail, then
 * reads recibidos() and the platform's events. The command answers null on success and an object
 * with "error" otherwise. The address rules are also checked directly, as a table over
 * comprobar_direccion. The server works on its own threads, so its list of requests is shared
 * under a mutex.
 */
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <random>
#include <thread>

#include "captura/interno.h"
#include "fixture.h"

using namespace tarvelan;
using core::Json;
namespace fs = std::filesystem;

namespace {

// A loopback storage that records every PUT. The path chooses the answer: "/estado/403" answers 403,
// "/lento/..." reads the body slowly through a small receive window, anything else answers 200.
class Almacenamiento {
 public:
  // largo is the Content-Length header as text, not a measured size, so a test can compare what
  // was announced with what arrived in cuerpo.
  struct Recibido {
    std::string ruta, tipo, largo, cuerpo;
  };

  // Returns only once the server is running, so the first upload finds it listening and the
  // destructor's stop() acts on a running server.
  Almacenamiento() {
    srv_.set_tcp_nodelay(true);
    srv_.set_keep_alive_timeout(1);
    // These options replace httplib's own, so SO_REUSEADDR is set here too. The small receive
    // buffer is set on the listening socket, and accepted connections inherit it.
    srv_.set_socket_options([](socket_t s) {
      int si = 1, ventana = 16 * 1024;
      setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &si, sizeof si);
      setsockopt(s, SOL_SOCKET, SO_RCVBUF, &ventana, sizeof ventana);
    });
    srv_.Put(".*", [this](const httplib::Request& req, httplib::Response& res, const httplib::ContentReader& leer) {
      Recibido r{req.path, req.get_header_value("Content-Type"), req.get_header_value("Content-Length"), {}};
      bool lento = req.path.starts_with("/lento/");
      // Called once per piece of the body; returning true asks for the next one. Under "/lento/"
      // the pause on each piece holds the sender back once the socket buffers are full.
      leer([&](const char* d, std::size_t n) {
        r.cuerpo.append(d, n);
        if (lento) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return true;
      });
      {
        // The request is recorded before the handler returns and the answer goes out, so a client
        // that has its answer is already in the list.
        std::lock_guard l(m_);
        recibidos_.push_back(std::move(r));
      }
      // Eight characters are skipped, the length of "/estado/": "/estado/403" leaves "403", which
      // becomes the status 403.
      if (req.path.starts_with("/estado/")) res.status = std::stoi(req.path.substr(8));
      // Gives a redirect somewhere to lead, so a client that followed it would ask for "/otro".
      if (res.status == 302) res.set_header("Location", "/otro");
    });
    // The system picks the port. It must be known before url() can build an address.
    puerto_ = srv_.bind_to_any_port("127.0.0.1");
    hilo_ = std::thread([this] { srv_.listen_after_bind(); });
    while (!srv_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  // stop() makes listen_after_bind return, which lets the join finish. Destroying hilo_ while
  // still joinable would end the process.
  ~Almacenamiento() {
    srv_.stop();
    hilo_.join();
  }
  std::string url(const std::string& ruta, const std::string& host = "127.0.0.1") const {
    return "http://" + host + ":" + std::to_string(puerto_) + ruta;
  }
  // Returns a copy taken under the lock, so callers can walk it while a server thread appends.
  std::vector<Recibido> recibidos() {
    std::lock_guard l(m_);
    return recibidos_;
  }

 private:
  httplib::Server srv_;
  int puerto_ = 0;
  std::thread hilo_;
  std::mutex m_;
  std::vector<Recibido> recibidos_;
};

// GoogleTest builds a new fixture for each test, so the storage starts with no requests.
class Subida : public ::testing::Test {
 protected:
  prueba::RaizCapturas r;
  prueba::HostPrueba h{{captura::registrar}};
  Almacenamiento almacen;
  Json subir(const std::string& id, const std::string& url, const std::string& url_min, const std::string& juego = "tetra") {
    return h.valor("captura_subir", {{"juego", juego}, {"id", id}, {"url", url}, {"urlMiniatura", url_min}});
  }
};

TEST(Direcciones, SoloHttpsSalvoEstaMaquina) {
  struct Caso {
    const char* url;
    const char* error;  // nullptr: allowed
  } casos[] = {
      {"https://storage.example.com/a?firma=1", nullptr},
      {"https://198.51.100.7:8443/x", nullptr},
      {"HTTPS://STORAGE.EXAMPLE.COM/x", nullptr},
      {"http://localhost/x", nullptr},
      {"http://localhost:9000/x", nullptr},
      {"http://127.0.0.1:1/x", nullptr},
      {"HTTP://LOCALHOST/x", nullptr},
      {"http://127.1/x", nullptr},
      {"  https://storage.example.com/x\n", nullptr},
      {"http://storage.example.com/x", "Solo se sube por https"},
      {"http://[::1]/x", "Solo se sube por https"},
      {"http://localhost./x", "Solo se sube por https"},
      {"http://127.0.0.2/x", "Solo se sube por https"},
      {"http://localhost.example.com/x", "Solo se sube por https"},
      {"ftp://storage.example.com/x", "Solo se sube por https"},
      {"file:///etc/passwd", "Solo se sube por https"},
      {"javascript:alert(1)", "Solo se sube por https"},
      {"no es una dirección", "URL inválida"},
      {"", "URL inválida"},
      {"//storage.example.com/x", "URL inválida"},
      {"https://", "URL inválida"},
      {"http://localhost:99999/x", "URL inválida"},
      {"https://exa mple.com/x", "URL inválida"},
      // A browser reads these as well-formed addresses.
      {"https://storage.example.com/a b", nullptr},
      {"https:storage.example.com/x", nullptr},
      {"https:\\\\storage.example.com\\x", nullptr},
      {"http://127.0.0.1./x", nullptr},
      {"https://storage.example.com/\tx\n", nullptr},
  };
  for (const auto& c : casos) {
    auto r = captura::comprobar_direccion(c.url);
    if (!c.error)
      EXPECT_TRUE(r) << c.url << " -> " << r.error();
    else
      EXPECT_EQ(r ? std::string("permitida") : r.error(), c.error) << c.url;
  }
}

TEST_F(Subida, MiniaturaPrimeroLuegoElArchivoEnteroConProgreso) {
  r.poner(prueba::registro("tetra", "ab", 1, "clip"));
  // Larger than the socket buffers can swallow at once, so the file is read while it goes out.
  std::string video(6 * 1024 * 1024 + 12345, '\0');
  // A fixed seed gives the same bytes on every run, and varied bytes make a lost, repeated or
  // swapped block show up in the comparison.
  std::mt19937 gen(7);
  for (auto& c : video) c = static_cast<char>(gen());
  prueba::escribir(r.raiz / "tetra" / "ab.mp4", video);
  prueba::escribir(r.raiz / "tetra" / "ab-min.jpg", "\xff\xd8miniatura");
  // The clock moves 50 ms per block read: events every few blocks, however fast the machine is.
  h.plataforma->reloj = prueba::reloj_por_pasos(std::chrono::milliseconds(50));

  EXPECT_EQ(subir("ab", almacen.url("/lento/video", "localhost"), almacen.url("/min")), nullptr);

  auto rec = almacen.recibidos();
  ASSERT_EQ(rec.size(), 2u);
  EXPECT_EQ(rec[0].ruta, "/min");
  EXPECT_EQ(rec[0].tipo, "image/jpeg");
  // Two bytes of prefix plus the nine letters of "miniatura".
  EXPECT_EQ(rec[0].largo, "11");
  EXPECT_EQ(rec[0].cuerpo, "\xff\xd8miniatura");
  EXPECT_EQ(rec[1].ruta, "/lento/video");
  EXPECT_EQ(rec[1].tipo, "video/mp4");
  EXPECT_EQ(rec[1].largo, std::to_string(video.size()));
  // Compared as a bool because a failed EXPECT_EQ would print both bodies, over 6 MB each.
  EXPECT_TRUE(rec[1].cuerpo == video) << "the body differs from the file";

  auto ev = h.plataforma->eventos("captura-subida");
  ASSERT_GE(ev.size(), 2u) << "a slow transfer reports before it ends";
  // Starting from zero also demands that the first event report some bytes sent.
  std::uint64_t antes = 0;
  for (std::size_t i = 0; i < ev.size(); ++i) {
    EXPECT_EQ(ev[i].carga["id"], "ab");
    EXPECT_EQ(ev[i].carga["total"], video.size());  // never the thumbnail's transfer
    auto enviado = ev[i].carga["enviado"].get<std::uint64_t>();
    EXPECT_GT(enviado, antes);
    antes = enviado;
    // More than 200 ms of the uploader's clock between events, except before the last one.
    if (i + 2 < ev.size()) {
      // With five events the pairs 0-1, 1-2 and 2-3 are checked and 3-4 is not, since the final
      // report may follow closely. On a clock moving in 50 ms steps, the smallest gap that passes
      // is 250 ms.
      EXPECT_GT(ev[i + 1].cuando - ev[i].cuando, std::chrono::milliseconds(200)) << "between events " << i;
    }
  }
  // Comparing the whole object also rules out extra fields, and the last event must reach the full
  // size.
  EXPECT_EQ(ev.back().carga, Json({{"id", "ab"}, {"enviado", video.size()}, {"total", video.size()}}));
}

TEST_F(Subida, TipoDeContenidoSegunElRegistro) {
  // Only the exact text "clip" selects video/mp4; another letter case or an empty type falls to
  // image/jpeg.
  struct Caso {
    const char* tipo;
    const char* esperado;
  } casos[] = {{"clip", "video/mp4"}, {"Clip", "image/jpeg"}, {"captura", "image/jpeg"}, {"", "image/jpeg"}};
  for (const auto& c : casos) {
    Json reg = prueba::registro("tetra", "ab");
    reg["tipo"] = c.tipo;
    r.poner(reg);
    EXPECT_EQ(subir("ab", almacen.url("/f"), almacen.url("/m")), nullptr);
    auto rec = almacen.recibidos();
    ASSERT_GE(rec.size(), 2u);
    // Requests pile up over the turns, so only the last two belong to this one: after the second
    // turn there are four, with the thumbnail at index 2 and the file at index 3.
    EXPECT_EQ(rec[rec.size() - 2].tipo, "image/jpeg");
    EXPECT_EQ(rec.back().tipo, c.esperado) << c.tipo;
  }
}

TEST_F(Subida, EstadosDelAlmacenamiento) {
  r.poner(prueba::registro("tetra", "ab"));
  struct Caso {
    int estado;
    Json esperado;
  } casos[] = {
      {200, nullptr},
      {201, nullptr},
      {204, nullptr},
      {400, {{"error", "El almacenamiento rechazó la subida (400 Bad Request)"}}},
      {403, {{"error", "El almacenamiento rechazó la subida (403 Forbidden)"}}},
      {302, {{"error", "El almacenamiento rechazó la subida (302 Found)"}}},  // never followed
      {599, {{"error", "El almacenamiento rechazó la subida (599 <unknown status code>)"}}},
  };
  // Each status is answered twice, first to the capture's file and then to the thumbnail.
  for (const auto& c : casos) {
    auto url = almacen.url("/estado/" + std::to_string(c.estado));
    auto antes = almacen.recibidos().size();
    EXPECT_EQ(subir("ab", url, almacen.url("/m")), c.esperado) << c.estado;
    // The thumbnail is accepted and the file gets the status, so two requests arrive either way. A
    // 302 followed with another PUT would make three.
    EXPECT_EQ(almacen.recibidos().size(), antes + 2);
    // A refused thumbnail stops before the capture's file.
    EXPECT_EQ(subir("ab", almacen.url("/f"), url), c.esperado) << c.estado;
    // Counted from before both uploads: the first added 2, and the second adds 2 more on success
    // (4) or just the refused thumbnail (3).
    EXPECT_EQ(almacen.recibidos().size(), antes + (c.esperado.is_null() ? 4 : 3));
  }
  EXPECT_EQ(almacen.recibidos().back().ruta != "/otro", true);
}

TEST_F(Subida, NadaSaleAntesDeComprobarTodo) {
  r.poner(prueba::registro("tetra", "ab"));
  r.poner(prueba::registro("tetra", "cd"), true, false);
  // The thumbnail's address is good here and would be sent first, so the empty list at the end
  // shows that both addresses are checked before any PUT.
  EXPECT_EQ(subir("ab", "http://storage.example.com/f", almacen.url("/m")), Json({{"error", "Solo se sube por https"}}));
  EXPECT_EQ(subir("ab", almacen.url("/f"), "sin esquema"), Json({{"error", "URL inválida"}}));
  EXPECT_EQ(subir("cd", almacen.url("/f"), almacen.url("/m")), Json({{"error", "No such file or directory"}}));
  EXPECT_EQ(subir("ef", almacen.url("/f"), almacen.url("/m")), Json({{"error", "Esa captura ya no existe"}}));
  EXPECT_EQ(subir("ab", almacen.url("/f"), almacen.url("/m"), "Tetra"), Json({{"error", "Juego inválido"}}));
  // A record pointing at someone else's file is never read nor sent.
  prueba::escribir(r.tmp / "ajeno.txt", "secreto");
  // The file it points at exists, so the error comes from the check of the record and not from a
  // failed open.
  Json plantado = prueba::registro("tetra", "ee");
  plantado["archivo"] = (r.tmp / "ajeno.txt").string();
  r.poner(plantado, false);
  EXPECT_EQ(subir("ee", almacen.url("/f"), almacen.url("/m")), Json({{"error", "El registro de la captura no es válido"}}));
  EXPECT_TRUE(almacen.recibidos().empty());
}

TEST_F(Subida, ArchivoVacioSinEventos) {
  r.poner(prueba::registro("tetra", "ab"));
  prueba::escribir(r.raiz / "tetra" / "ab.jpg", "");
  EXPECT_EQ(subir("ab", almacen.url("/f"), almacen.url("/m")), nullptr);
  auto rec = almacen.recibidos();
  ASSERT_EQ(rec.size(), 2u);
  // An empty file is still announced with an explicit length of zero.
  EXPECT_EQ(rec[1].largo, "0");
  EXPECT_EQ(rec[1].cuerpo, "");
  // Events report a growing count of bytes sent, and here there is none to report.
  EXPECT_TRUE(h.plataforma->eventos("captura-subida").empty());
}

TEST_F(Subida, SinServidor) {
  r.poner(prueba::registro("tetra", "ab"));
  // A port that was just free: bound, never listened on, closed.
  int s = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in dir{};
  dir.sin_family = AF_INET;
  // The port stays zero from the initialiser, which makes bind choose a free one; getsockname then
  // reads it back.
  dir.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t largo = sizeof dir;
  ASSERT_EQ(::bind(s, reinterpret_cast<sockaddr*>(&dir), sizeof dir), 0);
  ::getsockname(s, reinterpret_cast<sockaddr*>(&dir), &largo);
  int puerto = ntohs(dir.sin_port);
  ::close(s);
  // The dead address is the thumbnail's, so the working storage must stay empty: the file is not
  // tried after that failure.
  auto url = "http://127.0.0.1:" + std::to_string(puerto) + "/m";
  auto error = subir("ab", almacen.url("/f"), url)["error"].get<std::string>();
  EXPECT_TRUE(error.starts_with("No se pudo subir: ")) << error;
  // The rest of the message is the reason for the failure, so it is only required to be there.
  EXPECT_GT(error.size(), std::string("No se pudo subir: ").size());
  EXPECT_TRUE(almacen.recibidos().empty());
}

}  // namespace
