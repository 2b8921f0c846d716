/*
 * Pins down what the page may ask of the shell and what the shell hands back: permitted commands,
 * the windows and addresses that get the bridge, navigation, packed page files and the scripts
 * sent to the page. Most tests are tables that set accepted inputs beside near misses, so a
 * comparison loosened to a prefix or to ignore case fails on a row that names itself. The page
 * files come from two packs, one read from TARVELAN_PAGINA_PRUEBA and one built into the program.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "shell/activos.h"
#include "shell/marco.h"
#include "shell/puente.h"

using namespace tarvelan::shell;

namespace {

// Permission goes by the full command name. Belonging to a known group is not enough:
// "marco:ventana|fijar_tamano" is refused beside its permitted siblings, as are a trailing blank,
// a capitalised prefix and a group with no command.
TEST(Marco, AccessGrant) {
  for (const char* ok : {"marco:ventana|minimizar", "marco:ventana|alternar_maximizado", "marco:ventana|cerrar",
                         "marco:ventana|ocultar", "marco:ventana|mostrar", "marco:ventana|enfocar",
                         "marco:ventana|arrastrar", "marco:ventana|visible", "marco:app|version", "marco:app|nombre",
                         "marco:ruta|unir", "marco:portapapeles|escribir", "marco:abridor|abrir_url",
                         "marco:autoarranque|activar", "marco:autoarranque|desactivar", "marco:autoarranque|activo",
                         "marco:dialogo|abrir", "marco:actualizador|buscar", "marco:actualizador|descargar_instalar",
                         "marco:proceso|reiniciar", "marco:ruta|datos_locales", "marco:ruta|datos",
                         "marco:ruta|documentos", "marco:ventana|redimensionar", "marco:ventana|maximizada",
                         // Every command of the call engine's, the microphone's release among them.
                         "marco:rtc|crear", "marco:rtc|microfono", "marco:rtc|cerrar_microfono", "marco:rtc|recuento"})
    EXPECT_TRUE(marco_permitido(ok)) << ok;
  for (const char* no : {"marco:ventana|fijar_tamano", "marco:dialogo|guardar", "marco:dialogo|mensaje",
                         "marco:abridor|revelar", "marco:abridor|abrir_ruta", "marco:proceso|salir",
                         "marco:notificacion|notificar", "marco:atajo|registrar", "marco:ventana|visible ",
                         "MARCO:app|version", "marco:", "ventana|minimizar", "marco:rtc|", "marco:rtc|nada",
                         "rtc|crear", ""})
    EXPECT_FALSE(marco_permitido(no)) << no;
  EXPECT_EQ(no_permitido("marco:ventana|fijar_tamano"), "Command marco:ventana|fijar_tamano not allowed by ACL");
}

// Names are the English compass letters while the enum uses O for west, so "w" gives Borde::O and
// "o" is refused.
TEST(Marco, EdgesByCompassPoint) {
  const std::pair<const char*, Borde> casos[] = {{"n", Borde::N},   {"s", Borde::S},   {"e", Borde::E},
                                                 {"w", Borde::O},   {"ne", Borde::NE}, {"nw", Borde::NO},
                                                 {"se", Borde::SE}, {"sw", Borde::SO}};
  for (const auto& [nombre, borde] : casos) EXPECT_EQ(borde_de(nombre), borde) << nombre;
  for (const char* no : {"", "N", "o", "nn", "sw ", "north", "en"})
    EXPECT_EQ(borde_de(no), std::nullopt) << no;
  // The explicit length keeps the NUL inside the view. Code that fell back to C strings would stop
  // there, see "n" and accept it.
  EXPECT_EQ(borde_de(std::string_view("n\0", 2)), std::nullopt);
}

// Label and address must both fit: "panel" is refused on the right origin, and "main" on a foreign
// one. The host has to end after "app", so "appx" and "app.otro" fail although they begin alike.
TEST(Marco, OnlyMainAndOverlayOnTheEmbeddedOriginHaveTheBridge) {
  struct Caso {
    const char* etiqueta;
    const char* uri;
    bool puente;
  } casos[] = {
      {"main", "tarvelan://app/index.html", true},
      {"overlay", "tarvelan://app/index.html#overlay", true},
      {"main", "tarvelan://app", true},
      {"panel", "tarvelan://app/index.html", false},
      {"", "tarvelan://app/index.html", false},
      {"main", "https://panel.tarvelan.com/", false},
      {"main", "tarvelan://app.otro/index.html", false},
      {"main", "tarvelan://appx/", false},
      {"main", "http://app/index.html", false},
      {"main", "", false},
  };
  for (const auto& c : casos) EXPECT_EQ(con_puente(c.etiqueta, c.uri), c.puente) << c.etiqueta << " " << c.uri;
}

TEST(Marco, AWindowWithTheBridgeLoadsOnlyItsOwnOrigin) {
  struct Caso {
    const char* uri;
    bool carga;
  } casos[] = {
      {"tarvelan://app/index.html", true},
      {"tarvelan://app/index.html#overlay", true},
      {"tarvelan://app?x=1", true},
      {"about:blank", true},
      {"tarvelan://app.evil/index.html", false},
      {"tarvelan://app@evil/index.html", false},
      {"tarvelan://apps/", false},
      {"tarvelan://app:80/", false},
      {"TARVELAN://app/", false},
      {"about:blank#x", false},
      {"https://tarvelan.com/", false},
      {"", false},
  };
  for (const auto& c : casos) EXPECT_EQ(navegacion_propia(c.uri), c.carga) << c.uri;
}

TEST(Marco, PathJoinAndMarkup) {
  EXPECT_EQ(unir_rutas({"/home/ana", "Juegos", "juego-1"}), "/home/ana/Juegos/juego-1");
  // An absolute part discards what came before it, so callers can't count on the result staying
  // below the first folder.
  EXPECT_EQ(unir_rutas({"/a", "/b"}), "/b");
  // A slash already at the end of a part is not doubled.
  EXPECT_EQ(unir_rutas({"a/", "b"}), "a/b");
  EXPECT_EQ(unir_rutas({}), "");
  // Double quotes pass unchanged, so the result suits text between tags, not a quoted attribute
  // value.
  EXPECT_EQ(escapar_marcado("<b>Ana</b> & \"Beto\""), "&lt;b&gt;Ana&lt;/b&gt; &amp; \"Beto\"");
  EXPECT_EQ(escapar_marcado("ñandú"), "ñandú");
}

// Reads raw bytes without newline translation. A missing file gives an empty vector.
std::vector<std::uint8_t> leer(const char* ruta) {
  std::ifstream in(ruta, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

TEST(Activos, PackedPageIsServedByPathWithItsType) {
  const auto paquete = leer(TARVELAN_PAGINA_PRUEBA);
  auto a = Activos::desde(paquete);
  ASSERT_TRUE(a);
  // Three files answer the five paths below, because "/" stands for the entry page and a query or
  // fragment is dropped before the lookup.
  EXPECT_EQ(a->cantidad(), 3u);
  struct Caso {
    const char* ruta;
    const char* tipo;
  } casos[] = {
      {"/index.html", "text/html; charset=utf-8"},
      {"/", "text/html; charset=utf-8"},
      {"/index.html?x=1#y", "text/html; charset=utf-8"},
      {"/assets/pagina.js", "text/javascript; charset=utf-8"},
      {"/assets/pagina.css", "text/css; charset=utf-8"},
  };
  for (const auto& c : casos) {
    auto f = a->buscar(c.ruta);
    ASSERT_TRUE(f) << c.ruta;
    EXPECT_EQ(f->tipo, c.tipo) << c.ruta;
  }
  auto html = a->buscar("/index.html");
  EXPECT_NE(std::string(html->datos.begin(), html->datos.end()).find("<div id=\"root\">"), std::string::npos);
  // Paths are looked up as written: a folder is not a file, the leading slash is required, and
  // ".." is not resolved even where it would lead to an existing page.
  for (const char* falta : {"/nada.js", "/assets", "index.html", "/assets/../index.html"})
    EXPECT_FALSE(a->buscar(falta)) << falta;
}

TEST(Activos, TruncatedPackIsRefused) {
  auto paquete = leer(TARVELAN_PAGINA_PRUEBA);
  // Guarantees that the cuts at 3 and 9 bytes fall inside the pack and that size() - 1 cannot
  // wrap.
  ASSERT_GT(paquete.size(), 10u);
  // The last cut drops a single byte, so a pack must be complete to its end, not just begin well.
  for (std::size_t corte : {std::size_t{3}, std::size_t{9}, paquete.size() - 1})
    EXPECT_FALSE(Activos::desde(std::span(paquete).first(corte))) << corte;
  // No bytes at all is a valid pack, unlike one that starts and breaks off.
  EXPECT_TRUE(Activos::desde({}));
}

TEST(Activos, ContentTypes) {
  EXPECT_EQ(tipo_de_contenido("/assets/inter-latin-400-normal.woff2"), "font/woff2");
  EXPECT_EQ(tipo_de_contenido("/assets/inter-latin-400-normal.woff"), "font/woff");
  EXPECT_EQ(tipo_de_contenido("/favicon.svg"), "image/svg+xml");
  // An unknown extension falls back to plain bytes instead of failing.
  EXPECT_EQ(tipo_de_contenido("/datos.bin"), "application/octet-stream");
}

TEST(Activos, TheExecutableEmbedsAPageWithItsEntry) {
  // Checks just the entry page and its root element, so the test does not depend on the other
  // files of the page that was built in.
  const auto& a = Activos::incrustados();
  auto html = a.buscar("/index.html");
  ASSERT_TRUE(html);
  EXPECT_NE(std::string(html->datos.begin(), html->datos.end()).find("id=\"root\""), std::string::npos);
}

TEST(Puente, ScriptsQuoteWhatTheyCarry) {
  // The quote in the token must come out escaped; bare, it would end the string literal early and
  // leave the rest to run as script.
  auto g = guion_puente("ab\"c", "main");
  EXPECT_NE(g.find("const TOKEN = \"ab\\\"c\";"), std::string::npos);
  EXPECT_NE(g.find("const ETIQUETA = \"main\";"), std::string::npos);
  // Payloads travel as texts the page parses itself: nothing in them reaches the script parser.
  EXPECT_EQ(guion_evento("a\"b", "{\"x\":1}"),
            R"(window.__tarvelanDespachar&&window.__tarvelanDespachar("a\"b","{\"x\":1}"))");
  EXPECT_EQ(guion_canal(7, "AAE="), "window.__tarvelanCanal&&window.__tarvelanCanal(7,\"AAE=\")");
  // 9007199254740991 is 2^53 - 1, the largest integer a JavaScript number holds without ambiguity,
  // so the id must be written in full digits and never in exponent form.
  EXPECT_EQ(guion_respuesta(9007199254740991, true, "{\"v\":[]}"),
            R"(window.__tarvelanResponder&&window.__tarvelanResponder(9007199254740991,true,"{\"v\":[]}"))");
  // The payload is already JSON, "no\"pe" with its own quotes, and is quoted a second time. Each
  // quote and backslash gains one more escape, which the page's parse then takes off.
  EXPECT_EQ(guion_respuesta(3, false, "\"no\\\"pe\""),
            R"(window.__tarvelanResponder&&window.__tarvelanResponder(3,false,"\"no\\\"pe\""))");
}

}  // namespace
