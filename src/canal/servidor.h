#pragma once
// A small HTTP/1.1 server for the loopback channel. It keeps the request target exactly as received
// and reads only as much of a body as asked. One poller thread holds every connection until its
// head (and the start of its body) has arrived, so a client that connects and sends nothing, or
// trickles bytes, never holds a worker; complete requests go to a bounded pool of workers.
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace tarvelan::host { class Pool; }

namespace tarvelan::canal {

class Conexion;

class Peticion {
 public:
  std::string metodo;
  std::string destino;  // request target as received
  std::vector<std::pair<std::string, std::string>> cabeceras;

  // The first header with that name, compared without regard to ASCII case.
  const std::string* cabecera(std::string_view nombre) const;
  // At most `maximo` bytes of the body, de-chunked ("100 Continue" sent first when asked for);
  // the error is the reason reading failed.
  std::expected<std::string, std::string> leer_cuerpo(std::size_t maximo);

 private:
  friend class Servidor;
  Conexion* con_ = nullptr;
  bool http11_ = true;
  bool continuar_ = false;        // client asked for "100 Continue"
  bool continuado_ = false;
  bool fragmentado_ = false;      // chunked
  std::uint64_t restante_ = 0;    // Content-Length bytes not yet read
  std::uint64_t en_trozo_ = 0;    // bytes left in the current chunk
  bool terminado_ = false;        // whole body consumed
  bool roto_ = false;             // body framing failed: the connection cannot be reused
  bool sin_cuerpo_respuesta_ = false;  // HEAD: the answer carries no body
};

struct Respuesta {
  std::uint16_t estado = 200;
  std::vector<std::pair<std::string, std::string>> cabeceras;
  std::string cuerpo;
};

struct OpcionesServidor {
  std::size_t hilos = 64;                  // request workers
  // Open connections. At the limit a new one takes the place of the oldest that has not yet sent a
  // whole request; only when every one is being served is the new one closed.
  std::size_t conexiones = 1024;
  std::chrono::milliseconds lectura{10000};  // to receive one request's head and early body, and to send
  std::chrono::milliseconds inactiva{5000};  // idle keep-alive connection
  std::size_t cabecera_max = 16384;
  // Body bytes gathered before a request reaches a worker (what the handler reads at most).
  std::size_t cuerpo_previo = 16384;
};

class Servidor {
 public:
  using Manejador = std::function<Respuesta(Peticion&)>;
  // Binds 127.0.0.1 on a port the system chooses.
  static std::expected<std::shared_ptr<Servidor>, std::string> abrir(OpcionesServidor opciones = {});
  ~Servidor();
  Servidor(const Servidor&) = delete;
  Servidor& operator=(const Servidor&) = delete;

  std::uint16_t puerto() const { return puerto_; }
  // Starts the poller thread; every request goes to `manejador` on a worker thread.
  void servir(Manejador manejador);
  // Stops accepting, closes idle connections and waits for the workers.
  void detener();

  // Most workers busy at once so far (for load checks).
  std::size_t hilos_pico() const { return pico_.load(); }
  // Connections open now, waiting or being served.
  std::size_t abiertas() const { return abiertas_.load(); }

 private:
  class Sondeo;
  Servidor() = default;
  static std::expected<Peticion, std::uint16_t> analizar_cabeza(std::string_view cabeza);
  void sondear();
  void atender(std::unique_ptr<Conexion> con);
  void devolver(std::unique_ptr<Conexion> con);

  OpcionesServidor op_;
  int escucha_ = -1, epoll_ = -1, aviso_ = -1;
  std::uint16_t puerto_ = 0;
  Manejador manejador_;
  std::thread sondeo_;
  std::unique_ptr<host::Pool> pool_;
  std::atomic<bool> parar_{false};
  std::atomic<std::size_t> abiertas_{0}, activos_{0}, pico_{0};
  std::mutex m_devueltas_;
  std::vector<std::unique_ptr<Conexion>> devueltas_;
};

}  // namespace tarvelan::canal
