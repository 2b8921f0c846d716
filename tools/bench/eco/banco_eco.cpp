// The call benchmark's echo figures (tools/bench/llamadas.sh): the echo rig with the voice processing
// off and on, each on a PulseAudio daemon of its own. Prints one line of JSON.
#include <iostream>

#include "eco.h"

using namespace tarvelan;

int main(int argc, char** argv) {
  const double segundos = argc > 1 ? std::atof(argv[1]) : 10;
  core::Json r = core::Json::object();
  for (const bool procesar : {false, true}) {
    prueba_rtc::Pulso p(prueba_rtc::kSala);
    if (!p.listo()) {
      std::cerr << "pulseaudio no arrancó: " << p.registro() << "\n";
      return 1;
    }
    if (!prueba_rtc::hablar_cerca(p)) {
      std::cerr << "no se pudo poner la voz cercana: " << p.registro() << "\n";
      return 1;
    }
    const auto e = prueba_rtc::medir_eco(p, procesar, procesar ? "con" : "sin", 8, segundos);
    if (!e.listo) {
      std::cerr << e.fallo << "\n";
      return 1;
    }
    r[procesar ? "con" : "sin"] = {{"eco", e.eco_db}, {"cerca", e.cerca_db}, {"cpu", e.cpu}};
  }
  std::cout << r.dump() << std::endl;
  return 0;
}
