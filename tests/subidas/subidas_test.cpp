/*
 * Sends uploads through the command dispatcher to a small hand-written HTTP server and checks both
 * the bytes that arrive and the reply the page gets. The fixture wraps the two commands, one
 * taking a list of numbers and the other a raw body with headers, and turns each outcome into
 * JSON: null for success, an object with "error" for failure. The server handles one connection at
 * a time on its own thread and shares its script and its log with the test under a mutex. The
 * address rule and the status texts are checked directly, without a network.
 */
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <thread>

#include "host_prueba.h"
#include "subidas/subidas.h"

using namespace tarvelan;
using core::Json;

namespace {

// A loopback server that records every request exactly as it arrived and answers a scripted status,
// or accepts and never answers.
class Grabadora {
 public:
  struct Pedido {
    std::string linea;  // "PUT /ruta HTTP/1.1"
    std::vector<std::pair<std::string, std::string>> cabeceras;  // names lower-cased
    std::string cuerpo;
    // Takes the name in lower case and returns the first match. An absent header gives an empty
    // optional, while one sent without a value gives "".
    std::optional<std::string> cabecera(const std::string& n) const {
      for (const auto& [k, v] : cabeceras)
        if (k == n) return v;
      return std::nullopt;
    }
  };

  // Binds to port 0 so the kernel picks a free one, and listens before the thread starts, so a
  // client can connect as soon as the constructor returns.
  Grabadora() {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::listen(fd_, 16);
    // Reads back the port the kernel chose; it comes in network byte order, hence ntohs.
    socklen_t n = sizeof a;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &n);
    puerto_ = ntohs(a.sin_port);
    hilo_ = std::thread([this] { aceptar(); });
  }
  // The thread polls fd_ until it sees the flag, so the descriptor is closed only after the join.
  ~Grabadora() {
    parar_ = true;
    hilo_.join();
    ::close(fd_);
  }
  // The host can be replaced to reach the same server under another spelling, such as LOCALHOST.
  std::string url(const std::string& ruta, const std::string& host = "127.0.0.1") const {
    return "http://" + host + ":" + std::to_string(puerto_) + ruta;
  }
  // Applies to requests recorded from now on, until it is called again.
  void responder(int estado, std::string razon) {
    std::lock_guard l(m_);
    estado_ = estado;
    razon_ = std::move(razon);
  }
  // While set, requests are still recorded but get no answer, and their connection stays open
  // until the server is destroyed.
  std::atomic<bool> colgar{false};
  // Returns a copy, so the caller can read it while the thread goes on recording.
  std::vector<Pedido> pedidos() {
    std::lock_guard l(m_);
    return pedidos_;
  }

