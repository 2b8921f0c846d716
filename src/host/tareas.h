#pragma once
// Thread pools that grow on demand and let idle threads go: long asynchronous commands (an install
// can run for an hour) must never starve short ones.
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <future>
#include <mutex>
#include <string>
#include <type_traits>

namespace tarvelan::host {

class Pool {
 public:
  explicit Pool(std::string nombre, std::size_t maximo);
  ~Pool();  // waits for queued work
  Pool(const Pool&) = delete;
  Pool& operator=(const Pool&) = delete;
  // Throws std::system_error, and keeps nothing, when the job needs a thread that cannot be started.
  void lanzar(std::function<void()> f);

 private:
  void trabajar();
  std::string nombre_;
  std::size_t maximo_;
  std::mutex m_;
  std::condition_variable cv_, fin_cv_;
  std::deque<std::function<void()>> cola_;
  std::size_t hilos_ = 0, libres_ = 0;
  bool parar_ = false;
};

class Tareas {
 public:
  Tareas();
  // Asynchronous command bodies.
  void tarea(std::function<void()> f) { asincrono_.lanzar(std::move(f)); }
  // Hashing, decoding, unpacking, folder walks: the caller usually waits on the future.
  template <class F>
  auto bloqueante(F f) -> std::future<std::invoke_result_t<F>> {
    using R = std::invoke_result_t<F>;
    auto p = std::make_shared<std::packaged_task<R()>>(std::move(f));
    auto fut = p->get_future();
    bloqueo_.lanzar([p] { (*p)(); });
    return fut;
  }

 private:
  Pool asincrono_;
  Pool bloqueo_;
};

}  // namespace tarvelan::host
