#pragma once
#include <map>
#include <mutex>
#include <string>

#include "host/comandos.h"
#include "lib/tabla.h"

namespace tarvelan::lib {

// Matches the call's name against the table, decodes its arguments in order before the body runs,
// and answers exactly once: on the calling (main) thread for synchronous commands, from a task for
// asynchronous ones.
class Despachador final : public host::Registro {
 public:
  explicit Despachador(host::App& app) : app_(app) {}

  void cuerpo(std::string_view comando, host::Cuerpo c) override;
  void validador(std::string_view registro, host::Validador v) override;

  // False when the name is not a registered command: the shell answers "Command {} not found".
  bool despachar_comando(host::Llamada llamada);

  // The argument check alone (tests and the shell's own checks).
  std::expected<host::Args, std::string> decodificar(const Comando& c, const host::Llamada& llamada) const;

 private:
  void ejecutar(const Comando& c, const host::Cuerpo& cuerpo, host::Llamada& llamada) const;
  std::expected<void, std::string> comprobar(std::string_view tipo, const core::Json& v) const;

  host::App& app_;
  std::map<std::string, host::Cuerpo, std::less<>> cuerpos_;
  std::map<std::string, host::Validador, std::less<>> validadores_;
};

// The name is quoted whole: a NUL in it is written "\0", as the page could not read it raw.
std::string no_encontrado(std::string_view nombre);

}  // namespace tarvelan::lib
