/*
 * Drives the commands that recognise, measure, verify, open and clean up an installed game, mostly
 * through a test host and against real files in a temporary folder. A call to `h.valor` names a
 * command and its JSON arguments, and answers the command's value or an object with an `error`
 * text. Each test starts from a game folder holding the `.tarvelan` marker, adds the files it
 * needs, then checks both the answer and what is left on disk. Progress events and opener calls
 * pile up in the host's platform during a test, so repeated verifications compare counts from
 * before and after.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "core/archivos.h"
#include "core/sha256.h"
#include "gestion/gestion.h"
#include "host_prueba.h"
#include "install/progreso.h"

using namespace tarvelan;
using core::Json;
namespace fs = std::filesystem;

using prueba::escribir;
using prueba::leer;

namespace {

// The cast to unsigned char matters: `std::toupper` is undefined for negative values, which a
// plain char can hold.
std::string mayusculas(std::string s) {
  for (auto& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

class Gestion : public ::testing::Test {
 protected:
  // Members are initialised before this body runs, so `juego` is already a full path here.
  // Creating the marker creates its parent folders too.
  Gestion() { fs::create_directories(juego / ".tarvelan"); }

  // Answers the payloads since the start of the test, not since the last call; a caller that
  // verifies twice must subtract the earlier count.
  std::vector<Json> progreso() {
    std::vector<Json> out;
    for (auto& e : h.plataforma->eventos("verify-progress")) out.push_back(e.carga);
    return out;
  }
  // Answers the array of failed paths, empty when everything matches, or an object with `error`
  // when the request is refused.
  Json verificar(const Json& archivos) {
    return h.valor("verificar_instalacion", {{"id", "mi-juego"}, {"dir", juego.string()}, {"archivos", archivos}});
  }
  // Size and digest come from the text passed in, never from the disk, so a test makes a mismatch
  // by writing different bytes under the same path.
  static Json esperado(const std::string& path, const std::string& contenido) {
    return {{"path", path}, {"size", contenido.size()}, {"sha256", core::sha256_hex(contenido)}};
  }

  // Declaration order counts: `juego` is built from `t`, so `t` has to come first.
  prueba::CarpetaTemporal t;
  prueba::HostPrueba h{{gestion::registrar}};
  fs::path juego = t / "Juegos" / "mi-juego";
};

TEST_F(Gestion, EsInstalacion) {
  fs::create_directories(t / "enlazada");
  fs::create_directories(t / "destino-marcas");
  // The marker itself may be a link as long as it leads to a folder.
  fs::create_directory_symlink(t / "destino-marcas", t / "enlazada" / ".tarvelan");
  fs::create_directories(t / "con-archivo");
  escribir(t / "con-archivo" / ".tarvelan", "no soy carpeta");
  struct Caso {
    std::string dir;
    bool es;
  };
  // The relative path names the real, marked game folder and is still refused. The last case
  // passes a length of 2 because a plain C string would end at the NUL and turn it into the valid
  // path.
  const Caso casos[] = {
      {juego.string(), true},
      {juego.string() + "/", true},
      {(t / "enlazada").string(), true},  // a link to a folder counts
      {(t / "con-archivo").string(), false},
      {(t / "no-existe").string(), false},
      {fs::relative(juego, fs::current_path()).string(), false},
      {"", false},
      {juego.string() + std::string("\0x", 2), false},
  };
  for (const auto& c : casos) {
    auto r = gestion::es_instalacion(c.dir);
    EXPECT_EQ(r.has_value(), c.es) << c.dir;
    if (!r) {
      EXPECT_EQ(r.error(), "La carpeta no es una instalación del launcher.");
    }
  }
  for (const char* comando : {"tamano_instalacion", "abrir_carpeta"})
    EXPECT_EQ(h.valor(comando, {{"dir", "Juegos/mi-juego"}})["error"], "La carpeta no es una instalación del launcher.");
  EXPECT_EQ(h.valor("verificar_instalacion", {{"id", "x"}, {"dir", (t / "no-existe").string()}, {"archivos", Json::array()}})["error"],
            "La carpeta no es una instalación del launcher.");
  // `abrir_carpeta` was refused above before it reached the opener.
  EXPECT_TRUE(h.plataforma->abridor_falso.llamadas().empty());
}

TEST_F(Gestion, Tamano) {
  EXPECT_EQ(h.valor("tamano_instalacion", {{"dir", juego.string()}}), 0);  // only the marker folder
  // These 12000 bytes sit under the top-level marker, so the size stays 0.
  escribir(juego / ".tarvelan" / "progreso.json", std::string(5000, 'x'));
  escribir(juego / ".tarvelan" / "tmp" / "parcial", std::string(7000, 'x'));
  EXPECT_EQ(h.valor("tamano_instalacion", {{"dir", juego.string()}}), 0);

  auto grande = t / "fuera" / "grande.bin";
  escribir(grande, std::string(100000, 'g'));
  escribir(juego / "juego.bin", std::string(1234, 'a'));
  escribir(juego / "datos" / "nivel.dat", std::string(100, 'b'));
  escribir(juego / "datos" / ".tarvelan" / "no-es-la-marca", std::string(10, 'c'));  // deeper: counted
  fs::create_symlink(grande, juego / "enlace-archivo");
  fs::create_directory_symlink(t / "fuera", juego / "enlace-carpeta");
  // A link adds the length of its target text, as the filesystem reports it, not the size of what
  // it leads to. Following either one would bring in the 100000 bytes of `grande.bin`.
  const std::uint64_t enlaces = grande.string().size() + (t / "fuera").string().size();
  EXPECT_EQ(h.valor("tamano_instalacion", {{"dir", juego.string()}}), 1234 + 100 + 10 + enlaces);
  // Starting inside `datos` with the game folder as second argument, the nested `.tarvelan` still
  // counts: 100 + 10 = 110.
  EXPECT_EQ(gestion::tamano::recorrer(juego / "datos", juego), 110u);
  // A missing folder measures 0 instead of failing.
  EXPECT_EQ(gestion::tamano::recorrer(t / "no-existe", t / "no-existe"), 0u);
}

TEST_F(Gestion, VerificarCuentaFallosYPodaElProgreso) {
  const std::string bueno = "contenido correcto", corto = "le falta un byte", distinto = "mismo largo";
  escribir(juego / "bueno.bin", bueno);
  escribir(juego / "sub" / "mayus.bin", bueno);
  // One byte shorter than the manifest says, so the size differs.
  escribir(juego / "corto.bin", corto.substr(1));
  // Same 11 bytes in length as the expected text, so the size matches and the digest has to tell
  // them apart.
  escribir(juego / "distinto.bin", "MISMO largo");
  escribir(juego / "corto-digest.bin", bueno);
  fs::create_directories(juego / "carpeta.bin");
  fs::create_symlink(juego / "bueno.bin", juego / "enlace.bin");  // followed for verification

  Json mayus = esperado("sub/mayus.bin", bueno);
  // Digests compare without regard to letter case, so this entry must pass.
  mayus["sha256"] = mayusculas(mayus["sha256"]);
  Json digest_corto = esperado("corto-digest.bin", bueno);
  // 63 of the 64 hex digits: a matching prefix is not enough, even though the file's content is
  // right.
  digest_corto["sha256"] = digest_corto["sha256"].get<std::string>().substr(0, 63);
  // Ten entries, three of which pass: `bueno.bin`, the upper-case digest and the link.
  // `carpeta.bin` has the size and digest of empty content, yet fails because it is a folder.
  const Json archivos = {
      esperado("bueno.bin", bueno),
      mayus,
      esperado("corto.bin", corto),
      esperado("distinto.bin", distinto),
      esperado("falta.bin", "x"),
      esperado("carpeta.bin", ""),
      Json::array({"enlace.bin", bueno.size(), core::sha256_hex(bueno)}),  // positional form
      digest_corto,
      esperado("falta.bin", "x"),
      esperado("", ""),
  };
  // `Corto.bin` and `corto.bin/` nearly match a failed path; they must survive because keys are
  // compared as exact text.
  core::Json hecho = {{"bueno.bin", "a"}, {"corto.bin", "b"}, {"distinto.bin", "c"}, {"otro.bin", "d"},
                      {"Corto.bin", "e"}, {"corto.bin/", "f"}};
  escribir(install::ruta_progreso(juego), core::compacto(hecho));

  // Failures keep manifest order and repeats: `falta.bin` is listed twice and appears twice.
  EXPECT_EQ(verificar(archivos), Json({"corto.bin", "distinto.bin", "falta.bin", "carpeta.bin", "corto-digest.bin",
                                       "falta.bin", ""}));
  auto ev = progreso();
  // One event per entry, whether it passes or fails, with `hechos` running from 1 to 10.
  ASSERT_EQ(ev.size(), 10u);
  for (std::size_t k = 0; k < ev.size(); ++k)
    EXPECT_EQ(ev[k], Json({{"id", "mi-juego"}, {"hechos", k + 1}, {"total", 10}}));
  // Exactly the failed keys leave the record.
  EXPECT_EQ(*core::parse_json(leer(install::ruta_progreso(juego))),
            Json({{"Corto.bin", "e"}, {"bueno.bin", "a"}, {"corto.bin/", "f"}, {"otro.bin", "d"}}));
  EXPECT_FALSE(fs::exists(juego / ".tarvelan" / "progreso.json.tmp"));
}

// Bytes this process has read through read(2) and friends.
std::uint64_t leidos_por_el_proceso() {
  std::string io = leer("/proc/self/io");
  auto p = io.find("rchar: ");
  // Skips the 7 characters of the label; `stoull` stops at the line end. If the counter were
  // missing, both readings would be 0 and the final check of the test below would fail.
  return p == std::string::npos ? 0 : std::stoull(io.substr(p + 7));
}

TEST_F(Gestion, TamanoDistintoNoSeLee) {
  const std::string grande(32 << 20, 'z');
  escribir(juego / "grande.bin", grande);
  Json e = esperado("grande.bin", grande);
  // One byte more than the file has, with the right digest, so the size alone must decide.
  e["size"] = grande.size() + 1;
  auto antes = leidos_por_el_proceso();
  EXPECT_EQ(verificar(Json::array({e})), Json::array({"grande.bin"}));
  // The file is 32 MiB; the 1 MiB allowance covers incidental reads, including the one of the
  // counter itself.
  EXPECT_LT(leidos_por_el_proceso() - antes, 1u << 20);
  e["size"] = grande.size();
  EXPECT_EQ(verificar(Json::array({e})), Json::array());
  EXPECT_GE(leidos_por_el_proceso() - antes, grande.size());  // the measure does see hashing
}

TEST_F(Gestion, VerificarSinFallosOConProgresoIlegibleNoLoReescribe) {
  escribir(juego / "a.bin", "a");
  // The double space is deliberate: writing the record out again in compact form would lose it, so
  // comparing the text detects a rewrite.
  const std::string original = "{\"a.bin\":\"x\",  \"b\":\"y\"}";
  escribir(install::ruta_progreso(juego), original);
  EXPECT_EQ(verificar(Json::array({esperado("a.bin", "a")})), Json::array());
  EXPECT_EQ(leer(install::ruta_progreso(juego)), original);

  // Not JSON, a value that is not a string, and an array instead of an object. `a.bin` fails each
  // time, yet the unreadable record keeps its bytes.
  for (const std::string malo : {"no es json", "{\"a.bin\": 3}", "[]"}) {
    escribir(install::ruta_progreso(juego), malo);
    EXPECT_EQ(verificar(Json::array({esperado("a.bin", "otro")})), Json::array({"a.bin"}));
    EXPECT_EQ(leer(install::ruta_progreso(juego)), malo);
  }
  fs::remove(install::ruta_progreso(juego));
  EXPECT_EQ(verificar(Json::array({esperado("a.bin", "otro")})), Json::array({"a.bin"}));
  // A failure does not create a record where there was none.
  EXPECT_FALSE(fs::exists(install::ruta_progreso(juego)));

  auto antes = progreso().size();
  EXPECT_EQ(verificar(Json::array()), Json::array());
  // An empty manifest sends no event, not even a final one.
  EXPECT_EQ(progreso().size(), antes);
}

TEST_F(Gestion, RutaInvalidaDetieneLaVerificacion) {
  escribir(juego / "a.bin", "a");
  escribir(install::ruta_progreso(juego), "{\"a.bin\":\"x\"}");
  for (const std::string malo : {"../fuera.bin", "/etc/passwd", "./a.bin", "sub/../../x"}) {
    auto antes = progreso().size();
    // The bad path is third of four. Its error replaces the whole answer, so the failure already
    // found for `falta.bin` is not returned.
    EXPECT_EQ(verificar(Json::array({esperado("falta.bin", "x"), esperado("a.bin", "a"), esperado(malo, "x"), esperado("a.bin", "a")}))["error"],
              "Ruta inválida en el manifiesto: " + malo);
    // The elements before it were reported; nothing after it, and the record is left alone.
    auto ev = progreso();
    ASSERT_EQ(ev.size(), antes + 2) << malo;
    EXPECT_EQ(ev.back()["hechos"], 2);
    EXPECT_EQ(leer(install::ruta_progreso(juego)), "{\"a.bin\":\"x\"}");
  }
  // "." and repeated separators after the first component are not components.
  EXPECT_EQ(verificar(Json::array({esperado("sub//./../a.bin", "a")}))["error"], "Ruta inválida en el manifiesto: sub//./../a.bin");
  // A leading "." is refused, unlike the later ones, which are ignored.
  EXPECT_EQ(verificar(Json::array({esperado(".//a.bin", "a")}))["error"], "Ruta inválida en el manifiesto: .//a.bin");
  // `..a.bin` is an ordinary name that merely starts with dots: the path is accepted and fails as
  // a missing file.
  EXPECT_EQ(verificar(Json::array({esperado("x/.//..a.bin", "a")})), Json::array({"x/.//..a.bin"}));
}

TEST_F(Gestion, RutasConNulSeRechazanAntesDeTocarNada) {
  // Every check would read the whole text; the system would stop at the NUL and act on the folder
  // named before it.
  auto victima = t / "usuario" / "juegos" / "mi-juego" / "victima";
  escribir(victima / "a.sav", "no tocar");
  fs::create_directories(juego / "sub");
  struct Caso {
    const char* comando;
    fs::path antes;  // what the text names up to the NUL
    std::string despues;
  };
  const Caso casos[] = {
      {"borrar_partidas", victima, "/a/b/c"},
      {"tamano_instalacion", juego, "x"},
      {"abrir_carpeta", juego, "x"},
      {"verificar_instalacion", juego, "x"},
  };
  for (const auto& c : casos) {
    // Appending the character keeps the NUL inside the string, with the rest of the text after it.
    std::string texto = c.antes.string() + '\0' + c.despues;
    Json args = {{"dir", texto}};
    if (std::string(c.comando) == "verificar_instalacion") args.update({{"id", "x"}, {"archivos", Json::array()}});
    EXPECT_EQ(h.valor(c.comando, args)["error"],
              "La ruta no puede tener el carácter NUL: " + c.antes.string() + "\\0" + c.despues)
        << c.comando;
  }
  EXPECT_EQ(leer(victima / "a.sav"), "no tocar");
  EXPECT_TRUE(h.plataforma->abridor_falso.llamadas().empty());
  // Calls the function without the command layer, which must refuse the text as well. The length 7
  // is the NUL plus the six characters of `/a/b/c`.
  EXPECT_FALSE(gestion::borrar_partidas(victima.string() + std::string("\0/a/b/c", 7)));
  EXPECT_EQ(leer(victima / "a.sav"), "no tocar");
}

TEST_F(Gestion, AbrirCarpetaUsaElAbridor) {
  EXPECT_EQ(h.valor("abrir_carpeta", {{"dir", juego.string()}}), nullptr);
  EXPECT_EQ(h.plataforma->abridor_falso.llamadas(), std::vector<std::string>{"abrir:" + juego.string()});
  // From here the fake opener fails with this text, which ends up at the end of the command's
  // error.
  h.plataforma->abridor_falso.fallar = "No such file or directory";
  EXPECT_EQ(h.valor("abrir_carpeta", {{"dir", juego.string()}})["error"],
            "No se pudo abrir el Explorador: No such file or directory");
}

TEST_F(Gestion, BorrarPartidas) {
  auto partidas = t / "usuario" / "juegos" / "mi-juego" / "partidas";
  auto ajeno = t / "ajeno";
  escribir(ajeno / "valioso.txt", "no tocar");
  escribir(partidas / "a.sav", "a");
  // Deleting the folder must remove this link without descending into `ajeno`.
  fs::create_directory_symlink(ajeno, partidas / "enlace");
  auto borrar = [&](const fs::path& p) { return h.valor("borrar_partidas", {{"dir", p.string()}}); };

  EXPECT_EQ(borrar(partidas), true);
  EXPECT_FALSE(fs::exists(partidas));
  // Nothing left to delete is answered with false, not with an error.
  EXPECT_EQ(borrar(partidas), false);
  EXPECT_EQ(leer(ajeno / "valioso.txt"), "no tocar");

  // A link in place of the folder: only the link goes.
  fs::create_directory_symlink(ajeno, partidas);
  EXPECT_EQ(borrar(partidas), true);
  EXPECT_FALSE(fs::is_symlink(partidas));
  EXPECT_EQ(leer(ajeno / "valioso.txt"), "no tocar");
  fs::create_symlink(t / "no-existe", partidas);  // dangling: counts as missing
  EXPECT_EQ(borrar(partidas), false);
  EXPECT_TRUE(fs::is_symlink(partidas));
  // Clears the dangling link so that a regular file can take its place.
  fs::remove(partidas);

  escribir(partidas, "soy un archivo");
  // A regular file at that path is an error and stays, unlike a link to a folder, which is
  // removed.
  EXPECT_EQ(borrar(partidas)["error"], "No se pudieron borrar las partidas: Not a directory");
  EXPECT_EQ(leer(partidas), "soy un archivo");

  // Each path breaks one rule: too few levels, not absolute, or containing "..". The relative one
  // has five components, so depth does not make up for a missing root.
  const std::pair<std::string, std::string> invalidas[] = {
      {"/home/usuario/partidas", "La carpeta de partidas es demasiado general: /home/usuario/partidas"},
      {"a/b/c/d/e", "La carpeta de partidas tiene que ser una ruta completa."},
      {"/a/b/../c/d/e", "La carpeta de partidas no puede tener \"..\"."},
      {(t / "home").string(), "La carpeta de partidas es demasiado general: " + (t / "home").string()},
  };
  for (const auto& [dir, error] : invalidas) EXPECT_EQ(borrar(dir)["error"], error) << dir;
  // The refusal came before any deletion: the folder is still there.
  EXPECT_TRUE(fs::is_directory(t / "home"));
}

}  // namespace
