/*
 * Exercises the file writes that go through a temporary and then take the target's place, along
 * with random identifiers and SHA-256 digests. The file tests work in a temporary folder of their
 * own and look at both the result and what is left beside it, since a failed write must keep the
 * old content.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "core/archivos.h"
#include "core/azar.h"
#include "core/sha256.h"
#include "host_prueba.h"

using namespace tarvelan;
namespace fs = std::filesystem;

TEST(Archivos, EscrituraAtomicaNoDejaTemporal) {
  prueba::CarpetaTemporal t;
  auto destino = t / "installed.json";
  ASSERT_TRUE(core::escribir_json_atomico(destino, core::Json::array({1, 2}), true));
  // The second write replaces the first whole; with false the JSON comes out compact, as "[3]".
  ASSERT_TRUE(core::escribir_json_atomico(destino, core::Json::array({3}), false));
  EXPECT_EQ(*core::leer_archivo(destino), "[3]");
  EXPECT_EQ(core::temporal_json(destino).filename(), "installed.json.tmp");
  EXPECT_FALSE(fs::exists(t / "installed.json.tmp"));
  EXPECT_EQ(std::distance(fs::directory_iterator(t.ruta()), fs::directory_iterator()), 2);  // + home/
}

TEST(Archivos, EscrituraAtomicaFallidaDejaElOriginal) {
  prueba::CarpetaTemporal t;
  auto destino = t / "a.json";
  ASSERT_TRUE(core::escribir_atomico(destino, "viejo"));
  fs::create_directory(t / "a.json.tmp");  // the temporary cannot be opened
  auto r = core::escribir_atomico(destino, "nuevo");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "Is a directory");
  EXPECT_EQ(*core::leer_archivo(destino), "viejo");
}

TEST(Archivos, SecretoNaceConModo0600) {
  prueba::CarpetaTemporal t;
  ::umask(0);  // even with a permissive umask
  ASSERT_TRUE(core::escribir_secreto(t / "k", t / "k.tmp", "clave"));
  ::umask(022);
  struct stat st {};
  ASSERT_EQ(::stat((t / "k").c_str(), &st), 0);
  // The mask drops the file type bits, leaving only the permissions.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // A symlink planted at the temporary's place is removed, never followed.
  fs::create_symlink(t / "fuera", t / "k.tmp");
  ASSERT_TRUE(core::escribir_secreto(t / "k", t / "k.tmp", "otra"));
  // The link's target never existed, so writing through the link would have created it.
  EXPECT_FALSE(fs::exists(t / "fuera"));
  EXPECT_EQ(*core::leer_archivo(t / "k"), "otra");
}

TEST(Azar, IdentificadoresYComparacion) {
  auto a = core::identificador_al_azar(), b = core::identificador_al_azar();
  // 64 hexadecimal digits carry 32 bytes.
  EXPECT_EQ(a.size(), 64u);
  EXPECT_EQ(a.find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_NE(a, b);
  EXPECT_TRUE(core::iguales_tiempo_constante(a, a));
  EXPECT_FALSE(core::iguales_tiempo_constante(a, b));
  EXPECT_FALSE(core::iguales_tiempo_constante("ab", "abc"));
}

TEST(Sha256, DigestosDeTextoYArchivo) {
  prueba::CarpetaTemporal t;
  // The published digest of "abc" ties the result to the standard; later checks compare the
  // functions with each other.
  EXPECT_EQ(core::sha256_hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  ASSERT_TRUE(core::escribir_atomico(t / "x.json", "abc"));
  EXPECT_EQ(*core::sha256_archivo(t / "x.json"), core::sha256_hex("abc"));
  // Hexadecimal digests match whatever their letter case.
  EXPECT_TRUE(core::digest_igual("ABcd", "abCD"));
  EXPECT_FALSE(core::digest_igual("abcd", "abce"));
  EXPECT_EQ(core::sha256_archivo(t / "no").error(), "No such file or directory");
}
