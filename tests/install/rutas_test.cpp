/*
 * Checks three stages around a game folder: splitting manifest paths into components, creating
 * folders from such components without leaving the root through a link, and saving and reloading
 * the progress map. The path table touches no disk, while the other two tests build their own
 * temporary folder, so no state passes between tests.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "host_prueba.h"
#include "install/progreso.h"
#include "core/errores.h"
#include "install/rutas.h"

using namespace tarvelan;
namespace fs = std::filesystem;

TEST(RutaManifiesto, Regla) {
  struct Caso {
    std::string path;
    std::vector<std::string> componentes;  // empty = refused
  };
  // Position matters: "a/./b" drops the dot but "./a" is refused, and ".tarvelan" is reserved only
  // as the first component. The NUL case passes its length, since a plain literal would stop at
  // "a" and be accepted.
  const Caso casos[] = {
      {"a", {"a"}},
      {"a/b/c.pak", {"a", "b", "c.pak"}},
      {"a//b", {"a", "b"}},
      {"a/./b", {"a", "b"}},
      {"a/b/", {"a", "b"}},
      {".config/x", {".config", "x"}},
      {"..a/b..", {"..a", "b.."}},
      {"dir\\x", {"dir\\x"}},
      {"", {}},
      {"/", {}},
      {"/etc/passwd", {}},
      {"./a", {}},
      {".", {}},
      {"..", {}},
      {"a/../b", {}},
      {"a/..", {}},
      {std::string("a\0b", 3), {}},
      {".tarvelan/progreso.json", {}},
      {".tarvelan//tmp/x", {}},
      {".tarvelan", {}},
      {"a/.tarvelan/x", {"a", ".tarvelan", "x"}},
      {".tarvelanx/y", {".tarvelanx", "y"}},
  };
  for (const auto& c : casos) {
    auto r = install::componentes_manifiesto(c.path);
    if (c.componentes.empty()) {
      ASSERT_FALSE(r) << c.path;
      EXPECT_EQ(r.error(), "Ruta inválida en el manifiesto: " + core::citar(c.path));
    } else {
      ASSERT_TRUE(r) << c.path;
      EXPECT_EQ(*r, c.componentes) << c.path;
    }
  }
}

TEST(RutaManifiesto, CarpetasDentroDelJuego) {
  prueba::CarpetaTemporal tmp;
  fs::path juego = tmp / "juego", fuera = tmp / "fuera";
  fs::create_directories(juego / "data");
  fs::create_directories(fuera);
  // A relative link target resolves from the link's own folder, so this one points to juego/data.
  fs::create_directory_symlink("data", juego / "adentro");
  fs::create_directory_symlink(fuera, juego / "afuera");
  auto raiz = install::carpeta_real(juego);
  ASSERT_TRUE(raiz);

  auto r = install::crear_carpetas_dentro(*raiz, {"a", "b"});
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(*r, *raiz / "a/b");
  r = install::crear_carpetas_dentro(*raiz, {"adentro", "x"});
  ASSERT_TRUE(r) << r.error();
  // The answer is the resolved path, not the one through "adentro".
  EXPECT_EQ(*r, *raiz / "data/x");
  r = install::crear_carpetas_dentro(*raiz, {"afuera", "x"});
  EXPECT_FALSE(r);
  // Refusing is not enough: nothing may have been created past the link either.
  EXPECT_FALSE(fs::exists(fuera / "x"));

  EXPECT_TRUE(install::dentro_de("/a/b", "/a/b"));
  EXPECT_TRUE(install::dentro_de("/a/b", "/a/b/c"));
  // "/a/b" is a text prefix of "/a/bc", so a bare string comparison would wrongly accept it.
  EXPECT_FALSE(install::dentro_de("/a/b", "/a/bc"));
  EXPECT_FALSE(install::dentro_de("/a/b", "/a"));
}

TEST(Progreso, LeerYEscribir) {
  prueba::CarpetaTemporal tmp;
  fs::path juego = tmp / "juego";
  // Missing, malformed or the wrong shape: empty, never an error.
  EXPECT_TRUE(install::load_done(juego).empty());
  fs::create_directories(juego / ".tarvelan");
  for (const char* malo : {"", "[]", R"({"a":1})", R"({"a":"x","a":"y"})", "{"}) {
    // The temporary stream closes at the end of this statement, so load_done reads the full text.
    std::ofstream(install::ruta_progreso(juego)) << malo;
    EXPECT_TRUE(install::load_done(juego).empty()) << malo;
  }
  install::MapaHecho m{{"a/b", "ABC"}, {"c", "def"}};
  // Replaces the malformed "{" left by the loop's last pass.
  EXPECT_TRUE(install::save_done(juego, m));
  EXPECT_EQ(install::load_done(juego), m);
  std::ifstream f(install::ruta_progreso(juego));
  std::string texto((std::istreambuf_iterator<char>(f)), {});
  EXPECT_EQ(texto, R"({"a/b":"ABC","c":"def"})");
  EXPECT_FALSE(fs::exists(juego / ".tarvelan/progreso.json.tmp"));
}