 private:
  void aceptar() {
    while (!parar_) {
      pollfd p{fd_, POLLIN, 0};
      // A timeout and an error both go back to the loop condition, so a stop is noticed within
      // about 50 ms.
      if (::poll(&p, 1, 50) <= 0) continue;
      int c = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (c < 0) continue;
      atender(c);
      ::close(c);
    }
  }
  // True means at least one byte was appended. False means the client closed, the read failed or
  // the server is stopping.
  bool leer_algo(int c, std::string& buf) {
    char tmp[65536];
    while (!parar_) {
      pollfd p{c, POLLIN, 0};
      if (::poll(&p, 1, 50) <= 0) continue;
      ssize_t n = ::read(c, tmp, sizeof tmp);
      if (n <= 0) return false;
      buf.append(tmp, static_cast<std::size_t>(n));
      return true;
    }
    return false;
  }
  void atender(int c) {
    std::string buf;
    std::size_t fin;
    // The header block may arrive in pieces, so the whole buffer is searched again after each
    // read. A client that leaves before the blank line is not recorded.
    while ((fin = buf.find("\r\n\r\n")) == std::string::npos)
      if (!leer_algo(c, buf)) return;
    Pedido p;
    std::size_t largo = 0;
    std::size_t pos = buf.find("\r\n");
    p.linea = buf.substr(0, pos);
    // pos stands on the line break before the next header. In "PUT / HTTP/1.1", break, "A: b",
    // break, break, pos starts at 14, the header begins at 16 and ends at 20. That is also fin, so
    // the loop stops.
    while (pos < fin) {
      std::size_t sig = buf.find("\r\n", pos + 2);
      std::string l = buf.substr(pos + 2, sig - pos - 2);
      auto dp = l.find(':');
      std::string k = l.substr(0, dp), v = l.substr(dp + 1);
      // Passing a negative char to tolower is undefined, hence the unsigned cast.
      for (auto& ch : k) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
      // Removes just the one customary space, so any other blank in the value stays visible to the
      // tests.
      if (!v.empty() && v[0] == ' ') v.erase(0, 1);
      if (k == "content-length") largo = std::stoull(v);
      p.cabeceras.emplace_back(k, v);
      pos = sig;
    }
    // The last read may already have brought part of the body, or all of it.
    std::string cuerpo = buf.substr(fin + 4);
    // If the client stops early, the short body is recorded as it is and the comparison in the
    // test shows it.
    while (cuerpo.size() < largo)
      if (!leer_algo(c, cuerpo)) break;
    p.cuerpo = std::move(cuerpo);
    int estado;
    std::string razon;
    {
      std::lock_guard l(m_);
      // Recorded before answering, so once the client has its reply the request is already in
      // pedidos().
      pedidos_.push_back(std::move(p));
      estado = estado_;
      razon = razon_;
    }
    if (colgar) {
      while (!parar_) std::this_thread::sleep_for(std::chrono::milliseconds(20));
      return;
    }
    // The Location goes out with every status, so a client that followed the 302 would end up
    // elsewhere and not report it. Closing after each answer frees the thread for the next
    // connection.
    std::string r = "HTTP/1.1 " + std::to_string(estado) + " " + razon +
                    "\r\nContent-Length: 2\r\nLocation: http://127.0.0.1:1/otra\r\nConnection: close\r\n\r\nno";
    [[maybe_unused]] auto n = ::write(c, r.data(), r.size());
  }

  int fd_ = -1;
  std::uint16_t puerto_ = 0;
  std::atomic<bool> parar_{false};
  std::thread hilo_;
  // Guards estado_, razon_ and pedidos_, which both threads use.
  std::mutex m_;
  int estado_ = 200;
  std::string razon_ = "OK";
  std::vector<Pedido> pedidos_;
};

Json error(const std::string& t) { return Json{{"error", t}}; }

// Each byte value twice, including zero, line breaks and bytes that are not valid UTF-8, so any
// text handling on the way would show.
std::string todos_los_bytes() {
  std::string s;
  for (int i = 0; i < 512; ++i) s.push_back(static_cast<char>(i % 256));
  return s;
}
// As the page sends bytes: one number each, five million at the image limit, built without
// reallocating (under the sanitizers each pass over them costs seconds).
Json como_numeros(const std::string& s) {
  // Read as unsigned so that byte 0xFF becomes 255; through a signed char it would become -1.
  return Json::array_t(reinterpret_cast<const unsigned char*>(s.data()), reinterpret_cast<const unsigned char*>(s.data()) + s.size());
}

class Subidas : public ::testing::Test {
 protected:
  // The arguments move into the call: a copy of five million values costs seconds.
  Json archivo(const std::string& url, Json datos, const std::string& tipo = "image/png") {
    host::Llamada l;
    l.nombre = "subir_archivo";
    Json args = {{"url", url}, {"contentType", tipo}};
    // Moved in on its own, because values in a braced list are copied.
    args["datos"] = std::move(datos);
    l.carga = std::move(args);
    return respuesta(h.llamar(std::move(l)));
  }
  Json adjunto(std::string_view cuerpo, std::vector<std::pair<std::string, std::string>> cabeceras) {
    host::Llamada l;
    l.nombre = "subir_adjunto";
    // Byte to byte, one block copy, which 60 MB needs under the sanitizers' -Og.
    auto* p = reinterpret_cast<const unsigned char*>(cuerpo.data());
    l.carga = host::Bytes(p, p + cuerpo.size());
    l.cabeceras = std::move(cabeceras);
    return respuesta(h.llamar(std::move(l)));
  }
  // Brings both kinds of reply to one comparable form. A successful reply must be JSON text, and
  // "null" becomes Json(nullptr).
  static Json respuesta(const host::Respuesta& r) {
    if (r.tipo == host::Respuesta::Tipo::Error) return error(r.texto);
    return *core::parse_json(r.texto);
  }
  prueba::HostPrueba h{subidas::registrar};
  Grabadora g;
};

