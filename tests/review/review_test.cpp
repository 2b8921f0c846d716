#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>

#include "core/archivos.h"
#include "core/rutas.h"
#include "host_prueba.h"
#include "review/review.h"

using namespace tarvelan;
using core::Json;
namespace fs = std::filesystem;

using prueba::escribir;
using prueba::leer;

namespace {

class Revision : public ::testing::Test {
 protected:
  Revision() {
    S = t / "juegos" / "mi-juego" / "datos" / "partidas";
    R = S.string() + "__tarvelan_revision";
    M = R.string() + ".activo";
    T = S.string() + ".tarvelan-intercambio";
  }
  Json llamar(const std::string& comando) { return h.valor(comando, {{"savesDir", S.string()}}); }

  prueba::CarpetaTemporal t;
  prueba::HostPrueba h{{review::registrar}};
  fs::path S, R, M, T;
};

TEST(Validar, ReglasDeLaCarpetaDePartidas) {
  prueba::CarpetaTemporal t;
  const std::string casa = core::carpeta_personal().string();
  const std::string datos = core::datos_usuario().string();
  struct Caso {
    std::string ruta;
    std::string error;  // empty: accepted
  };
  const Caso casos[] = {
      {"/home/usuario/juegos/partidas", ""},
      {"/home/usuario/juegos/partidas/", ""},
      {"/home/usuario/./juegos/partidas", ""},
      {"/home/usuario/partidas", "La carpeta de partidas es demasiado general: /home/usuario/partidas"},
      {"/home//usuario/./partidas/", "La carpeta de partidas es demasiado general: /home//usuario/./partidas/"},
      {"partidas/x/y/z/w", "La carpeta de partidas tiene que ser una ruta completa."},
      {"", "La carpeta de partidas tiene que ser una ruta completa."},
      {"/a/b/../c/d/e", "La carpeta de partidas no puede tener \"..\"."},
      // Deep enough, but holding the user's or the launcher's own folders.
      {casa, "La carpeta de partidas es demasiado general: " + casa},
      {datos, "La carpeta de partidas es demasiado general: " + datos},
      {datos + "/Tarvelan Games/Juegos", "La carpeta de partidas es demasiado general: " + datos + "/Tarvelan Games/Juegos"},
      {datos + "/com.tarvelan.launcher/", "La carpeta de partidas es demasiado general: " + datos + "/com.tarvelan.launcher/"},
      {casa + "/.config", "La carpeta de partidas es demasiado general: " + casa + "/.config"},
      {datos + "/Tarvelan Games/Juegos/juego/partidas", ""},
      {casa + "/.config/juego/partidas", ""},
  };
  for (const auto& c : casos) {
    auto r = review::validar(c.ruta);
    EXPECT_EQ(r ? std::string() : r.error(), c.error) << c.ruta;
  }
  // A link that leads onto the home folder is judged by where it leads.
  fs::create_directories(t / "a" / "b" / "c");
  fs::create_directory_symlink(fs::path(casa).parent_path(), t / "a" / "b" / "c" / "arriba");
  auto por_enlace = (t / "a" / "b" / "c" / "arriba" / "home").string();
  EXPECT_EQ(review::validar(por_enlace).error(), "La carpeta de partidas es demasiado general: " + por_enlace);
}

TEST(Validar, RutasHermanas) {
  prueba::CarpetaTemporal t;
  auto r = review::rutas("/a/b/c/d/");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->partidas, "/a/b/c/d");
  EXPECT_EQ(r->revision, "/a/b/c/d__tarvelan_revision");
  EXPECT_EQ(r->marca, "/a/b/c/d__tarvelan_revision.activo");
  EXPECT_EQ(review::con_sufijo("/", "x").error(), "Carpeta de partidas inválida");
  EXPECT_EQ(review::con_sufijo("/a/..", "x").error(), "Carpeta de partidas inválida");
  // A name that is not UTF-8 is formed with the replacement character.
  EXPECT_EQ(*review::con_sufijo("/a/b/c/d\xff", "_r"), "/a/b/c/d\xEF\xBF\xBD_r");
}

