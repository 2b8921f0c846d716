#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include "core/archivos.h"
#include "hijo.h"
#include "host_prueba.h"
#include "installed/installed.h"

using namespace tarvelan;
using core::Json;
namespace fs = std::filesystem;

using prueba::escribir;
using prueba::leer;

namespace {

class Registro : public ::testing::Test {
 protected:
  prueba::CarpetaTemporal tmp;
  prueba::HostPrueba h{installed::registrar};
  fs::path archivo = tmp / "home/.local/share/com.tarvelan.launcher/installed.json";

  // A game folder with its executable, and the entry that registers it.
  Json juego(const std::string& id, bool con_exe = true) {
    fs::path dir = tmp / "juegos" / id;
    fs::create_directories(dir);
    if (con_exe) escribir(dir / "bin", "x");
    return Json{{"gameId", id}, {"version", "1.0"}, {"installDir", dir.string()},
                {"exePath", (dir / "bin").string()}, {"installedAt", "2024-01-01T00:00:00Z"}};
  }
};

}  // namespace

TEST_F(Registro, SinArchivoRespondeVacioYSoloCreaLaCarpeta) {
  EXPECT_EQ(h.valor("get_installed"), Json::array());
  EXPECT_TRUE(fs::is_directory(archivo.parent_path()));
  EXPECT_FALSE(fs::exists(archivo));
}

TEST_F(Registro, GuardarEscribeFormaBonitaYMarcador) {
  Json e = juego("uno");
  e["title"] = "Uno";
  EXPECT_EQ(h.valor("save_installed", {{"entry", e}}), nullptr);
  std::string esperado = "[\n  {\n    \"gameId\": \"uno\",\n    \"version\": \"1.0\",\n    \"installDir\": \"" +
                         e["installDir"].get<std::string>() + "\",\n    \"exePath\": \"" +
                         e["exePath"].get<std::string>() +
                         "\",\n    \"installedAt\": \"2024-01-01T00:00:00Z\",\n    \"launchArgs\": [],\n"
                         "    \"savesDir\": null,\n    \"title\": \"Uno\"\n  }\n]";
  EXPECT_EQ(leer(archivo), esperado);
  fs::path marca = fs::path(e["installDir"].get<std::string>()) / ".tarvelan/instalado.json";
  EXPECT_EQ(leer(marca), R"({"nombre":"Uno","slug":"uno"})");

  // A new title rewrites the marker; the same entry again leaves an identical one.
  e["title"] = "Uno Nuevo";
  h.valor("save_installed", {{"entry", e}});
  EXPECT_EQ(leer(marca), R"({"nombre":"Uno Nuevo","slug":"uno"})");
  h.valor("save_installed", {{"entry", e}});
  EXPECT_EQ(leer(marca), R"({"nombre":"Uno Nuevo","slug":"uno"})");
  EXPECT_FALSE(fs::exists(archivo.string() + ".tmp"));
}

TEST_F(Registro, OrdenDuplicadosYBorrado) {
  Json a = juego("a"), b = juego("b"), c = juego("c");
  // "a" twice in the file: a save of "a" leaves one entry, last.
  escribir(archivo, core::bonito(Json::array({a, b, a, c})));
  Json a2 = a;
  a2["version"] = "2.0";
  h.valor("save_installed", {{"entry", a2}});
  auto l = h.valor("get_installed");
  ASSERT_EQ(l.size(), 3u);
  EXPECT_EQ(l[0]["gameId"], "b");
  EXPECT_EQ(l[1]["gameId"], "c");
  EXPECT_EQ(l[2]["version"], "2.0");

  h.valor("remove_installed", {{"gameId", "b"}});
  l = h.valor("get_installed");
  ASSERT_EQ(l.size(), 2u);
  EXPECT_EQ(l[0]["gameId"], "c");
  // Removing an unknown id rewrites the same entries.
  std::string antes = leer(archivo);
  EXPECT_EQ(h.valor("remove_installed", {{"gameId", "zz"}}), nullptr);
  EXPECT_EQ(leer(archivo), antes);
}

TEST_F(Registro, QuitarSinArchivoEscribeListaVacia) {
  EXPECT_EQ(h.valor("remove_installed", {{"gameId", "x"}}), nullptr);
  EXPECT_EQ(leer(archivo), "[]");
}