TEST(SubidasDireccion, ReglaDeLaDireccion) {
  struct Caso {
    std::string url;
    // Empty when the address is accepted.
    std::optional<std::string> error;
  };
  const std::vector<Caso> casos = {
      {"https://almacen.example.com/sub/archivo?firma=abc", {}},
      {"HTTPS://Almacen.Example.com/x", {}},
      {"http://localhost/x", {}},
      {"http://localhost:9000/x", {}},
      {"http://LOCALHOST:9000/x", {}},
      {"http://127.0.0.1/x", {}},
      {"http://127.1/x", {}},  // the same address written short
      {"http://host.docker.internal:9000/x", {}},
      {"  https://a.example/x\n", {}},
      {"http://[::1]/x", "Solo se sube por https"},
      {"http://localhost./x", "Solo se sube por https"},
      {"http://127.0.0.2/x", "Solo se sube por https"},
      {"http://almacen.example.com/x", "Solo se sube por https"},
      {"http://localhost.evil.example/x", "Solo se sube por https"},
      {"ftp://localhost/x", "Solo se sube por https"},
      {"file:///etc/passwd", "Solo se sube por https"},
      {"mailto:a@b.example", "Solo se sube por https"},
      {"/una/ruta", "URL inválida"},
      {"", "URL inválida"},
      {"almacen.example.com/x", "URL inválida"},
      {"https://", "URL inválida"},
      // A browser reads these as well-formed addresses.
      {"https://a.example/x y", {}},
      {"https:a.example/x", {}},
      {"https:\\\\a.example\\x", {}},
      {"http://127.0.0.1./x", {}},
      {"https://a.example/\tx\ny", {}},
      {"http:localhost/x", {}},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.url);
    auto r = subidas::direccion(c.url);
    if (c.error)
      EXPECT_EQ(r ? std::string("<aceptada>") : r.error(), *c.error);
    else
      EXPECT_TRUE(r.has_value()) << r.error();
  }
}

// The phrase comes from the number alone; 599 has no standard phrase and gets the placeholder.
TEST(SubidasDireccion, EstadoYRazon) {
  EXPECT_EQ(subidas::estado_y_razon(403), "403 Forbidden");
  EXPECT_EQ(subidas::estado_y_razon(418), "418 I'm a teapot");
  EXPECT_EQ(subidas::estado_y_razon(599), "599 <unknown status code>");
}

TEST_F(Subidas, ArchivoLlegaExactoConSuTipo) {
  auto bytes = todos_los_bytes();
  EXPECT_EQ(archivo(g.url("/avatares/1.png?firma=x%2Fy", "LOCALHOST"), como_numeros(bytes)), Json(nullptr));
  auto p = g.pedidos();
  ASSERT_EQ(p.size(), 1u);
  // The escaped slash must stay as %2F: decoding or re-encoding it would change the query, here a
  // signature.
  EXPECT_EQ(p[0].linea, "PUT /avatares/1.png?firma=x%2Fy HTTP/1.1");
  EXPECT_EQ(p[0].cuerpo, bytes);
  EXPECT_EQ(p[0].cabecera("content-length"), std::to_string(bytes.size()));
  EXPECT_EQ(p[0].cabecera("content-type"), "image/png");
  // This server sends no interim 100 answer, so a client that asked for one would wait for
  // nothing.
  EXPECT_FALSE(p[0].cabecera("expect"));
}