TEST_F(Revision, CicloCompletoDeEntradaYSalida) {
  escribir(S / "propia.sav", "mia");
  // First entry: no review saves yet, the user's wait in R.
  EXPECT_EQ(llamar("review_saves_enter"), true);
  EXPECT_FALSE(fs::exists(S));
  EXPECT_EQ(leer(R / "propia.sav"), "mia");
  EXPECT_EQ(leer(M), std::string(review::kTextoMarca));
  EXPECT_EQ(leer(M).size(), 88u);
  EXPECT_EQ(llamar("review_saves_enter"), false);  // already in use: nothing moves
  EXPECT_EQ(leer(R / "propia.sav"), "mia");

  escribir(S / "prueba.sav", "revision");  // the review build writes its own
  EXPECT_EQ(llamar("review_saves_delete")["error"], "El build de revisión está en uso: cerrá el juego primero.");
  EXPECT_EQ(llamar("review_saves_exit"), true);
  EXPECT_EQ(leer(S / "propia.sav"), "mia");
  EXPECT_FALSE(fs::exists(S / "prueba.sav"));
  EXPECT_EQ(leer(R / "prueba.sav"), "revision");
  EXPECT_FALSE(fs::exists(M));
  EXPECT_FALSE(fs::exists(T));
  EXPECT_EQ(llamar("review_saves_exit"), false);

  // Second round: the review saves come back into S.
  EXPECT_EQ(llamar("review_saves_enter"), true);
  EXPECT_EQ(leer(S / "prueba.sav"), "revision");
  EXPECT_EQ(leer(R / "propia.sav"), "mia");
  EXPECT_EQ(llamar("review_saves_exit"), true);

  EXPECT_EQ(llamar("review_saves_delete"), nullptr);
  EXPECT_FALSE(fs::exists(R));
  EXPECT_EQ(leer(S / "propia.sav"), "mia");
  EXPECT_EQ(llamar("review_saves_delete"), nullptr);  // nothing left to delete
}

TEST_F(Revision, EntrarSinNadaCreaLosPadres) {
  EXPECT_EQ(llamar("review_saves_enter"), true);
  EXPECT_TRUE(fs::is_directory(S.parent_path()));
  EXPECT_FALSE(fs::exists(S));
  EXPECT_FALSE(fs::exists(R));
  EXPECT_TRUE(fs::exists(M));
  EXPECT_EQ(llamar("review_saves_exit"), true);
  EXPECT_FALSE(fs::exists(M));
}

TEST_F(Revision, IntercambioAMediasBloqueaAmbosSentidos) {
  escribir(S / "a.sav", "a");
  escribir(T / "quedo.sav", "t");
  const std::string error = "Quedó un intercambio de partidas a medias en " + T.string() + ": revisalo antes de seguir.";
  EXPECT_EQ(llamar("review_saves_enter")["error"], error);
  EXPECT_FALSE(fs::exists(M));
  escribir(M, "x");
  EXPECT_EQ(llamar("review_saves_exit")["error"], error);
  EXPECT_TRUE(fs::exists(M));
  EXPECT_EQ(leer(S / "a.sav"), "a");
  EXPECT_EQ(leer(T / "quedo.sav"), "t");
  EXPECT_FALSE(fs::exists(R));
}

