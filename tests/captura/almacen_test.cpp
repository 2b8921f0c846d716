/*
 * Pins how capture records are read, listed, resolved, opened, marked and deleted. One part feeds
 * raw JSON text to captura::item_de_texto and checks what passes, what the error says and where it
 * points. The rest lays records under a temporary root with the helpers of fixture.h, calls the
 * registered commands by name through HostPrueba, and compares the answer, the disk and the calls
 * noted by the fake opener. A failing command answers an object with an `error` key, so failures
 * are compared as values.
 */
#include <gtest/gtest.h>

#include "captura/captura.h"
#include "fixture.h"

using namespace tarvelan;
using core::Json;
namespace fs = std::filesystem;

namespace {

// A valid record with the twelve known keys, the base for faulty ones. 1280 occurs once in it, as
// `ancho`, which lets find("1280") locate the number to replace.
const char* kCompleto =
    R"({"id":"ab12","juego":"tetra","tipo":"clip","archivo":"ab12.mp4","miniatura":"ab12.jpg","ancho":1280,)"
    R"("alto":720,"duracionMs":9000,"bytes":10,"miniaturaBytes":4,"creado":1700000000000,"subido":"m-1"})";

// The reader takes an object by key or an array by position. An object may carry unknown keys and
// leave out `duracionMs` and `subido`; an array needs exactly 12 elements, with null in the
// optional places, so 11 and 13 are refused. Numbers must be plain integers in range: 1280.0 and
// 1e3 are refused although whole, and 4294967296 is one above the largest u32. In the duplicate
// case the insertion lands just after the brace, so the record's own `id` is the repeated one.
TEST(LectorItem, AceptaYRechazaComoElLectorJson) {
  struct Caso {
    std::string texto;
    std::string error;  // empty: accepted; else a fragment of the reader's text
  } casos[] = {
      {kCompleto, ""},
      {std::string(" \t\r\n") + kCompleto + "\n\n", ""},
      {R"(["ab12","tetra","captura","a.jpg","b.jpg",1,2,null,3,4,5,null])", ""},
      {R"({"id":"x","juego":"g","tipo":"t","archivo":"a","miniatura":"m","ancho":1,"alto":2,"bytes":3,)"
       R"("miniaturaBytes":4,"creado":5,"otra":[1,{"y":2}]})",
       ""},
      {R"(["ab12","tetra","captura","a.jpg","b.jpg",1,2,null,3,4,5])", "invalid length 11"},
      {R"(["ab12","tetra","captura","a.jpg","b.jpg",1,2,null,3,4,5,null,0])", "invalid length 13"},
      {std::string(kCompleto) + " {}", "syntax error"},
      {std::string(kCompleto).replace(1, 0, R"("id":"zz",)"), "duplicate field `id`"},
      {std::string(kCompleto).replace(std::string(kCompleto).find("1280"), 4, "1280.0"), "floating point `1280.0`"},
      {std::string(kCompleto).replace(std::string(kCompleto).find("1280"), 4, "1e3"), "floating point"},
      {std::string(kCompleto).replace(std::string(kCompleto).find("1280"), 4, "-1"), "invalid value: integer `-1`"},
      {std::string(kCompleto).replace(std::string(kCompleto).find("1280"), 4, "4294967296"),
       "invalid value: integer `4294967296`, expected u32"},
      {std::string(kCompleto).replace(std::string(kCompleto).find("1280"), 4, "\"1280\""), "invalid type: string"},
      {R"({"id":"x","archivo":"a","miniatura":"m","ancho":1,"alto":2,"bytes":3,"miniaturaBytes":4,"creado":5})",
       "missing field `juego`"},
      {R"({"id":"x","juego":"g","tipo":"t","archivo":"a","miniatura":"m","ancho":1,"alto":2,"bytes":3,)"
       R"("miniaturaBytes":4,"creado":5,"subido":7})",
       "invalid type: integer `7`, expected a string"},
      {"", "syntax error"},
      {"[]", "invalid length 0"},
      {"\"texto\"", "invalid type: string"},
  };
  for (const auto& c : casos) {
    auto r = captura::item_de_texto(c.texto);
    if (c.error.empty()) {
      EXPECT_TRUE(r) << c.texto << " -> " << r.error();
    } else {
      ASSERT_FALSE(r) << c.texto;
      EXPECT_NE(r.error().find(c.error), std::string::npos) << c.texto << " -> " << r.error();
    }
  }
  // The reader's text says where it found the fault.
  const std::string bonito =
      "{\n  \"id\": \"ab12\",\n  \"juego\": \"tetra\",\n  \"tipo\": \"captura\",\n  \"archivo\": \"a.jpg\",\n"
      "  \"miniatura\": \"b.jpg\",\n  \"ancho\": 1280,\n  \"alto\": 720,\n  \"bytes\": 3,\n  \"miniaturaBytes\": 4,\n"
      "  \"creado\": 5\n}";
  ASSERT_TRUE(captura::item_de_texto(bonito));
  // Edits the first match of `de` in a fresh copy, so edits don't pile up. `de` must occur in
  // `bonito`: otherwise find gives npos and replace throws out_of_range.
  auto cambiar = [&](const std::string& de, const std::string& a) {
    return std::string(bonito).replace(bonito.find(de), de.size(), a);
  };
  const std::string arreglo = R"(["ab12","tetra","captura","a.jpg","b.jpg",1,-2,null,3,4,5,null])";
  struct Ubicado {
    std::string texto, error;
  } ubicados[] = {
      {cambiar("1280", "\"1280\""), "invalid type: string \"1280\", expected u32 at line 7 column 17"},
      {cambiar("  \"juego\": \"tetra\",\n", ""), "missing field `juego` at line 11 column 1"},
      {cambiar("  \"juego\"", "  \"id\": \"zz\",\n  \"juego\""), "duplicate field `id` at line 3 column 6"},
      {cambiar("\"creado\": 5", "\"creado\": 5, \"subido\": 7"),
       "invalid type: integer `7`, expected a string at line 11 column 26"},
      {arreglo, "invalid value: integer `-2`, expected u32 at line 1 column " + std::to_string(arreglo.find("-2") + 2)},
      {"[]", "invalid length 0, expected struct Item with 12 elements at line 1 column 2"},
      {bonito + "\n {}", "parse error at line 13, column 2: syntax error"},
  };
  for (const auto& c : ubicados) {
    auto r = captura::item_de_texto(c.texto);
    ASSERT_FALSE(r) << c.texto;
    // The position ends the message in most cases but opens it in the syntax error, so either end
    // may match.
    EXPECT_TRUE(r.error().ends_with(c.error) || r.error().starts_with(c.error)) << c.texto << " -> " << r.error();
  }

  // The largest 32-bit and 64-bit unsigned values: `bytes` must not pass through a signed or
  // floating type on its way. The fields left out come back empty, not as zero.
  auto sin_opcionales = captura::item_de_texto(
      R"({"id":"x","juego":"g","tipo":"t","archivo":"a","miniatura":"m","ancho":4294967295,"alto":2,)"
      R"("bytes":18446744073709551615,"miniaturaBytes":4,"creado":5})");
  ASSERT_TRUE(sin_opcionales);
  EXPECT_FALSE(sin_opcionales->duracionMs);
  EXPECT_FALSE(sin_opcionales->subido);
  EXPECT_EQ(sin_opcionales->ancho, 4294967295u);
  EXPECT_EQ(sin_opcionales->bytes, 18446744073709551615ull);
}

class Almacen : public ::testing::Test {
 protected:
  // Declared before the host, so the root variable is set by the time the host is built.
  prueba::RaizCapturas r;
  prueba::HostPrueba h{{captura::registrar}};
  Json args(const std::string& juego, const std::string& id) { return Json{{"juego", juego}, {"id", id}}; }
};

TEST_F(Almacen, RaizSinVariablesEsLaCarpetaDeDatosDelUsuario) {
  // Overrides the value set by `r`. With LOCALAPPDATA unset too, the base falls back to the home
  // folder, which here lies inside the temporary one.
  prueba::Entorno sin_dir("TARVELAN_CAPTURAS_DIR", std::nullopt);
  {
    prueba::Entorno sin_local("LOCALAPPDATA", std::nullopt);
    EXPECT_EQ(captura::carpeta_base(), r.tmp / "home/.local/share/Tarvelan Games/Capturas");
  }
  prueba::Entorno local("LOCALAPPDATA", "/datos/locales");
  EXPECT_EQ(captura::carpeta_base(), fs::path("/datos/locales/Tarvelan Games/Capturas"));
}

TEST_F(Almacen, ListadoSinRaizEsVacioYAbrirCarpetaLaCrea) {
  EXPECT_EQ(h.valor("capturas_listar"), Json::array());
  EXPECT_EQ(h.valor("capturas_abrir_carpeta"), nullptr);
  EXPECT_TRUE(fs::is_directory(r.raiz));
  EXPECT_EQ(h.plataforma->abridor_falso.llamadas(), std::vector<std::string>{"abrir:" + r.raiz.string()});
}

// Newest first by `creado`: ee 4000, a1 3000, c1 2000, a2 1000, then the nine at 500. b1 at 9000
// and a3 at 5000 would head the list if `_buffer` or a record without its capture file were let
// in. `Mayus` is listed although commands refuse a game name with a capital.
TEST_F(Almacen, ListadoFiltraYOrdena) {
  r.poner(prueba::registro("tetra", "a1", 3000));
  r.poner(prueba::registro("tetra", "a2", 1000), true, false);  // without thumbnail: still listed
  r.poner(prueba::registro("tetra", "a3", 5000), false);        // without capture file: left out
  r.poner(prueba::registro("_buffer", "b1", 9000));
  r.poner(prueba::registro("Mayus", "c1", 2000));
  prueba::escribir(r.raiz / "tetra" / ".json", core::bonito(prueba::registro("tetra", "d1", 1)));
  prueba::escribir(r.raiz / "tetra" / "d2.JSON", core::bonito(prueba::registro("tetra", "d2", 1)));
  prueba::escribir(r.raiz / "tetra" / "d3.json.bak", core::bonito(prueba::registro("tetra", "d3", 1)));
  prueba::escribir(r.raiz / "tetra" / "roto.json", "{no");
  prueba::escribir(r.raiz / "suelto.json", core::bonito(prueba::registro("tetra", "e1", 1)));
  // Equal `creado`: the order in which the system lists folders and files.
  for (const char* g : {"uno", "dos", "tres"})
    for (const char* id : {"f1", "f2", "f3"}) r.poner(prueba::registro(g, id, 500));
  fs::create_directories(r.tmp / "fuera");
  // The record lands in `tmp/fuera`, outside the root, and is reached through the symlink made
  // next: a linked game folder is listed like a real one.
  r.poner(prueba::registro("enlazado", "ee", 4000), true, true, "../fuera");
  fs::create_directory_symlink(r.tmp / "fuera", r.raiz / "enlazado");

  std::vector<std::string> iguales;
  // Directory order is not specified, so the expected order of the ties is read from the file
  // system with the same two-level walk. Records with equal dates must keep the order in which
  // they were found, as a stable sort does.
  for (const auto& g : fs::directory_iterator(r.raiz))
    if (std::string n = g.path().filename(); n == "uno" || n == "dos" || n == "tres")
      for (const auto& f : fs::directory_iterator(g.path()))
        if (f.path().extension() == ".json") iguales.push_back(n + "/" + f.path().stem().string());

  std::vector<std::string> esperado = {"enlazado/ee", "tetra/a1", "Mayus/c1", "tetra/a2"};
  esperado.insert(esperado.end(), iguales.begin(), iguales.end());
  std::vector<std::string> visto;
  Json lista = h.valor("capturas_listar");
  for (const auto& it : lista) visto.push_back(it["juego"].get<std::string>() + "/" + it["id"].get<std::string>());
  EXPECT_EQ(visto, esperado);
  EXPECT_EQ(lista[1], prueba::registro("tetra", "a1", 3000));
}

TEST_F(Almacen, ReglasDeIdentificadorYJuego) {
  // An id has 1 to 40 characters, hexadecimal digits of either case or hyphens. This one reaches
  // the limit: 32 digits, a hyphen, 3 digits, a hyphen, 3 digits.
  r.poner(prueba::registro("tetra", "ABCDEF0123456789abcdef0123456789-abc-def"));
  // The message tells which check stopped the call. Forty letters pass the rules and fail only for
  // want of a record; 41 break them. `BAD` with `no-hex` is wrong in both parts and gets the id's
  // message, so the id is checked before the game.
  struct Caso {
    std::string juego, id, esperado;
  } casos[] = {
      {"tetra", std::string(40, 'a'), "Esa captura ya no existe"},
      {"tetra", std::string(41, 'a'), "Captura inválida"},
      {"tetra", "", "Captura inválida"},
      {"tetra", "ab_1", "Captura inválida"},
      {"tetra", "abg", "Captura inválida"},
      {"tetra", "../a", "Captura inválida"},
      {"", "ab", "Juego inválido"},
      {"Tetra", "ab", "Juego inválido"},
      {"te_tra", "ab", "Juego inválido"},
      {"../x", "ab", "Juego inválido"},
      {"BAD", "no-hex", "Captura inválida"},
      {"nuevo-juego", "ab", "Esa captura ya no existe"},
  };
  for (const auto& c : casos)
    EXPECT_EQ(h.valor("captura_ruta", args(c.juego, c.id)), Json({{"error", c.esperado}})) << c.juego << " " << c.id;
  EXPECT_TRUE(fs::is_directory(r.raiz / "nuevo-juego"));  // made on the way, as every resolution does
  EXPECT_EQ(h.valor("captura_ruta", args("tetra", "ABCDEF0123456789abcdef0123456789-abc-def")),
            (r.raiz / "tetra" / "ABCDEF0123456789abcdef0123456789-abc-def.jpg").string());
  // The path is answered whether or not the file is there.
  r.poner(prueba::registro("tetra", "cc"), false);
  EXPECT_EQ(h.valor("captura_ruta", args("tetra", "cc")), (r.raiz / "tetra" / "cc.jpg").string());
}

TEST_F(Almacen, CarpetaDeJuegoQueNoSePuedeCrear) {
  prueba::escribir(r.raiz / "tetra", "un archivo donde iría la carpeta");
  auto error = h.valor("captura_ruta", args("tetra", "ab"))["error"].get<std::string>();
  // The system's own reason follows the fixed prefix; its wording may vary, so the test only asks
  // that there is one.
  EXPECT_TRUE(error.starts_with("No se pudo crear la carpeta de capturas: ")) << error;
  EXPECT_GT(error.size(), std::string("No se pudo crear la carpeta de capturas: ").size());
}

// A record is only acted on where it lies, for the capture it names, with names inside its folder.
TEST_F(Almacen, RegistroPlantadoSeRechaza) {
  prueba::escribir(r.tmp / "ajeno" / "secreto.txt", "de otro");
  // Each case spoils one field of a valid record. Another game or another id is well formed in
  // itself, and wrong only because the file lies at tetra/ab.json.
  struct Caso {
    const char* clave;
    std::string valor;
  } casos[] = {
      {"archivo", (r.tmp / "ajeno" / "secreto.txt").string()},
      {"archivo", "../../ajeno/secreto.txt"},
      {"miniatura", "../../ajeno/secreto.txt"},
      {"archivo", ".."},
      {"miniatura", ""},
      {"juego", "otro"},
      {"id", "abcd"},
  };
  for (const auto& c : casos) {
    Json reg = prueba::registro("tetra", "ab");
    reg[c.clave] = c.valor;
    prueba::escribir(r.raiz / "tetra" / "ab.json", core::bonito(reg));
    // The whole record is checked before a command uses part of it: a bad `miniatura` also stops
    // captura_ruta, which answers with `archivo` alone.
    for (const char* cmd : {"captura_ruta", "captura_miniatura", "captura_borrar"})
      EXPECT_EQ(h.valor(cmd, args("tetra", "ab")), Json({{"error", "El registro de la captura no es válido"}}))
          << cmd << " " << c.clave << "=" << c.valor;
    EXPECT_EQ(h.valor("captura_abrir", {{"juego", "tetra"}, {"id", "ab"}, {"carpeta", true}}),
              Json({{"error", "El registro de la captura no es válido"}}));
    EXPECT_EQ(h.valor("captura_marcar_subida", {{"juego", "tetra"}, {"id", "ab"}, {"medio", "m"}}),
              Json({{"error", "El registro de la captura no es válido"}}));
    EXPECT_EQ(h.valor("capturas_listar"), Json::array()) << c.clave;
  }
  // Refusal comes before side effects: the outside file is intact, the opener was not called, and
  // no folder was made for the game named in the record.
  EXPECT_EQ(prueba::leer(r.tmp / "ajeno" / "secreto.txt"), "de otro");
  EXPECT_TRUE(h.plataforma->abridor_falso.llamadas().empty());
  EXPECT_FALSE(fs::exists(r.raiz / "otro"));
}

TEST_F(Almacen, Miniatura) {
  r.poner(prueba::registro("tetra", "ab"));
  // The length is given because the bytes contain a zero, where a plain C string would end. In
  // base64 ff d8 ff becomes `/9j/` and the remaining 00 01 becomes `AAE=`, padded to four
  // characters.
  prueba::escribir(r.raiz / "tetra" / "ab-min.jpg", std::string("\xff\xd8\xff\x00\x01", 5));
  EXPECT_EQ(h.valor("captura_miniatura", args("tetra", "ab")), "data:image/jpeg;base64,/9j/AAE=");
  prueba::escribir(r.raiz / "tetra" / "ab-min.jpg", "");
  EXPECT_EQ(h.valor("captura_miniatura", args("tetra", "ab")), "data:image/jpeg;base64,");
  fs::remove(r.raiz / "tetra" / "ab-min.jpg");
  EXPECT_EQ(h.valor("captura_miniatura", args("tetra", "ab")), Json({{"error", "No such file or directory"}}));
}

TEST_F(Almacen, AbrirYMostrarEnCarpeta) {
  r.poner(prueba::registro("tetra", "ab"));
  r.poner(prueba::registro("tetra", "cd"), false);
  auto ruta = (r.raiz / "tetra" / "ab.jpg").string();
  EXPECT_EQ(h.valor("captura_abrir", {{"juego", "tetra"}, {"id", "ab"}, {"carpeta", false}}), nullptr);
  EXPECT_EQ(h.valor("captura_abrir", {{"juego", "tetra"}, {"id", "ab"}, {"carpeta", true}}), nullptr);
  EXPECT_EQ(h.valor("captura_abrir", {{"juego", "tetra"}, {"id", "cd"}, {"carpeta", true}}),
            Json({{"error", "No such file or directory"}}));
  // Opening hands over the path as built from the root, revealing its canonical form. The failed
  // call for `cd` left no entry.
  EXPECT_EQ(h.plataforma->abridor_falso.llamadas(),
            (std::vector<std::string>{"abrir:" + ruta, "revelar:" + fs::canonical(ruta).string()}));
  EXPECT_NE(h.valor("captura_abrir", {{"juego", "tetra"}, {"id", "ab"}})["error"].get<std::string>().find("carpeta"),
            std::string::npos);
  h.plataforma->abridor_falso.fallar = "sin gestor de archivos";
  EXPECT_EQ(h.valor("captura_abrir", {{"juego", "tetra"}, {"id", "ab"}, {"carpeta", false}}),
            Json({{"error", "sin gestor de archivos"}}));
}

TEST_F(Almacen, MarcarSubidaReescribeElRegistro) {
  // This input differs from what is written back: the rewrite goes through the known fields, so
  // `otra` is lost, the absent `duracionMs` appears as null, the keys take a fixed order and `ñ`
  // stays unescaped. No capture file is laid out, so marking does not need one.
  prueba::escribir(r.raiz / "tetra" / "ab.json",
                   R"({"otra":1,"id":"ab","juego":"tetra","tipo":"captura","archivo":"ab.jpg","miniatura":"ñ.jpg",)"
                   R"("ancho":1,"alto":2,"bytes":3,"miniaturaBytes":4,"creado":5})");
  Json marcado = h.valor("captura_marcar_subida", {{"juego", "tetra"}, {"id", "ab"}, {"medio", "med-9"}});
  EXPECT_EQ(core::compacto(marcado),
            R"({"id":"ab","juego":"tetra","tipo":"captura","archivo":"ab.jpg","miniatura":"ñ.jpg","ancho":1,"alto":2,)"
            R"("duracionMs":null,"bytes":3,"miniaturaBytes":4,"creado":5,"subido":"med-9"})");
  EXPECT_EQ(prueba::leer(r.raiz / "tetra" / "ab.json"),
            "{\n"
            "  \"id\": \"ab\",\n"
            "  \"juego\": \"tetra\",\n"
            "  \"tipo\": \"captura\",\n"
            "  \"archivo\": \"ab.jpg\",\n"
            "  \"miniatura\": \"ñ.jpg\",\n"
            "  \"ancho\": 1,\n"
            "  \"alto\": 2,\n"
            "  \"duracionMs\": null,\n"
            "  \"bytes\": 3,\n"
            "  \"miniaturaBytes\": 4,\n"
            "  \"creado\": 5,\n"
            "  \"subido\": \"med-9\"\n"
            "}");
  // Marking again replaces the old value; a null `medio` and a missing one both clear it.
  EXPECT_EQ(h.valor("captura_marcar_subida", {{"juego", "tetra"}, {"id", "ab"}, {"medio", "otro"}})["subido"], "otro");
  EXPECT_EQ(h.valor("captura_marcar_subida", {{"juego", "tetra"}, {"id", "ab"}, {"medio", nullptr}})["subido"], nullptr);
  EXPECT_EQ(h.valor("captura_marcar_subida", args("tetra", "ab"))["subido"], nullptr);
  EXPECT_EQ(fs::directory_iterator(r.raiz / "tetra")->path().filename(), "ab.json");  // no temporary left
}

TEST_F(Almacen, MarcarSubidaSinPoderEscribir) {
  r.poner(prueba::registro("tetra", "ab"));
  fs::create_directory(r.raiz / "tetra" / "ab.json.tmp");  // the sibling the rewrite goes through
  EXPECT_EQ(h.valor("captura_marcar_subida", {{"juego", "tetra"}, {"id", "ab"}, {"medio", "m"}}),
            Json({{"error", "No se pudo guardar: Is a directory"}}));
  // A write that fails at the sibling leaves the old record complete, byte for byte.
  EXPECT_EQ(prueba::leer(r.raiz / "tetra" / "ab.json"), core::bonito(prueba::registro("tetra", "ab")));
}

TEST_F(Almacen, Borrar) {
  r.poner(prueba::registro("tetra", "ab", 1, "clip"));
  // The record does not name this file; it shares the id as a prefix and has to go with the
  // capture.
  prueba::escribir(r.raiz / "tetra" / "ab-9x16.mp4", "v");
  r.poner(prueba::registro("tetra", "cd"), false, false);
  prueba::escribir(r.raiz / "tetra" / "vecino.jpg", "x");
  EXPECT_EQ(h.valor("captura_borrar", args("tetra", "ab")), nullptr);
  EXPECT_EQ(h.valor("captura_borrar", args("tetra", "cd")), nullptr);  // its files were already gone
  std::vector<std::string> quedan;
  for (const auto& e : fs::directory_iterator(r.raiz / "tetra")) quedan.push_back(e.path().filename());
  EXPECT_EQ(quedan, std::vector<std::string>{"vecino.jpg"});
  // With the record gone a second deletion is an error, whereas missing capture files were
  // accepted above.
  EXPECT_EQ(h.valor("captura_borrar", args("tetra", "ab")), Json({{"error", "Esa captura ya no existe"}}));
}

}  // namespace

