// The capture store: folders and records on disk, read afresh by every command.
#include <openssl/evp.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "captura/captura.h"
#include "captura/interno.h"
#include "core/archivos.h"
#include "core/errores.h"
#include "core/rutas.h"
#include "host/app.h"

namespace tarvelan::captura {

namespace fs = std::filesystem;

namespace {

// Only lower-case letters, digits and hyphens pass, so a game name joined to the base folder can
// hold neither a slash nor a dot and stays one level below it. An empty name is refused because it
// would stand for the base folder itself.
bool juego_valido(std::string_view juego) {
  return !juego.empty() && std::ranges::all_of(juego, [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-';
  });
}

// Hex digits of either case and hyphens, 1 to 40 of them; the 36 characters of a UUID fit. The id
// becomes a file stem in leer_item and borrar, so no character that could change the folder gets
// through.
bool id_valido(std::string_view id) {
  return !id.empty() && id.size() <= 40 && std::ranges::all_of(id, [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F') || c == '-';
  });
}

// A name that stays inside the folder it is joined to.
bool nombre_simple(std::string_view n) {
  return !n.empty() && n != "." && n != ".." && n.find('/') == std::string_view::npos &&
         n.find('\0') == std::string_view::npos;
}

// Anyone who can write a record must not make the client read, send or delete files elsewhere,
// nor act on another game's folder through it.
bool record_en_su_sitio(const Item& it, std::string_view juego, std::string_view id) {
  return it.juego == juego && it.id == id && nombre_simple(it.archivo) && nombre_simple(it.miniatura);
}

// The match is case-sensitive, and a bare ".json" is refused because p would be 0. A name that
// passes therefore has at least one character before the extension, which item_listable relies on
// when it cuts off the last five.
bool extension_json(std::string_view nombre) {
  auto p = nombre.rfind('.');
  return p != std::string_view::npos && p > 0 && nombre.substr(p + 1) == "json";
}

std::string base64(std::string_view datos) {
  // Four characters for every three bytes begun, plus one for the NUL that EVP_EncodeBlock writes
  // after the text: 4 bytes give 4 * (6 / 3) + 1 = 9.
  std::string out(4 * ((datos.size() + 2) / 3) + 1, '\0');
  int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                          reinterpret_cast<const unsigned char*>(datos.data()), static_cast<int>(datos.size()));
  // The returned length leaves out the NUL, so this trims the spare byte: 8 characters remain for
  // 4 bytes of input.
  out.resize(static_cast<std::size_t>(n));
  return out;
}

// A record file as it lies in `carpeta`, or nothing when the listing must leave it out.
std::optional<Item> item_listable(const fs::path& carpeta, const std::string& juego, const std::string& nombre) {
  auto texto = core::leer_archivo(carpeta / nombre);
  if (!texto) return std::nullopt;
  auto it = item_de_texto(*texto);
  if (!it) return std::nullopt;
  // The 5 is the length of ".json"; the caller has already checked the extension, so the
  // subtraction cannot wrap. This test must come before `archivo` is joined to the folder below.
  if (!record_en_su_sitio(*it, juego, nombre.substr(0, nombre.size() - 5))) return std::nullopt;
  std::error_code ec;
  // A record whose main file is gone, or cannot be examined, is left out of the list. A lost
  // thumbnail does not hide it.
  if (!fs::is_regular_file(carpeta / it->archivo, ec)) return std::nullopt;
  return std::move(*it);
}

}  // namespace

fs::path carpeta_base() {
  // The override is taken whole, with no subfolder added. A variable that is set but empty still
  // counts and gives an empty path, which abrir_carpeta allows for.
  if (const char* d = std::getenv("TARVELAN_CAPTURAS_DIR")) return fs::path(d);
  fs::path base = core::datos_usuario();
  if (const char* l = std::getenv("LOCALAPPDATA")) base = l;
  return base / "Tarvelan Games" / "Capturas";
}

// Checks the name before touching the disk, then creates the folder if needed. Commands that only
// read also come through here, so asking for a capture of a valid but unknown game leaves an empty
// folder behind.
std::expected<fs::path, std::string> carpeta_juego(std::string_view juego) {
  if (!juego_valido(juego)) return std::unexpected("Juego inválido");
  fs::path carpeta = carpeta_base() / std::string(juego);
  std::error_code ec;
  fs::create_directories(carpeta, ec);
  if (ec) return std::unexpected("No se pudo crear la carpeta de capturas: " + core::texto_error(ec));
  return carpeta;
}

