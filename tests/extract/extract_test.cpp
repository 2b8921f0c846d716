/*
 * Builds small zip archives in a temporary folder, unpacks them through the extract_zip command
 * and checks what reaches the disk, the JSON that comes back and the progress events. Archives
 * that libzip would refuse to write are first built with harmless names or sizes, then altered
 * byte by byte. The fixture gives each test its own folder and host, and a call that succeeds
 * answers null while a failed one answers an object with an error text. Progress events pile up in
 * the host for the whole test, and a stepped clock has to be installed before the extraction it is
 * meant to time.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <zip.h>

#include <algorithm>
#include <filesystem>
#include <set>

#include "core/archivos.h"
#include "extract/extract.h"
#include "host_prueba.h"

using namespace tarvelan;
using core::Json;
namespace fs = std::filesystem;

using prueba::escribir;
using prueba::leer;

namespace {

struct Entrada {
  std::string nombre;
  std::string contenido;
  // The default lets an ordinary file be written as a name and a content. For Enlace the content
  // is the link's target text, and for Carpeta it is ignored.
  enum Tipo { Archivo, Carpeta, Enlace, Cifrado } tipo = Archivo;
};

// Builds an archive with libzip, entries in the order given (deflated, so reading really decodes).
void hacer_zip(const fs::path& ruta, const std::vector<Entrada>& entradas) {
  int error = 0;
  // ZIP_TRUNCATE discards an archive already at this path, so a test can call the helper again
  // with the same name.
  zip_t* z = zip_open(ruta.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  ASSERT_NE(z, nullptr) << error;
  for (const auto& e : entradas) {
    zip_int64_t i;
    if (e.tipo == Entrada::Carpeta) {
      i = zip_dir_add(z, e.nombre.c_str(), ZIP_FL_ENC_UTF_8);
    } else {
      // The final 0 leaves the buffer with the caller. libzip reads it only at zip_close, so the
      // strings in entradas must stay alive and unchanged until then.
      zip_source_t* s = zip_source_buffer(z, e.contenido.data(), e.contenido.size(), 0);
      i = zip_file_add(z, e.nombre.c_str(), s, ZIP_FL_ENC_UTF_8);
    }
    // A failed ASSERT leaves only this helper, not the test that called it, and it compiles here
    // only because the function returns void.
    ASSERT_GE(i, 0) << e.nombre << ": " << zip_strerror(z);
    // The Unix mode belongs in the upper 16 bits of the external attributes: S_IFLNK | 0777 is
    // 0xA1FF, stored as 0xA1FF0000. Without it the entry would be an ordinary file.
    if (e.tipo == Entrada::Enlace)
      zip_file_set_external_attributes(z, static_cast<zip_uint64_t>(i), 0, ZIP_OPSYS_UNIX,
                                       static_cast<zip_uint32_t>(S_IFLNK | 0777) << 16);
    if (e.tipo == Entrada::Cifrado) {
      ASSERT_EQ(zip_file_set_encryption(z, static_cast<zip_uint64_t>(i), ZIP_EM_AES_256, "clave"), 0);
    }
  }
  ASSERT_EQ(zip_close(z), 0) << zip_strerror(z);
}

// Replaces every occurrence of `de` by `a` (same length) in the archive's bytes: names live in
// both the local headers and the central directory, contents once.
void parchar(const fs::path& ruta, const std::string& de, const std::string& a) {
  // Equal lengths keep every offset and length field in the archive valid. Checksums are not
  // recomputed, so patching a content, unlike a name, leaves an entry whose CRC no longer matches.
  ASSERT_EQ(de.size(), a.size());
  std::string bytes = *core::leer_archivo(ruta);
  std::size_t n = 0;
  for (auto p = bytes.find(de); p != std::string::npos; p = bytes.find(de, p + 1), ++n) bytes.replace(p, a.size(), a);
  // At least one match is required, otherwise a test would go on with an unaltered archive and
  // prove nothing.
  ASSERT_GT(n, 0u);
  ASSERT_TRUE(core::escribir_atomico(ruta, bytes));
}

// Lists everything below raiz as relative paths, folders with a trailing slash. is_directory
// follows links, so the is_symlink check is what keeps a link to a folder from looking like a real
// one. The iterator does not descend into such links either.
std::set<std::string> arbol(const fs::path& raiz) {
  std::set<std::string> out;
  for (auto it = fs::recursive_directory_iterator(raiz); it != fs::recursive_directory_iterator(); ++it)
    out.insert(fs::relative(it->path(), raiz).string() + (it->is_directory() && !it->is_symlink() ? "/" : ""));
  return out;
}

class Extraer : public ::testing::Test {
 protected:
  // With borrar unset the deleteSource key is left out altogether, which exercises the command's
  // default instead of an explicit false.
  Json extraer(const fs::path& src, const fs::path& dest, std::optional<bool> borrar = std::nullopt) {
    Json args = {{"id", "juego-1"}, {"src", src.string()}, {"dest", dest.string()}};
    if (borrar) args["deleteSource"] = *borrar;
    return h.valor("extract_zip", args);
  }
  // Returns the payloads of every extraction run so far in the test, oldest first, so a second
  // extraction's events start after those of the first.
  std::vector<Json> eventos() {
    std::vector<Json> out;
    for (auto& e : h.plataforma->eventos("extract-progress")) out.push_back(e.carga);
    return out;
  }
  // Builds the expected payload from the same struct and serializer as the real event, so whole
  // objects can be compared. The id must match the one extraer sends.
  static Json progreso(std::uint64_t done, std::uint64_t total, std::uint64_t files, std::uint64_t files_total) {
    return core::a_json(extract::ExtractProgress{"juego-1", done, total, files, files_total});
  }

  // Declared before the host, so it is destroyed after it and the folder still exists while the
  // host shuts down.
  prueba::CarpetaTemporal t;
  prueba::HostPrueba h{{extract::registrar}};
};

TEST(RutaSegura, NombresAceptadosYRechazados) {
  struct Caso {
    std::string nombre;
    bool aceptado;
  };
  // What counts is whether the path ever climbs above its start: a/../b goes 1, 0, 1 levels deep
  // and passes, a/../../b reaches -1 and fails. A backslash is an ordinary character and "..a" an
  // ordinary name. The NUL case needs an explicit length, or the string would end at "a".
  const Caso casos[] = {
      {"a.txt", true},      {"a/b/c.txt", true},   {"a/../b", true},       {"./a", true},
      {"a/./b/", true},     {"a//b", true},        {"a\\..\\..\\b", true},  {"..a/b..", true},
      {"../evil", false},   {"/etc/x", false},     {"a/../../b", false},   {"..", false},
      {"a/../..", false},   {std::string("a\0b", 3), false},               {"//x", false},
  };
  for (const auto& c : casos) {
    auto r = extract::ruta_segura(c.nombre);
    EXPECT_EQ(r.has_value(), c.aceptado) << c.nombre;
    if (r) {
      EXPECT_EQ(*r, c.nombre);  // used as stored
    }
  }
}

TEST_F(Extraer, NombresPeligrososSeSaltanYNadaApareceFuera) {
  auto dest = t / "biblioteca" / "juego";
  auto fuera = t / "fuera";
  fs::create_directories(fuera);
  auto zip = t / "juego.zip";
  // An absolute name that points inside the temporary folder, so a write that wrongly honoured it
  // would show up in the listing of fuera.
  const std::string absoluto = (fuera / "absoluto.txt").string();
  hacer_zip(zip, {
                     {"../evil", "mal"},
                     {absoluto, "mal"},
                     {"a/../../fuera/subida.txt", "mal"},
                     {"aXb", "nul"},  // becomes "a\0b" below
                     {"a/../b", "bien"},
                     {"ok/c.txt", "ccc"},
                     {"./d.txt", "dd"},
                     {"x\\..\\y", "barra"},
                 });
  // libzip takes names as C strings and could not store a NUL, so a placeholder of the same length
  // is swapped afterwards.
  parchar(zip, "aXb", std::string("a\0b", 3));
  // Taken once the archive exists, so that only what the extraction creates counts as new.
  auto antes = arbol(t.ruta());

  EXPECT_EQ(extraer(zip, dest), nullptr);

  EXPECT_EQ(arbol(fuera), std::set<std::string>{});
  EXPECT_EQ(arbol(dest), (std::set<std::string>{"b", "ok/", "ok/c.txt", "d.txt", "x\\..\\y"}));
  EXPECT_EQ(leer(dest / "b"), "bien");
  EXPECT_EQ(leer(dest / "x\\..\\y"), "barra");
  auto despues = arbol(t.ruta());
  std::set<std::string> nuevos;
  std::set_difference(despues.begin(), despues.end(), antes.begin(), antes.end(), std::inserter(nuevos, nuevos.end()));
  for (const auto& n : nuevos) EXPECT_TRUE(n.starts_with("biblioteca/")) << n;
  auto ev = eventos();
  ASSERT_FALSE(ev.empty());
  EXPECT_EQ(ev.back(), progreso(ev.back()["total"], ev.back()["total"], 8, 8));
  // Four rejected entries of 3 bytes each, then bien, ccc, dd and barra: 26 bytes in all.
  EXPECT_EQ(ev.back()["total"], 3 * 4 + 4 + 3 + 2 + 5);  // skipped entries still add up
}

TEST_F(Extraer, LaPrimeraEntradaEscritaSeInformaYLaSaltadaNo) {
  auto zip = t / "saltada.zip";
  hacer_zip(zip, {{"../evil", ""}, {"a.txt", "aaaa"}, {"b.txt", "bbbbbbb"}});
  // Steps of 10 ms stay far below the 100 ms between reports, so b.txt reports only because it
  // completes the total. The skipped entry sends no event, yet the first report already counts it:
  // 2 files, 4 of 11 bytes.
  h.plataforma->reloj = prueba::reloj_por_pasos(std::chrono::milliseconds(10));
  EXPECT_EQ(extraer(zip, t / "d"), nullptr);
  EXPECT_EQ(eventos(), (std::vector<Json>{progreso(4, 11, 2, 3), progreso(11, 11, 3, 3), progreso(11, 11, 3, 3)}));
}

TEST_F(Extraer, ArchivoVacioYSoloCarpetas) {
  auto vacio = t / "vacio.zip";
  hacer_zip(vacio, {});
  // libzip writes nothing for an archive without entries: an empty one is 22 bytes.
  if (!fs::exists(vacio)) {
    ASSERT_TRUE(core::escribir_atomico(vacio, std::string("PK\x05\x06", 4) + std::string(18, '\0')));
  }
  EXPECT_EQ(extraer(vacio, t / "d1"), nullptr);
  // A total of zero bytes is reported as 1 of 1, so the progress ends complete even with no
  // entries.
  EXPECT_EQ(eventos(), std::vector<Json>{progreso(1, 1, 0, 0)});
  EXPECT_TRUE(fs::is_directory(t / "d1"));

  auto carpetas = t / "carpetas.zip";
  // The name "e\" is added as a plain file, so only its ending can make the extractor treat it as
  // a folder. All three entries are empty, which again gives a reported total of 1.
  hacer_zip(carpetas, {{"c/", "", Entrada::Carpeta}, {"c/vacio.txt", ""}, {"e\\", ""}});
  EXPECT_EQ(extraer(carpetas, t / "d2"), nullptr);
  auto ev = eventos();
  // Index 0 still holds the event of the empty archive above; this extraction's events begin at
  // index 1.
  ASSERT_GE(ev.size(), 3u);
  EXPECT_EQ(ev[1], progreso(0, 1, 1, 3));  // the first entry is always reported
  EXPECT_EQ(ev.back(), progreso(1, 1, 3, 3));
  EXPECT_TRUE(fs::is_directory(t / "d2" / "c"));
  EXPECT_TRUE(fs::is_directory(t / "d2" / "e\\"));  // a backslash ending marks a folder too
  EXPECT_EQ(leer(t / "d2" / "c" / "vacio.txt"), "");
}

TEST_F(Extraer, EventosEspaciadosYValoresFinales) {
  std::vector<Entrada> entradas;
  std::uint64_t total = 0;
  for (int i = 0; i < 400; ++i) {
    // Sizes vary between 1000 and 5999 bytes; entry 60, for example, has 1000 + 5820 % 5000 =
    // 1820. The minimum of 1000 is what the check on the first report relies on.
    std::string contenido(1000 + i * 97 % 5000, static_cast<char>('a' + i % 26));
    total += contenido.size();
    entradas.push_back({"datos/" + std::to_string(i) + ".bin", std::move(contenido)});
  }
  auto zip = t / "muchos.zip";
  hacer_zip(zip, entradas);
  // Every entry done reads the clock once, and it moves 10 ms each time: a report every tenth entry.
  h.plataforma->reloj = prueba::reloj_por_pasos(std::chrono::milliseconds(10));
  EXPECT_EQ(extraer(zip, t / "d"), nullptr);

  auto ev = h.plataforma->eventos("extract-progress");
  std::vector<std::uint64_t> archivos;
  for (const auto& e : ev) archivos.push_back(e.carga["files"].get<std::uint64_t>());
  // The entry that completes the total reports, and the end reports the final values once more.
  std::vector<std::uint64_t> esperados;
  // Gives 1, 11, 21 and so on up to 391. Entry 400 comes only 90 ms after that one, so it reports
  // for completing the total and not because of the clock.
  for (std::uint64_t f = 1; f < 400; f += 10) esperados.push_back(f);
  esperados.insert(esperados.end(), {400, 400});
  EXPECT_EQ(archivos, esperados);
  // Entries are unpacked on several threads: the first report counts whichever entry ended first.
  EXPECT_GE(ev.front().carga["done"], 1000);
  EXPECT_EQ(ev.back().carga, progreso(total, total, 400, 400));
  for (std::size_t k = 1; k < ev.size(); ++k) {
    // Bytes done must not go backwards between events, even though several threads add to them.
    EXPECT_GE(ev[k].carga["done"], ev[k - 1].carga["done"]);
    // 100 ms of the emitter's clock between reports, except for the one that completes the total.
    if (ev[k].carga["done"] != total) {
      EXPECT_GE(ev[k].cuando - ev[k - 1].cuando, std::chrono::milliseconds(100)) << k;
    }
  }
  for (int i : {0, 199, 399}) EXPECT_EQ(leer(t / "d" / "datos" / (std::to_string(i) + ".bin")), entradas[i].contenido);
}

TEST_F(Extraer, NombresRepetidosSeEscribenEnOrden) {
  // Entries that touch the same place keep the archive's order: the later one wins, as it would
  // with one thread, also in an archive large enough to be unpacked on several.
  std::vector<Entrada> entradas;
  entradas.push_back({"dup.txt", "primero"});
  entradas.push_back({"carpeta/x", "antes"});
  for (int i = 0; i < 200; ++i) entradas.push_back({"datos/" + std::to_string(i), std::string(3000, 'a' + i % 26)});
  // Placeholders as long as the names they will become, placed last so that their contents are the
  // ones that must survive.
  entradas.push_back({"dupZtxt", "ultimo"});
  entradas.push_back({"carpetaZx", "despues"});
  auto zip = t / "repetidos.zip";
  hacer_zip(zip, entradas);
  // libzip refuses to write a name twice: the stored names are changed afterwards.
  parchar(zip, "dupZtxt", "dup.txt");
  parchar(zip, "carpetaZx", "carpeta/x");
  EXPECT_EQ(extraer(zip, t / "d"), nullptr);
  EXPECT_EQ(leer(t / "d" / "dup.txt"), "ultimo");
  EXPECT_EQ(leer(t / "d" / "carpeta" / "x"), "despues");
  EXPECT_EQ(leer(t / "d" / "datos" / "150"), std::string(3000, 'a' + 150 % 26));
}

TEST_F(Extraer, ReemplazaLoExistenteYConservaLoDemas) {
  auto dest = t / "juego";
  fs::create_directories(dest / "sub");
  // Longer than its replacement on purpose: overwriting without truncating would leave "nuevo y
  // mas largo".
  ASSERT_TRUE(core::escribir_atomico(dest / "sub" / "a.txt", "viejo y mas largo"));
  ASSERT_TRUE(core::escribir_atomico(dest / "propio.txt", "mio"));
  auto zip = t / "j.zip";
  hacer_zip(zip, {{"sub/a.txt", "nuevo"}, {"enlace", "sub/a.txt", Entrada::Enlace}});
  EXPECT_EQ(extraer(zip, dest), nullptr);
  EXPECT_EQ(leer(dest / "sub" / "a.txt"), "nuevo");
  EXPECT_EQ(leer(dest / "propio.txt"), "mio");
  // A link stored in the archive becomes a plain file holding the link's text.
  EXPECT_FALSE(fs::is_symlink(dest / "enlace"));
  // Had a real link been created, reading it would follow it to sub/a.txt and return "nuevo".
  EXPECT_EQ(leer(dest / "enlace"), "sub/a.txt");
}

TEST_F(Extraer, EntradasMayoresQueLaVentanaDeLectura) {
  // Stored and deflated entries of several MiB, around small ones, read through the archive's
  // 1 MiB window and straight into the caller's buffer alike.
  std::string ruido;
  // A xorshift generator with a fixed seed gives the same bytes on every run, and they barely
  // compress, so the deflated copy also exceeds the window. Four bytes at a time, it stops at
  // 3145748.
  for (std::uint32_t x = 1; ruido.size() < (3u << 20) + 17;) {
    x ^= x << 13, x ^= x >> 17, x ^= x << 5;
    ruido.append(reinterpret_cast<const char*>(&x), 4);
  }
  const std::string texto = [] {
    std::string s;
    for (int i = 0; s.size() < (5u << 20); ++i) s += "linea " + std::to_string(i) + "\n";
    return s;
  }();
  const std::string a = "a", b = "b";  // libzip reads the buffers only when the archive is closed
  auto zip = t / "grande.zip";
  {
    int e = 0;
    zip_t* z = zip_open(zip.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &e);
    auto agregar = [&](const char* nombre, const std::string& datos, zip_int32_t metodo) {
      zip_int64_t i = zip_file_add(z, nombre, zip_source_buffer(z, datos.data(), datos.size(), 0), 0);
      ASSERT_GE(i, 0);
      // The method must be chosen before zip_close, which is when the data is compressed and
      // written.
      zip_set_file_compression(z, static_cast<zip_uint64_t>(i), metodo, 0);
    };
    agregar("chico1", a, ZIP_CM_DEFLATE);
    agregar("ruido.bin", ruido, ZIP_CM_STORE);
    agregar("chico2", b, ZIP_CM_STORE);
    agregar("texto.txt", texto, ZIP_CM_DEFLATE);
    agregar("ruido2.bin", ruido, ZIP_CM_DEFLATE);
    ASSERT_EQ(zip_close(z), 0);
  }
  EXPECT_EQ(extraer(zip, t / "d"), nullptr);
  EXPECT_EQ(leer(t / "d" / "chico1"), "a");
  // Compared inside EXPECT_TRUE so that a failure does not print megabytes of data.
  EXPECT_TRUE(leer(t / "d" / "ruido.bin") == ruido);
  EXPECT_EQ(leer(t / "d" / "chico2"), "b");
  EXPECT_TRUE(leer(t / "d" / "texto.txt") == texto);
  EXPECT_TRUE(leer(t / "d" / "ruido2.bin") == ruido);
  EXPECT_EQ(eventos().back(), progreso(2 + 2 * ruido.size() + texto.size(), 2 + 2 * ruido.size() + texto.size(), 5, 5));
}

TEST_F(Extraer, BorrarElOrigenSoloTrasElExito) {
  auto zip = t / "j.zip";
  hacer_zip(zip, {{"a.txt", "a"}});
  EXPECT_EQ(extraer(zip, t / "d1"), nullptr);
  EXPECT_TRUE(fs::exists(zip));
  EXPECT_EQ(extraer(zip, t / "d2", false), nullptr);
  EXPECT_TRUE(fs::exists(zip));
  EXPECT_EQ(extraer(zip, t / "d3", true), nullptr);
  EXPECT_FALSE(fs::exists(zip));
  EXPECT_EQ(leer(t / "d3" / "a.txt"), "a");

  // A failed unpacking keeps its archive, and what was written before the failure stays.
  hacer_zip(zip, {{"primero.txt", "1"}, {"a.txt", "x"}});
  // A folder where the second entry's file should go makes the write fail after primero.txt is
  // already on disk.
  fs::create_directories(t / "d4" / "a.txt");
  EXPECT_EQ(extraer(zip, t / "d4", true)["error"], "No se pudo escribir " + (t / "d4" / "a.txt").string() + ": Is a directory");
  EXPECT_TRUE(fs::exists(zip));
  EXPECT_EQ(leer(t / "d4" / "primero.txt"), "1");
}

TEST_F(Extraer, Errores) {
  auto bueno = t / "bueno.zip";
  hacer_zip(bueno, {{"a.txt", "a"}});
  ASSERT_TRUE(core::escribir_atomico(t / "no-zip.zip", "esto no es un zip"));
  // An ordinary file used as the parent of a destination, so creating that folder fails with "Not
  // a directory".
  ASSERT_TRUE(core::escribir_atomico(t / "archivo", "x"));

  auto crc = t / "crc.zip";
  {
    int e = 0;
    zip_t* z = zip_open(crc.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &e);
    static const std::string texto = "contenido sin comprimir";
    zip_int64_t i = zip_file_add(z, "c.txt", zip_source_buffer(z, texto.data(), texto.size(), 0), 0);
    // Stored uncompressed, so the text appears literally in the archive and parchar can find it.
    // Changing it then contradicts the recorded CRC.
    zip_set_file_compression(z, static_cast<zip_uint64_t>(i), ZIP_CM_STORE, 0);
    ASSERT_EQ(zip_close(z), 0);
  }
  parchar(crc, "contenido sin", "CONTENIDO sin");

  auto cifrado = t / "cifrado.zip";
  hacer_zip(cifrado, {{"antes.txt", "a"}, {"secreto.txt", "s", Entrada::Cifrado}});

  struct Caso {
    fs::path src, dest;
    std::string error;
  };
  const Caso casos[] = {
      {t / "falta.zip", t / "d", "No se pudo abrir el zip: No such file or directory"},
      {t / "no-zip.zip", t / "d", "Zip inválido: Not a zip archive"},
      {bueno, t / "archivo" / "d", "Not a directory"},
      {crc, t / "d-crc", "CRC error"},
      {cifrado, t / "d-cifrado", "No password provided"},
  };
  for (const auto& c : casos) EXPECT_EQ(extraer(c.src, c.dest)["error"], c.error) << c.src;
  // The first two cases share this destination: an archive that cannot be opened must fail before
  // the folder is created.
  EXPECT_FALSE(fs::exists(t / "d"));
  EXPECT_EQ(leer(t / "d-cifrado" / "antes.txt"), "a");
  EXPECT_FALSE(fs::exists(t / "d-cifrado" / "secreto.txt"));
}

TEST_F(Extraer, EntradaQueCreceMasDeLoQueDeclara) {
  // Ten bytes declared, a megabyte inside: stopped as soon as the data passes what was declared.
  auto bomba = t / "bomba.zip";
  hacer_zip(bomba, {{"antes.txt", "a"}, {"bomba.bin", std::string(1 << 20, 'b')}});
  auto bytes = leer(bomba);
  // Zip fields are little-endian, so the low byte goes first: 10 becomes 0A 00 00 00.
  auto poner32 = [&](std::size_t pos, std::uint32_t v) {
    for (int k = 0; k < 4; ++k) bytes[pos + k] = static_cast<char>((v >> (8 * k)) & 0xFF);
  };
  // The uncompressed size of "bomba.bin" in its local header and in the central directory.
  for (const std::string& firma : {std::string("PK\x03\x04", 4), std::string("PK\x01\x02", 4)}) {
    for (std::size_t p = bytes.find(firma); p != std::string::npos; p = bytes.find(firma, p + 1)) {
      bool local = firma[2] == '\x03';
      // The name follows a fixed part of 30 bytes in a local header and 46 in a central one.
      // Comparing it leaves antes.txt untouched and ignores a signature that merely happens to
      // occur inside compressed data.
      std::size_t nombre = p + (local ? 30 : 46);
      if (bytes.compare(nombre, 9, "bomba.bin") == 0) poner32(p + (local ? 22 : 24), 10);
    }
  }
  ASSERT_TRUE(core::escribir_atomico(bomba, bytes));
  EXPECT_EQ(extraer(bomba, t / "d")["error"], "La entrada bomba.bin del zip es más grande de lo que declara");
  // Some output past the ten declared bytes may already be written when the check trips, but at
  // most 64 KiB of the megabyte.
  EXPECT_LE(fs::file_size(t / "d" / "bomba.bin"), 1u << 16);
  EXPECT_EQ(leer(t / "d" / "antes.txt"), "a");
}

TEST_F(Extraer, RutasConNulSeRechazan) {
  auto bueno = t / "bueno.zip";
  hacer_zip(bueno, {{"a.txt", "a"}});
  const std::string nul = "La ruta no puede tener el carácter NUL: ";
  // The explicit length 2 keeps the NUL and the x after it. Cut at the NUL, the path would name
  // the existing bueno.zip, so the whole string has to be checked; the message shows the NUL as a
  // visible \0.
  EXPECT_EQ(extraer(bueno.string() + std::string("\0x", 2), t / "d")["error"], nul + bueno.string() + "\\0x");
  EXPECT_EQ(extraer(bueno, (t / "d").string() + std::string("\0x", 2))["error"], nul + (t / "d").string() + "\\0x");
  EXPECT_FALSE(fs::exists(t / "d"));
}

TEST_F(Extraer, EnlacesDelDestinoQueSalenNoSeAtraviesan) {
  auto dest = t / "juego";
  auto fuera = t / "fuera";
  fs::create_directories(dest / "real");
  fs::create_directories(fuera);
  ASSERT_TRUE(core::escribir_atomico(fuera / "f.txt", "intacto"));
  fs::create_directory_symlink(fuera, dest / "sale");
  fs::create_symlink(fuera / "f.txt", dest / "f.txt");
  // The contrast case: this link leads to a folder inside the destination, so entries may pass
  // through it, while the two above lead outside and must be refused.
  fs::create_directory_symlink(dest / "real", dest / "dentro");

  auto zip = t / "j.zip";
  hacer_zip(zip, {{"dentro/x.txt", "x"}});
  EXPECT_EQ(extraer(zip, dest), nullptr);
  EXPECT_EQ(leer(dest / "real" / "x.txt"), "x");

  const std::pair<std::string, std::string> casos[] = {
      {"sale/y.txt", "Too many levels of symbolic links"},
      {"sale/", "Too many levels of symbolic links"},
      {"f.txt", "No se pudo escribir " + (dest / "f.txt").string() + ": Too many levels of symbolic links"},
  };
  for (const auto& [nombre, error] : casos) {
    // Each case rewrites the same archive with a single entry, so one refusal cannot hide another.
    hacer_zip(zip, {{nombre, "mal", nombre.ends_with("/") ? Entrada::Carpeta : Entrada::Archivo}});
    EXPECT_EQ(extraer(zip, dest)["error"], error) << nombre;
  }
  // Neither y.txt nor any other new entry may appear outside, and the file behind the link must
  // keep its content.
  EXPECT_EQ(arbol(fuera), std::set<std::string>{"f.txt"});
  EXPECT_EQ(leer(fuera / "f.txt"), "intacto");
}

}  // namespace