TEST_F(Subidas, EstadosDelAlmacenamiento) {
  struct Caso {
    int estado;
    const char* razon;
    Json esperado;
  };
  // The server's own phrases, "Nope" and "Whatever", must not reach the page.
  const std::vector<Caso> casos = {
      {200, "OK", nullptr},
      {201, "Created", nullptr},
      {204, "No Content", nullptr},
      {403, "Nope", error("El almacenamiento rechazó la subida (403 Forbidden)")},
      {599, "Whatever", error("El almacenamiento rechazó la subida (599 <unknown status code>)")},
      {302, "Found", error("El almacenamiento rechazó la subida (302 Found)")},  // not followed
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.estado);
    g.responder(c.estado, c.razon);
    EXPECT_EQ(archivo(g.url("/a"), como_numeros("x")), c.esperado);
    EXPECT_EQ(adjunto("x", {{"x-url", g.url("/b")}}), c.esperado);
  }
  // Six cases with two commands make 12 requests; a retry or a followed redirect back here would
  // add to them.
  EXPECT_EQ(g.pedidos().size(), casos.size() * 2);
}

// Checks each limit on both sides: the exact size goes through and one byte more is refused.
TEST_F(Subidas, LimitesDeTamanio) {
  std::string imagen(subidas::kMaxImagen, 'i');
  EXPECT_EQ(archivo(g.url("/i"), como_numeros(imagen)), Json(nullptr));
  EXPECT_EQ(archivo(g.url("/i"), como_numeros(imagen + "i")), error("La imagen pesa más de 5 MB"));
  std::string grande(subidas::kMaxAdjunto, 'a');
  EXPECT_EQ(adjunto(grande, {{"x-url", g.url("/g")}}), Json(nullptr));
  grande.push_back('a');
  EXPECT_EQ(adjunto(grande, {{"x-url", g.url("/g")}}), error("El archivo pesa demasiado"));
  auto p = g.pedidos();
  // Four uploads but two requests: the oversized ones are refused before anything is sent.
  ASSERT_EQ(p.size(), 2u);
  EXPECT_EQ(p[0].cuerpo.size(), subidas::kMaxImagen);
  EXPECT_EQ(p[1].cuerpo.size(), subidas::kMaxAdjunto);
  EXPECT_EQ(p[1].cabecera("content-length"), std::to_string(subidas::kMaxAdjunto));
}

TEST_F(Subidas, CuerposVacios) {
  EXPECT_EQ(archivo(g.url("/v"), Json::array()), Json(nullptr));
  EXPECT_EQ(adjunto("", {{"x-url", g.url("/v")}}), Json(nullptr));
  for (const auto& p : g.pedidos()) {
    EXPECT_EQ(p.cuerpo, "");
    // An empty upload still states its length.
    EXPECT_EQ(p.cabecera("content-length"), "0");
  }
}

TEST_F(Subidas, TipoDeContenido) {
  struct Caso {
    const char* que;
    std::vector<std::pair<std::string, std::string>> cabeceras;
    // The Content-Type that must arrive. A missing x-tipo gets the default, but an empty one is
    // sent empty.
    std::optional<std::string> enviado;
  };
  const std::vector<Caso> casos = {
      {"sin x-tipo", {}, "application/octet-stream"},
      {"x-tipo vacío", {{"x-tipo", ""}}, ""},
      {"x-tipo dado", {{"X-Tipo", "video/mp4"}}, "video/mp4"},
      {"x-tipo con un byte de control", {{"x-tipo", "image/png\x01"}}, "application/octet-stream"},
      {"x-tipo con CR/LF", {{"x-tipo", "image/png\r\nX-Otra: 1"}}, "application/octet-stream"},
      {"x-tipo fuera de ASCII", {{"x-tipo", "imagen/ñ"}}, "application/octet-stream"},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.que);
    auto cab = c.cabeceras;
    // Written in capitals because header names must match in either case.
    cab.emplace_back("X-URL", g.url("/t"));
    EXPECT_EQ(adjunto("d", cab), Json(nullptr));
    auto p = g.pedidos().back();
    EXPECT_EQ(p.cabecera("content-type"), c.enviado);
    // Would be present if the line break in the x-tipo value had passed through and started a new
    // header.
    EXPECT_FALSE(p.cabecera("x-otra"));
  }
  // subir_archivo sends its content type unchanged, but never one that would add headers.
  EXPECT_EQ(archivo(g.url("/t"), como_numeros("d"), ""), Json(nullptr));
  EXPECT_EQ(g.pedidos().back().cabecera("content-type"), "");
  auto antes = g.pedidos().size();
  // The explicit length keeps the zero byte inside the last value; without it the string would end
  // after "a".
  for (std::string malo : std::vector<std::string>{"image/png\r\nX-Otra: 1", "image/png\nX-Otra: 1", std::string("a\0b", 3)}) {
    auto r = archivo(g.url("/t"), como_numeros("d"), malo);
    ASSERT_TRUE(r.contains("error"));
    EXPECT_TRUE(r["error"].get<std::string>().starts_with("No se pudo subir: ")) << r;
  }
  EXPECT_EQ(g.pedidos().size(), antes);
}

