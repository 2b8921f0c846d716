#pragma once
// A loopback HTTP/1.1 file server that misbehaves on request: byte ranges, scripted statuses,
// bodies cut short under a full Content-Length, stalls, wrong Content-Range, no length, and a log
// of requests with the highest number served at once. Used by the install tests and benchmarks.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace tarvelan::fallas {

struct Falla {
  enum class Tipo {
    Estado,     // answer `estado` with a short body
    Cortar,     // full Content-Length, `bytes` of body, then close
    Pausa,      // after `bytes` of body, stay silent for `espera`, then go on
    Colgar,     // headers and `bytes` of body, then silence until the client leaves
    RangoMalo,  // a 206 whose Content-Range starts one byte after the asked offset
    TotalMalo,  // a 416 whose Content-Range names another total
    SinRango,   // the whole file with 200 whatever the Range header said
    SinLargo,   // the whole file with 200, no Content-Length, end marked by closing
    SinContentRange,  // a 206 without Content-Range whose body is the whole file from byte 0
    LargoDeMas,       // the whole file with 200 whatever the Range, Content-Length `bytes` too large, then close
    Redirigir,        // answer `estado` with Location `destino` and a short body
  };
  Tipo tipo = Tipo::Estado;
  int estado = 0;
  std::uint64_t bytes = 0;
  std::chrono::milliseconds espera{0};
  std::string destino;

  static Falla con_estado(int e) { return {Tipo::Estado, e, 0, {}, {}}; }
  static Falla cortar(std::uint64_t n) { return {Tipo::Cortar, 0, n, {}, {}}; }
  static Falla pausa(std::uint64_t n, std::chrono::milliseconds t) { return {Tipo::Pausa, 0, n, t, {}}; }
  static Falla colgar(std::uint64_t n = 0) { return {Tipo::Colgar, 0, n, {}, {}}; }
  static Falla rango_malo() { return {Tipo::RangoMalo, 0, 0, {}, {}}; }
  static Falla total_malo() { return {Tipo::TotalMalo, 0, 0, {}, {}}; }
  static Falla sin_rango() { return {Tipo::SinRango, 0, 0, {}, {}}; }
  static Falla sin_largo() { return {Tipo::SinLargo, 0, 0, {}, {}}; }
  static Falla sin_content_range() { return {Tipo::SinContentRange, 0, 0, {}, {}}; }
  static Falla largo_de_mas(std::uint64_t n) { return {Tipo::LargoDeMas, 0, n, {}, {}}; }
  static Falla redirigir(int e, std::string destino) { return {Tipo::Redirigir, e, 0, {}, std::move(destino)}; }
};

struct Pedido {
  std::string ruta;
  std::optional<std::string> rango;
  int estado = 0;
};

class Servidor {
 public:
  explicit Servidor(std::uint16_t puerto = 0);
  ~Servidor();
  Servidor(const Servidor&) = delete;
  Servidor& operator=(const Servidor&) = delete;

  std::uint16_t puerto() const { return puerto_; }
  std::string url(const std::string& ruta) const;

  void poner(const std::string& ruta, std::string contenido);
  // Every path not put in memory is looked up under this folder (benchmarks: sendfile).
  void servir_carpeta(const std::filesystem::path& carpeta);
  // One fault per coming request of that path, in order; "*" applies to any path.
  void guion(const std::string& ruta, std::vector<Falla> fallas);
  // Bytes per second of each body (0: as fast as possible).
  void limitar(std::uint64_t bps) { limite_.store(bps); }

  std::vector<Pedido> registro();
  std::size_t pedidos(const std::string& ruta);
  int maximo_simultaneo() const { return maximo_.load(); }
  // Body bytes handed to the network for the requests made since the last `olvidar`.
  std::uint64_t bytes_servidos();
  // Clears the log, the peak and the byte count; answers still going out count no more.
  void olvidar();

 private:
  struct Conexion;
  void aceptar();
  void atender(int fd);
  bool responder(int fd, const std::string& metodo, const std::string& ruta, const std::optional<std::string>& rango,
                 bool& seguir);

  int escucha_ = -1;
  std::uint16_t puerto_ = 0;
  std::atomic<bool> parar_{false};
  std::atomic<std::uint64_t> limite_{0};
  std::atomic<int> activos_{0}, maximo_{0};
  std::uint64_t servidos_ = 0, generacion_ = 0;  // guarded by m_
  std::thread aceptador_;
  std::mutex m_;
  std::map<std::string, std::shared_ptr<const std::string>> contenidos_;
  std::optional<std::filesystem::path> carpeta_;
  std::map<std::string, std::deque<Falla>> guiones_;
  std::vector<Pedido> registro_;
  std::vector<std::thread> hilos_;
  std::vector<int> abiertas_;
};

}  // namespace tarvelan::fallas