// A captures folder whose name is Latin-1 ("Capturas-é" written by an old locale): the page cannot
// be handed the path as text, and the desktop gets the real one, byte for byte.
TEST(AlmacenNoUtf8, RutaRechazadaYAbridorConLosBytesReales) {
  prueba::CarpetaTemporal tmp;
  // The lone byte E9 is é in Latin-1 but not valid UTF-8. The root needs this very name, so the
  // variable is set by hand instead of through RaizCapturas, again before the host is built.
  const fs::path raiz = tmp / "Capturas-\xE9";
  prueba::Entorno env("TARVELAN_CAPTURAS_DIR", raiz.string());
  prueba::HostPrueba h{{captura::registrar}};
  const auto reg = prueba::registro("tetra", "ab");
  prueba::escribir(raiz / "tetra" / "ab.json", core::bonito(reg));
  prueba::escribir(raiz / "tetra" / "ab.jpg", "abc");
  const Json args{{"juego", "tetra"}, {"id", "ab"}};
  // The bad byte shows up as EF BF BD, the UTF-8 form of the replacement character U+FFFD, which
  // keeps the error itself valid text.
  const std::string esperado = "El nombre «" + (tmp / "Capturas-\xEF\xBF\xBD").string() +
                               "/tetra/ab.jpg» no es texto UTF-8 válido y no se puede usar tal cual: cambiale el "
                               "nombre y volvé a intentar";
  EXPECT_EQ(h.valor("captura_ruta", args), Json({{"error", esperado}}));
  Json abrir = args;
  abrir["carpeta"] = false;
  EXPECT_EQ(h.valor("captura_abrir", abrir), nullptr);
  EXPECT_EQ(h.valor("capturas_abrir_carpeta"), nullptr);
  EXPECT_EQ(h.plataforma->abridor_falso.llamadas(),
            (std::vector<std::string>{"abrir:" + (raiz / "tetra" / "ab.jpg").string(), "abrir:" + raiz.string()}));
  // The listing itself carries only what the records say, which is text.
  EXPECT_EQ(h.valor("capturas_listar").size(), 1u);
}
