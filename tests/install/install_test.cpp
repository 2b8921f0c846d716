/*
 * Runs whole installs against a local server and checks the answer, the files, the record of
 * finished files, the requests received and the progress events. A test publishes its files, which
 * gives the manifest, and passes that to the install_files command through the fixture's helpers.
 * The server, the host and the destination are shared by all calls within a test, so a second
 * install builds on what the first left unless the folder is removed. Calls to be paused,
 * cancelled or overlapped run on another thread. The answer is a word such as completed, paused or
 * cancelled, or an object with an error.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <future>
#include <thread>

#include "core/archivos.h"
#include "ayudas.h"
#include "host_prueba.h"
#include "install/install.h"
#include "install/progreso.h"
#include "juego.h"

using namespace tarvelan;
using namespace tarvelan::prueba::instalacion;
using namespace std::chrono_literals;
using core::Json;
using fallas::Falla;
namespace fs = std::filesystem;

namespace {

// Decoded staging files left anywhere in the game folder, its bookkeeping included.
std::vector<std::string> temporales(const fs::path& dest) {
  std::vector<std::string> out;
  // The recursive iterator throws on a missing folder, and a destination that was not created
  // simply has no temporaries.
  if (!fs::exists(dest)) return out;
  for (const auto& e : fs::recursive_directory_iterator(dest))
    if (e.path().native().ends_with(".tarvelan-tmp")) out.push_back(e.path().string());
  return out;
}

// Each test gets a fresh server, host and destination. The install goes through the same named
// command each time and under one id, which is what lets a pause, a cancel or a second call reach
// an install already running.
class Instalar : public ::testing::Test {
 protected:
  // Shortens the base wait between retries, so scripted failures do not slow the tests.
  Instalar() { h.app.estado<downloads::Downloads>().ajustes.base_espera = 1ms; }
  Json instalar(const Json& files, std::optional<std::uint64_t> limite = {}) {
    Json args = {{"id", "juego"}, {"files", files}, {"dest", dest.string()}};
    if (limite) args["limitBps"] = *limite;
    return h.valor("install_files", args);
  }
  // The manifest and limit are captured by value because the thread may still need them after the
  // caller's are gone. The future from std::async blocks in its destructor, so the call cannot
  // outlive the fixture.
  std::future<Json> instalar_aparte(const Json& files, std::optional<std::uint64_t> limite = {}) {
    return std::async(std::launch::async, [this, files, limite] { return instalar(files, limite); });
  }
  // One file of each kind an install treats differently: executables known by content or by path,
  // compressed and uncompressed data (the false flag), and empty files in both forms.
  std::vector<prueba::ArchivoJuego> juego() {
    std::string elf = std::string("\x7f" "ELF", 4) + prueba::datos(3000, 9);
    return {{"bin/juego", elf},
            {"data/a.pak", prueba::datos(200000, 1)},
            {"data/b.pak", prueba::datos(70000, 2), false},
            {"run.sh", "#!/bin/sh\necho hola\n"},
            {"Juego.app/Contents/MacOS/x", "plain"},
            {"vacio", "", false},
            {"vacio.zst", ""}};
  }
  void verificar(const std::vector<prueba::ArchivoJuego>& archivos) {
    for (const auto& a : archivos) EXPECT_EQ(leer(dest / a.path), a.contenido) << a.path;
  }

  // The order matters: dest is built from tmp, and as members are destroyed in reverse, the host
  // goes before the server and the folder it works with.
  prueba::CarpetaTemporal tmp;
  fallas::Servidor srv;
  prueba::HostPrueba h{install::registrar, downloads::registrar};
  fs::path dest = tmp / "Juegos/juego";
};

}  // namespace

TEST_F(Instalar, InstalacionCompleta) {
  auto archivos = juego();
  Json files = prueba::publicar(srv, archivos);
  EXPECT_EQ(instalar(files), "completed");
  verificar(archivos);
  EXPECT_EQ(modo(dest / "bin/juego"), 0755u);
  EXPECT_EQ(modo(dest / "run.sh"), 0755u);
  EXPECT_EQ(modo(dest / "Juego.app/Contents/MacOS/x"), 0755u);
  // Plain data must not be marked, or the three checks above would also pass with a mode given to
  // all files.
  EXPECT_NE(modo(dest / "data/a.pak"), 0755u);
  // The staging folder goes once everything is in place; the rest of .tarvelan stays, with the
  // record read next.
  EXPECT_FALSE(fs::exists(dest / ".tarvelan/tmp"));
  auto hecho = install::load_done(dest);
  EXPECT_EQ(hecho.size(), archivos.size());
  for (const auto& f : files) EXPECT_EQ(hecho[f["path"]], f["sha256"]);

  auto ev = h.plataforma->eventos("download-progress");
  ASSERT_FALSE(ev.empty());
  // Progress counts stored bytes, the ones that travel, and not the decoded sizes.
  std::uint64_t total = 0;
  for (const auto& f : files) total += f["storedSize"].get<std::uint64_t>();
  Json ultimo = ev.back().carga;
  EXPECT_EQ(ultimo["downloaded"], total);
  EXPECT_EQ(ultimo["total"], total);
  EXPECT_EQ(ultimo["filesDone"], archivos.size());
  EXPECT_EQ(ultimo["filesTotal"], archivos.size());
  // The keys are gathered in the order they come, so the comparison fixes the order of the fields
  // as well as their names.
  std::vector<std::string> claves;
  for (auto it = ultimo.begin(); it != ultimo.end(); ++it) claves.push_back(it.key());
  EXPECT_EQ(claves, (std::vector<std::string>{"id", "downloaded", "total", "speed", "filesDone", "filesTotal", "state"}));

  // Everything recorded: nothing is fetched again.
  srv.olvidar();
  EXPECT_EQ(instalar(files), "completed");
  EXPECT_TRUE(srv.registro().empty());
  // Skipped files count as done and their bytes as downloaded, so an install with nothing to fetch
  // still ends on full totals.
  ultimo = h.plataforma->eventos("download-progress").back().carga;
  EXPECT_EQ(ultimo["filesDone"], archivos.size());
  EXPECT_EQ(ultimo["downloaded"], total);
}

// A file is skipped only when its record matches the manifest and the file on disk has the
// expected size. Each case damages the complete install left by the one before and counts the
// requests needed to repair it.
TEST_F(Instalar, ReglasDeOmision) {
  std::vector<prueba::ArchivoJuego> archivos = {{"a", prueba::datos(1000, 1)}, {"b", prueba::datos(1000, 2)}};
  Json files = prueba::publicar(srv, archivos);
  struct Caso {
    const char* nombre;
    std::function<void()> preparar;
    std::size_t pedidos;
  };
  // Rewrites the record with the digests in upper case, which must still match the manifest.
  auto mayusculas = [&] {
    auto m = install::load_done(dest);
    for (auto& [k, v] : m)
      for (auto& c : v) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    install::save_done(dest, m);
  };
  // Losing a or lengthening b costs one request, for that file alone. Without a readable
  // progreso.json both are fetched again although their bytes are intact, since nothing vouches
  // for them.
  const Caso casos[] = {
      {"registrado con otras mayusculas", mayusculas, 0},
      {"objetivo borrado", [&] { fs::remove(dest / "a"); }, 1},
      {"tamano distinto", [&] { std::ofstream(dest / "b", std::ios::app) << "x"; }, 1},
      {"sin progreso.json", [&] { fs::remove(dest / ".tarvelan/progreso.json"); }, 2},
      {"progreso.json roto", [&] { std::ofstream(dest / ".tarvelan/progreso.json") << "{"; }, 2},
  };
  ASSERT_EQ(instalar(files), "completed");
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nombre);
    c.preparar();
    // Clears the log after the change and before the install, so only the requests of this repair
    // are counted.
    srv.olvidar();
    EXPECT_EQ(instalar(files), "completed");
    EXPECT_EQ(srv.registro().size(), c.pedidos);
    verificar(archivos);
  }
}

// "ZSTD" is not the exact name "zstd", so the bytes are copied as they come. The server holds
// plain content, and trying to decode it would fail.
TEST_F(Instalar, CompresionDistintaSeCopia) {
  std::string contenido = prueba::datos(5000, 3);
  srv.poner("/x", contenido);
  Json files = Json::array({{{"path", "x"}, {"url", srv.url("/x")}, {"size", contenido.size()},
                             {"sha256", core::sha256_hex(contenido)}, {"compression", "ZSTD"},
                             {"storedSize", contenido.size()}}});
  EXPECT_EQ(instalar(files), "completed");
  EXPECT_EQ(leer(dest / "x"), contenido);
}

// The manifest is checked as a whole before any request: the first entry is valid and yet nothing
// is fetched for it when the second is wrong.
TEST_F(Instalar, ErroresAntesDeDescargar) {
  Json files = prueba::publicar(srv, {{"a", "x"}});
  struct Caso {
    std::string clave;
    Json valor;
    std::string error;
  };
  // The paths cover leaving the folder, absolute, not normalised, empty, inside the launcher's own
  // .tarvelan, and with a NUL, which the message shows as \0. The digest is checked too because it
  // names the staging file, so one holding ../ would act as a path; the other is one digit short
  // of 64.
  const Caso casos[] = {
      {"path", "../fuera", "Ruta inválida en el manifiesto: ../fuera"},
      {"path", "/etc/x", "Ruta inválida en el manifiesto: /etc/x"},
      {"path", "./a", "Ruta inválida en el manifiesto: ./a"},
      {"path", "", "Ruta inválida en el manifiesto: "},
      {"path", ".tarvelan/progreso.json", "Ruta inválida en el manifiesto: .tarvelan/progreso.json"},
      {"path", ".tarvelan/tmp/x", "Ruta inválida en el manifiesto: .tarvelan/tmp/x"},
      {"path", std::string("a\0b", 3), "Ruta inválida en el manifiesto: a\\0b"},
      {"sha256", "../../../../etc/passwd", "SHA-256 inválido en el manifiesto: a"},
      {"sha256", std::string(63, 'a'), "SHA-256 inválido en el manifiesto: a"},
  };
  for (const auto& c : casos) {
    Json f = files;
    // Repeats the valid entry and then changes a single field of the copy, so the error can only
    // come from that field.
    f.push_back(files[0]);
    f[1][c.clave] = c.valor;
    srv.olvidar();
    EXPECT_EQ(instalar(f), error(c.error));
    EXPECT_TRUE(srv.registro().empty()) << c.error;
  }
}

// Breaks b in a different way each time, between two good files. The install must report b's error
// and still finish a and c.
TEST_F(Instalar, ErroresDeArchivos) {
  std::vector<prueba::ArchivoJuego> archivos = {{"a", prueba::datos(3000, 1)}, {"b", prueba::datos(3000, 2)},
                                                {"c", prueba::datos(3000, 3)}};
  struct Caso {
    const char* nombre;
    std::function<void(Json&)> cambiar;
    std::string error;
  };
  // /1 is where publicar puts the second file. A 403 carries the URL_VENCIDA prefix, and a 404
  // does not. A size wrong by one byte fails with the same message as a wrong digest.
  const Caso casos[] = {
      {"403 vencida", [&](Json&) { srv.guion("/1", {Falla::con_estado(403)}); },
       "URL_VENCIDA: El servidor respondió 403 Forbidden"},
      {"404", [&](Json&) { srv.guion("/1", {Falla::con_estado(404)}); }, "El servidor respondió 404 Not Found"},
      {"resumen distinto", [](Json& f) { f[1]["sha256"] = std::string(64, 'f'); },
       "El archivo b llegó dañado (SHA-256 no coincide). Reintentá la instalación."},
      {"tamano distinto por un byte", [](Json& f) { f[1]["size"] = f[1]["size"].get<int>() + 1; },
       "El archivo b llegó dañado (SHA-256 no coincide). Reintentá la instalación."},
      {"zstd invalido", [&](Json&) { srv.poner("/1", "esto no es zstd"); }, "Error al descomprimir b: "},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nombre);
    fs::remove_all(dest);
    Json files = prueba::publicar(srv, archivos);
    // Has to follow publicar, which puts good content at each address and would undo the change.
    c.cambiar(files);
    auto r = instalar(files);
    ASSERT_TRUE(r.contains("error")) << r;
    EXPECT_TRUE(r["error"].get<std::string>().starts_with(c.error)) << r;
    // The others still ran to their end and were recorded; nothing was deleted.
    auto hecho = install::load_done(dest);
    // Each count is 0 or 1, so 2 means that both were recorded.
    EXPECT_EQ(hecho.count("a") + hecho.count("c"), 2u);
    EXPECT_FALSE(hecho.contains("b"));
    EXPECT_FALSE(fs::exists(dest / "b"));
    EXPECT_EQ(temporales(dest), std::vector<std::string>{});
  }
}

// Ten files on a slowed server keep transfers overlapping. Equality makes this a check in both
// directions: no more than four at once, and four really reached.
TEST_F(Instalar, CuatroConexionesComoMucho) {
  std::vector<prueba::ArchivoJuego> archivos;
  for (int i = 0; i < 10; ++i) archivos.push_back({"f" + std::to_string(i), prueba::datos(100000, i)});
  Json files = prueba::publicar(srv, archivos);
  srv.limitar(100000);
  EXPECT_EQ(instalar(files), "completed");
  EXPECT_EQ(srv.maximo_simultaneo(), 4);
  verificar(archivos);
}

TEST_F(Instalar, ArchivosDeVariosBloques) {
  // Larger than every buffer on the way, and more files than workers, so buffers, decoder and
  // writer go on from one file to the next.
  std::vector<prueba::ArchivoJuego> archivos;
  // Files 0, 3 and 6 have 3 MiB plus i bytes and the others 1000 * i, so large and small follow
  // each other. Files 4 and 6 are uncompressed, one small and one large, so a worker may also
  // change from decoding to copying.
  for (unsigned i = 0; i < 9; ++i)
    archivos.push_back({"g/f" + std::to_string(i), prueba::datos(i % 3 == 0 ? (3u << 20) + i : 1000u * i, i),
                        i != 4 && i != 6});
  Json files = prueba::publicar(srv, archivos);
  EXPECT_EQ(instalar(files), "completed");
  verificar(archivos);
  EXPECT_EQ(install::load_done(dest).size(), archivos.size());
}

// The errors here appear after much of the file has been decoded, when output already exists that
// must not reach the game folder.
TEST_F(Instalar, FallosDeDecodificacionTrasVariosBloques) {
  std::string grande = prueba::datos(4u << 20, 7);
  std::string z = prueba::zstd(grande);
  struct Caso {
    const char* nombre;
    std::string cuerpo;
    std::string error;
  };
  // In the first case all of the content decodes well and only the bytes after the frame are
  // wrong, so a right beginning is not enough. The second loses the last third of the frame.
  const Caso casos[] = {
      {"basura tras un marco entero", z + "basura que no es zstd", "Error al descomprimir g: Unknown frame descriptor"},
      {"marco cortado", z.substr(0, z.size() * 2 / 3), "Error al descomprimir g: incomplete frame"},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nombre);
    fs::remove_all(dest);
    Json files = prueba::publicar(srv, {{"a", prueba::datos(3000, 1)}, {"g", grande}});
    srv.poner("/1", c.cuerpo);
    // The declared length follows the damaged body, so the download itself is complete and the
    // failure is the decoder's.
    files[1]["storedSize"] = c.cuerpo.size();
    EXPECT_EQ(instalar(files), error(c.error));
    EXPECT_TRUE(install::load_done(dest).contains("a"));
    EXPECT_FALSE(fs::exists(dest / "g"));
    // The bytes that failed are not kept: the next attempt fetches the file from its start.
    srv.poner("/1", prueba::zstd(grande));
    files[1]["storedSize"] = prueba::zstd(grande).size();
    srv.olvidar();
    EXPECT_EQ(instalar(files), "completed");
    // One request, for g: a was recorded by the failed attempt. It has no range, which shows that
    // nothing was kept of the bad bytes.
    ASSERT_EQ(srv.registro().size(), 1u);
    EXPECT_FALSE(srv.registro()[0].rango.has_value());
    EXPECT_EQ(leer(dest / "g"), grande);
  }
}

TEST_F(Instalar, ParcialCompletoPeroDanadoNoQuedaParaSiempre) {
  // A staged download as long as the whole file but with other bytes (a bad resume left it): an
  // honest server answers 416 to its range; the bytes must not be taken on that word.
  std::vector<prueba::ArchivoJuego> archivos = {{"z", prueba::datos(300000, 1)}, {"r", prueba::datos(5000, 2), false}};
  Json files = prueba::publicar(srv, archivos);
  for (const auto& f : files) {
    // A partial download is named by the file's digest plus .zst or .raw and then .part. The name
    // has to match exactly, or the install would ignore the planted file and the test would prove
    // nothing.
    std::string nombre = f["sha256"].get<std::string>() + (f["compression"] == "zstd" ? ".zst" : ".raw") + ".part";
    prueba::escribir(dest / ".tarvelan/tmp" / nombre, std::string(f["storedSize"].get<std::size_t>(), 'x'));
  }
  // Kept bytes that do not decode are dropped before the request: fetched again at once.
  EXPECT_EQ(instalar(Json::array({files[0]})), "completed");
  EXPECT_EQ(leer(dest / "z"), archivos[0].contenido);
  // Raw bytes are judged by their digest once whole: that attempt fails, the next one fetches anew.
  Json r = instalar(files);
  // Either outcome of the first call is accepted. If it failed, the damaged partial must be gone
  // by now, or this call would fail in the same way again.
  if (r != "completed") r = instalar(files);
  EXPECT_EQ(r, "completed");
  verificar(archivos);
}

TEST_F(Instalar, NadaPasaPorEnlacesEnLaContabilidad) {
  Json files = prueba::publicar(srv, {{"a", prueba::datos(3000, 1)}});
  fs::path fuera = tmp / "fuera";
  // Placed under tmp, the name of the staging folder, so that clearing the staging through the
  // link below would delete it.
  prueba::escribir(fuera / "tmp" / "valioso", "no tocar");
  fs::create_directories(dest);
  fs::create_directory_symlink(fuera, dest / ".tarvelan");
  // With .tarvelan itself a link, the install stops before sending a request and neither writes
  // nor deletes at the far end.
  EXPECT_EQ(instalar(files), error("No se pudo crear la carpeta del juego: Too many levels of symbolic links"));
  EXPECT_EQ(leer(fuera / "tmp" / "valioso"), "no tocar");
  EXPECT_TRUE(srv.registro().empty());

  // A link where the bookkeeping's temporary goes: replaced, never written through.
  fs::remove(dest / ".tarvelan");
  fs::create_directories(dest / ".tarvelan");
  prueba::escribir(fuera / "ajeno.json", "ajeno");
  fs::create_symlink(fuera / "ajeno.json", dest / ".tarvelan/progreso.json.tmp");
  EXPECT_EQ(instalar(files), "completed");
  EXPECT_EQ(leer(fuera / "ajeno.json"), "ajeno");
  // The record was still saved, as a new file in place of the link.
  EXPECT_TRUE(install::load_done(dest).contains("a"));
}

// x.tarvelan-tmp is what a temporary beside x would be called, so staging next to the target would
// make two files of the game overwrite each other.
TEST_F(Instalar, NombresQueParecenTemporales) {
  // Staging never shares a name with a file of the game.
  std::vector<prueba::ArchivoJuego> archivos = {{"x", prueba::datos(200000, 1)},
                                                {"x.tarvelan-tmp", prueba::datos(150000, 2)},
                                                {"y.zst.tarvelan-tmp", prueba::datos(1000, 3)}};
  Json files = prueba::publicar(srv, archivos);
  // Several rounds from an empty folder, because a clash would depend on how the workers happen to
  // interleave.
  for (int vez = 0; vez < 5; ++vez) {
    fs::remove_all(dest);
    EXPECT_EQ(instalar(files), "completed");
    verificar(archivos);
    auto hecho = install::load_done(dest);
    for (const auto& f : files) EXPECT_EQ(hecho[f["path"]], f["sha256"]);
  }
}

// The second version changes a and keeps b, and its download of a fails. The old a is still whole
// on disk but no longer recorded, so the next install will fetch it; b was not touched and keeps
// its record.
TEST_F(Instalar, ActualizarQuitaElRegistroViejoAntes) {
  // A file about to be replaced loses its record before anything of it changes on disk.
  std::vector<prueba::ArchivoJuego> v1 = {{"a", prueba::datos(100000, 1)}, {"b", prueba::datos(100000, 2)}};
  ASSERT_EQ(instalar(prueba::publicar(srv, v1, "/v1/")), "completed");
  std::vector<prueba::ArchivoJuego> v2 = {{"a", prueba::datos(100000, 3)}, {"b", prueba::datos(100000, 2)}};
  Json files = prueba::publicar(srv, v2, "/v2/");
  srv.guion("/v2/0", {Falla::con_estado(404)});
  EXPECT_EQ(instalar(files), error("El servidor respondió 404 Not Found"));
  auto hecho = install::load_done(dest);
  EXPECT_FALSE(hecho.contains("a"));
  EXPECT_TRUE(hecho.contains("b"));
  EXPECT_EQ(leer(dest / "a"), v1[0].contenido);
}

// Staging files are named by digest, so uno and dos/uno would share one if they were fetched at
// the same time. The slowed server gives them time to overlap.
TEST_F(Instalar, MismoResumenUnoTrasOtro) {
  std::string c = prueba::datos(50000, 4);
  std::vector<prueba::ArchivoJuego> archivos = {{"uno", c}, {"dos/uno", c}, {"tres", c, false}};
  Json files = prueba::publicar(srv, archivos);
  srv.limitar(500000);
  EXPECT_EQ(instalar(files), "completed");
  verificar(archivos);
}

TEST_F(Instalar, PausaYReanudacionPorRango) {
  std::vector<prueba::ArchivoJuego> archivos;
  for (int i = 0; i < 6; ++i) archivos.push_back({"f" + std::to_string(i), prueba::datos(100000, i), i % 2 == 0});
  Json files = prueba::publicar(srv, archivos);
  // Slow enough for the pause to find files half downloaded.
  srv.limitar(100000);
  auto f = instalar_aparte(files);
  ASSERT_TRUE(h.plataforma->esperar("download-progress", 4));
  // Progress events alone do not prove that bytes are on disk, so this gives the partial files
  // time to grow.
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(h.valor("pause_download", {{"id", "juego"}}), nullptr);
  EXPECT_EQ(f.get(), "paused");
  EXPECT_TRUE(fs::exists(dest / ".tarvelan/tmp"));
  // A decoded staging file stays only beside the partial download it was made from.
  for (const auto& t : temporales(dest)) {
    EXPECT_EQ(fs::path(t).parent_path(), dest / ".tarvelan/tmp") << t;
    // Takes the suffix off to find the partner: <digest>.zst.tarvelan-tmp gives <digest>.zst,
    // whose partial download is <digest>.zst.part.
    std::string base = t.substr(0, t.size() - std::string(".tarvelan-tmp").size());
    EXPECT_TRUE(fs::exists(base + ".part")) << t;
  }
  srv.limitar(0);
  srv.olvidar();
  EXPECT_EQ(instalar(files), "completed");
  // One request with a range is enough, since files finished before the pause or not yet begun
  // have nothing to continue from.
  bool con_rango = false;
  for (const auto& p : srv.registro()) con_rango = con_rango || p.rango.has_value();
  EXPECT_TRUE(con_rango) << "a paused file continues from its partial download";
  verificar(archivos);
}

TEST_F(Instalar, SoloUnRechazo403EsUnaDireccionVencida) {
  // Local failures whose texts happen to hold "403" (a folder, a manifest path) are not the
  // server's refusal: the page would fetch new addresses and try again for nothing.
  dest = tmp / "Juegos/juego-403";
  const std::string contenido = prueba::datos(5000, 1);
  Json files = prueba::publicar(srv, {{"datos/403.pak", contenido}});
  // Where the decoded bytes of this file are staged. Putting a folder there makes opening it for
  // writing fail, and the message then includes a path with 403 in it.
  const fs::path temporal = dest / ".tarvelan/tmp" / (files[0]["sha256"].get<std::string>() + ".zst.tarvelan-tmp");
  struct Caso {
    const char* nombre;
    std::function<void()> preparar;
    std::string error;
  };
  const Caso casos[] = {
      {"403 del servidor", [&] { srv.guion("/0", {Falla::con_estado(403)}); },
       "URL_VENCIDA: El servidor respondió 403 Forbidden"},
      {"no decodifica", [&] { srv.poner("/0", "esto no es zstd"); },
       "Error al descomprimir datos/403.pak: Unknown frame descriptor"},
      {"no se puede escribir", [&] { fs::create_directories(temporal); },
       "No se pudo escribir " + temporal.string() + ": Is a directory"},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nombre);
    fs::remove_all(dest);
    // Puts the good content back after the case that replaced it. The answer is dropped because
    // the manifest made above still describes these files.
    prueba::publicar(srv, {{"datos/403.pak", contenido}});
    c.preparar();
    EXPECT_EQ(instalar(files), error(c.error));
  }
}

TEST_F(Instalar, ReanudarRecorreLoGuardadoSinReescribirloYSePuedeParar) {
  // An earlier attempt left half of a large file: its partial download and the staging file
  // decoded from it (both sparse, so a rewrite would show as allocated blocks). The server never
  // sends a byte until the end, so only the stop flag can end each call.
  const std::uint64_t largo = 48 << 20, guardado = 24 << 20;
  const std::string contenido(largo, '\0');
  Json files = Json::array({{{"path", "grande.bin"}, {"url", srv.url("/g")}, {"size", largo},
                             {"sha256", core::sha256_hex(contenido)}, {"compression", "none"}, {"storedSize", largo}}});
  srv.poner("/g", contenido);
  const fs::path staging = dest / ".tarvelan/tmp";
  const fs::path parte = staging / (files[0]["sha256"].get<std::string>() + ".raw.part");
  const fs::path temporal = staging / (files[0]["sha256"].get<std::string>() + ".raw.tarvelan-tmp");
  fs::create_directories(staging);
  // Growing an empty file with resize_file gives zeros without allocating blocks, and zeros are
  // exactly the expected content, so both files are valid halves.
  for (const auto& p : {parte, temporal}) {
    prueba::escribir(p, "");
    fs::resize_file(p, guardado);
  }
  // st_blocks counts allocated units of 512 bytes, so a sparse file gives far less here than its
  // length.
  auto bloques = [](const fs::path& p) {
    struct stat st{};
    ::stat(p.c_str(), &st);
    return static_cast<std::uint64_t>(st.st_blocks) * 512;
  };
  // Progress while the kept bytes are taken in: no byte came from the server yet.
  auto avanza = [&](std::size_t desde) {
    // Looks every 10 ms, up to 6000 times, which is about a minute. Events before desde are passed
    // over so that an earlier call's reports do not count.
    for (int i = 0; i < 6000; ++i) {
      auto ev = h.plataforma->eventos("download-progress");
      for (std::size_t k = desde; k < ev.size(); ++k)
        if (ev[k].carga["downloaded"].get<std::uint64_t>() > 0) return true;
      std::this_thread::sleep_for(10ms);
    }
    return false;
  };
  // One hang for each of the two calls below.
  srv.guion("/g", {Falla::colgar(), Falla::colgar()});
  auto primero = instalar_aparte(files);
  ASSERT_TRUE(avanza(0)) << "no progress while the kept bytes are taken in";
  // A second call with the same id asks the first to stop and goes on once it has.
  auto segundo = instalar_aparte(files);
  ASSERT_EQ(primero.wait_for(60s), std::future_status::ready) << "the first call did not stop";
  EXPECT_EQ(primero.get(), "paused");
  // Reports from here on are the second call's: the first sent its last before it answered.
  ASSERT_TRUE(avanza(h.plataforma->eventos("download-progress").size()));
  EXPECT_EQ(h.valor("pause_download", {{"id", "juego"}}), nullptr);
  ASSERT_EQ(segundo.wait_for(60s), std::future_status::ready) << "the pause was not seen";
  EXPECT_EQ(segundo.get(), "paused");
  // The partial download neither grew nor shrank, as the server sent nothing.
  EXPECT_EQ(fs::file_size(parte), guardado);
  ASSERT_TRUE(fs::exists(temporal)) << "the staging file goes only with its partial download";
  // Rewriting the 24 MiB would have allocated about that much; the limit is 1 MiB.
  EXPECT_LT(bloques(temporal), 1u << 20) << "what the staging file held was written again";

  // A byte of the staging file that is not what the kept bytes decode to is not trusted: from it
  // on, the file is written again. The server then sends only what the partial download lacks.
  {
    std::fstream t(temporal, std::ios::in | std::ios::out | std::ios::binary);
    // Offset 10 MiB lies inside the 24 MiB kept, so the wrong byte is found only by comparing the
    // staging file with what the partial download decodes to.
    t.seekp(10 << 20);
    t.put('x');
  }
  // A new address, free of the hangs scripted for /g. The partial download is still found because
  // its name comes from the digest and not from the URL.
  srv.poner("/g2", contenido);
  files[0]["url"] = srv.url("/g2");
  srv.olvidar();
  EXPECT_EQ(instalar(files), "completed");
  // Exactly the missing 24 MiB: the damage to the staging file is repaired from the local partial
  // download without asking for those bytes again.
  EXPECT_EQ(srv.bytes_servidos(), largo - guardado);
  EXPECT_EQ(core::sha256_archivo(dest / "grande.bin").value_or(""), files[0]["sha256"]);
}

TEST_F(Instalar, CancelarInstalacionNuevaOActualizacion) {
  std::vector<prueba::ArchivoJuego> archivos = {{"a", prueba::datos(100000, 1)}, {"b", prueba::datos(100000, 2)}};
  Json files = prueba::publicar(srv, archivos);
  srv.limitar(50000);
  // Starts an install, lets it get under way and cancels it, giving back the install's own answer.
  auto cancelar = [&] {
    auto f = instalar_aparte(files);
    // Events pile up over both cancellations, so the wait is for two more than there are now; a
    // fixed number would already be met the second time.
    EXPECT_TRUE(h.plataforma->esperar("download-progress", h.plataforma->eventos("download-progress").size() + 2));
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(h.valor("cancel_download", {{"id", "juego"}, {"dest", dest.string()}}), nullptr);
    return f.get();
  };
  EXPECT_EQ(cancelar(), "cancelled");
  // A new install leaves nothing behind, not even its folder.
  EXPECT_FALSE(fs::exists(dest));

  // An installed game being updated keeps its files; only the staging goes.
  fs::create_directories(dest / ".tarvelan");
  // instalado.json marks the folder as a game already installed, which is what turns the next call
  // into an update.
  std::ofstream(dest / ".tarvelan/instalado.json") << R"({"nombre":"J","slug":"juego"})";
  std::ofstream(dest / "guardado") << "mio";
  EXPECT_EQ(cancelar(), "cancelled");
  EXPECT_EQ(leer(dest / "guardado"), "mio");
  EXPECT_TRUE(fs::exists(dest / ".tarvelan/instalado.json"));
  EXPECT_FALSE(fs::exists(dest / ".tarvelan/tmp"));
}

TEST_F(Instalar, ListaVacia) {
  EXPECT_EQ(instalar(Json::array()), "completed");
  auto ev = h.plataforma->eventos("download-progress");
  ASSERT_FALSE(ev.empty());
  EXPECT_EQ(core::compacto(ev.back().carga),
            R"({"id":"juego","downloaded":0,"total":0,"speed":0.0,"filesDone":0,"filesTotal":0,"state":"downloading"})");
  EXPECT_TRUE(fs::is_directory(dest / ".tarvelan"));
  EXPECT_FALSE(fs::exists(dest / ".tarvelan/tmp"));
}

// Links inside the game folder are followed only while they stay in it: dentro leads to data and
// is allowed, sal leads out and is refused.
TEST_F(Instalar, NoEscribePorEnlacesHaciaAfuera) {
  fs::path fuera = tmp / "fuera";
  fs::create_directories(fuera);
  fs::create_directories(dest);
  fs::create_directory_symlink(fuera, dest / "sal");
  fs::create_directories(dest / "data");
  // The relative target is resolved from the link's own folder, so it means dest/data.
  fs::create_directory_symlink("data", dest / "dentro");
  Json files = prueba::publicar(srv, {{"dentro/x", "bien"}, {"sal/x", "mal"}});
  auto r = instalar(files);
  EXPECT_EQ(r, error("Too many levels of symbolic links"));
  EXPECT_TRUE(fs::is_empty(fuera));
  // The refused file does not undo the other one, which arrived through the inner link.
  EXPECT_EQ(leer(dest / "data/x"), "bien");
}
