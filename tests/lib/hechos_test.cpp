/*
 * Checks what the library reports about its surroundings: the computer name, answers drawn from
 * environment variables, and the delivery of a notification. Table rows set their variables, and
 * the host name file where one is used, just before the call, because the answer depends on their
 * state at that moment.
 */
#include <gtest/gtest.h>

#include "core/archivos.h"
#include "host_prueba.h"
#include "lib/arranque.h"
#include "lib/hechos.h"

using namespace tarvelan;
using prueba::Entorno;

TEST(Hechos, NombreDelEquipo) {
  prueba::CarpetaTemporal t;
  auto hostname = t / "hostname";
  std::string ene60;
  // Each ñ takes two bytes, so ene60 is 120 bytes long and its case shows that the cut counts 60
  // characters, not bytes.
  for (int i = 0; i < 60; ++i) ene60 += "\xC3\xB1";
  struct Caso {
    std::optional<std::string> computername, hostname, archivo;
    std::string esperado;
  };
  // Sources are tried in order: COMPUTERNAME, HOSTNAME, then the file. A COMPUTERNAME that is set
  // but empty still ends the search, while invalid UTF-8 moves on to the next source. Trimming
  // comes before control characters are dropped, so abc, space, bell keeps its space.
  const Caso casos[] = {
      {"", "otro", std::nullopt, ""},
      {std::nullopt, "  pc-sala \t", std::nullopt, "pc-sala"},
      {std::nullopt, std::nullopt, "equipo\n", "equipo"},
      {std::nullopt, std::nullopt, std::nullopt, ""},
      {"a\tb", std::nullopt, std::nullopt, "ab"},
      {"abc \a", std::nullopt, std::nullopt, "abc "},
      {std::string(70, 'x'), std::nullopt, std::nullopt, std::string(60, 'x')},
      {ene60 + "zz", std::nullopt, std::nullopt, ene60},
      {"\xff", "valido", std::nullopt, "valido"},  // not UTF-8: next source
      {std::nullopt, std::nullopt, "\xfe\n", ""},
      {"x\xC2\x85y", std::nullopt, std::nullopt, "xy"},  // U+0085 is a control character inside
  };
  for (const auto& c : casos) {
    Entorno a("COMPUTERNAME", c.computername), b("HOSTNAME", c.hostname);
    // A file left by an earlier row would answer for rows that expect none.
    std::filesystem::remove(hostname);
    if (c.archivo) {
      ASSERT_TRUE(core::escribir_atomico(hostname, *c.archivo));
    }
    EXPECT_EQ(lib::nombre_equipo(hostname.c_str()), c.esperado);
  }
}

TEST(Hechos, ComandosDelEntorno) {
  prueba::HostPrueba h({lib::registrar_comandos});
  struct Caso {
    const char* variable;
    std::optional<std::string> valor;
    const char* comando;
    core::Json esperado;
  };
  // APPIMAGE counts by presence, even when empty; TARVELAN_ACTUALIZAR_SOLO has to be exactly 1, so
  // neither 01 nor a trailing space will do.
  const Caso casos[] = {
      {"APPIMAGE", "", "linux_es_appimage", true},
      {"APPIMAGE", std::nullopt, "linux_es_appimage", false},
      {"TARVELAN_ACTUALIZAR_SOLO", "1", "actualizar_solo", true},
      {"TARVELAN_ACTUALIZAR_SOLO", "true", "actualizar_solo", false},
      {"TARVELAN_ACTUALIZAR_SOLO", "1 ", "actualizar_solo", false},
      {"TARVELAN_ACTUALIZAR_SOLO", "01", "actualizar_solo", false},
      {"TARVELAN_ACTUALIZAR_SOLO", std::nullopt, "actualizar_solo", false},
  };
  for (const auto& c : casos) {
    Entorno e(c.variable, c.valor);
    EXPECT_EQ(h.valor(c.comando), c.esperado) << c.variable << "=" << c.valor.value_or("(unset)");
  }
  EXPECT_EQ(h.valor("version_windows"), "linux");
  EXPECT_EQ(h.valor("sistema_actual"), "linux-x64");
  EXPECT_EQ(h.valor("espacio_libre", {{"ruta", "/no/existe"}}), nullptr);
  EXPECT_EQ(h.valor("espacio_libre")["error"],
            "invalid args `ruta` for command `espacio_libre`: command espacio_libre missing required key ruta");
}

TEST(Hechos, NotificarEntregaTituloYTexto) {
  prueba::HostPrueba h({lib::registrar_hechos});
  EXPECT_EQ(h.valor("notificar", {{"titulo", "Ana"}, {"texto", "hola <b>"}, {"accion", ""}}), nullptr);
  EXPECT_EQ(h.valor("notificar", {{"titulo", "Ana"}, {"texto", "hola"}})["error"],
            "invalid args `accion` for command `notificar`: command notificar missing required key accion");
  auto enviadas = h.plataforma->notificaciones_falsas.enviadas();
  // The call without accion fails while its arguments are decoded, so one notification was sent.
  // Its markup arrives as written.
  ASSERT_EQ(enviadas.size(), 1u);
  EXPECT_EQ(enviadas[0], std::make_pair(std::string("Ana"), std::string("hola <b>")));
}
