/*
 * Builds the portal address around a one-time code, sorts addresses into load, hand to the desktop
 * or refuse, and prepares the save dialog for downloads. Navigation and downloads both rely on
 * adentro to recognise the portal. The window sits behind a mutex and has to be installed with
 * usar_ventana before panel_abrir can succeed. That command validates the code first, then passes
 * the opening to the main thread and blocks until it answers.
 */
#include "panel/panel.h"

#include "core/http.h"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <future>
#include <mutex>

#include "core/errores.h"
#include "core/identidad.h"
#include "host/comandos.h"

namespace tarvelan::panel {

namespace {

std::string minusculas(std::string s) {
  // The unsigned char parameter matters: std::tolower is undefined for the negative values that
  // non-ASCII bytes may have as plain char.
  std::ranges::transform(s, s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s;
}

// Empty when the text has no scheme.
std::string esquema(const std::string& url) { return core::http::esquema_de(url).value_or(""); }


std::mutex g_m;
std::shared_ptr<Ventana> g_ventana;

// Returns its own reference, so the lock is released before the window is used and a concurrent
// usar_ventana cannot destroy it meanwhile.
std::shared_ptr<Ventana> ventana() {
  std::lock_guard l(g_m);
  return g_ventana;
}

}  // namespace

std::string origen() { return std::string("https://") + identidad::kPortalHost; }

std::expected<std::string, std::string> direccion(const std::string& codigo, bool admin,
                                                  const std::optional<std::string>& ir) {
  // Both length limits are inclusive. The alphabet has no "&", "#" or "%", so the code enters the
  // fragment unescaped and cannot add a field of its own.
  bool ok = codigo.size() >= 20 && codigo.size() <= 100 && std::ranges::all_of(codigo, [](char c) {
              return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
            });
  if (!ok) return std::unexpected("código inválido");
  if (ir && *ir != "estadisticas") return std::unexpected("sección inválida");
  std::string url = origen() + (admin ? "/portal/admin" : "/portal") + "#panel=" + codigo + (ir ? "&ir=" + *ir : "");
  if (core::http::Url u(url); !u.valida()) return std::unexpected(curl_url_strerror(u.codigo()));
  return url;
}

bool adentro(const std::string& url) {
  if (esquema(url) != "https") return false;
  core::http::Url u(url);
  if (!u.valida()) return false;
  auto host = u.parte(CURLUPART_HOST);
  if (!host || minusculas(*host) != minusculas(identidad::kPortalHost)) return false;
  auto puerto = u.parte(CURLUPART_PORT);  // only when written out
  // With no port or ":443" the address is inside; ":8443" is not.
  return !puerto || *puerto == "443";
}

Navegacion navegacion(const std::string& url) {
  // Must precede the https test below, which would send the portal's own pages to the desktop.
  if (adentro(url)) return Navegacion::Cargar;
  auto e = esquema(url);
  if (e == "https") return Navegacion::AlEscritorio;
  // A mail link may fill in a subject and a body, never attach files or add recipients in fields.
  if (e == "mailto" && core::http::destinatarios_de_correo(url)) return Navegacion::AlEscritorio;
  return Navegacion::Rechazar;
}

bool al_navegar(host::Abridor& abridor, const std::string& url) {
  switch (navegacion(url)) {
    case Navegacion::Cargar:
      return true;
    case Navegacion::AlEscritorio:
      (void)abridor.abrir_url(url);
      return false;
    case Navegacion::Rechazar:
      return false;
  }
  return false;
}

std::optional<DialogoGuardar> preparar_descarga(const std::string& url, const std::string& destino) {
  auto e = esquema(url);
  if (e != "blob" && e != "data" && !adentro(url)) return std::nullopt;
  namespace fs = std::filesystem;
  fs::path p(destino);
  DialogoGuardar d;
  std::string nombre = p.filename().string();
  // A destination ending in a separator, such as "/tmp/", has an empty filename and gets the
  // default.
  d.nombre = !nombre.empty() && core::es_utf8_valido(nombre) ? nombre : "imagen.png";
  if (p.has_parent_path()) {
    std::error_code ec;
    if (fs::is_directory(p.parent_path(), ec)) d.carpeta = p.parent_path().string();
  }
  // The size test keeps the subtraction from wrapping: "Foto.PNG" passes, while "png" stops at
  // three characters.
  d.filtro_png = d.nombre.size() >= 4 && minusculas(d.nombre.substr(d.nombre.size() - 4)) == ".png";
  return d;
}

std::optional<std::string> elegir_destino(
    const std::string& url, const std::string& destino,
    const std::function<std::optional<std::string>(const DialogoGuardar&)>& mostrar) {
  auto d = preparar_descarga(url, destino);
  if (!d) return std::nullopt;
  return mostrar(*d);
}

void usar_ventana(std::shared_ptr<Ventana> v) {
  std::lock_guard l(g_m);
  g_ventana = std::move(v);
}

void registrar(host::Registro& r) {
  r.cuerpo("panel_abrir", [](host::App& app, const host::Args& a) -> host::Resultado {
    bool admin = a.booleano("admin");
    auto url = direccion(a.texto("codigo"), admin, a.texto_opt("ir"));
    if (!url) return std::unexpected(url.error());
    auto v = ventana();
    if (!v) return std::unexpected("La ventana del portal no está disponible");
    Apertura ap{*url, admin, admin ? kTituloAdmin : kTituloDesarrollador};
    // Windows live on the main thread; this task waits for the answer there.
    auto p = std::make_shared<std::promise<std::expected<void, std::string>>>();
    auto f = p->get_future();
    app.en_hilo_principal([p, v, ap] { p->set_value(v->abrir_o_redirigir(ap)); });
    // Blocks until the lambda has set the promise, so this body must not occupy the main thread
    // itself.
    auto res = f.get();
    if (!res) return std::unexpected(res.error());
    return core::Json(nullptr);
  });
}

}  // namespace tarvelan::panel