namespace {

// Where the parts of a JSON text that parsed end: the whole value, and its top-level members (each
// key of an object in document order with the ends of the key and of its value, or each element of
// an array). Offsets point just past the part, where a streaming reader would notice a fault.
struct Mapa {
  std::size_t fin = 0;
  // Key with escapes decoded, end of the key, end of its value. For {"a":1} the entry is ("a", 4,
  // 6) and `fin` is 7.
  std::vector<std::tuple<std::string, std::size_t, std::size_t>> claves;
  std::vector<std::size_t> elementos;
};

std::size_t saltar_blancos(std::string_view t, std::size_t i) {
  while (i < t.size() && (t[i] == ' ' || t[i] == '\t' || t[i] == '\n' || t[i] == '\r')) ++i;
  return i;
}
// `i` is at the opening quote; the result is just past the closing one. A backslash skips the
// character after it, so \" does not end the string. Without a closing quote the result is the end
// of the text.
std::size_t fin_de_texto(std::string_view t, std::size_t i) {
  for (++i; i < t.size(); ++i) {
    if (t[i] == '\\') ++i;
    else if (t[i] == '"') return i + 1;
  }
  return t.size();
}
std::size_t fin_de_valor(std::string_view t, std::size_t i) {
  if (i >= t.size()) return i;
  if (t[i] == '"') return fin_de_texto(t, i);
  if (t[i] == '{' || t[i] == '[') {
    // Depth is counted without telling braces from brackets, which is enough for text that has
    // already parsed.
    int nivel = 0;
    for (; i < t.size(); ++i) {
      if (t[i] == '"') {
        // Strings are jumped over so that a brace inside one does not alter the depth. The -1
        // offsets the loop's own ++i.
        i = fin_de_texto(t, i) - 1;
      } else if (t[i] == '{' || t[i] == '[') {
        ++nivel;
      } else if ((t[i] == '}' || t[i] == ']') && --nivel == 0) {
        return i + 1;
      }
    }
    return t.size();
  }
  while (i < t.size() && std::string_view(",]} \t\r\n").find(t[i]) == std::string_view::npos) ++i;
  return i;
}

Mapa mapear(std::string_view t) {
  Mapa m;
  std::size_t i = saltar_blancos(t, 0);
  if (i >= t.size() || (t[i] != '{' && t[i] != '[')) {
    // A value that is neither object nor array has no members to map; only its end is recorded.
    m.fin = fin_de_valor(t, i);
    return m;
  }
  const bool objeto = t[i++] == '{';
  m.fin = t.size();
  while ((i = saltar_blancos(t, i)) < t.size()) {
    if (t[i] == '}' || t[i] == ']') {
      m.fin = i + 1;
      break;
    }
    if (t[i] == ',') {
      ++i;
      continue;
    }
    if (!objeto) {
      i = fin_de_valor(t, i);
      m.elementos.push_back(i);
      continue;
    }
    std::size_t fin_clave = fin_de_texto(t, i);
    auto clave = core::Json::parse(t.substr(i, fin_clave - i), nullptr, false);
    i = saltar_blancos(t, fin_clave);
    if (i < t.size() && t[i] == ':') i = saltar_blancos(t, i + 1);
    i = fin_de_valor(t, i);
    m.claves.emplace_back(clave.is_string() ? clave.get<std::string>() : std::string(), fin_clave, i);
  }
  return m;
}

std::string en_posicion(std::string_view t, std::size_t pos) {
  std::size_t linea = 1, inicio = 0;
  for (std::size_t k = 0; k < pos && k < t.size(); ++k)
    if (t[k] == '\n') {
      ++linea;
      inicio = k + 1;
    }
  return " at line " + std::to_string(linea) + " column " + std::to_string(pos - inicio);
}

// Whether the record's field named `clave` (or at `indice`, for the array form) refuses the value.
bool campo_rechaza(const core::Json& v, std::string_view clave, std::size_t indice) {
  bool rechaza = false;
  std::size_t n = 0;
  // Visits the fields in the order of Item::campos(), trying the value against the selected
  // field's own type. A key that matches no field leaves the result false, so unknown members are
  // never blamed.
  std::apply(
      [&](const auto&... c) {
        (
            [&] {
              using M = std::remove_cvref_t<decltype(std::declval<Item>().*(c.miembro))>;
              if (clave.empty() ? n == indice : clave == c.clave) rechaza = !core::leer<M>(v).has_value();
              // Counts every field, matched or not, so that `indice` lines up with the element's
              // place in the array form.
              ++n;
            }(),
            ...);
      },
      Item::campos());
  return rechaza;
}

}  // namespace

