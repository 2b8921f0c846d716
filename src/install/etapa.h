#pragma once
// One stage of a pipeline on a thread of its own, so the thread that feeds it keeps going: blocks
// are taken in the order they were handed over, only a few may wait (memory stays small and a stop
// never waits on a long queue), and the first failure sticks: what comes after it is dropped and
// every later call answers it.
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <expected>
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

}  // namespace tarvelan::install
