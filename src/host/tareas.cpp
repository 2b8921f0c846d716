#include "host/tareas.h"

#include <pthread.h>

#include <chrono>
#include <thread>

namespace tarvelan::host {

Pool::Pool(std::string nombre, std::size_t maximo) : nombre_(std::move(nombre)), maximo_(maximo) {}

Pool::~Pool() {
  std::unique_lock l(m_);
  parar_ = true;
  cv_.notify_all();
  fin_cv_.wait(l, [&] { return hilos_ == 0; });
}

void Pool::lanzar(std::function<void()> f) {
  std::lock_guard l(m_);
  cola_.push_back(std::move(f));
  if (libres_ >= cola_.size() || hilos_ >= maximo_) {
    cv_.notify_one();
    return;
  }
  ++hilos_;
  try {
    std::thread t([this] { trabajar(); });
    pthread_setname_np(t.native_handle(), nombre_.substr(0, 15).c_str());
    t.detach();
  } catch (...) {
    // The caller hears of it and the job does not stay queued: whatever it refers to may be gone
    // by the time a thread would take it.
    --hilos_;
    cola_.pop_back();
    throw;
  }
}

void Pool::trabajar() {
  std::unique_lock l(m_);
  for (;;) {
    ++libres_;
    bool hay = cv_.wait_for(l, std::chrono::seconds(10), [&] { return !cola_.empty() || parar_; });
    --libres_;
    if (!hay || (cola_.empty() && parar_)) break;
    auto f = std::move(cola_.front());
    cola_.pop_front();
    l.unlock();
    f();
    l.lock();
  }
  --hilos_;
  fin_cv_.notify_all();
}

Tareas::Tareas() : asincrono_("tarea", 256), bloqueo_("bloqueante", 512) {}

}  // namespace tarvelan::host
