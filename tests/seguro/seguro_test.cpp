/*
 * Exercises the encrypted store through its commands (seguro_guardar, seguro_leer, seguro_borrar,
 * seguro_estado), with the master key either in a private file or in a real keyring. Both fixtures
 * share a temporary home and a private bus, and differ only in whether a keyring runs on that bus.
 * A test plays a later run of the application by building another host over the same home, which
 * has to find the key again. Files, permissions, keyring items and events are then checked from
 * outside the store.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <condition_variable>
#include <fstream>
#include <future>
#include <thread>

#include "bus_propio.h"
#include "core/archivos.h"
#include "core/rutas.h"
#include "host_prueba.h"
#include "seguro/seguro.h"

using namespace tarvelan;
using core::Json;
namespace fs = std::filesystem;

using prueba::escribir;
using prueba::leer;

namespace {

// Two different valid keys: 64 hexadecimal digits each.
const std::string kClaveA(64, 'a');
const std::string kClaveB = std::string(32, '0') + std::string(32, '7');

// The mask drops the file type and keeps the permission bits. The structure starts zeroed, so a
// path that does not exist gives 0.
unsigned modo(const fs::path& p) {
  struct stat st {};
  ::stat(p.c_str(), &st);
  return st.st_mode & 07777;
}
Json error(const std::string& t) { return Json{{"error", t}}; }

// The answer when no keyring is there, encrypted data exists and its key file is missing or
// malformed.
const std::string kHuerfanos = "No se encontró la clave del almacén seguro y hay datos cifrados que dependen de ella";

// A fresh application (empty key cache) over a temporary home with a bus of its own.
class Almacen : public ::testing::Test {
 protected:
  // The wait is set through a free function, not per host, so a test that needs another limit
  // calls it again in its body and it holds for the hosts it already built too.
  explicit Almacen(prueba::BusPropio::Con con) : bus(tmp / "bus", con) { seguro::fijar_espera_llavero(std::chrono::seconds(5)); }
  // A skip in SetUp also skips the test body, so a machine without the daemons reports skipped
  // cases, not failures.
  void SetUp() override {
    if (!bus.listo()) GTEST_SKIP() << bus.error();
  }
  fs::path dir() const { return core::datos_aplicacion() / "seguro"; }
  // Registers only the store's module. Hosts built in one test share the disk and the bus but not
  // the key in memory, so a read through a second host proves that the key was persisted.
  std::unique_ptr<prueba::HostPrueba> nuevo() {
    return std::make_unique<prueba::HostPrueba>(std::initializer_list<prueba::HostPrueba::Modulo>{seguro::registrar});
  }
  Json guardar(prueba::HostPrueba& h, const std::string& n, const std::string& v) {
    return h.valor("seguro_guardar", {{"nombre", n}, {"valor", v}});
  }
  Json leer_dato(prueba::HostPrueba& h, const std::string& n) { return h.valor("seguro_leer", {{"nombre", n}}); }

  // tmp must stay declared before bus: the bus is built inside that folder and has to be gone
  // before the folder is.
  prueba::CarpetaTemporal tmp;
  prueba::BusPropio bus;
};

// With no Secret Service on the bus, the key lives in the .clave file and seguro_estado answers
// protegido false.
class SeguroSinLlavero : public Almacen {
 protected:
  SeguroSinLlavero() : Almacen(prueba::BusPropio::Con::Nada) {}
};
class SeguroConLlavero : public Almacen {
 protected:
  SeguroConLlavero() : Almacen(prueba::BusPropio::Con::Llavero) {}
};

// The samples fix the rule at 1 to 40 characters among lowercase ASCII letters, digits and
// hyphens: 40 times "z" passes and 41 fails. Names become file names, so "../x" and "a/b" have to
// be refused.
TEST_F(SeguroSinLlavero, NombresRechazadosNoTocanElDisco) {
  auto h = nuevo();
  for (std::string n : std::vector<std::string>{"", std::string(41, 'z'), "Sesion", "a_b", "a.b", "../x", "ñ", "a/b", "x "}) {
    SCOPED_TRACE(n);
    EXPECT_EQ(leer_dato(*h, n), error("Nombre de dato inválido"));
    EXPECT_EQ(guardar(*h, n, "v"), error("Nombre de dato inválido"));
    EXPECT_EQ(h->valor("seguro_borrar", {{"nombre", n}}), error("Nombre de dato inválido"));
  }
  // The name is checked before any key is made; otherwise the folder would exist by now.
  EXPECT_FALSE(fs::exists(dir()));
  for (std::string n : std::vector<std::string>{"a", "x-1", "0", std::string(40, 'z'), "cola-sin-conexion"}) {
    SCOPED_TRACE(n);
    EXPECT_EQ(guardar(*h, n, "valor de " + n), Json(nullptr));
    EXPECT_EQ(leer_dato(*h, n), Json("valor de " + n));
  }
}

// Asking for the state is enough to create the key. The second host must read the data with that
// same file, unchanged and with no temporary left beside it.
TEST_F(SeguroSinLlavero, ClaveEnArchivoPrivadoYReusada) {
  auto h = nuevo();
  EXPECT_EQ(h->valor("seguro_estado"), Json({{"protegido", false}}));
  auto clave = leer(dir() / ".clave");
  EXPECT_EQ(clave.size(), 64u);
  EXPECT_EQ(clave.find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_EQ(modo(dir()), 0700u);
  EXPECT_EQ(modo(dir() / ".clave"), 0600u);
  EXPECT_EQ(guardar(*h, "sesion", "{\"token\":\"ñandú\"}"), Json(nullptr));
  EXPECT_EQ(modo(dir() / "sesion.bin"), 0600u);

  auto otra = nuevo();  // a later run
  EXPECT_EQ(leer_dato(*otra, "sesion"), Json("{\"token\":\"ñandú\"}"));
  EXPECT_EQ(leer(dir() / ".clave"), clave);
  EXPECT_FALSE(fs::exists(dir() / ".clave.tmp"));
}

// A stored file is 28 bytes longer than its text: "" takes 28 bytes and "hola" takes 32.
TEST_F(SeguroSinLlavero, FormatoDelDato) {
  auto h = nuevo();
  EXPECT_EQ(guardar(*h, "vacio", ""), Json(nullptr));
  EXPECT_EQ(fs::file_size(dir() / "vacio.bin"), 28u);
  EXPECT_EQ(leer_dato(*h, "vacio"), Json(""));

  EXPECT_EQ(guardar(*h, "a", "hola"), Json(nullptr));
  auto primero = leer(dir() / "a.bin");
  EXPECT_EQ(guardar(*h, "a", "hola"), Json(nullptr));
  auto segundo = leer(dir() / "a.bin");
  EXPECT_EQ(primero.size(), 4u + 28u);
  EXPECT_NE(primero, segundo);  // fresh nonce
  EXPECT_EQ(leer_dato(*h, "a"), Json("hola"));
  // Putting the earlier file back still reads, so a file carries what is needed to open it besides
  // the key, and the store keeps no record of the latest write.
  escribir(dir() / "a.bin", primero);
  EXPECT_EQ(leer_dato(*h, "a"), Json("hola"));
  EXPECT_EQ(leer_dato(*h, "nunca"), Json(nullptr));
}

// Data that does not open reads as null, the same as data never stored, and not as an error. The
// file is neither deleted nor rewritten by the read.
TEST_F(SeguroSinLlavero, DatosDaniadosLeenNulo) {
  auto h = nuevo();
  ASSERT_EQ(guardar(*h, "d", "un valor secreto"), Json(nullptr));
  const auto bueno = leer(dir() / "d.bin");
  struct Caso {
    const char* que;
    std::string contenido;
  };
  // 27 bytes is one short of the smallest possible file. The other cases flip a single bit in the
  // last byte (tag), byte 14 (ciphertext) and byte 0 (nonce), so each part is shown to be
  // authenticated.
  std::vector<Caso> casos = {
      {"cortado a 27 bytes", bueno.substr(0, 27)},
      {"etiqueta cambiada", [&] { auto s = bueno; s.back() ^= 1; return s; }()},
      {"texto cifrado cambiado", [&] { auto s = bueno; s[14] ^= 0x40; return s; }()},
      {"nonce cambiado", [&] { auto s = bueno; s[0] ^= 1; return s; }()},
      {"vacío", ""},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.que);
    escribir(dir() / "d.bin", c.contenido);
    EXPECT_EQ(leer_dato(*h, "d"), Json(nullptr));
    EXPECT_EQ(leer(dir() / "d.bin"), c.contenido);  // left in place
  }
  // Written under another master key.
  escribir(dir() / "d.bin", bueno);
  // The key is replaced on disk, so a new host is needed: h still holds the old one in memory.
  escribir(dir() / ".clave", kClaveB);
  auto otra = nuevo();
  EXPECT_EQ(leer_dato(*otra, "d"), Json(nullptr));
  EXPECT_EQ(leer(dir() / "d.bin"), bueno);
}

// Letter case and surrounding blank lines do not matter; length and alphabet do. The last case has
// the right length, 63 "a" and one "g", and fails on the alphabet alone.
TEST_F(SeguroSinLlavero, ArchivoDeClaveAceptadoOReemplazado) {
  struct Caso {
    const char* que;
    std::string contenido;
    bool aceptado;
  };
  std::string mayus(64, 'A');
  const std::vector<Caso> casos = {
      {"minúsculas", kClaveA, true},
      {"mayúsculas", mayus, true},
      {"entre líneas en blanco", "\n\n" + kClaveA + "\n\n", true},
      {"62 caracteres", kClaveA.substr(2), false},
      {"66 caracteres", kClaveA + "aa", false},
      {"no hexadecimal", kClaveA.substr(1) + "g", false},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.que);
    // The data has to go along with the key: a malformed key file with data beside it is an error,
    // not a replacement.
    fs::remove_all(dir());
    fs::create_directories(dir());
    escribir(dir() / ".clave", c.contenido);
    auto h = nuevo();
    ASSERT_EQ(guardar(*h, "x", "v"), Json(nullptr));
    if (c.aceptado) {
      // An accepted file is left byte for byte as it was, not rewritten in a normal form.
      EXPECT_EQ(leer(dir() / ".clave"), c.contenido);
      // Same key in every spelling: data written under "aa…" reads under "AA…".
      escribir(dir() / ".clave", kClaveA);
      EXPECT_EQ(leer_dato(*nuevo(), "x"), Json("v"));
    } else {
      auto nueva = leer(dir() / ".clave");
      EXPECT_NE(nueva, c.contenido);
      EXPECT_EQ(nueva.size(), 64u);
      EXPECT_EQ(modo(dir() / ".clave"), 0600u);
    }
  }
}

// A missing or malformed key next to encrypted data gives an error instead of a new key, since a
// new key would make that data unreadable for good. Deleting the data needs no key and is the way
// out.
TEST_F(SeguroSinLlavero, NuncaReemplazaUnaClaveDeLaQueDependenDatos) {
  auto h = nuevo();
  ASSERT_EQ(guardar(*h, "sesion", "s"), Json(nullptr));
  const auto datos = leer(dir() / "sesion.bin");
  // The first value is only a marker for removing the file; the second is a key cut to 61 digits.
  for (std::string roto : {std::string("<sin clave>"), kClaveA.substr(3)}) {
    SCOPED_TRACE(roto);
    if (roto == "<sin clave>")
      fs::remove(dir() / ".clave");
    else
      escribir(dir() / ".clave", roto);
    auto otra = nuevo();
    EXPECT_EQ(leer_dato(*otra, "sesion"), error(kHuerfanos));
    EXPECT_EQ(otra->valor("seguro_estado"), error(kHuerfanos));
    EXPECT_EQ(leer(dir() / "sesion.bin"), datos);
    EXPECT_EQ(otra->valor("seguro_borrar", {{"nombre", "sesion"}}), Json(nullptr));
    // Without the data there is nothing to lose: the next call makes a key.
    EXPECT_EQ(guardar(*otra, "sesion", "nueva"), Json(nullptr));
    EXPECT_EQ(leer_dato(*otra, "sesion"), Json("nueva"));
    // Puts the original ciphertext back for the next round, which again needs data that the key on
    // disk does not open.
    fs::remove(dir() / "sesion.bin");
    escribir(dir() / "sesion.bin", datos);
  }
}

// A key that could not be written must not stay in memory, or data would be encrypted under a key
// that the next run cannot find.
TEST_F(SeguroSinLlavero, FalloAlEscribirLaClaveNoQuedaEnMemoria) {
  fs::create_directories(dir() / ".clave");  // a folder where the key file goes
  auto h = nuevo();
  auto r = h->valor("seguro_estado");
  ASSERT_TRUE(r.contains("error")) << r;
  // The system's own text for EISDIR, passed through as the answer.
  EXPECT_EQ(r["error"], "Is a directory");
  EXPECT_EQ(h->valor("seguro_borrar", {{"nombre", "sesion"}}), Json(nullptr));  // needs no key
  fs::remove(dir() / ".clave");
  // The same host tries again once the obstacle is gone, and this time the key reaches the disk.
  EXPECT_EQ(h->valor("seguro_estado"), Json({{"protegido", false}}));
  EXPECT_EQ(leer(dir() / ".clave").size(), 64u);
}

// Deleting is idempotent and removes exactly the .bin file; a leftover temporary with a similar
// name stays.
TEST_F(SeguroSinLlavero, BorrarQuitaSoloElDato) {
  auto h = nuevo();
  EXPECT_EQ(h->valor("seguro_borrar", {{"nombre", "nunca"}}), Json(nullptr));
  ASSERT_EQ(guardar(*h, "confianza", "t"), Json(nullptr));
  escribir(dir() / "confianza.bin.tmp", "resto");
  EXPECT_EQ(h->valor("seguro_borrar", {{"nombre", "confianza"}}), Json(nullptr));
  EXPECT_FALSE(fs::exists(dir() / "confianza.bin"));
  EXPECT_TRUE(fs::exists(dir() / "confianza.bin.tmp"));
  EXPECT_EQ(leer_dato(*h, "confianza"), Json(nullptr));
}

TEST_F(SeguroSinLlavero, CarpetaAbiertaDeUnaVersionAnteriorSeCierra) {
  fs::create_directories(dir());
  ::chmod(dir().c_str(), 0755);
  auto h = nuevo();
  EXPECT_EQ(h->valor("seguro_estado"), Json({{"protegido", false}}));
  EXPECT_EQ(modo(dir()), 0700u);
}

// If the racing reads made more than one key, the one in memory could differ from the one on disk,
// and the fresh host at the end would read null instead of "una".
TEST_F(SeguroSinLlavero, DosPrimerasLecturasHacenUnaSolaClave) {
  auto h = nuevo();
  std::vector<std::future<Json>> f;
  for (int i = 0; i < 4; ++i) f.push_back(std::async(std::launch::async, [&] { return leer_dato(*h, "sesion"); }));
  for (auto& x : f) EXPECT_EQ(x.get(), Json(nullptr));
  ASSERT_EQ(guardar(*h, "sesion", "una"), Json(nullptr));
  EXPECT_EQ(leer_dato(*nuevo(), "sesion"), Json("una"));
}

// The values are "0" to "7", so a result of one character is the whole value of one writer. Mixed
// writes would fail to open and read as null. Which writer wins is left open.
TEST_F(SeguroSinLlavero, EscriturasSimultaneasDelMismoNombre) {
  auto h = nuevo();
  std::vector<std::future<Json>> f;
  for (int i = 0; i < 8; ++i)
    f.push_back(std::async(std::launch::async, [&, i] { return guardar(*h, "cola-sin-conexion", std::to_string(i)); }));
  for (auto& x : f) EXPECT_EQ(x.get(), Json(nullptr));
  auto v = leer_dato(*h, "cola-sin-conexion");
  ASSERT_TRUE(v.is_string()) << v;
  EXPECT_EQ(v.get<std::string>().size(), 1u);
}

// With a keyring and no item yet, the new key goes to the keyring only. A second host reuses the
// item, so the list of secrets stays the same.
TEST_F(SeguroConLlavero, SinItemCreaUnoYNoTocaArchivos) {
  auto h = nuevo();
  EXPECT_EQ(h->valor("seguro_estado"), Json({{"protegido", true}}));
  auto s = bus.secretos();
  ASSERT_EQ(s.size(), 1u);
  EXPECT_EQ(s[0].size(), 64u);
  EXPECT_EQ(s[0].find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_FALSE(fs::exists(dir() / ".clave"));
  ASSERT_EQ(guardar(*h, "sesion", "s"), Json(nullptr));
  auto otra = nuevo();
  EXPECT_EQ(leer_dato(*otra, "sesion"), Json("s"));
  EXPECT_EQ(otra->valor("seguro_estado"), Json({{"protegido", true}}));
  EXPECT_EQ(bus.secretos(), s);
}

// Both places hold a valid but different key, and the keyring's wins. The file is neither used nor
// changed.
TEST_F(SeguroConLlavero, ItemExistenteGanaAlArchivo) {
  ASSERT_TRUE(bus.poner_secreto(kClaveB));
  fs::create_directories(dir());
  escribir(dir() / ".clave", kClaveA);
  auto h = nuevo();
  EXPECT_EQ(h->valor("seguro_estado"), Json({{"protegido", true}}));
  ASSERT_EQ(guardar(*h, "x", "v"), Json(nullptr));
  EXPECT_EQ(leer(dir() / ".clave"), kClaveA);
  // The data opens under the keyring's key only.
  ::unlink((dir() / ".clave").c_str());
  // With the file gone, a fresh host can only have read this with the keyring's key.
  EXPECT_EQ(leer_dato(*nuevo(), "x"), Json("v"));
}

// A key first used without a keyring is copied into it later, so older data keeps opening. The
// keyring gets the normal form, 64 lowercase "c" without the blank lines, while the file keeps its
// original text.
TEST_F(SeguroConLlavero, ArchivoDeClaveValidoSeMudaAlLlavero) {
  fs::create_directories(dir());
  escribir(dir() / ".clave", "\n" + std::string(64, 'C') + "\n");
  {
    // Data written in an earlier run without a keyring.
    prueba::Entorno sin_bus("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent");
    // The bus address points nowhere inside this block, so this host falls back to the file. The
    // real address is back when the block ends.
    auto previo = nuevo();
    ASSERT_EQ(previo->valor("seguro_estado"), Json({{"protegido", false}}));
    ASSERT_EQ(guardar(*previo, "sesion", "de antes"), Json(nullptr));
  }
  auto h = nuevo();
  EXPECT_EQ(h->valor("seguro_estado"), Json({{"protegido", true}}));
  EXPECT_EQ(bus.secretos(), std::vector<std::string>{std::string(64, 'c')});
  EXPECT_EQ(leer_dato(*h, "sesion"), Json("de antes"));
  EXPECT_EQ(leer(dir() / ".clave"), "\n" + std::string(64, 'C') + "\n");
}

// A malformed item counts as no usable key: the store falls back to the file, reports protegido
// false and does not overwrite what it found in the keyring.
TEST_F(SeguroConLlavero, ItemMalformadoUsaElArchivo) {
  ASSERT_TRUE(bus.poner_secreto("no-es-una-clave"));
  auto h = nuevo();
  EXPECT_EQ(h->valor("seguro_estado"), Json({{"protegido", false}}));
  EXPECT_EQ(leer(dir() / ".clave").size(), 64u);
  EXPECT_EQ(bus.secretos(), std::vector<std::string>{"no-es-una-clave"});
}

// A locked keyring may hold the real key, so the store answers with an error and does not fall
// back to a key file. Deleting still works because it needs no key.
TEST_F(SeguroConLlavero, BloqueadoRespondeErrorSinInventarClave) {
  seguro::fijar_espera_llavero(std::chrono::seconds(3));
  ASSERT_TRUE(bus.poner_secreto(kClaveA));
  ASSERT_TRUE(bus.bloquear());
  auto h = nuevo();
  auto r = h->valor("seguro_leer", {{"nombre", "sesion"}});
  ASSERT_TRUE(r.contains("error")) << r;
  EXPECT_EQ(r["error"], "El llavero del sistema está bloqueado");
  EXPECT_FALSE(fs::exists(dir() / ".clave"));
  EXPECT_EQ(h->valor("seguro_borrar", {{"nombre", "sesion"}}), Json(nullptr));
}

// Here the refusal comes when creating the item, and the service's own words follow the prefix.
// Neither a key file nor the data may be left behind.
TEST_F(SeguroConLlavero, BloqueadoYSinItemRespondeError) {
  seguro::fijar_espera_llavero(std::chrono::seconds(3));
  ASSERT_TRUE(bus.bloquear());
  auto h = nuevo();
  EXPECT_EQ(guardar(*h, "sesion", "x"),
            error("El llavero del sistema rechazó el pedido: Cannot create an item in a locked collection"));
  EXPECT_FALSE(fs::exists(dir() / ".clave"));
  EXPECT_FALSE(fs::exists(dir() / "sesion.bin"));
}

// A silent keyring is an error too, not a reason to use the file. The failure is not remembered:
// the same host succeeds once the daemon resumes.
TEST_F(SeguroConLlavero, LlaveroQueNoRespondeVenceYSeReintenta) {
  seguro::fijar_espera_llavero(std::chrono::milliseconds(800));
  auto h = nuevo();
  bus.pausar(true);
  auto antes = std::chrono::steady_clock::now();
  EXPECT_EQ(h->valor("seguro_estado"), error("El llavero del sistema no respondió a tiempo"));
  // The configured wait is 800 ms; 30 s only leaves room for a slow machine.
  EXPECT_LT(std::chrono::steady_clock::now() - antes, std::chrono::seconds(30));
  EXPECT_FALSE(fs::exists(dir() / ".clave"));
  bus.pausar(false);
  seguro::fijar_espera_llavero(std::chrono::seconds(5));
  EXPECT_EQ(h->valor("seguro_estado"), Json({{"protegido", true}}));
}

// Unlike the previous case, the first host has already talked to the service, so the silence falls
// on an open session rather than on its setup.
TEST_F(SeguroConLlavero, CongeladoEnMedioDeUnPedidoVenceYSeRecupera) {
  ASSERT_TRUE(bus.poner_secreto(kClaveA));
  // The connection to the service is open and its session set up before the daemon stops.
  EXPECT_EQ(nuevo()->valor("seguro_estado"), Json({{"protegido", true}}));
  seguro::fijar_espera_llavero(std::chrono::milliseconds(800));
  bus.pausar(true);
  auto h = nuevo();
  // Run in another thread so that a call that does not return shows up as a timeout here.
  auto llamada = std::async(std::launch::async, [&] { return h->valor("seguro_estado"); });
  ASSERT_EQ(llamada.wait_for(std::chrono::seconds(30)), std::future_status::ready) << "la llamada nunca contestó";
  EXPECT_EQ(llamada.get(), error("El llavero del sistema no respondió a tiempo"));
  bus.pausar(false);
  seguro::fijar_espera_llavero(std::chrono::seconds(5));
  EXPECT_EQ(nuevo()->valor("seguro_estado"), Json({{"protegido", true}}));
  // The host whose call timed out recovers as well, not just a new one.
  EXPECT_EQ(h->valor("seguro_estado"), Json({{"protegido", true}}));
}

// With a working keyring that has no item and no key file left, the store sets the unreadable data
// aside and starts over. Without a keyring the same loss gives the kHuerfanos error instead.
TEST_F(SeguroConLlavero, ConLaClavePerdidaParaSiempreLosDatosSeApartanYSeEmpiezaDeNuevo) {
  {
    // Data written without a keyring, then its key file lost: no key opens it any more.
    prueba::Entorno sin_bus("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent");
    auto previo = nuevo();
    ASSERT_EQ(guardar(*previo, "sesion", "de antes"), Json(nullptr));
    ASSERT_EQ(guardar(*previo, "confianza", "t"), Json(nullptr));
  }
  ASSERT_TRUE(fs::remove(dir() / ".clave"));
  const auto datos = leer(dir() / "sesion.bin");

  auto h = nuevo();
  EXPECT_EQ(leer_dato(*h, "sesion"), Json(nullptr));
  // The event tells where the data went: a private folder inside the store, holding the old files
  // unchanged.
  auto aviso = h->plataforma->eventos("seguro-reiniciado");
  ASSERT_EQ(aviso.size(), 1u);
  fs::path apartados = aviso[0].carga["apartados"].get<std::string>();
  EXPECT_EQ(apartados.parent_path(), dir());
  EXPECT_EQ(modo(apartados), 0700u);
  EXPECT_EQ(leer(apartados / "sesion.bin"), datos);
  EXPECT_TRUE(fs::exists(apartados / "confianza.bin"));
  EXPECT_FALSE(fs::exists(dir() / "sesion.bin"));
  EXPECT_FALSE(fs::exists(dir() / "confianza.bin"));
  EXPECT_EQ(bus.secretos().size(), 1u);

  // Signed in again, the user stays signed in.
  EXPECT_EQ(guardar(*h, "sesion", "nueva"), Json(nullptr));
  auto otra = nuevo();
  EXPECT_EQ(leer_dato(*otra, "sesion"), Json("nueva"));
  EXPECT_EQ(otra->valor("seguro_estado"), Json({{"protegido", true}}));
  // The reset is reported once, by the host that did it; a later run finds a valid key and has
  // nothing to report.
  EXPECT_TRUE(otra->plataforma->eventos("seguro-reiniciado").empty());
  EXPECT_EQ(h->plataforma->eventos("seguro-reiniciado").size(), 1u);
}

// Four reads overlap while the keyring is silent. They share one attempt and its error, so they
// fail after one wait of 1.5 s and not after four in a row.
TEST_F(SeguroConLlavero, LlamadasQueEsperabanUnIntentoFallidoNoPreguntanOtraVez) {
  seguro::fijar_espera_llavero(std::chrono::milliseconds(1500));
  ASSERT_TRUE(bus.poner_secreto(kClaveA));
  auto h = nuevo();
  bus.pausar(true);
  std::vector<std::future<Json>> f;
  for (int i = 0; i < 4; ++i) f.push_back(std::async(std::launch::async, [&] { return leer_dato(*h, "sesion"); }));
  for (auto& x : f) EXPECT_EQ(x.get(), error("El llavero del sistema no respondió a tiempo"));
  EXPECT_EQ(h->app.estado<seguro::Seguro>().intentos.load(), 1u);
  bus.pausar(false);
  // A later call asks again.
  seguro::fijar_espera_llavero(std::chrono::seconds(5));
  EXPECT_EQ(leer_dato(*h, "sesion"), Json(nullptr));
  EXPECT_EQ(h->app.estado<seguro::Seguro>().intentos.load(), 2u);
}

// Reads that wait for the key are parked in a list under their name, and the one pending attempt
// answers them together. The test queues 300, shows that another command still gets through, then
// resumes the keyring and expects 300 equal answers.
TEST_F(SeguroConLlavero, LecturasQueEsperanAlLlaveroCompartenUnPedidoSinRetenerHilos) {
  ASSERT_TRUE(bus.poner_secreto(kClaveA));
  ASSERT_EQ(guardar(*nuevo(), "sesion", "s"), Json(nullptr));
  // A prompt nobody answers while the page loads again and again: each load asks for the session,
  // more times than the pool for command bodies has threads.
  seguro::fijar_espera_llavero(std::chrono::seconds(120));
  // The second module adds a command that answers at once, used below to probe whether the pool
  // still has a free thread. The unary plus turns the lambda into a plain function pointer.
  prueba::HostPrueba h({seguro::registrar, +[](host::Registro& r) {
                          r.cuerpo("overlay_cerrar", [](host::App&, const host::Args&) -> host::Resultado { return Json(1); });
                        }});
  bus.pausar(true);
  constexpr std::size_t kCargas = 300;
  std::mutex m;
  std::condition_variable cv;
  std::vector<host::Respuesta> respuestas;
  for (std::size_t i = 0; i < kCargas; ++i) {
    host::Llamada l;
    l.nombre = "seguro_leer";
    l.carga = Json{{"nombre", "sesion"}};
    // Answers may come from other threads, so the list is guarded by m.
    l.responder = [&](host::Respuesta r) {
      std::lock_guard g(m);
      respuestas.push_back(std::move(r));
      cv.notify_all();
    };
    ASSERT_TRUE(h.despachador.despachar_comando(std::move(l)));
  }
  auto& s = h.app.estado<seguro::Seguro>();
  // Counts the parked reads under the store's own mutex; a name without an entry counts as zero.
  auto esperando = [&] {
    std::lock_guard g(s.m_lecturas);
    auto it = s.lecturas.find("sesion");
    return it == s.lecturas.end() ? std::size_t{0} : it->second.size();
  };
  // Up to 6000 rounds of 10 ms, about 60 s. That is below the 120 s keyring wait, so the reads do
  // not time out while they are being counted.
  for (int i = 0; i < 6000 && esperando() < kCargas; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_EQ(esperando(), kCargas);
  // They wait without a thread each: a quick command behind them still runs (before, every thread
  // of the pool sat in a read until the keyring answered).
  std::promise<host::Respuesta> rapida;
  ASSERT_TRUE(h.despachador.despachar_comando(
      {"overlay_cerrar", Json::object(), {}, [&](host::Respuesta r) { rapida.set_value(std::move(r)); }}));
  auto f = rapida.get_future();
  ASSERT_EQ(f.wait_for(std::chrono::seconds(60)), std::future_status::ready);
  EXPECT_EQ(f.get().texto, "1");
  bus.pausar(false);
  std::unique_lock g(m);
  ASSERT_TRUE(cv.wait_for(g, std::chrono::seconds(60), [&] { return respuestas.size() == kCargas; }));
  // texto is serialized JSON, so the string s arrives with its quotes.
  for (const auto& r : respuestas) EXPECT_EQ(r.texto, "\"s\"");
  // 300 reads cost a single request to the keyring.
  EXPECT_EQ(s.intentos.load(), 1u);
  seguro::fijar_espera_llavero(std::chrono::seconds(5));
}

// The keyring counterpart of the race for the key file: four first reads at once must leave one
// item, not one per read.
TEST_F(SeguroConLlavero, DosPrimerasLecturasHacenUnSoloItem) {
  auto h = nuevo();
  std::vector<std::future<Json>> f;
  for (int i = 0; i < 4; ++i) f.push_back(std::async(std::launch::async, [&] { return leer_dato(*h, "sesion"); }));
  for (auto& x : f) EXPECT_EQ(x.get(), Json(nullptr));
  EXPECT_EQ(bus.secretos().size(), 1u);
}

}  // namespace
