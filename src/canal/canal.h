#pragma once
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>
namespace tarvelan::host { class App; class Registro; }

namespace tarvelan::canal {

// One-answer slot on which a channel request waits for the page: the first answer wins, later
// ones are dropped, and handing one over never blocks.
class Ranura {
 public:
  void poner(std::uint16_t estado, std::string cuerpo) {
    {
      std::lock_guard l(m_);
      if (respuesta_) return;
      respuesta_.emplace(estado, std::move(cuerpo));
    }
    cv_.notify_all();
  }
  std::optional<std::pair<std::uint16_t, std::string>> esperar(std::chrono::milliseconds limite) {
    std::unique_lock l(m_);
    cv_.wait_for(l, limite, [&] { return respuesta_.has_value(); });
    return respuesta_;
  }

 private:
  std::mutex m_;
  std::condition_variable cv_;
  std::optional<std::pair<std::uint16_t, std::string>> respuesta_;
};

class Servidor;

struct Canal {
  std::mutex m_url, m_clave, m_pedido, m_tokens, m_preguntas;
  std::optional<std::string> url;                             // "http://127.0.0.1:{port}"
  std::string clave_lanzador;
  std::optional<std::string> pedido_pendiente;
  std::map<std::string, std::string> tokens;                  // token -> game id
  std::map<std::string, std::shared_ptr<Ranura>> preguntas;   // question id -> reply slot

  // The running server; kept here so it lives exactly as long as the application. Not one of the
  // channel's own fields: only `iniciar` and `detener` touch it.
  std::mutex m_servidor;
  std::shared_ptr<Servidor> servidor;
};

// Opens the loopback channel, writes launcher.json and starts serving. Failures are only logged:
// the application runs on without the channel.
void iniciar(host::App& app);
// Stops serving and waits for the request threads (orderly shutdown; the application itself never
// needs it).
void detener(host::App& app);

// A fresh per-game token for `juego` with the channel's base address; nothing while the channel is off.
std::optional<std::pair<std::string, std::string>> token_para(host::App& app, const std::string& juego);
void quitar_token(host::App& app, const std::string& token);
std::string al_azar();
// The file the link `enlace` points to, as launcher.json records the program ("/proc/self/exe"):
// "" when it cannot be read or JSON text cannot carry it (a replaced byte would name another file).
std::string exe_para_json(const std::filesystem::path& enlace);

// 1 to 64 bytes, each one of a-z, 0-9 and "-".
bool slug_valido(std::string_view texto);
// The game of the first "--jugar" in a process's argument list (program name first), if valid.
std::optional<std::string> pedido_de_args(const std::vector<std::string>& args);
void guardar_pedido(host::App& app, std::string slug);

// Adds this module's command bodies to the table.
void registrar(host::Registro& r);

}  // namespace tarvelan::canal