// The reader's own text, with the line and column at which it found the fault.
std::expected<Item, std::string> item_de_texto(std::string_view texto) {
  auto v = core::parse_json(texto);
  if (!v) {
    // The parser's own texts name their line and column already; a doubled key is found here.
    constexpr std::string_view kDoble = "duplicate field `";
    if (!v.error().starts_with(kDoble)) return std::unexpected(v.error());
    // Takes the name from between the backticks: the prefix goes, and the final -1 drops the
    // closing one.
    const std::string clave = v.error().substr(kDoble.size(), v.error().size() - kDoble.size() - 1);
    auto m = mapear(texto);
    // The end of the whole value is the fallback, used when the doubled key is not among the
    // top-level members.
    std::size_t pos = m.fin, vistas = 0;
    for (const auto& [k, fin_clave, fin_valor] : m.claves)
      if (k == clave && ++vistas == 2) {
        // The fault shows once the second occurrence of the key has been read, before its value.
        pos = fin_clave;
        break;
      }
    return std::unexpected(v.error() + en_posicion(texto, pos));
  }
  auto r = core::leer<Item>(*v);
  if (r) return r;
  auto m = mapear(texto);
  std::size_t pos = m.fin;
  // A missing field has no value to point at, so its position stays at the end of the object:
  // column 2 for {}. Otherwise the first member in document order that its field refuses gives the
  // position.
  if (v->is_object() && !r.error().starts_with("missing field")) {
    for (const auto& [k, fin_clave, fin_valor] : m.claves)
      if (!k.empty() && campo_rechaza((*v)[k], k, 0)) {
        pos = fin_valor;
        break;
      }
  } else if (v->is_array() && !r.error().starts_with("invalid length")) {
    for (std::size_t i = 0; i < m.elementos.size() && i < v->size(); ++i)
      if (campo_rechaza((*v)[i], {}, i)) {
        pos = m.elementos[i];
        break;
      }
  }
  return std::unexpected(r.error() + en_posicion(texto, pos));
}

// The way in for every command that names one capture. The id is checked before carpeta_juego can
// create anything, and the record must agree with both arguments, so callers may join its file
// names to the folder. Any failure to read the file is reported as a capture that no longer
// exists.
std::expected<Item, std::string> leer_item(std::string_view juego, std::string_view id) {
  if (!id_valido(id)) return std::unexpected("Captura inválida");
  auto carpeta = carpeta_juego(juego);
  if (!carpeta) return std::unexpected(carpeta.error());
  auto texto = core::leer_archivo(*carpeta / (std::string(id) + ".json"));
  if (!texto) return std::unexpected("Esa captura ya no existe");
  auto it = item_de_texto(*texto);
  if (!it) return std::unexpected(it.error());
  if (!record_en_su_sitio(*it, juego, id)) return std::unexpected(kRegistroAjeno);
  return it;
}

std::vector<Item> listar() {
  std::vector<Item> out;
  std::error_code ec;
  fs::directory_iterator raiz(carpeta_base(), ec);
  // A base folder that does not exist or cannot be opened gives an empty list, not an error.
  if (ec) return out;
  for (auto e = fs::begin(raiz); e != fs::end(raiz); e.increment(ec)) {
    if (ec) break;
    // Separate from `ec`, so that trouble inside one game's folder skips the rest of that folder
    // and the outer walk goes on.
    std::error_code ec2;
    if (!e->is_directory(ec2) || ec2) continue;
    std::string juego = e->path().filename().string();
    if (juego == "_buffer") continue;
    // A record names its game and itself in JSON text: a folder or file whose name is not UTF-8
    // can never match one, so it is left out, and said so.
    auto omitir_si_no_es_texto = [](const fs::path& p) {
      if (core::es_utf8_valido(p.filename().string())) return false;
      std::cerr << "capturas: se omite " << core::utf8_con_perdida(p.string()) << ": el nombre no es texto UTF-8 válido"
                << std::endl;
      return true;
    };
    if (omitir_si_no_es_texto(e->path())) continue;
    fs::directory_iterator dentro(e->path(), ec2);
    if (ec2) continue;
    for (auto f = fs::begin(dentro); f != fs::end(dentro); f.increment(ec2)) {
      if (ec2) break;
      std::string nombre = f->path().filename().string();
      if (!extension_json(nombre) || omitir_si_no_es_texto(f->path())) continue;
      if (auto it = item_listable(e->path(), juego, nombre)) out.push_back(std::move(*it));
    }
  }
  // Highest `creado` first. Equal values keep the order in which the directory walk found them.
  std::ranges::stable_sort(out, [](const Item& a, const Item& b) { return a.creado > b.creado; });
  return out;
}

