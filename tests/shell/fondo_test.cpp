/*
 * Checks that the panel and glow painted with Cairo agree with the page's stylesheets, and that
 * the choice of software GL follows the nodes in a folder and an override text. The style checks
 * read CSS below TARVELAN_WEB and search for exact text built from the Panel constants, so a
 * reformatted rule fails just as a changed value does. The drawing checks paint into an in-memory
 * ARGB32 surface, flush it and read single pixels back. The GL check builds its own throwaway
 * folder tree, so the machine's real devices play no part.
 */
#include "shell/fondo.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>

using tarvelan::shell::Panel;

namespace {

// A file that can't be opened gives an empty string, not an error, so callers must check for
// emptiness or let a later search fail.
std::string leer(const std::string& ruta) {
  std::ifstream f(ruta);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

// The declarations of the first rule whose selector list is exactly `selector`.
std::string regla(const std::string& css, const std::string& selector) {
  // Dots, backslashes and hyphens in the selector are escaped first: ".app" becomes "\.app". The
  // match must begin a line and run straight to the brace, so ".app:hover {" or ".x .app {" is not
  // taken for ".app". The body ends at the first closing brace, so a nested block would cut it
  // short.
  std::smatch m;
  std::regex r("(^|\\n)" + std::regex_replace(selector, std::regex(R"([.\\-])"), R"(\$&)") + R"(\s*\{([^}]*)\})");
  return std::regex_search(css, m, r) ? m[2].str() : "";
}

struct Pixel {
  unsigned a, r, g, b;
};
// Rows are reached in bytes through the stride, which may be wider than four bytes per pixel. Each
// pixel is one native 32-bit word, so 0xff102030 gives a=255, r=0x10, g=0x20, b=0x30. Colours come
// premultiplied by alpha; flush the surface before calling, and keep x and y inside it.
Pixel en(cairo_surface_t* s, int x, int y) {
  auto* fila = cairo_image_surface_get_data(s) + y * cairo_image_surface_get_stride(s);
  std::uint32_t v = reinterpret_cast<std::uint32_t*>(fila)[x];
  return {v >> 24, (v >> 16) & 0xff, (v >> 8) & 0xff, v & 0xff};
}

}  // namespace

// The window's own panel must sit exactly under the page's, or its edge shows around the page.
TEST(Fondo, ElPanelEsElDeLaPagina) {
  const std::string marco = leer(std::string(TARVELAN_WEB) + "/src/styles/marco.css");
  const std::string fichas = leer(std::string(TARVELAN_WEB) + "/src/styles/tokens.css");
  ASSERT_FALSE(marco.empty());
  // The cast to int makes to_string print a whole number, as the stylesheet writes it, with no
  // decimals.
  EXPECT_NE(regla(marco, ".frame").find("padding: " + std::to_string(int(Panel::kMargen)) + "px;"), std::string::npos);
  const std::string app = regla(marco, ".app");
  EXPECT_NE(app.find("border-radius: " + std::to_string(int(Panel::kRadio)) + "px;"), std::string::npos);
  EXPECT_NE(app.find("linear-gradient(" + std::to_string(int(Panel::kAngulo)) + "deg, var(--bg-a), var(--bg-b))"),
            std::string::npos);
  char a[16], b[16];
  // %06x keeps leading zeros and writes lower-case digits, so the stylesheet must do the same. The
  // semicolon stops a longer colour from matching by its first six digits.
  std::snprintf(a, sizeof a, "#%06x;", Panel::kDesde);
  std::snprintf(b, sizeof b, "#%06x;", Panel::kHasta);
  EXPECT_NE(fichas.find(std::string("--bg-a: ") + a), std::string::npos);
  EXPECT_NE(fichas.find(std::string("--bg-b: ") + b), std::string::npos);
}

TEST(Fondo, MargenTransparentePanelOpacoConSuDegradado) {
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1280, 800);
  cairo_t* cr = cairo_create(s);
  cairo_set_source_rgb(cr, 1, 0, 0);  // whatever was there before
  cairo_paint(cr);
  tarvelan::shell::dibujar_panel(cr, 1280, 800);
  cairo_surface_flush(s);
  // The surface was filled with opaque red, so alpha 0 here proves that the margin was cleared and
  // not merely left alone.
  EXPECT_EQ(en(s, 5, 5).a, 0u) << "the margin shows the desktop";
  EXPECT_EQ(en(s, 640, 5).a, 0u);
  EXPECT_EQ(en(s, 15, 15).a, 0u) << "outside the rounded corner";
  Pixel arriba = en(s, 60, 30), medio = en(s, 640, 400), abajo = en(s, 1220, 770);
  for (Pixel p : {arriba, medio, abajo}) {
    EXPECT_EQ(p.a, 255u);
    EXPECT_GE(p.r, 0x0bu);
    EXPECT_LE(p.r, 0x10u);
    EXPECT_GE(p.b, 0x20u);
    EXPECT_LE(p.b, 0x2eu);
  }
  // Blue must grow from the first sample to the last; the range checks above would also pass for a
  // flat colour.
  EXPECT_LT(arriba.b, abajo.b) << "darker at the top left, as the page's 160deg gradient";
  cairo_destroy(cr);

  // A window too small for the panel is only cleared.
  cairo_surface_t* t = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 40, 40);
  cr = cairo_create(t);
  tarvelan::shell::dibujar_panel(cr, 40, 40);
  cairo_surface_flush(t);
  EXPECT_EQ(en(t, 20, 20).a, 0u);
  cairo_destroy(cr);
  cairo_surface_destroy(t);
  cairo_surface_destroy(s);
}