TEST_F(Subidas, PedidosMalFormados) {
  struct Caso {
    const char* que;
    std::vector<std::pair<std::string, std::string>> cabeceras;
    std::string error;
  };
  const std::vector<Caso> casos = {
      {"sin x-url", {{"x-tipo", "a/b"}}, "Falta la URL de subida"},
      {"x-url con DEL", {{"x-url", "https://a.example/\x7f"}}, "Falta la URL de subida"},
      {"x-url con LF", {{"x-url", "https://a.example/\n"}}, "Falta la URL de subida"},
      {"x-url vacía", {{"x-url", ""}}, "URL inválida"},
      {"x-url por http", {{"x-url", "http://almacen.example.com/x"}}, "Solo se sube por https"},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.que);
    EXPECT_EQ(adjunto("d", c.cabeceras), error(c.error));
  }
  // The page sent a JSON object: no raw body, whatever the headers say.
  host::Llamada l;
  l.nombre = "subir_adjunto";
  l.carga = Json{{"datos", Json::array({1, 2})}};
  // A valid address, so the kind of body is the only thing that can fail here.
  l.cabeceras = {{"x-url", g.url("/x")}};
  auto r = h.llamar(std::move(l));
  EXPECT_EQ(r.texto, "Faltan los datos del archivo");

  // The nearest values on each side of what a byte can hold, 0 to 255.
  for (int malo : {256, -1}) {
    auto v = archivo(g.url("/x"), Json::array({1, malo}));
    ASSERT_TRUE(v.contains("error"));
    EXPECT_TRUE(v["error"].get<std::string>().starts_with("invalid args `datos` for command `subir_archivo`")) << v;
  }
  EXPECT_EQ(archivo("ftp://localhost/x", como_numeros("d")), error("Solo se sube por https"));
  EXPECT_EQ(archivo("x", como_numeros("d")), error("URL inválida"));
  // Several of these calls pointed at this very server, so an empty log shows they were stopped
  // before connecting.
  EXPECT_TRUE(g.pedidos().empty());
}

TEST_F(Subidas, SinConexionYSinRespuesta) {
  // Bound but never listening: connections are refused, and the port stays taken so no other
  // program can answer on it during the test.
  int libre = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(libre, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t n = sizeof a;
  ::getsockname(libre, reinterpret_cast<sockaddr*>(&a), &n);
  std::string cerrado = "http://127.0.0.1:" + std::to_string(ntohs(a.sin_port)) + "/x";  // bound, not listening
  for (const auto& r : {archivo(cerrado, como_numeros("d")), adjunto("d", {{"x-url", cerrado}})}) {
    ASSERT_TRUE(r.contains("error"));
    EXPECT_TRUE(r["error"].get<std::string>().starts_with("No se pudo subir: ")) << r;
  }
  ::close(libre);

  g.colgar = true;
  auto inicio = std::chrono::steady_clock::now();
  // Called directly because this function takes the time limit as an argument, so the test waits
  // one second.
  auto r = subidas::subir(g.url("/lento"), "a/b", "datos", std::chrono::seconds(1));
  EXPECT_EQ(r ? std::string("<subida>") : r.error(), "No se pudo subir: se agotó el tiempo de espera (1 s)");
  // A wide margin for slow machines; it only tells a working limit from a hang.
  EXPECT_LT(std::chrono::steady_clock::now() - inicio, std::chrono::seconds(20));
}

}  // namespace
