// The channel's HTTP server under clients that misbehave: connections that send nothing or trickle
// bytes, oversized or unsupported heads, more connections or requests than it serves at once.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>
#include <latch>
#include <thread>
#include <vector>

#include "canal/servidor.h"
#include "cliente_crudo.h"

using namespace tarvelan;
using namespace prueba_canal;
using Reloj = std::chrono::steady_clock;
using canal::Peticion;
using canal::Respuesta;

namespace {

// What the server did with a connection by now: nothing yet (-1), closed it without a word (0),
// or answered with this status.
int destino(int fd, std::chrono::milliseconds espera = std::chrono::milliseconds(0)) {
  pollfd p{fd, POLLIN, 0};
  if (::poll(&p, 1, static_cast<int>(espera.count())) == 0) return -1;
  char buf[512];
  ssize_t n = ::recv(fd, buf, sizeof buf, MSG_DONTWAIT);
  if (n <= 0) return 0;
  std::string t(buf, static_cast<std::size_t>(n));
  return t.size() >= 12 ? std::stoi(t.substr(9, 3)) : 0;
}

class Conexiones {
 public:
  ~Conexiones() {
    for (int fd : fds) ::close(fd);
  }
  std::vector<int> fds;
};

Respuesta eco(Peticion& p) {
  auto cuerpo = p.leer_cuerpo(16384);
  return Respuesta{200, {{"Content-Type", "text/plain"}}, p.metodo + " " + p.destino + " " + cuerpo.value_or("?")};
}

std::shared_ptr<canal::Servidor> servidor(canal::OpcionesServidor op, canal::Servidor::Manejador m = eco) {
  auto s = canal::Servidor::abrir(op);
  EXPECT_TRUE(s.has_value());
  (*s)->servir(std::move(m));
  return *s;
}

// Two ends of 1000+ connections live in this process.
void descriptores_suficientes() {
  rlimit r{};
  ::getrlimit(RLIMIT_NOFILE, &r);
  if (r.rlim_cur < 4096 && r.rlim_max >= 4096) {
    r.rlim_cur = 4096;
    ::setrlimit(RLIMIT_NOFILE, &r);
  }
}

}  // namespace