TEST_F(Registro, RespuestaCompactaYEjecutableAusente) {
  Json con = juego("con"), sin = juego("sin", false);
  escribir(archivo, core::bonito(Json::array({con, sin})));
  auto r = h.llamar("get_installed");
  EXPECT_EQ(r.texto, "[{\"gameId\":\"con\",\"version\":\"1.0\",\"installDir\":\"" +
                         con["installDir"].get<std::string>() + "\",\"exePath\":\"" +
                         con["exePath"].get<std::string>() +
                         "\",\"installedAt\":\"2024-01-01T00:00:00Z\",\"launchArgs\":[],\"savesDir\":null}]");
  // Left out of the answer, kept in the file; back once the executable exists.
  EXPECT_NE(leer(archivo).find("\"sin\""), std::string::npos);
  EXPECT_FALSE(fs::exists(fs::path(sin["installDir"].get<std::string>()) / ".tarvelan"));
  escribir(sin["exePath"].get<std::string>(), "x");
  EXPECT_EQ(h.valor("get_installed").size(), 2u);
}

TEST_F(Registro, ListarRecreaMarcadorFaltante) {
  Json e = juego("m");
  escribir(archivo, core::bonito(Json::array({e})));
  fs::path dir = e["installDir"].get<std::string>();
  h.valor("get_installed");
  EXPECT_EQ(leer(dir / ".tarvelan/instalado.json"), R"({"nombre":"m","slug":"m"})");
  // A marker that is a folder gets nothing and no error.
  Json o = juego("o");
  fs::create_directories(fs::path(o["installDir"].get<std::string>()) / ".tarvelan/instalado.json");
  escribir(archivo, core::bonito(Json::array({e, o})));
  EXPECT_EQ(h.valor("get_installed").size(), 2u);
  EXPECT_TRUE(fs::is_directory(fs::path(o["installDir"].get<std::string>()) / ".tarvelan/instalado.json"));
}

TEST_F(Registro, LectoresDeEntradas) {
  struct Caso {
    std::string contenido;
    std::string esperado;  // "" = readable; otherwise the start of the error
  };
  std::string base = R"("g","1","/d","/d/x","t")";
  const Caso casos[] = {
      {"[[" + base + "]]", ""},
      {"[[" + base + R"(,["-a"],"/s","T","v")" + "]]", ""},
      {"[[" + base + R"(,["-a"],"/s","T","v",1)" + "]]", "installed.json dañado: invalid length 10"},
      {R"([["g","1","/d","/d/x"]])", "installed.json dañado: invalid length 4"},
      {R"([{"gameId":"g","version":"1","installDir":"/d","exePath":"/d/x","installedAt":"t","extra":1}])", ""},
      {R"([{"gameId":"g","version":"1","installDir":"/d","exePath":"/d/x"}])",
       "installed.json dañado: missing field `installedAt`"},
      {R"([{"gameId":"g","gameId":"h","version":"1","installDir":"/d","exePath":"/d/x","installedAt":"t"}])",
       "installed.json dañado: duplicate field `gameId`"},
      {R"([{"gameId":"g","version":"1","installDir":"/d","exePath":"/d/x","installedAt":"t","launchArgs":null}])",
       "installed.json dañado: invalid type: null"},
      {"", "installed.json dañado: "},
      {"{}", "installed.json dañado: "},
  };
  for (const auto& c : casos) {
    escribir(archivo, c.contenido);
    auto r = h.llamar("remove_installed", {{"gameId", "nadie"}});
    if (c.esperado.empty()) {
      EXPECT_EQ(r.tipo, host::Respuesta::Tipo::Json) << c.contenido << " -> " << r.texto;
      // The next write drops unknown keys and keeps the defaults.
      EXPECT_EQ(leer(archivo).find("extra"), std::string::npos);
    } else {
      EXPECT_EQ(r.tipo, host::Respuesta::Tipo::Error) << c.contenido;
      EXPECT_TRUE(r.texto.starts_with(c.esperado)) << c.contenido << " -> " << r.texto;
      EXPECT_EQ(leer(archivo), c.contenido) << "a damaged registry is never overwritten";
    }
  }
}

TEST_F(Registro, ArchivoIlegibleNoSeSobrescribe) {
  Json e = juego("a");
  // Not valid UTF-8: listing answers empty, changing answers an error and leaves the bytes alone.
  std::string malo = "[\xff]";
  escribir(archivo, malo);
  EXPECT_EQ(h.valor("get_installed"), Json::array());
  EXPECT_EQ(h.llamar("save_installed", {{"entry", e}}).tipo, host::Respuesta::Tipo::Error);
  EXPECT_EQ(leer(archivo), malo);
  if (::geteuid() != 0) {
    escribir(archivo, "[]");
    fs::permissions(archivo, fs::perms::none);
    EXPECT_EQ(h.valor("get_installed"), Json::array());
    auto r = h.llamar("remove_installed", {{"gameId", "a"}});
    EXPECT_EQ(r.tipo, host::Respuesta::Tipo::Error);
    EXPECT_EQ(r.texto, "Permission denied");
    fs::permissions(archivo, fs::perms::owner_all);
    EXPECT_EQ(leer(archivo), "[]");
  }
}

