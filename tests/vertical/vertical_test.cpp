/*
 * Drives the vertical-export commands through the real dispatcher on a host that reports itself as
 * not Windows. A test lays capture records and files under the temporary root in `r`, calls
 * commands by name through `h`, and compares the answers; a failure comes back from `valor` as an
 * object with an `error` key. Exporting and copying end in a platform refusal here, so which
 * refusal arrives shows which check ran first. Environment variables and the working directory
 * belong to the whole process, so tests that change them also restore them.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include "../captura/fixture.h"
#include "vertical/vertical.h"

using namespace tarvelan;
using core::Json;
namespace fs = std::filesystem;

namespace {

// gtest builds a new fixture for each test, so recorded opener calls and the cancel flag start
// fresh. Members are built in order: `r` exists before the host that works on its captures, and
// outlives it.
class Vertical : public ::testing::Test {
 protected:
  prueba::RaizCapturas r;
  prueba::HostPrueba h{{vertical::registrar}};
  // Leaving `carpeta` out omits the key altogether instead of sending null, which lets a test
  // exercise the missing-argument error.
  Json args(const std::string& id, std::optional<bool> carpeta = std::nullopt) {
    Json a = {{"juego", "tetra"}, {"id", id}};
    if (carpeta) a["carpeta"] = *carpeta;
    return a;
  }
};

// Lays out a tool folder under `base` for one case.
void herramienta(const fs::path& base, const std::string& verificado, bool exe_es_archivo = true) {
  // The old folder is deleted first so that an `ffmpeg.exe` from the previous case, be it file or
  // directory, cannot decide the next one.
  fs::path dir = base / "Tarvelan Games" / "Herramientas" / "ffmpeg-8.1.3";
  fs::remove_all(dir);
  fs::create_directories(dir);
  prueba::escribir(dir / ".verificado", verificado);
  if (exe_es_archivo)
    prueba::escribir(dir / "ffmpeg.exe", "MZ");
  else
    fs::create_directory(dir / "ffmpeg.exe");
}

TEST_F(Vertical, EstadoDeLaHerramienta) {
  const std::string d(vertical::kDigestoFfmpeg);
  std::string mayus = d;
  // The cast to unsigned char is needed because `toupper` is undefined for negative char values.
  // Digits stay as they are, so only the letters of the digest change case.
  for (auto& c : mayus) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  fs::path local = r.tmp / "local";
  prueba::Entorno env("LOCALAPPDATA", local.string());
  auto listo = [&] {
    Json e = h.valor("vertical_estado");
    // The 27 characters run from the opening brace through the quote that starts the second key,
    // which pins the size and its place as first key while `listo` is still free to vary.
    EXPECT_EQ(core::compacto(e).substr(0, 27), R"({"bytesDescarga":70455559,")");
    EXPECT_EQ(e["windows"], false);
    return e["listo"].get<bool>();
  };
  EXPECT_FALSE(listo());
  // The marker must equal the digest exactly once surrounding white space is trimmed, including
  // the Unicode space U+2003. Upper case, one character fewer, one more, or a stray 0xff byte all
  // make the tool not ready, and so does a directory named `ffmpeg.exe`.
  struct Caso {
    std::string verificado;
    bool exe_es_archivo;
    bool listo;
  } casos[] = {
      {d, true, true},
      {d + "\n", true, true},
      {"\t " + d + "\u2003\r\n", true, true},
      {mayus, true, false},
      {d.substr(1), true, false},
      {d + "0", true, false},
      {d + "\xff", true, false},
      {d, false, false},
      {"", true, false},
  };
  for (const auto& c : casos) {
    herramienta(local, c.verificado, c.exe_es_archivo);
    EXPECT_EQ(listo(), c.listo) << c.verificado << " " << c.exe_es_archivo;
  }
  EXPECT_EQ(core::compacto(h.valor("vertical_estado")), R"({"bytesDescarga":70455559,"listo":false,"windows":false})");
}

TEST_F(Vertical, CarpetaDeLaHerramienta) {
  {
    // The user's cache folder, never the shared temporary one.
    prueba::Entorno sin("LOCALAPPDATA", std::nullopt);
    // The temporary folder is redirected too, so a tool planted there further down can prove that
    // it is not picked up once the cache copy is gone.
    prueba::Entorno tmpdir("TMPDIR", (r.tmp / "t").string());
    const auto sufijo = fs::path("Tarvelan Games") / "Herramientas" / "ffmpeg-8.1.3";
    prueba::Entorno cache("XDG_CACHE_HOME", (r.tmp / "cache").string());
    EXPECT_EQ(vertical::carpeta_ffmpeg(), r.tmp / "cache" / sufijo);
    herramienta(r.tmp / "cache", std::string(vertical::kDigestoFfmpeg));
    EXPECT_EQ(h.valor("vertical_estado")["listo"], true);
    herramienta(r.tmp / "t", std::string(vertical::kDigestoFfmpeg));
    fs::remove_all(r.tmp / "cache");
    EXPECT_EQ(h.valor("vertical_estado")["listo"], false);
    // Neither value is an absolute path, so both are passed over in favour of `.cache` under HOME.
    for (const char* relativa : {"", "cache"}) {
      prueba::Entorno otra("XDG_CACHE_HOME", relativa);
      EXPECT_EQ(vertical::carpeta_ffmpeg(), fs::path(std::getenv("HOME")) / ".cache" / sufijo) << relativa;
    }
  }
  // A variable that is set, unlike the unset one above, is used as the base even here, and the
  // result is a path relative to the working directory.
  prueba::Entorno vacio("LOCALAPPDATA", "");
  EXPECT_EQ(vertical::carpeta_ffmpeg(), fs::path("Tarvelan Games/Herramientas/ffmpeg-8.1.3"));
  auto antes = fs::current_path();
  fs::create_directories(r.tmp / "cwd");
  fs::current_path(r.tmp / "cwd");
  herramienta(".", std::string(vertical::kDigestoFfmpeg));
  bool listo = h.valor("vertical_estado")["listo"].get<bool>();
  // The working directory is put back before the result is checked, because `r.tmp` and later
  // tests share the process.
  fs::current_path(antes);
  EXPECT_TRUE(listo);
}

TEST_F(Vertical, VideoDelClipEnBytes) {
  r.poner(prueba::registro("tetra", "ab", 1, "clip"));
  // The explicit length 13 (4 + 8 + 1 bytes) keeps the leading NULs, which would otherwise end the
  // string at once. The literal is split because `\x18f` would read the f as another hex digit.
  std::string video("\x00\x00\x00\x18" "ftypmp42\xff", 13);
  prueba::escribir(r.raiz / "tetra" / "ab.mp4", video);
  r.poner(prueba::registro("tetra", "cd"));
  auto resp = h.llamar("captura_video", args("ab"));
  ASSERT_EQ(resp.tipo, host::Respuesta::Tipo::Bytes);
  EXPECT_EQ(std::string(resp.bytes.begin(), resp.bytes.end()), video);
  EXPECT_EQ(h.valor("captura_video", args("cd")), Json({{"error", "No es un clip"}}));
  EXPECT_EQ(h.valor("captura_video", args("ef")), Json({{"error", "Esa captura ya no existe"}}));
  // The record stays while its file goes, so the answer is the system's own error text and not the
  // one for an unknown capture.
  fs::remove(r.raiz / "tetra" / "ab.mp4");
  EXPECT_EQ(h.valor("captura_video", args("ab")), Json({{"error", "No such file or directory"}}));
}

TEST_F(Vertical, AbrirYCopiarUnaExportacion) {
  const Json kFalta = {{"error", "Todavía no exportaste este clip en vertical"}};
  r.poner(prueba::registro("tetra", "ab", 1, "clip"));
  EXPECT_EQ(h.valor("vertical_copiar", args("ab")), kFalta);
  EXPECT_EQ(h.valor("vertical_abrir", args("ab", true)), kFalta);
  EXPECT_EQ(h.valor("vertical_abrir", args("ab", false)), kFalta);
  fs::create_directory(r.raiz / "tetra" / "ab-9x16.mp4");
  EXPECT_EQ(h.valor("vertical_abrir", args("ab", true)), kFalta);  // a folder is no export
  fs::remove(r.raiz / "tetra" / "ab-9x16.mp4");
  prueba::escribir(r.raiz / "tetra" / "ab-9x16.mp4", "v");
  EXPECT_EQ(h.valor("vertical_copiar", args("ab")), Json({{"error", "Copiar el archivo funciona en Windows"}}));
  EXPECT_EQ(h.valor("vertical_abrir", args("ab", true)), nullptr);
  EXPECT_EQ(h.valor("vertical_abrir", args("ab", false)), nullptr);
  // Without `carpeta` the call fails before it reaches the opener, which the list of exactly two
  // calls below confirms: true reveals the file, false opens it.
  EXPECT_TRUE(h.valor("vertical_abrir", args("ab")).contains("error"));
  auto ruta = (r.raiz / "tetra" / "ab-9x16.mp4").string();
  EXPECT_EQ(h.plataforma->abridor_falso.llamadas(), (std::vector<std::string>{"revelar:" + ruta, "abrir:" + ruta}));
  h.plataforma->abridor_falso.fallar = "sin aplicación";
  EXPECT_EQ(h.valor("vertical_abrir", args("ab", false)), Json({{"error", "sin aplicación"}}));
  EXPECT_EQ(h.valor("vertical_copiar", args("AB_")), Json({{"error", "Captura inválida"}}));
}

TEST_F(Vertical, ExportarYCancelar) {
  const Json kWindows = {{"error", "Exportar en vertical funciona en Windows"}};
  // The default id has no record, yet valid options still get the Windows refusal, so the platform
  // is checked before the capture is looked up. Bad options are reported earlier still.
  auto exportar = [&](const Json& opciones, const std::string& id = "no-existe") {
    return h.valor("vertical_exportar", {{"juego", "tetra"}, {"id", id}, {"opciones", opciones}});
  };
  auto refusal = [](const std::string& causa) {
    return Json({{"error", "invalid args `opciones` for command `vertical_exportar`: " + causa}});
  };
  r.poner(prueba::registro("tetra", "cd"));
  EXPECT_EQ(exportar({{"inicioMs", 0}, {"finMs", 5000}, {"encuadre", "centro"}}), kWindows);
  EXPECT_EQ(exportar({{"inicioMs", 0}, {"finMs", 5000}, {"encuadre", "accion"}, {"textos", "data:x"}}, "cd"), kWindows);
  // Options may also come as an array in field order, but then all four places are required, even
  // for a null last one; three give a length error.
  EXPECT_EQ(exportar(Json::array({0, 5000, "completo", nullptr})), kWindows);
  EXPECT_EQ(exportar({{"inicioMs", 0}, {"finMs", 5000}, {"encuadre", "centro"}, {"otra", true}}), kWindows);
  EXPECT_EQ(exportar({{"inicioMs", 0}, {"encuadre", "centro"}}), refusal("missing field `finMs`"));
  EXPECT_EQ(exportar({{"inicioMs", 0}}), refusal("missing field `finMs`"));
  // Keys are case-sensitive: `InicioMs` counts as an unknown key, which is ignored, so the real
  // field is reported missing.
  EXPECT_EQ(exportar({{"InicioMs", 0}, {"finMs", 1}, {"encuadre", "c"}}), refusal("missing field `inicioMs`"));
  EXPECT_TRUE(exportar(Json::array({0, 5000, "completo"}))["error"].get<std::string>().find("invalid length 3") !=
              std::string::npos);
  EXPECT_EQ(exportar({{"inicioMs", -1}, {"finMs", 1}, {"encuadre", "c"}}),
            refusal("invalid value: integer `-1`, expected u32"));
  // 4294967296 is 2^32, one past the largest u32, and is refused instead of wrapping to 0.
  EXPECT_EQ(exportar({{"inicioMs", 4294967296}, {"finMs", 1}, {"encuadre", "c"}}),
            refusal("invalid value: integer `4294967296`, expected u32"));
  EXPECT_EQ(exportar({{"inicioMs", 1.5}, {"finMs", 1}, {"encuadre", "c"}}),
            refusal("invalid type: floating point `1.5`, expected u32"));
  EXPECT_EQ(exportar("x"), refusal("invalid type: string \"x\", expected struct Opciones"));
  // Both `id` and some option fields are missing here; `id` is the one reported.
  EXPECT_EQ(h.valor("vertical_exportar", {{"juego", "tetra"}, {"opciones", {{"inicioMs", 0}}}}),
            Json({{"error", "invalid args `id` for command `vertical_exportar`: command vertical_exportar missing "
                            "required key id"}}));

  EXPECT_FALSE(h.app.estado<vertical::Vertical>().cancelar);
  EXPECT_EQ(h.valor("vertical_cancelar"), nullptr);
  EXPECT_EQ(h.valor("vertical_cancelar"), nullptr);
  EXPECT_TRUE(h.app.estado<vertical::Vertical>().cancelar);
  EXPECT_EQ(exportar({{"inicioMs", 0}, {"finMs", 5000}, {"encuadre", "centro"}}), kWindows);
  EXPECT_TRUE(h.app.estado<vertical::Vertical>().cancelar);  // never cleared here
  EXPECT_TRUE(h.plataforma->eventos().empty());
}

}  // namespace