TEST(ServidorCanal, IdleAndTricklingConnectionsHoldNoWorker) {
  descriptores_suficientes();
  canal::OpcionesServidor op;
  op.hilos = 4;
  op.conexiones = 2048;
  op.lectura = std::chrono::milliseconds(4000);
  auto s = servidor(op);

  Conexiones mudas, lentas;
  for (int i = 0; i < 1000; ++i) mudas.fds.push_back(conectar(s->puerto()));
  for (int i = 0; i < 50; ++i) lentas.fds.push_back(conectar(s->puerto()));
  auto inicio = Reloj::now();
  ASSERT_EQ(std::count(mudas.fds.begin(), mudas.fds.end(), -1) + std::count(lentas.fds.begin(), lentas.fds.end(), -1), 0);
  std::atomic<bool> parar{false};
  std::thread goteo([&] {
    const std::string cabeza = "POST /lento HTTP/1.1\r\nHost: x\r\nX-Relleno: " + std::string(200, 'a');
    for (std::size_t i = 0; i < cabeza.size() && !parar; ++i) {
      for (int fd : lentas.fds) ::send(fd, &cabeza[i], 1, MSG_NOSIGNAL);
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(300));

  auto r = enviar(s->puerto(), peticion("POST", "/ya", "hola"));
  auto respondida = Reloj::now();
  parar = true;
  goteo.join();
  EXPECT_EQ(r.estado, 200);
  EXPECT_EQ(r.cuerpo, "POST /ya hola");
  // Answered before the first waiting connection timed out: every one is still open.
  EXPECT_LT(respondida - inicio, op.lectura);
  for (int fd : mudas.fds) EXPECT_EQ(destino(fd), -1);
  EXPECT_GE(s->abiertas(), 1050u);
  EXPECT_EQ(s->hilos_pico(), 1u);

  // At their read time-out the silent ones are closed without a word, the unfinished ones get 408.
  EXPECT_EQ(destino(mudas.fds.front(), op.lectura + std::chrono::seconds(2)), 0);
  for (int fd : lentas.fds) EXPECT_EQ(destino(fd, std::chrono::seconds(2)), 408);
  EXPECT_EQ(s->hilos_pico(), 1u);
}

TEST(ServidorCanal, HeadsItCannotServeGetTheirStatus) {
  canal::OpcionesServidor op;
  op.cabecera_max = 1024;
  auto s = servidor(op);
  struct Caso {
    const char* nombre;
    std::string crudo;
    int estado;
  } casos[] = {
      {"cabecera enorme", "POST / HTTP/1.1\r\nX-A: " + std::string(2000, 'a') + "\r\n\r\n", 431},
      {"muchas cabeceras", "POST / HTTP/1.1\r\n" + [] {
         std::string t;
         for (int i = 0; i < 200; ++i) t += "X-" + std::to_string(i) + ": 1\r\n";
         return t;
       }() + "\r\n", 431},
      {"sin fin de cabeza", "POST / HTTP/1.1\r\nX-A: " + std::string(4000, 'a'), 431},
      {"codificación desconocida", "POST / HTTP/1.1\r\nTransfer-Encoding: gzip\r\n\r\n", 501},
      {"versión", "POST / HTTP/2.0\r\nContent-Length: 0\r\n\r\n", 505},
      {"línea rota", "POST/HTTP/1.1\r\n\r\n", 400},
      {"largo doble", "POST / HTTP/1.1\r\nContent-Length: 1\r\nContent-Length: 2\r\n\r\nab", 400},
      {"cortada", "POST / HTTP/1.1\r\nHost", 400},
  };
  for (const auto& c : casos) EXPECT_EQ(enviar(s->puerto(), c.crudo, true).estado, c.estado) << c.nombre;
  EXPECT_EQ(s->hilos_pico(), 0u);
  // Still serving.
  EXPECT_EQ(enviar(s->puerto(), peticion("POST", "/", "x")).estado, 200);
}

TEST(ServidorCanal, ABodyThatArrivesSlowlyIsGatheredBeforeAWorkerTakesIt) {
  canal::OpcionesServidor op;
  op.hilos = 1;
  auto s = servidor(op);
  int lenta = conectar(s->puerto());
  std::string t = peticion("POST", "/lenta", "0123456789");
  ::send(lenta, t.data(), t.size() - 5, MSG_NOSIGNAL);
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  // The one worker is free for another request meanwhile.
  EXPECT_EQ(enviar(s->puerto(), peticion("POST", "/otra", "x")).cuerpo, "POST /otra x");
  ::send(lenta, t.data() + t.size() - 5, 5, MSG_NOSIGNAL);
  EXPECT_EQ(destino(lenta, std::chrono::seconds(5)), 200);
  ::close(lenta);
}

TEST(ServidorCanal, WorkersAndConnectionsStayWithinTheirBounds) {
  canal::OpcionesServidor op;
  op.hilos = 3;
  std::latch soltar(1);
  auto manejador = [&](Peticion& p) {
    if (p.destino == "/esperar") soltar.wait();
    return eco(p);
  };
  {
    // Ten requests at once that each take a while: three workers serve them all.
    auto s = servidor(op, [](Peticion& p) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      return eco(p);
    });
    std::vector<std::future<Contestacion>> lote;
    for (int i = 0; i < 10; ++i)
      lote.push_back(std::async(std::launch::async, [&s] { return enviar(s->puerto(), peticion("POST", "/", "x")); }));
    for (auto& f : lote) EXPECT_EQ(f.get().estado, 200);
    EXPECT_EQ(s->hilos_pico(), 3u);
  }

  op.conexiones = 8;
  auto s = servidor(op, manejador);

  // With every connection taken by a request being served, a new one is closed at once...
  Conexiones ocupadas;
  for (int i = 0; i < 8; ++i) {
    ocupadas.fds.push_back(conectar(s->puerto()));
    auto t = peticion("POST", "/esperar", "");
    ::send(ocupadas.fds.back(), t.data(), t.size(), MSG_NOSIGNAL);
  }
  while (s->abiertas() < 8) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(enviar(s->puerto(), peticion("POST", "/", "x")).estado, 0);
  soltar.count_down();
  for (int fd : ocupadas.fds) EXPECT_EQ(destino(fd, std::chrono::seconds(5)), 200);
  while (s->abiertas() > 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));

  // ...but a connection that only waits gives its place to a new one.
  Conexiones mudas;
  for (int i = 0; i < 8; ++i) mudas.fds.push_back(conectar(s->puerto()));
  while (s->abiertas() < 8) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(enviar(s->puerto(), peticion("POST", "/", "x")).estado, 200);
  EXPECT_EQ(destino(mudas.fds.front(), std::chrono::seconds(1)), 0);
}
