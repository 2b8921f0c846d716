#pragma once
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
namespace tarvelan::host { class Registro; }

namespace tarvelan::canal {

// One answer to a question put to the page: HTTP status and body.
using Contestar = std::function<void(std::uint16_t estado, std::string cuerpo)>;

struct Canal {
  std::mutex m_url, m_clave, m_pedido, m_tokens, m_preguntas;
  std::optional<std::string> url;            // "http://127.0.0.1:{port}"
  std::string clave_lanzador;
  std::optional<std::string> pedido_pendiente;
  std::map<std::string, std::string> tokens;     // token -> game id
  std::map<std::string, Contestar> preguntas;    // question id -> reply slot
};

// Adds this module's command bodies to the table.
void registrar(host::Registro& r);

}  // namespace tarvelan::canal
