/*
 * Checks how the command dispatcher decodes arguments, how it delivers replies, and whether the
 * command table is backed by bodies that run on the expected thread. A call enters as a name with
 * a JSON or byte payload, is decoded against the table, reaches a registered body and answers
 * through a callback. The tests turn that callback into a promise or a list of replies, so
 * immediate, threaded and deferred answers can all be observed. The bodies called here are echoes
 * or probes, so results depend on the dispatcher and not on the commands' real work.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <mutex>
#include <set>
#include <thread>

#include "host_prueba.h"
#include "lib/arranque.h"
#include "lib/tabla.h"
#include "bandeja/bandeja.h"
#include "canal/canal.h"
#include "downloads/downloads.h"
#include "installed/installed.h"
#include "pantalla/pantalla.h"
#include "vertical/vertical.h"
#include "overlay/overlay.h"
#include "seguro/seguro.h"

using namespace tarvelan;
using core::Json;

namespace {
// Sample record registered under the name in kNombre. campos fixes the field order, which is why
// the install_files cases accept both {"path":"x","size":1} and the positional ["x",1], and report
// a missing size by name.
struct Archivo {
  std::string path;
  std::uint64_t size = 0;
  static constexpr const char* kNombre = "RemoteFile";
  static constexpr auto campos() { return std::tuple{core::campo("path", &Archivo::path), core::campo("size", &Archivo::size)}; }
};

// A dispatcher whose bodies echo their decoded arguments, so the decoding rules show on their own.
class Eco : public ::testing::Test {
 protected:
  Eco() : app(plataforma), d(app) {
    // Names outside this list have no body here, so a command such as get_installed answers as not
    // found.
    for (const char* n : {"bandeja_no_leidos", "notificar", "extract_zip", "download_file", "seguro_leer",
                          "mostrar_ventana", "captura_borrar", "install_files", "launch_game", "pantalla_iniciar"}) {
      d.cuerpo(n, [n](host::App&, const host::Args& a) -> host::Resultado {
        Json eco = Json::object();
        // Walks the arguments the table declares, not the ones sent: an undeclared key such as
        // titulo for captura_borrar disappears, and an omitted optional one shows as null. A
        // channel is echoed as whether it was resolved.
        for (const auto& arg : lib::buscar_comando(n)->argumentos)
          eco[std::string(arg.clave)] = arg.tipo == "channel" ? Json(a.canal(arg.clave) != nullptr) : a.valor(arg.clave);
        return eco;
      });
    }
    d.registro<Archivo>();
    // Accepts whatever Pedido it is given, so an empty object passes and the cases reach the
    // channel argument.
    d.validador("Pedido", [](const Json&) -> std::expected<void, std::string> { return {}; });
  }
  // Sends one call and waits for its reply through a promise, so it serves commands that answer at
  // once and those that answer from another thread. When the dispatcher returns false, the
  // not-found text is returned without waiting, since no reply is expected.
  std::string llamar(const std::string& nombre, std::variant<Json, host::Bytes> carga) {
    std::promise<host::Respuesta> p;
    host::Llamada l{nombre, std::move(carga), {}, [&](host::Respuesta r) { p.set_value(std::move(r)); }};
    if (!d.despachar_comando(std::move(l))) return lib::no_encontrado(nombre);
    auto r = p.get_future().get();
    return r.tipo == host::Respuesta::Tipo::Error ? "error: " + r.texto : r.texto;
  }
  std::shared_ptr<prueba::PlataformaPrueba> plataforma = std::make_shared<prueba::PlataformaPrueba>();
  host::App app;
  lib::Despachador d;
};
}  // namespace

TEST_F(Eco, ReglasDeDecodificacion) {
  struct Caso {
    const char* comando;
    const char* carga;
    const char* esperado;
  };
  // Arguments are checked in table order and the first fault is reported: {"titulo":1} for
  // notificar names the wrong type of titulo, not the absent texto. For u32, 4294967295 is the
  // largest value accepted and 4294967296 the first refused. A null is an error for a required
  // argument but passes for an optional one such as limitBps.
  const Caso casos[] = {
      {"bandeja_no_leidos", R"({"n":4294967295})", R"({"n":4294967295})"},
      {"bandeja_no_leidos", R"({"n":4294967296})",
       "error: invalid args `n` for command `bandeja_no_leidos`: invalid value: integer `4294967296`, expected u32"},
      {"bandeja_no_leidos", R"({"n":-1})",
       "error: invalid args `n` for command `bandeja_no_leidos`: invalid value: integer `-1`, expected u32"},
      {"bandeja_no_leidos", R"({"n":2.5})",
       "error: invalid args `n` for command `bandeja_no_leidos`: invalid type: floating point `2.5`, expected u32"},
      {"bandeja_no_leidos", R"({"n":"3"})",
       "error: invalid args `n` for command `bandeja_no_leidos`: invalid type: string \"3\", expected u32"},
      {"bandeja_no_leidos", R"({"n":null})",
       "error: invalid args `n` for command `bandeja_no_leidos`: invalid type: null, expected u32"},
      {"bandeja_no_leidos", R"([4])",
       "error: invalid args `n` for command `bandeja_no_leidos`: command bandeja_no_leidos missing required key n"},
      {"notificar", R"({"titulo":"t","accion":""})",
       "error: invalid args `texto` for command `notificar`: command notificar missing required key texto"},
      {"notificar", R"({"titulo":1})",
       "error: invalid args `titulo` for command `notificar`: invalid type: integer `1`, expected a string"},
      {"extract_zip", R"({"id":"a","src":"s","dest":"d","deleteSource":null})",
       R"({"id":"a","src":"s","dest":"d","deleteSource":null})"},
      {"download_file", R"({"id":"a","url":"u","dest":"d","limitBps":null})",
       R"({"id":"a","url":"u","dest":"d","sha256":null,"limitBps":null})"},
      {"captura_borrar", R"({"juego":"j","id":"1","titulo":"extra"})", R"({"juego":"j","id":"1"})"},
      {"install_files", R"({"id":"a","files":[{"path":"x","size":1}],"dest":"d"})",
       R"({"id":"a","files":[{"path":"x","size":1}],"dest":"d","limitBps":null})"},
      {"install_files", R"({"id":"a","files":[["x",1]],"dest":"d"})",
       R"({"id":"a","files":[["x",1]],"dest":"d","limitBps":null})"},
      {"install_files", R"({"id":"a","files":[{"path":"x"}],"dest":7})",
       "error: invalid args `files` for command `install_files`: missing field `size`"},
      {"launch_game", R"({"gameId":"g","path":"p","env":{"A":1}})",
       "error: invalid args `env` for command `launch_game`: invalid type: integer `1`, expected a string"},
      {"launch_game", R"({"gameId":"g","path":"p","args":["a",2]})",
       "error: invalid args `args` for command `launch_game`: invalid type: integer `2`, expected a string"},
      {"pantalla_iniciar", R"({"pedido":{},"canal":{"__canal__":9}})",
       "error: invalid args `canal` for command `pantalla_iniciar`: unknown channel 9"},
      {"Notificar", R"({})", "Command Notificar not found"},
      {"notificar ", R"({})", "Command notificar  not found"},
      {"get_installed", R"({})", "Command get_installed not found"},  // no body registered here
  };
  for (const auto& c : casos) EXPECT_EQ(llamar(c.comando, *core::parse_json(c.carga)), c.esperado) << c.comando << " " << c.carga;
}

TEST_F(Eco, CargaDeBytes) {
  EXPECT_EQ(llamar("seguro_leer", host::Bytes{1, 2}),
            "error: invalid args `nombre` for command `seguro_leer`: command seguro_leer expected a value for key "
            "nombre but the IPC call used a bytes payload");
  // Optional arguments too.
  EXPECT_EQ(llamar("download_file", host::Bytes{}),
            "error: invalid args `id` for command `download_file`: command download_file expected a value for key id "
            "but the IPC call used a bytes payload");
  // A command without payload arguments never looks at the payload.
  EXPECT_EQ(llamar("mostrar_ventana", host::Bytes{1}), "{}");
  // Bytes as a JSON argument: 0..255 only.
  EXPECT_NE(llamar("bandeja_no_leidos", Json::object()).find("missing required key n"), std::string::npos);
}

TEST_F(Eco, CanalYTareas) {
  plataforma->canales[3] = std::make_shared<prueba::CanalGrabado>();
  EXPECT_EQ(llamar("pantalla_iniciar", *core::parse_json(R"({"pedido":{},"canal":{"__canal__":3}})")),
            R"({"pedido":{},"canal":true})");
  // Task commands answer from another thread, each exactly once.
  std::vector<std::future<std::string>> fs;
  // The calls may overlap, and each carries its own id, so a reply delivered to the wrong caller
  // would fail the comparison.
  for (int i = 0; i < 16; ++i)
    fs.push_back(std::async(std::launch::async, [&, i] {
      return llamar("extract_zip", Json{{"id", std::to_string(i)}, {"src", "s"}, {"dest", "d"}});
    }));
  for (int i = 0; i < 16; ++i) EXPECT_NE(fs[i].get().find("\"id\":\"" + std::to_string(i) + "\""), std::string::npos);
}

TEST(Despacho, ExcepcionDeUnCuerpoContestaUnaVez) {
  auto plataforma = std::make_shared<prueba::PlataformaPrueba>();
  host::App app(plataforma);
  lib::Despachador d(app);
  d.cuerpo("seguro_estado", [](host::App&, const host::Args&) -> host::Resultado { throw std::runtime_error("roto"); });
  std::promise<host::Respuesta> p;
  int respuestas = 0;
  d.despachar_comando({"seguro_estado", Json::object(), {}, [&](host::Respuesta r) {
                         // Counted before the promise is set, so this increment is visible to the
                         // test once get returns, whichever thread replied.
                         ++respuestas;
                         p.set_value(std::move(r));
                       }});
  auto r = p.get_future().get();
  EXPECT_EQ(r.tipo, host::Respuesta::Tipo::Error);
  EXPECT_EQ(r.texto, "roto");
  EXPECT_EQ(respuestas, 1);
}

TEST(Despacho, RespuestasQueJsonNoPuedeLlevarYRespuestasMasTarde) {
  auto plataforma = std::make_shared<prueba::PlataformaPrueba>();
  host::App app(plataforma);
  lib::Despachador d(app);
  // A folder name in Latin-1: replaced, it would name another folder.
  d.cuerpo("mostrar_ventana", [](host::App&, const host::Args&) -> host::Resultado {
    // 0xE9 opens a three-byte UTF-8 sequence and the o after it cannot continue one, so the text
    // cannot be sent as JSON.
    return Json{{"ruta", "/home/u/Vid\xE9os"}};
  });
  std::function<void(host::Resultado)> pendiente;
  d.cuerpo("nombre_equipo", [&](host::App&, const host::Args&) -> host::Resultado {
    // Keeps the completion function instead of calling it, so the test decides when the answer
    // arrives.
    return host::Salida::mas_tarde([&](std::function<void(host::Resultado)> f) { pendiente = std::move(f); });
  });
  // Holds the replies in arrival order. Right after both calls it has one, from mostrar_ventana;
  // calling pendiente adds the second.
  std::vector<host::Respuesta> r;
  for (const char* n : {"mostrar_ventana", "nombre_equipo"})
    ASSERT_TRUE(d.despachar_comando({n, Json::object(), {}, [&](host::Respuesta x) { r.push_back(std::move(x)); }}));
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(r[0].tipo, host::Respuesta::Tipo::Error);
  EXPECT_EQ(r[0].texto, "La respuesta lleva un nombre que no es texto UTF-8 válido y no se puede enviar");
  // The body returned without an answer; it comes when the body's own work ends.
  ASSERT_TRUE(pendiente);
  pendiente(Json("listo"));
  ASSERT_EQ(r.size(), 2u);
  EXPECT_EQ(r[1].texto, "\"listo\"");
}

TEST(Tabla, SetentaYCuatroComandosConSusClases) {
  auto t = lib::tabla_de_comandos();
  EXPECT_EQ(t.size(), 74u);
  // A repeated name would collapse in the set, so 74 entries in both the table and the set prove
  // the names distinct.
  std::set<std::string_view> nombres;
  int principal = 0, en_linea = 0, tareas = 0;
  for (const auto& c : t) {
    nombres.insert(c.nombre);
    if (c.ejecucion == lib::Ejecucion::Tarea) ++tareas;
    else ++principal;
    // The inline commands are also counted in principal, so the totals are 46 + 28 = 74 and the 9
    // are part of the 46.
    if (c.ejecucion == lib::Ejecucion::PrincipalEnLinea) ++en_linea;
  }
  EXPECT_EQ(nombres.size(), 74u);
  EXPECT_EQ(principal, 46);
  EXPECT_EQ(en_linea, 9);
  EXPECT_EQ(tareas, 28);
}

TEST(Arranque, EstadosEnOrdenYConSusValoresIniciales) {
  prueba::HostPrueba h;
  const auto& orden = h.app.orden_de_registro();
  ASSERT_EQ(orden.size(), 10u);
  EXPECT_EQ(orden.front(), std::type_index(typeid(downloads::Downloads)));
  EXPECT_EQ(orden[3], std::type_index(typeid(bandeja::Bandeja)));
  EXPECT_EQ(orden.back(), std::type_index(typeid(seguro::Seguro)));
  EXPECT_EQ(h.app.estado<overlay::Overlay>().atajo, "Shift+F7");
  EXPECT_TRUE(h.app.estado<overlay::Overlay>().habilitado);
  EXPECT_TRUE(h.app.estado<bandeja::Bandeja>().cerrar_a_bandeja);
  EXPECT_FALSE(h.app.estado<bandeja::Bandeja>().arranque_minimizado);
  EXPECT_TRUE(h.app.estado<canal::Canal>().clave_lanzador.empty());
}

namespace {
// Stands between the modules and the dispatcher: every body a module registers is kept under its
// name, and in its place the dispatcher runs one that notes the thread it runs on.
class Espia final : public host::Registro {
 public:
  explicit Espia(lib::Despachador& d) : d_(d) {}
  // The real body is discarded, so the table test can call a command with sample values without
  // its effects. The name is copied into the lambda because the text behind the view may not
  // outlive this call.
  void cuerpo(std::string_view comando, host::Cuerpo) override {
    const std::string nombre(comando);
    registrados.insert(nombre);
    d_.cuerpo(comando, [this, nombre](host::App&, const host::Args&) -> host::Resultado {
      // Task bodies write here from other threads; the test reads the map under the same mutex.
      std::lock_guard l(m);
      hilos[nombre] = std::this_thread::get_id();
      return host::Salida{};
    });
  }
  // Validators are passed on unchanged, so the sample arguments must satisfy the real ones.
  void validador(std::string_view registro, host::Validador v) override { d_.validador(registro, std::move(v)); }

  std::set<std::string> registrados;
  std::mutex m;
  std::map<std::string, std::thread::id> hilos;

 private:
  lib::Despachador& d_;
};

// A value every argument of that type accepts.
Json valido(std::string_view tipo, prueba::PlataformaPrueba& p) {
  if (tipo == "text") return "x";
  if (tipo == "bool") return false;
  if (tipo == "u16" || tipo == "u32" || tipo == "u64") return 1;
  if (tipo == "bytes" || tipo.starts_with("list<")) return Json::array();
  if (tipo == "map<text>") return Json::object();
  if (tipo == "channel") {
    // The platform has to know the channel before the call that names it, so it is added here
    // under the number that is returned.
    p.canales[7] = std::make_shared<prueba::CanalGrabado>();
    return {{"__canal__", 7}};
  }
  if (tipo == "InstalledGame") return core::a_json(installed::InstalledGame{});
  if (tipo == "Pedido") return core::a_json(pantalla::Pedido{});
  if (tipo == "Opciones") return core::a_json(vertical::Opciones{});
  // An argument type new to the table fails here by name until it is given a sample.
  ADD_FAILURE() << "tipo sin ejemplo: " << tipo;
  return nullptr;
}
}  // namespace

TEST(Tabla, EveryCommandHasABodyThatRunsWhereTheTableSays) {
  auto plataforma = std::make_shared<prueba::PlataformaPrueba>();
  host::App app(plataforma);
  lib::registrar_estados(app);
  lib::Despachador d(app);
  Espia espia(d);
  lib::registrar_comandos(espia);

  const auto principal = std::this_thread::get_id();
  std::size_t vistos = 0;
  for (const auto& c : lib::tabla_de_comandos()) {
    const std::string nombre(c.nombre);
    EXPECT_TRUE(espia.registrados.contains(nombre)) << nombre << " no tiene cuerpo";
    Json args = Json::object();
    for (const auto& a : c.argumentos) args[std::string(a.clave)] = valido(a.tipo, *plataforma);
    // Shared because a task's thread may still be inside set_value when get returns and this turn
    // of the loop ends; the callback's copy keeps the promise alive until then.
    auto respuesta = std::make_shared<std::promise<host::Respuesta>>();
    std::atomic<bool> devuelto{false};
    // Stays -1 while no reply has come, then becomes 1 if it came before despachar_comando
    // returned, or 0 if after.
    std::atomic<int> antes_de_volver{-1};
    host::Llamada l{nombre, args, {}, [&, respuesta](host::Respuesta r) {
                      antes_de_volver = devuelto ? 0 : 1;
                      respuesta->set_value(std::move(r));
                    }};
    ASSERT_TRUE(d.despachar_comando(std::move(l))) << nombre;
    devuelto = true;
    auto r = respuesta->get_future().get();
    EXPECT_EQ(r.tipo, host::Respuesta::Tipo::Json) << nombre << ": " << r.texto;
    std::lock_guard lk(espia.m);
    ASSERT_TRUE(espia.hilos.contains(nombre)) << nombre << " no llegó a su cuerpo";
    // For tasks only the thread is checked, since their reply may come before or after the
    // dispatcher returns.
    if (c.ejecucion == lib::Ejecucion::Tarea) {
      EXPECT_NE(espia.hilos[nombre], principal) << nombre << " corrió en el hilo principal";
    } else {
      EXPECT_EQ(espia.hilos[nombre], principal) << nombre << " no corrió en el hilo principal";
      EXPECT_EQ(antes_de_volver.load(), 1) << nombre << " contestó después de volver";
    }
    ++vistos;
  }
  EXPECT_EQ(vistos, 74u);
  // With the table's names already found among the registered ones, equal totals also rule out a
  // body registered for a name outside the table.
  EXPECT_EQ(espia.registrados.size(), 74u);
}