TEST_F(Revision, FallosDeCadaRenombre) {
  // Each step of the swap fails in turn; the table says where every folder's content ends up.
  struct Caso {
    int paso;  // 1: S -> T, 2: R -> S, 3: T -> R
    std::string error;
    std::string en_s, en_r, en_t;  // the file found in S, R and T afterwards ("" = folder absent)
  };
  const Caso casos[] = {
      {1, "No se pudieron apartar las partidas: Permission denied", "propia", "revision", ""},
      {2, "No se pudieron poner las otras partidas: Permission denied", "propia", "revision", ""},
      {3, "No se pudieron guardar las partidas apartadas: Permission denied", "revision", "", "propia"},
  };
  auto contenido = [](const fs::path& carpeta) -> std::string {
    if (!fs::exists(carpeta)) return "";
    return leer(carpeta / "x.sav");
  };
  for (const auto& c : casos) {
    fs::remove_all(S);
    fs::remove_all(R);
    fs::remove_all(T);
    escribir(S / "x.sav", "propia");
    escribir(R / "x.sav", "revision");
    int llamada = 0;
    review::Renombrar falla = [&](const fs::path& de, const fs::path& a) {
      if (++llamada == c.paso) {
        errno = EACCES;
        return -1;
      }
      return review::renombrar_sistema(de, a);
    };
    auto r = review::saves_enter(S.string(), falla);
    ASSERT_FALSE(r) << c.paso;
    EXPECT_EQ(r.error(), c.error);
    EXPECT_EQ(contenido(S), c.en_s) << c.paso;
    EXPECT_EQ(contenido(R), c.en_r) << c.paso;
    EXPECT_EQ(contenido(T), c.en_t) << c.paso;
    // The marker is written only after a whole swap.
    EXPECT_FALSE(fs::exists(M)) << c.paso;
  }
}

TEST_F(Revision, LaMarcaSiempreDiceLaVerdad) {
  escribir(S / "x.sav", "propia");
  escribir(R / "x.sav", "revision");
  // A folder stands in the marker's place: enter sees a marker and answers false; exit swaps,
  // cannot remove the marker, and swaps back.
  fs::create_directories(M / "ocupado");
  EXPECT_EQ(llamar("review_saves_enter"), false);
  EXPECT_EQ(llamar("review_saves_exit")["error"], "Is a directory");
  EXPECT_EQ(leer(S / "x.sav"), "propia");
  EXPECT_EQ(leer(R / "x.sav"), "revision");
  EXPECT_FALSE(fs::exists(T));

  // A marker that cannot be written (a dangling link in its place is never written through): the
  // swap is undone.
  fs::remove_all(M);
  fs::create_symlink(t / "no-existe", M);
  EXPECT_EQ(llamar("review_saves_enter")["error"], "Too many levels of symbolic links");
  EXPECT_EQ(leer(S / "x.sav"), "propia");
  EXPECT_EQ(leer(R / "x.sav"), "revision");
  EXPECT_FALSE(fs::exists(t / "no-existe"));
}

TEST_F(Revision, BorrarNoSigueEnlaces) {
  auto ajeno = t / "ajeno";
  escribir(ajeno / "valioso.txt", "no tocar");
  escribir(R / "sub" / "r.sav", "r");
  fs::create_directory_symlink(ajeno, R / "sub" / "enlace");
  EXPECT_EQ(llamar("review_saves_delete"), nullptr);
  EXPECT_FALSE(fs::exists(R));
  EXPECT_EQ(leer(ajeno / "valioso.txt"), "no tocar");
  // R as a link: only the link goes.
  fs::create_directory_symlink(ajeno, R);
  EXPECT_EQ(llamar("review_saves_delete"), nullptr);
  EXPECT_FALSE(fs::is_symlink(R));
  EXPECT_EQ(leer(ajeno / "valioso.txt"), "no tocar");
  // R as a plain file: nothing removed, the system's text.
  escribir(R, "archivo");
  EXPECT_EQ(llamar("review_saves_delete")["error"], "Not a directory");
  EXPECT_EQ(leer(R), "archivo");
}

TEST_F(Revision, ComandosRechazanCarpetasInvalidas) {
  for (const char* c : {"review_saves_enter", "review_saves_exit", "review_saves_delete"}) {
    EXPECT_EQ(h.valor(c, {{"savesDir", "/home/usuario/partidas"}})["error"],
              "La carpeta de partidas es demasiado general: /home/usuario/partidas");
    EXPECT_EQ(h.valor(c, {{"savesDir", "rel/a/b/c/d"}})["error"], "La carpeta de partidas tiene que ser una ruta completa.");
  }
}

}  // namespace
