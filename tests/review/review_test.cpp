#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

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
  const fs::path M_tmp = M.string() + ".tmp";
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
      if (de != M_tmp && ++llamada == c.paso) {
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
    // An undone swap leaves no marker; a third rename that failed leaves the journal, and the
    // next command finishes the swap before it does its own.
    EXPECT_EQ(fs::exists(M), c.paso == 3) << c.paso;
    if (c.paso == 3) {
      EXPECT_EQ(llamar("review_saves_exit"), true);
      EXPECT_EQ(contenido(S), "propia");
      EXPECT_EQ(contenido(R), "revision");
      EXPECT_FALSE(fs::exists(M));
      EXPECT_FALSE(fs::exists(T));
    }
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

  // A dangling link in the marker's place is replaced, never written through.
  fs::remove_all(M);
  fs::create_symlink(t / "no-existe", M);
  EXPECT_EQ(llamar("review_saves_enter"), true);
  EXPECT_EQ(leer(S / "x.sav"), "revision");
  EXPECT_EQ(leer(R / "x.sav"), "propia");
  EXPECT_FALSE(fs::exists(t / "no-existe"));
  EXPECT_EQ(leer(M), std::string(review::kTextoMarca));
  EXPECT_EQ(llamar("review_saves_exit"), true);
  EXPECT_EQ(leer(S / "x.sav"), "propia");
}

TEST_F(Revision, MatarEnCualquierPuntoSeRecupera) {
  // The process is killed before each rename of a swap (folders and the marker's own commit); the
  // next command the front end sends (exit at start-up, or delete) finds the user's saves in S.
  enum class Op { Entrar, Salir };
  auto preparar = [&](Op op) {
    for (const auto& p : {S, R, T, M}) fs::remove_all(p);
    escribir(S / "x.sav", "propia");
    escribir(R / "x.sav", "revision");
    if (op == Op::Salir) {
      ASSERT_EQ(review::saves_enter(S.string()), true);
      escribir(S / "x.sav", "revision");  // the review build played
    }
  };
  auto matar_en = [&](Op op, int punto) {
    pid_t pid = ::fork();
    if (pid == 0) {
      int n = 0;
      review::Renombrar hasta = [&](const fs::path& de, const fs::path& a) {
        if (n++ == punto) ::_exit(0);
        return review::renombrar_sistema(de, a);
      };
      (void)(op == Op::Entrar ? review::saves_enter(S.string(), hasta) : review::saves_exit(S.string(), hasta));
      ::_exit(1);  // the whole operation ran: past the last kill point
    }
    int st = 0;
    ::waitpid(pid, &st, 0);
    return WIFEXITED(st) && WEXITSTATUS(st) == 0;
  };
  for (Op op : {Op::Entrar, Op::Salir}) {
    for (int punto = 0;; ++punto) {
      SCOPED_TRACE((op == Op::Entrar ? "entrar, punto " : "salir, punto ") + std::to_string(punto));
      preparar(op);
      bool muerto = matar_en(op, punto);
      auto salir = llamar("review_saves_exit");
      EXPECT_TRUE(salir.is_boolean()) << salir;
      EXPECT_EQ(leer(S / "x.sav"), "propia");
      EXPECT_EQ(leer(R / "x.sav"), "revision");
      EXPECT_FALSE(fs::exists(M));
      EXPECT_FALSE(fs::exists(T));
      EXPECT_EQ(llamar("review_saves_delete"), nullptr);
      EXPECT_EQ(leer(S / "x.sav"), "propia");
      EXPECT_FALSE(fs::exists(R));
      if (!muerto) break;
    }
  }
}

TEST_F(Revision, CarpetaDeRevisionQueEsEnlaceNoEntra) {
  auto casa = t / "casa";
  escribir(casa / "documento", "mio");
  escribir(S / "x.sav", "propia");
  fs::create_directories(R.parent_path());
  fs::create_directory_symlink(casa, R);
  EXPECT_EQ(llamar("review_saves_enter")["error"],
            "La carpeta de partidas de revisión no puede ser un enlace: " + R.string());
  EXPECT_EQ(leer(S / "x.sav"), "propia");
  EXPECT_TRUE(fs::is_symlink(R));
  EXPECT_FALSE(fs::exists(M));
  EXPECT_EQ(leer(casa / "documento"), "mio");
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
    // The text before the NUL would pass every rule and name another folder.
    const std::string con_nul = S.string() + std::string("\0/a/b/c", 7);
    EXPECT_EQ(h.valor(c, {{"savesDir", con_nul}})["error"],
              "La ruta no puede tener el carácter NUL: " + S.string() + "\\0/a/b/c");
  }
}

}  // namespace
