/*
 * Covers the JSON layer: parse_json turns text into a value, refusing repeated keys and deep
 * nesting, and leer builds a struct from it using the field list the struct declares. a_json goes
 * the other way, with compacto and bonito writing the text. Most checks use one sample struct and
 * compare exact error texts.
 */
#include <gtest/gtest.h>

#include "core/json.h"

using namespace tarvelan::core;

namespace {
// Has a field of each kind the reader tells apart: required, defaulted when absent, optional, and
// left out of the output when empty.
struct Juego {
  std::string gameId;
  std::uint32_t tamano = 0;
  std::vector<std::string> args;
  std::optional<std::string> saves;
  std::optional<std::string> fija;
  static constexpr const char* kNombre = "Juego";
  // The order here is the order of values when the record is read from an array, and of keys when
  // it is written.
  static constexpr auto campos() {
    return std::tuple{campo("gameId", &Juego::gameId), campo("tamano", &Juego::tamano),
                      campo("args", &Juego::args, Modo::PorDefecto), campo("saves", &Juego::saves),
                      campo("fija", &Juego::fija, Modo::OmitirSiNulo)};
  }
};

// Gives the parser's error if the text fails to parse, else the reader's, and an empty string when
// both succeed.
std::string error_de(std::string_view texto) {
  auto j = parse_json(texto);
  if (!j) return j.error();
  auto r = leer<Juego>(*j);
  return r ? "" : r.error();
}
}  // namespace

TEST(Registros, DecodificaObjetoYArreglo) {
  // The unknown key "otra" is ignored, and key order does not matter in an object.
  auto a = leer<Juego>(*parse_json(R"({"tamano":7,"gameId":"x","otra":1})"));
  ASSERT_TRUE(a) << a.error();
  EXPECT_EQ(a->gameId, "x");
  EXPECT_EQ(a->tamano, 7u);
  EXPECT_TRUE(a->args.empty());
  EXPECT_FALSE(a->saves);
  // The array stops after four values; the fifth field, fija, may be missing.
  auto b = leer<Juego>(*parse_json(R"(["x", 7, ["-w"], "/s"])"));
  ASSERT_TRUE(b) << b.error();
  EXPECT_EQ(b->args, std::vector<std::string>{"-w"});
  EXPECT_EQ(b->saves, "/s");
}

TEST(Registros, ErroresDelLector) {
  struct Caso {
    const char* json;
    const char* error;
  };
  // 4294967295 is the largest 32-bit unsigned value, so one more is refused. Null suits an
  // optional field but not args, whose default applies only when the key is absent.
  const Caso casos[] = {
      {R"({"tamano":1})", "missing field `gameId`"},
      {R"({"gameId":"x"})", "missing field `tamano`"},
      {R"({"gameId":"x","tamano":4294967295})", ""},
      {R"({"gameId":"x","tamano":4294967296})", "invalid value: integer `4294967296`, expected u32"},
      {R"({"gameId":"x","tamano":-1})", "invalid value: integer `-1`, expected u32"},
      {R"({"gameId":"x","tamano":2.5})", "invalid type: floating point `2.5`, expected u32"},
      {R"({"gameId":"x","tamano":"3"})", "invalid type: string \"3\", expected u32"},
      {R"({"gameId":"x","tamano":1,"saves":null})", ""},
      {R"({"gameId":"x","tamano":1,"args":null})", "invalid type: null, expected a sequence"},
      {R"({"gameId":"x","tamano":1,"gameId":"y"})", "duplicate field `gameId`"},
      {R"({"gameId":"x","tamano":1,"args":[{"a":1,"a":2}]})", "duplicate field `a`"},
      {R"(["x"])", "invalid length 1, expected struct Juego with 5 elements"},
      {R"(["x", 1, [], null, null, 9])", "invalid length 6, expected fewer elements in array"},
      {R"("x")", "invalid type: string \"x\", expected struct Juego"},
  };
  for (const auto& c : casos) EXPECT_EQ(error_de(c.json), c.error) << c.json;
}

TEST(Registros, ArregloCortoSoloSiElRestoTieneValorPorDefecto) {
  // args has a default, saves is optional but required in position: the third value is the one missing.
  EXPECT_EQ(error_de(R"(["x", 1])"), "invalid length 3, expected struct Juego with 5 elements");
}

TEST(Registros, CodificaEnElOrdenDeclarado) {
  Juego j{"x", 3, {"a"}, std::nullopt, std::nullopt};
  // Both optionals are empty, yet saves is written as null while fija disappears.
  EXPECT_EQ(compacto(a_json(j)), R"({"gameId":"x","tamano":3,"args":["a"],"saves":null})");
  j.fija = "1.0";
  EXPECT_EQ(bonito(a_json(j)),
            "{\n  \"gameId\": \"x\",\n  \"tamano\": 3,\n  \"args\": [\n    \"a\"\n  ],\n  \"saves\": null,\n"
            "  \"fija\": \"1.0\"\n}");
}

TEST(Registros, TextoMalFormadoDaElErrorDelLector) {
  auto r = parse_json("{\"a\":");
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().find("parse error"), std::string::npos) << r.error();
  // The library's own exception prefix must not reach the message.
  EXPECT_EQ(r.error().find("[json.exception"), std::string::npos);
}

TEST(Registros, AnidamientoProfundoSeRechazaSinRecorrerlo) {
  auto anidado = [](int n, char abre, char cierra, std::string_view dentro) {
    return std::string(n, abre) + std::string(dentro) + std::string(n, cierra);
  };
  // objetos(2) gives {"a":{"a":1}}, two levels deep.
  auto objetos = [](int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s += "{\"a\":";
    return s + "1" + std::string(n, '}');
  };
  // The limit itself is accepted and one level more is not. Arrays and objects count together: an
  // object around 64 nested arrays makes 65 levels.
  struct Caso {
    std::string texto;
    bool ok;
  } casos[] = {
      {anidado(kProfundidadMaxima, '[', ']', "1"), true},
      {objetos(kProfundidadMaxima), true},
      {anidado(kProfundidadMaxima + 1, '[', ']', "1"), false},
      {objetos(kProfundidadMaxima + 1), false},
      {"{\"x\":" + anidado(kProfundidadMaxima, '[', ']', "") + "}", false},
      // Deep enough to overflow any recursive walk of the value.
      {anidado(100000, '[', ']', "\"linux-x86_64\""), false},
      {objetos(100000), false},
  };
  for (const auto& c : casos) {
    auto r = parse_json(c.texto);
    // Only the first 40 characters are printed, as some texts run to hundreds of thousands.
    EXPECT_EQ(r.has_value(), c.ok) << c.texto.substr(0, 40);
    if (!c.ok && !r) {
      EXPECT_EQ(r.error(), "nesting deeper than 64 levels");
    }
    // Accepting repeated keys must not lift the depth limit.
    auto libre = parse_json(c.texto, Repetidas::UltimaVale);
    EXPECT_EQ(libre.has_value(), c.ok);
    if (r) {
      EXPECT_FALSE(compacto(*r).empty());
    }
  }
}

TEST(Registros, ClaveRepetidaSoloSeAceptaSiSePide) {
  EXPECT_EQ(parse_json(R"({"a":1,"a":2})").error(), "duplicate field `a`");
  EXPECT_EQ(*parse_json(R"({"a":1,"a":2})", Repetidas::UltimaVale), Json({{"a", 2}}));
}