std::expected<std::string, std::string> ruta(std::string_view juego, std::string_view id) {
  auto it = leer_item(juego, id);
  if (!it) return std::unexpected(it.error());
  auto carpeta = carpeta_juego(juego);
  if (!carpeta) return std::unexpected(carpeta.error());
  return core::ruta_como_texto((*carpeta / it->archivo).string());
}

// Returns the thumbnail inline as a data URL, so the caller needs no access to the file itself.
std::expected<std::string, std::string> miniatura(std::string_view juego, std::string_view id) {
  auto it = leer_item(juego, id);
  if (!it) return std::unexpected(it.error());
  auto carpeta = carpeta_juego(juego);
  if (!carpeta) return std::unexpected(carpeta.error());
  auto datos = core::leer_archivo(*carpeta / it->miniatura);
  if (!datos) return std::unexpected(datos.error());
  return "data:image/jpeg;base64," + base64(*datos);
}

std::expected<void, std::string> abrir(host::App& app, std::string_view juego, std::string_view id, bool carpeta) {
  auto it = leer_item(juego, id);
  if (!it) return std::unexpected(it.error());
  auto dir = carpeta_juego(juego);
  if (!dir) return std::unexpected(dir.error());
  std::string ruta = (*dir / it->archivo).string();
  auto& abridor = app.plataforma().abridor();
  if (!carpeta) return abridor.abrir_ruta(ruta);
  // Only revealing needs the canonical path; opening the file directly returns before this.
  auto canonica = abridor.canonica(ruta);
  if (!canonica) return std::unexpected(canonica.error());
  return abridor.revelar(*canonica);
}

std::expected<void, std::string> abrir_carpeta(host::App& app) {
  fs::path raiz = carpeta_base();
  // An empty base path has nothing to create and is handed to the opener as it is.
  if (!raiz.empty()) {
    std::error_code ec;
    fs::create_directories(raiz, ec);
    if (ec) return std::unexpected(core::texto_error(ec));
  }
  return app.plataforma().abridor().abrir_ruta(raiz.string());
}

std::expected<void, std::string> borrar(std::string_view juego, std::string_view id) {
  auto it = leer_item(juego, id);
  if (!it) return std::unexpected(it.error());
  auto carpeta = carpeta_juego(juego);
  if (!carpeta) return std::unexpected(carpeta.error());
  const std::string sid(id);
  // Results are ignored because any of these files may already be gone. The record goes last and
  // alone decides success: while it remains, leer_item still finds the capture and the deletion
  // can be repeated.
  for (const auto& nombre : {it->archivo, it->miniatura, sid + "-9x16.mp4"})
    (void)::unlink((*carpeta / nombre).c_str());
  if (::unlink((*carpeta / (sid + ".json")).c_str()) != 0) return std::unexpected(core::texto_errno(errno));
  return {};
}

std::expected<Item, std::string> marcar_subida(std::string_view juego, std::string_view id,
                                               std::optional<std::string> medio) {
  auto it = leer_item(juego, id);
  if (!it) return std::unexpected(it.error());
  // An empty `medio` clears the mark. The updated item is returned only once it has been written
  // to disk.
  it->subido = std::move(medio);
  auto carpeta = carpeta_juego(it->juego);
  if (!carpeta) return std::unexpected(carpeta.error());
  // Through a sibling and a rename: a crash or a full disk never leaves half a record.
  auto r = core::escribir_atomico(*carpeta / (it->id + ".json"), core::bonito(core::a_json(*it)));
  if (!r) return std::unexpected("No se pudo guardar: " + r.error());
  return it;
}

}  // namespace tarvelan::captura
