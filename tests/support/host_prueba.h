#pragma once
// Headless host for module tests: records events, runs main-thread work inline, fakes the opener,
// the shortcut service and notifications, and calls commands through the real dispatcher.
#include <chrono>
#include <initializer_list>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/json.h"
#include "host/app.h"
#include "host/comandos.h"
#include "lib/despachador.h"

namespace tarvelan::prueba {

struct Evento {
  std::string nombre;
  core::Json carga;
  std::chrono::steady_clock::time_point cuando;
};

class CanalGrabado final : public host::CanalPagina {
 public:
  bool enviar(std::vector<std::uint8_t> m) override;
  std::vector<std::vector<std::uint8_t>> mensajes();
  bool abierto = true;

 private:
  std::mutex m_;
  std::vector<std::vector<std::uint8_t>> mensajes_;
};

class AtajosFalsos final : public host::ServicioAtajos {
 public:
  std::expected<void, host::FallaAtajo> registrar(const host::Atajo& a) override;
  std::expected<void, std::string> desregistrar(const host::Atajo& a) override;
  bool registrado(const host::Atajo& a) override;
  std::vector<host::Atajo> activos();
  std::vector<std::string> historial();  // "+Shift+F7", "-Shift+F7"
  std::optional<std::string> fallar_registro;  // error text the next registrations answer
  bool fallo_en_uso = true;                      // whether that failure is a combination held already

 private:
  std::mutex m_;
  std::vector<host::Atajo> activos_;
  std::vector<std::string> historial_;
};

class AbridorFalso final : public host::Abridor {
 public:
  std::expected<void, std::string> abrir_ruta(const std::string& ruta) override;
  std::expected<void, std::string> revelar(const std::string& ruta) override;
  std::expected<std::string, std::string> canonica(const std::string& ruta) override;
  std::expected<void, std::string> abrir_url(const std::string& url) override;
  std::vector<std::string> llamadas();  // "abrir:/x", "revelar:/x", "url:https://..."
  std::optional<std::string> fallar;

 private:
  std::expected<void, std::string> anotar(std::string s);
  std::mutex m_;
  std::vector<std::string> llamadas_;
};

class NotificacionesFalsas final : public host::Notificaciones {
 public:
  std::expected<void, std::string> notificar(const std::string& titulo, const std::string& texto) override;
  std::vector<std::pair<std::string, std::string>> enviadas();

 private:
  std::mutex m_;
  std::vector<std::pair<std::string, std::string>> enviadas_;
};

class PlataformaPrueba final : public host::Plataforma {
 public:
  void emitir(const std::string& evento, std::string json) override;
  void en_hilo_principal(std::function<void()> f) override {
    if (principal) principal(std::move(f));
    else f();
  }
  void mostrar_principal() override { ++mostrada; }
  std::shared_ptr<host::CanalPagina> canal(std::uint64_t id) override;
  host::ServicioAtajos& atajos() override { return atajos_falsos; }
  host::Abridor& abridor() override { return abridor_falso; }
  host::Notificaciones& notificaciones() override { return notificaciones_falsas; }
  void salir(int codigo) override { salida = codigo; }
  std::chrono::steady_clock::time_point ahora() override;

  std::vector<Evento> eventos();
  std::vector<Evento> eventos(const std::string& nombre);
  // Waits until `n` events with that name were recorded; false on time-out.
  bool esperar(const std::string& nombre, std::size_t n = 1,
               std::chrono::milliseconds limite = std::chrono::seconds(20));

  std::map<std::uint64_t, std::shared_ptr<CanalGrabado>> canales;
  AtajosFalsos atajos_falsos;
  AbridorFalso abridor_falso;
  NotificacionesFalsas notificaciones_falsas;
  int mostrada = 0;
  std::optional<int> salida;
  // When set, main-thread work is handed to it (a stand-in main loop) instead of running inline.
  std::function<void(std::function<void()>)> principal;
  // When set, ahora() answers it, and events are stamped with the last time it answered instead of
  // when they were recorded: what a test reads is the emitter's own clock.
  std::function<std::chrono::steady_clock::time_point()> reloj;

 private:
  std::mutex m_;
  std::condition_variable cv_;
  std::vector<Evento> eventos_;
  std::optional<std::chrono::steady_clock::time_point> ultima_hora_;
};

// A clock that moves `paso` forward each time it is read.
std::function<std::chrono::steady_clock::time_point()> reloj_por_pasos(std::chrono::milliseconds paso);

// A whole application as start-up builds it, without the windows.
class HostPrueba {
 public:
  using Modulo = void (*)(host::Registro&);
  // Every state object as start-up makes them, and the bodies of the modules given.
  explicit HostPrueba(std::initializer_list<Modulo> modulos = {});
  ~HostPrueba();
  // Calls through the dispatcher and waits for the answer (tasks included).
  host::Respuesta llamar(const std::string& nombre, const core::Json& args = core::Json::object());
  host::Respuesta llamar(host::Llamada llamada);
  // The answer's JSON, or the error text when it failed (handy in tables).
  core::Json valor(const std::string& nombre, const core::Json& args = core::Json::object());

  std::shared_ptr<PlataformaPrueba> plataforma;
  host::App app;
  lib::Despachador despachador;
};

// A temporary folder that also becomes HOME and the XDG data home for the test's life.
class CarpetaTemporal {
 public:
  CarpetaTemporal();
  ~CarpetaTemporal();
  const std::filesystem::path& ruta() const { return ruta_; }
  std::filesystem::path operator/(const std::string& s) const { return ruta_ / s; }

 private:
  std::filesystem::path ruta_;
  std::map<std::string, std::optional<std::string>> previas_;
};

// Sets or unsets an environment variable for a scope.
class Entorno {
 public:
  Entorno(std::string nombre, std::optional<std::string> valor);
  ~Entorno();

 private:
  std::string nombre_;
  std::optional<std::string> previo_;
};

}  // namespace tarvelan::prueba

namespace tarvelan::prueba {

// A file's bytes, or "<falta>" when it cannot be read.
std::string leer(const std::filesystem::path& p);
// Writes the bytes, creating the parent folders; a failure fails the test.
void escribir(const std::filesystem::path& p, const std::string& s);

}  // namespace tarvelan::prueba
