/*
 * Hands files, folders and addresses to the desktop's default programs as URIs through GIO. Paths
 * are first turned into file URIs, while addresses must pass a scheme check before anything is
 * launched. Failures come back as text, and no state is kept between calls. The page's filter,
 * url_permitida, is narrower than abrir_url: it accepts mail to the support address only.
 */
#include "shell/abridor.h"

#include <gio/gio.h>

#include <cctype>
#include <filesystem>
#include <system_error>

#include "core/errores.h"
#include "core/http.h"
#include "core/identidad.h"

namespace tarvelan::shell {

namespace fs = std::filesystem;

namespace {

// Takes ownership of the error: the message is copied before the error is freed, so the caller
// must not use it again. Null gives a general text.
std::string tomar_error(GError* e) {
  std::string t = e && e->message ? e->message : "error desconocido";
  if (e) g_error_free(e);
  return t;
}

std::expected<void, std::string> lanzar_uri(const std::string& uri) {
  GError* e = nullptr;
  if (!g_app_info_launch_default_for_uri(uri.c_str(), nullptr, &e)) return std::unexpected(tomar_error(e));
  return {};
}

std::expected<std::string, std::string> uri_de_ruta(const std::string& ruta) {
  std::error_code ec;
  fs::path abs = fs::absolute(ruta, ec);
  if (ec) return std::unexpected(core::texto_error(ec));
  GError* e = nullptr;
  gchar* uri = g_filename_to_uri(abs.lexically_normal().c_str(), nullptr, &e);
  if (!uri) return std::unexpected(tomar_error(e));
  std::string s = uri;
  g_free(uri);
  return s;
}

// Schemes are compared without case (RFC 3986), as the page's filter does: "HTTPS://x" is a web
// address like any other.
bool es_web(std::string_view url) {
  // The slashes are required too, so "https:x" is refused although its scheme matches.
  return core::http::esquema_de(url) == "https" && url.substr(std::string_view("https:").size()).starts_with("//");
}

std::string en_minusculas(std::string s) {
  // tolower is undefined for negative values, which a plain char can hold for non-ASCII bytes,
  // hence the cast.
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

}  // namespace

bool url_permitida(std::string_view url) {
  if (es_web(url)) return true;
  auto para = core::http::destinatarios_de_correo(url);
  // The recipients are lowered before comparing, so kCorreoSoporte itself has to be in lower case
  // to match.
  return para && en_minusculas(*para) == identidad::kCorreoSoporte;
}

std::expected<void, std::string> AbridorEscritorio::abrir_ruta(const std::string& ruta) {
  auto uri = uri_de_ruta(ruta);
  if (!uri) return std::unexpected(uri.error());
  return lanzar_uri(*uri);
}

std::expected<void, std::string> AbridorEscritorio::revelar(const std::string& ruta) {
  auto uri = uri_de_ruta(ruta);
  if (!uri) return std::unexpected(uri.error());
  GError* e = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &e);
  if (bus) {
    // The "^as" format needs this null at the end of the array. The call below waits at most 5000
    // ms for the file manager.
    const gchar* uris[] = {uri->c_str(), nullptr};
    GVariant* r = g_dbus_connection_call_sync(
        bus, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1", "org.freedesktop.FileManager1",
        "ShowItems", g_variant_new("(^ass)", uris, ""), nullptr, G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &e);
    g_object_unref(bus);
    if (r) {
      g_variant_unref(r);
      return {};
    }
  }
  // Set by whichever of the two calls failed; the second runs only if the first succeeded, so one
  // variable serves both. The error is dropped because the parent folder is tried next.
  if (e) g_error_free(e);
  // No file manager on the bus: the folder that holds the item is the next best thing.
  std::error_code ec;
  fs::path padre = fs::absolute(ruta, ec).lexically_normal().parent_path();
  if (ec) return std::unexpected(core::texto_error(ec));
  return abrir_ruta(padre.string());
}

std::expected<std::string, std::string> AbridorEscritorio::canonica(const std::string& ruta) {
  std::error_code ec;
  // Follows links and needs the path to exist, unlike the conversion in uri_de_ruta.
  fs::path c = fs::canonical(ruta, ec);
  if (ec) return std::unexpected(core::texto_error(ec));
  return c.string();
}

std::expected<void, std::string> AbridorEscritorio::abrir_url(const std::string& url) {
  const auto esquema = core::http::esquema_de(url);
  if (!es_web(url) && esquema != "mailto") return std::unexpected("Solo se abren direcciones https y mailto");
  if (esquema == "mailto" && !core::http::destinatarios_de_correo(url))
    return std::unexpected("Un correo solo puede llevar asunto y texto");
  // Handed on with the scheme in lower case, which is how every handler registers it.
  return lanzar_uri(*esquema + url.substr(esquema->size()));
}

}  // namespace tarvelan::shell
