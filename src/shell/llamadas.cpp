/*
 * Checks the calling window and command, resolves an optional page channel and passes the
 * operation to one shared engine. Refusals are answered here; otherwise the engine's callback
 * converts its result into the reply.
 */
#include "shell/llamadas.h"

#include <memory>

#include "rtc/rtc.h"
#include "shell/marco.h"

namespace tarvelan::shell {

void delegar_rtc(host::App& app, PlataformaGtk& plataforma, const std::shared_ptr<Vista>& vista,
                 const std::string& cmd, const core::Json& args, host::Llamada llamada) {
  const bool sondeo = cmd == std::string(rtc::kPrefijo) + "capacidades";
  if ((vista->etiqueta != "main" && !sondeo) || !rtc::es_comando(cmd)) return llamada.responder(host::Respuesta::error(no_permitido(cmd)));
  // Made on the first call, kept until the process ends (quitting ends it with the process).
  static rtc::Motor* motor = new rtc::Motor([&app](std::string_view evento, const core::Json& carga) {
    app.emitir(evento, carga);
  });
  // Stays null when the arguments carry no channel object; only a malformed id is an error.
  std::shared_ptr<host::CanalPagina> canal;
  if (args.is_object() && args.contains("canal") && args["canal"].is_object() && args["canal"].contains("__canal__")) {
    auto id = core::leer<std::uint64_t>(args["canal"]["__canal__"]);
    if (!id) return llamada.responder(host::Respuesta::error("El canal de video es inválido"));
    canal = plataforma.canal(*id, vista);
  }
  const auto op = std::string_view(cmd).substr(rtc::kPrefijo.size());
  // The responder moves into the callback, so `llamada` cannot answer after this.
  motor->ejecutar(op, args, std::move(canal), [r = std::move(llamada.responder)](rtc::Resultado res) {
    r(res ? host::Respuesta::json(*res) : host::Respuesta::error(res.error()));
  });
}

}  // namespace tarvelan::shell
