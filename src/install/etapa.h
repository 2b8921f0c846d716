#pragma once
// One stage of a pipeline on a thread of its own, so the thread that feeds it keeps going: blocks
// are taken in the order they were handed over, only a few may wait (memory stays small and a stop
// never waits on a long queue), and the first failure sticks: what comes after it is dropped and
// every later call answers it.
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace tarvelan::install {

struct Bloque {
  std::unique_ptr<char[]> datos;
  std::size_t capacidad = 0;
  std::size_t largo = 0;
  // Room for `cap` bytes, without zeroing them; the block is empty afterwards.
  void preparar(std::size_t cap);
  bool lleno() const { return largo == capacidad; }
};

class Etapa {
 public:
  using Tomar = std::function<std::expected<void, std::string>(Bloque& bloque)>;
  Etapa(std::size_t en_cola, Tomar tomar);
  ~Etapa();
  Etapa(const Etapa&) = delete;
  Etapa& operator=(const Etapa&) = delete;

  // Queues `bloque` (waiting while the queue is full) and leaves an empty block in its place.
  // When no thread can be started the block is taken right here instead.
  std::expected<void, std::string> entregar(Bloque& bloque);
  // Waits until every block handed over has been taken; answers the failure, if any.
  std::expected<void, std::string> vaciar();
  // The failure so far, without waiting.
  std::expected<void, std::string> estado();
  // Drops what waits and what comes until `reanudar`, which waits for the block in hand and
  // forgets the failure: the stage is then ready for another stream.
  void soltar();
  void reanudar();
  // Stops after the block in hand (the rest is dropped) and waits for the thread.
  void detener();

 private:
  void trabajar();
  std::expected<void, std::string> resultado();  // with m_ held

  const std::size_t en_cola_;
  const Tomar tomar_;
  bool en_linea_ = false;  // the feeding thread's
  std::thread hilo_;       // started by the first hand-over
  std::mutex m_;
  std::condition_variable cv_;
  std::deque<Bloque> cola_;
  std::vector<Bloque> libres_;  // taken blocks, given back to the feeder to fill again
  bool ocupado_ = false;
  bool cerrar_ = false;
  bool soltar_ = false;
  std::optional<std::string> error_;
};

// Reads back, on a thread of its own, a file that another thread keeps appending to: the appender
// tells how many bytes are there now and never waits, the file itself is the buffer between the
// two (its pages are still in memory), and `tomar` sees every byte once, in order, in pieces of at
// most `bloque` bytes. The first failure sticks, as in Etapa.
class Seguidor {
 public:
  using Tomar = std::function<std::expected<void, std::string>(const char* datos, std::size_t n)>;
  Seguidor(std::size_t bloque, Tomar tomar);
  ~Seguidor();
  Seguidor(const Seguidor&) = delete;
  Seguidor& operator=(const Seguidor&) = delete;

  // Drops what was announced and not yet taken; the piece in hand still ends (its result is dropped).
  void soltar();
  // Waits for the piece in hand, then follows `archivo` from its first byte, failure forgotten.
  void seguir(std::filesystem::path archivo);
  // `n` more bytes were appended (already written). Answers the failure so far, without waiting.
  std::expected<void, std::string> crecer(std::uint64_t n);
  // Waits until every announced byte was taken, or a failure; answers the failure, if any.
  std::expected<void, std::string> vaciar();
  std::expected<void, std::string> estado();
  void detener();

 private:
  void trabajar();
  // One piece from `desde`: read, then taken; on the following thread, or the appender's.
  std::expected<void, std::string> pieza(std::uint64_t desde, std::size_t n);
  std::expected<void, std::string> resultado();  // with m_ held

  const std::size_t bloque_;
  const Tomar tomar_;
  std::unique_ptr<char[]> buf_;
  bool en_linea_ = false;
  std::thread hilo_;
  std::mutex m_;
  std::condition_variable cv_;
  std::filesystem::path archivo_;
  int fd_ = -1;                  // opened on first need; touched only while busy or idle
  std::uint64_t generacion_ = 0;  // a piece read for an older stream is dropped
  std::uint64_t disponible_ = 0, leidos_ = 0;
  bool ocupado_ = false;
  bool cerrar_ = false;
  std::optional<std::string> error_;
};

}  // namespace tarvelan::install