// Where the shell draws the glow itself, it must be the page's: the same blur, colour and strength,
// fading outwards, alike on every side and corner.
TEST(Fondo, HaloComoElDeLaPagina) {
  const std::string app = regla(leer(std::string(TARVELAN_WEB) + "/src/styles/marco.css"), ".app");
  char sombra[64];
  // CSS puts alpha last in an eight-digit colour, hence colour and then %02x. The final comma
  // requires another shadow to follow this one in the list.
  std::snprintf(sombra, sizeof sombra, "0 0 %dpx #%06x%02x,", int(Panel::kHaloDifuso), Panel::kHaloColor,
                Panel::kHaloAlfa);
  EXPECT_NE(app.find(sombra), std::string::npos) << app;
  EXPECT_NE(app.find(Panel::kLinea), std::string::npos);

  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1280, 800);
  cairo_t* cr = cairo_create(s);
  // The panel goes first because it clears the margin; drawn after the glow, it would wipe it out.
  tarvelan::shell::dibujar_panel(cr, 1280, 800);
  tarvelan::shell::dibujar_halo(cr, 1280, 800);
  cairo_surface_flush(s);
  // Next to the edge a straight edge's blurred shadow is at half its strength: 0x59 / 2.
  const Pixel junto = en(s, 13, 400);
  // Half of 89 is 44.5, so an alpha from 41 to 48 passes.
  EXPECT_NEAR(double(junto.a), Panel::kHaloAlfa / 2.0, 4);
  // Dividing by alpha undoes the premultiplication and gives back the plain blue share.
  EXPECT_NEAR(double(junto.b) / junto.a, (Panel::kHaloColor & 0xff) / 255.0, 0.05) << "premultiplied cyan";
  // Starts above the largest 8-bit alpha so the first pixel passes. Equal neighbours are allowed,
  // since rounding can give two pixels the same value.
  unsigned antes = 256;
  for (int x = 13; x >= 0; --x) {
    const unsigned a = en(s, x, 400).a;
    EXPECT_LE(a, antes) << "x=" << x;
    EXPECT_GT(a, 0u);
    antes = a;
  }
  // Adding on the left avoids an unsigned subtraction that could wrap round. It also demands a
  // real fall of more than 10 across the margin, which the loop alone does not.
  EXPECT_LT(en(s, 0, 400).a + 10, junto.a);
  // Each side and corner alike.
  const std::pair<int, int> puntos[][4] = {
      {{5, 400}, {1274, 400}, {640, 5}, {640, 794}},
      {{5, 5}, {1274, 5}, {5, 794}, {1274, 794}},
      {{14, 14}, {1265, 14}, {14, 785}, {1265, 785}},
  };
  // The points mirror each other in a 1280x800 surface: 1274 is 1279 - 5 and 785 is 799 - 14. The
  // first point of each group is the reference for the rest.
  for (const auto& grupo : puntos) {
    for (const auto& [x, y] : grupo) {
      EXPECT_NEAR(double(en(s, x, y).a), double(en(s, grupo[0].first, grupo[0].second).a), 2) << x << "," << y;
    }
  }
  EXPECT_LT(en(s, 5, 5).a, en(s, 5, 400).a) << "a corner lies farther from the rounded edge";
  EXPECT_EQ(en(s, 640, 400).a, 255u);
  cairo_destroy(cr);
  cairo_surface_destroy(s);
}

TEST(Fondo, GlPorSoftware) {
  // The process id keeps simultaneous runs apart, and remove_all clears what an earlier run with
  // the same id may have left.
  const auto raiz = std::filesystem::temp_directory_path() / ("fondo-dri-" + std::to_string(::getpid()));
  std::filesystem::remove_all(raiz);
  // An empty node name makes just the folder. The mode is set after the write, since the file must
  // exist first.
  const auto crear = [&](const std::string& carpeta, const std::string& nodo, std::filesystem::perms p) {
    std::filesystem::create_directories(raiz / carpeta);
    if (nodo.empty()) return;
    std::ofstream(raiz / carpeta / nodo).put('x');
    std::filesystem::permissions(raiz / carpeta / nodo, p);
  };
  const auto rw = std::filesystem::perms::owner_read | std::filesystem::perms::owner_write;
  crear("vacia", "", rw);
  crear("pantalla", "card0", rw);
  crear("render", "renderD128", rw);
  crear("cerrado", "renderD128", std::filesystem::perms::none);
  struct Caso {
    std::string carpeta;
    const char* variable;
    bool software;
  } casos[] = {
      {"no-existe", nullptr, true},
      {"vacia", nullptr, true},
      {"pantalla", nullptr, true},       // a display controller without a render node
      {"render", nullptr, false},
      {"render", "", false},
      {"render", "0", false},
      {"render", "1", true},
      {"render", "true", true},
  };
  // A null variable means unset. Unset, empty and "0" leave the decision to the render node, while
  // "1" and "true" force software even where a node exists.
  for (const Caso& c : casos)
    EXPECT_EQ(tarvelan::shell::gl_por_software(raiz / c.carpeta, c.variable), c.software)
        << c.carpeta << " " << (c.variable ? c.variable : "(sin variable)");
  // Root opens any file whatever its mode; others are refused a node they may not open.
  if (::geteuid() != 0) {
    EXPECT_TRUE(tarvelan::shell::gl_por_software(raiz / "cerrado", nullptr));
  }
  std::filesystem::remove_all(raiz);
}
