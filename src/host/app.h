#pragma once
// The application handle: managed state by type, events, the main thread, the task pools and the
// shell's services. One per process; modules receive it in every command and callback.
#include <exception>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string_view>
#include <typeindex>
#include <unordered_map>
#include <vector>

#include "core/json.h"
#include "host/plataforma.h"
#include "host/tareas.h"

namespace tarvelan::host {

class App {
 public:
  explicit App(std::shared_ptr<Plataforma> plataforma);
  App(const App&) = delete;
  App& operator=(const App&) = delete;

  // Exactly one object per type, registered at start-up, alive until the process ends.
  template <class T>
  T& gestionar(std::unique_ptr<T> objeto) {
    std::unique_lock l(m_);
    auto [it, nuevo] = estados_.emplace(std::type_index(typeid(T)), std::shared_ptr<void>(std::move(objeto)));
    if (!nuevo) std::terminate();
    orden_.push_back(std::type_index(typeid(T)));
    return *static_cast<T*>(it->second.get());
  }
  // Looking up a type that start-up never registered is a broken invariant.
  template <class T>
  T& estado() const {
    T* p = intentar<T>();
    if (!p) std::terminate();
    return *p;
  }
  template <class T>
  T* intentar() const {
    std::shared_lock l(m_);
    auto it = estados_.find(std::type_index(typeid(T)));
    return it == estados_.end() ? nullptr : static_cast<T*>(it->second.get());
  }
  const std::vector<std::type_index>& orden_de_registro() const { return orden_; }

  // From any thread; every window's listeners get it.
  void emitir(std::string_view evento, const core::Json& carga);
  void en_hilo_principal(std::function<void()> f) { plataforma_->en_hilo_principal(std::move(f)); }
  Tareas& tareas() { return tareas_; }
  Plataforma& plataforma() { return *plataforma_; }

 private:
  std::shared_ptr<Plataforma> plataforma_;
  mutable std::shared_mutex m_;
  std::unordered_map<std::type_index, std::shared_ptr<void>> estados_;
  std::vector<std::type_index> orden_;
  Tareas tareas_;
};

}  // namespace tarvelan::host