TEST_F(Registro, CarpetaPorDefecto) {
  auto r = h.valor("default_install_dir");
  fs::path p = r.get<std::string>();
  EXPECT_EQ(p.filename(), "Juegos");
  EXPECT_EQ(p.parent_path().filename(), "Tarvelan Games");
  EXPECT_FALSE(fs::exists(p));
}

// Without HOME and without a password entry for the user there is no data folder to name: the
// library is not put under "/".
TEST_F(Registro, SinCarpetaPersonalNoHayCarpetaPorDefecto) {
  const uid_t sin_entrada = 54321;
  ASSERT_EQ(::getpwuid(sin_entrada), nullptr);
  const std::string out = prueba::en_hijo([&] {
    ::unsetenv("HOME");
    ::unsetenv("XDG_DATA_HOME");
    if (::geteuid() != 0 || ::setuid(sin_entrada) != 0) return std::string("sin permiso");
    auto d = installed::default_install_dir(h.app);
    auto f = installed::file(h.app);
    return (d ? *d : d.error()) + "|" + (f ? f->string() : f.error());
  });
  if (out == "sin permiso") GTEST_SKIP() << "hace falta ser root para cambiar de usuario";
  EXPECT_EQ(out, "unknown path|unknown path");
  // With the data home named, no home folder is needed.
  prueba::Entorno sin_casa("HOME", std::nullopt);
  prueba::Entorno datos("XDG_DATA_HOME", (tmp / "datos").string());
  EXPECT_EQ(h.valor("default_install_dir"), (tmp / "datos/Tarvelan Games/Juegos").string());
}

// A data folder named in Latin-1: with the byte replaced, the page would install into a folder
// that does not exist yet, beside the user's own.
TEST_F(Registro, CarpetaPorDefectoQueNoEsTextoSeRechaza) {
  fs::path datos = tmp / "datos-caf\xE9";
  fs::create_directories(datos / "Tarvelan Games/Juegos");
  prueba::Entorno e("XDG_DATA_HOME", datos.string());
  auto r = h.llamar("default_install_dir");
  EXPECT_EQ(r.tipo, host::Respuesta::Tipo::Error);
  EXPECT_EQ(r.texto, "El nombre «" + (tmp / "datos-caf\uFFFD/Tarvelan Games/Juegos").string() +
                         "» no es texto UTF-8 válido y no se puede usar tal cual: cambiale el nombre y volvé a intentar");
}

TEST_F(Registro, MarcadorCreaCarpetaYNoSigueEnlaces) {
  fs::path dir = tmp / "nueva/juego";
  installed::marcar_instalado(dir, "j", "Juego \"uno\"");
  EXPECT_EQ(leer(dir / ".tarvelan/instalado.json"), R"({"nombre":"Juego \"uno\"","slug":"j"})");
  // A ".tarvelan" that is a link elsewhere is not written through.
  fs::path otro = tmp / "otro", dir2 = tmp / "j2";
  fs::create_directories(otro);
  fs::create_directories(dir2);
  fs::create_directory_symlink(otro, dir2 / ".tarvelan");
  installed::marcar_instalado(dir2, "j2", "J2");
  EXPECT_FALSE(fs::exists(otro / "instalado.json"));
}

// The system calls stop at a NUL the text goes on past: the marker's removal would hit the file
// named by the text before it.
TEST_F(Registro, GuardarRechazaRutasConNul) {
  fs::path victima = tmp / "victima";
  escribir(victima, "datos del usuario");
  for (const char* campo : {"installDir", "exePath", "savesDir"}) {
    Json e = juego("uno");
    e[campo] = victima.string() + std::string(1, '\0') + "/juego";
    Json r = h.valor("save_installed", {{"entry", e}});
    ASSERT_TRUE(r.is_object()) << campo;
    EXPECT_TRUE(r["error"].get<std::string>().starts_with("La ruta no puede tener el carácter NUL: ")) << campo;
  }
  EXPECT_EQ(leer(victima), "datos del usuario");
  EXPECT_FALSE(fs::exists(archivo));
}
