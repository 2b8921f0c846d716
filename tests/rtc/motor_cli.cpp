// The engine behind a line protocol, for scripts that pit it against a browser (tests/rtc/chromium.mjs
// and the call benchmark). stdin: {"n", "op", "args"} per line; stdout: {"n", "ok"} or {"n", "error"}
// answers and {"evento", "carga"} events. `op` "video" attaches a channel that reports each frame as
// the event "cuadro" {id, clave, n, bytes}. RTC_MIC / RTC_SALIDA replace the audio elements.
#include <cstdlib>
#include <iostream>
#include <mutex>
#include <string>

#include "rtc/rtc.h"

using namespace tarvelan;
using core::Json;

namespace {

std::mutex salida;

void escribir(const Json& j) {
  std::lock_guard l(salida);
  std::cout << j.dump() << std::endl;
}

class Contador final : public host::CanalPagina {
 public:
  explicit Contador(std::string id) : id_(std::move(id)) {}
  bool enviar(std::vector<std::uint8_t> m) override {
    if (m.empty()) {
      escribir({{"evento", "cuadro"}, {"carga", {{"id", id_}, {"fin", true}}}});
      return true;
    }
    std::uint32_t n = 0;
    for (int i = 0; i < 4 && m.size() > 4; ++i) n |= std::uint32_t(m[1 + i]) << (8 * i);
    escribir({{"evento", "cuadro"},
              {"carga", {{"id", id_}, {"clave", (m[0] & 1) != 0}, {"n", n}, {"bytes", m.size() > 13 ? m.size() - 13 : 0}}}});
    return true;
  }

 private:
  std::string id_;
};

}  // namespace

int main() {
  rtc::Opciones o;
  if (const char* m = std::getenv("RTC_MIC")) o.microfono = m;
  if (const char* s = std::getenv("RTC_SALIDA")) o.salida = s;
  {
    rtc::Motor motor([](std::string_view e, const Json& c) { escribir({{"evento", e}, {"carga", c}}); }, o);
    std::string linea;
    while (std::getline(std::cin, linea)) {
      auto j = Json::parse(linea, nullptr, false);
      if (!j.is_object()) continue;
      const Json n = j.value("n", Json(nullptr));
      const std::string op = j.value("op", "");
      const Json args = j.value("args", Json::object());
      std::shared_ptr<host::CanalPagina> canal;
      if (op == "video" && args.value("contar", false)) canal = std::make_shared<Contador>(args.value("id", ""));
      motor.ejecutar(op, args, canal, [n](rtc::Resultado r) {
        escribir(r ? Json{{"n", n}, {"ok", *r}} : Json{{"n", n}, {"error", r.error()}});
      });
    }
  }
  escribir({{"evento", "fin"}, {"carga", nullptr}});
  return 0;
}
