/*
 * Drives the tray through the host object kept in the shared Bandeja state. crear decodes the
 * embedded picture, gives it to the host with the menu, and keeps the returned icon and check
 * items for later updates. Menu choices and close requests then become window calls, a quit or
 * events for the page, while the commands added by registrar let the page change the preference,
 * presence mark and unread count. The quit paths that set saliendo do so before asking the
 * platform to exit, because the close rule reads that flag.
 */
#include "bandeja/bandeja.h"

#include <png.h>

#include <algorithm>
#include <cmath>

#include "host/app.h"
#include "host/comandos.h"

extern "C" {
extern const unsigned char tarvelan_emblema_png[];
extern const unsigned long tarvelan_emblema_png_tam;
}

namespace tarvelan::bandeja {

// The length is passed explicitly because PNG data contains zero bytes, which would cut short a
// view built from the pointer alone.
std::string_view emblema_png() {
  return {reinterpret_cast<const char*>(tarvelan_emblema_png), static_cast<std::size_t>(tarvelan_emblema_png_tam)};
}

std::expected<Imagen, std::string> decodificar_png(std::string_view png) {
  png_image img{};
  img.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&img, png.data(), png.size()))
    return std::unexpected(std::string(img.message));
  // Must be set between the two libpng calls: the first fills in the file's own format, and this
  // override makes the second convert to four 8-bit channels. PNG_IMAGE_SIZE depends on it too, so
  // a 32 × 32 picture needs 4096 bytes.
  img.format = PNG_FORMAT_RGBA;
  Imagen out;
  out.ancho = img.width;
  out.alto = img.height;
  out.rgba.resize(PNG_IMAGE_SIZE(img));
  // A row stride of 0 asks for tightly packed rows, the layout Imagen promises.
  if (!png_image_finish_read(&img, nullptr, out.rgba.data(), 0, nullptr)) {
    std::string e = img.message;
    png_image_free(&img);
    return std::unexpected(e);
  }
  return out;
}

// Places a filled circle with a darker rim in the bottom right corner. For 32 × 32, r is 7.68, the
// centre is (23.82, 23.82) and the inner radius is 6.48, so the last column, 7.18 away at its
// nearest, falls in the rim.
Imagen con_punto(const Imagen& base) {
  Imagen out = base;
  const float w = static_cast<float>(base.ancho), h = static_cast<float>(base.alto);
  const float m = std::min(w, h);
  // The minimum of 4 pixels takes over when the shorter side is below about 17.
  const float r = std::max(0.24f * m, 4.0f);
  const float cx = w - r - 0.5f, cy = h - r - 0.5f;
  const float ri = r - 1.2f;
  for (std::uint32_t y = 0; y < base.alto; ++y) {
    for (std::uint32_t x = 0; x < base.ancho; ++x) {
      const float dx = static_cast<float>(x) - cx, dy = static_cast<float>(y) - cy;
      const float d = std::sqrt(dx * dx + dy * dy);
      if (d > r) continue;
      std::uint8_t* p = &out.rgba[(static_cast<std::size_t>(y) * base.ancho + x) * 4];
      if (d <= ri) {
        p[0] = 239, p[1] = 68, p[2] = 68;
      } else {
        p[0] = 90, p[1] = 10, p[2] = 10;
      }
      // The corner may be transparent in the base picture, so the dot sets its own full opacity.
      p[3] = 255;
    }
  }
  return out;
}

std::string tooltip(std::uint32_t n) {
  if (n == 0) return kTooltip;
  return std::string(kTooltip) + " · " + std::to_string(n) + " sin leer";
}

// A bare prefix test would let ":1.4" match ":1.42", so the entry must end or continue with "/"
// right after the name. Without the empty check, an empty name would match entries that are empty
// or start with "/".
bool item_de(const std::vector<std::string>& items, std::string_view bus) {
  return !bus.empty() && std::ranges::any_of(items, [bus](std::string_view i) {
    return i.starts_with(bus) && (i.size() == bus.size() || i[bus.size()] == '/');
  });
}

// The ids are what al_evento_de_menu compares against. The three presence entries must stay in the
// order of kClaves in crear, which pairs keys with widgets by position.
std::vector<ItemMenu> menu() {
  using T = ItemMenu::Tipo;
  ItemMenu estado{T::Submenu, "", "Mi estado", false,
                  {
                      {T::Marcable, "estado:conectado", "Conectado", true, {}},
                      {T::Marcable, "estado:ausente", "Ausente", false, {}},
                      {T::Marcable, "estado:invisible", "Invisible", false, {}},
                  }};
  return {
      {T::Item, "abrir", "Abrir Tarvelan", false, {}},
      {T::Item, "biblioteca", "Biblioteca", false, {}},
      {T::Item, "amigos", "Amigos", false, {}},
      {T::Separador, "", "", false, {}},
      std::move(estado),
      {T::Separador, "", "", false, {}},
      {T::Item, "salir", "Salir", false, {}},
  };
}

// Nothing is stored until the host has succeeded, so an error leaves the previous icon and items
// as they were.
std::expected<void, std::string> crear(host::App& app) {
  auto& b = app.estado<Bandeja>();
  if (!b.host) return std::unexpected("no hay bandeja del sistema");
  auto imagen = decodificar_png(emblema_png());
  if (!imagen) return std::unexpected(imagen.error());
  auto creado = b.host->crear("principal", *imagen, kTooltip, menu());
  if (!creado) return std::unexpected(creado.error());
  {
    // The inner scope releases m_icono before m_estados is taken, since the latter must be held
    // alone.
    std::lock_guard l(b.m_icono);
    b.icono = std::move(creado->icono);
  }
  static constexpr const char* kClaves[] = {"conectado", "ausente", "invisible"};
  std::lock_guard l(b.m_estados);
  b.estados.clear();
  // Stops at the shorter of the two lists, so a host returning fewer check items is accepted.
  for (std::size_t i = 0; i < creado->marcables.size() && i < 3; ++i)
    b.estados.emplace_back(kClaves[i], creado->marcables[i]);
  return {};
}

void mostrar(host::App& app) { app.plataforma().mostrar_principal(); }

// Makes the check items act as one exclusive choice: the matching key is marked and the others are
// cleared, so an unknown key clears them all. The lock is held while marcar runs, so a report of
// the change from inside that call would come back here and block.
void marcar_estado(host::App& app, std::string_view clave) {
  auto& b = app.estado<Bandeja>();
  std::lock_guard l(b.m_estados);
  for (auto& [k, item] : b.estados)
    if (item) item->marcar(k == clave);
}

namespace {
// Without a host this is false, so "salir" then takes the route through the page.
bool sin_pagina(host::App& app) {
  const auto& h = app.estado<Bandeja>().host;
  return h && !h->pagina_responde();
}
}  // namespace

// Quitting normally goes through the page, which receives "salir" and can call salir_del_todo. The
// branch for an absent page must come before the general one, which also accepts "salir". Unknown
// ids are ignored.
void al_evento_de_menu(host::App& app, std::string_view id) {
  if (id == "abrir") {
    mostrar(app);
  } else if (id == "salir" && sin_pagina(app)) {
    // Nobody is left to ask: quit as the page's own quit does.
    app.estado<Bandeja>().saliendo = true;
    app.plataforma().salir(0);
  } else if (id == "biblioteca" || id == "amigos" || id == "salir") {
    mostrar(app);
    app.emitir("bandeja", core::Json(std::string(id)));
  } else if (id.starts_with("estado:")) {
    // "estado:ausente" becomes "ausente"; the 7 is the length of the prefix.
    std::string_view clave = id;
    while (clave.starts_with("estado:")) clave.remove_prefix(7);
    marcar_estado(app, clave);
    app.emitir("bandeja-estado", core::Json(std::string(clave)));
  }
}

bool al_cerrar_ventana(host::App& app, std::string_view etiqueta) {
  if (etiqueta != "main") return false;
  auto& b = app.estado<Bandeja>();
  // Checking saliendo here keeps a close request that arrives during a quit from being turned into
  // hiding the window.
  if (!b.cerrar_a_bandeja || b.saliendo) {
    app.plataforma().salir(0);
    return false;
  }
  if (b.host && !b.host->hay_bandeja()) {
    b.host->minimizar_principal();
    return true;
  }
  if (b.host) b.host->ocultar_principal();
  app.emitir("oculto-en-bandeja", nullptr);
  return true;
}

// m_no_leidos is held for the whole update, so two calls cannot leave the icon showing one count
// and the state holding another.
std::expected<void, std::string> no_leidos(host::App& app, std::uint32_t n) {
  auto& b = app.estado<Bandeja>();
  std::lock_guard l1(b.m_no_leidos);
  if (b.no_leidos == n) return {};
  std::lock_guard l2(b.m_icono);
  // The count is stored only once the badge is on the icon, so a failed draw is retried.
  if (!b.icono) {
    b.no_leidos = n;
    return {};
  }
  // Starting from the plain emblem each time means dots never pile up, and a count of 0 removes
  // the dot.
  auto base = decodificar_png(emblema_png());
  if (!base) return std::unexpected(base.error());
  const Imagen imagen = n == 0 ? std::move(*base) : con_punto(*base);
  if (auto r = b.icono->poner_imagen(imagen); !r) return r;
  // If this fails the picture has already changed, but the old count remains, so repeating the
  // call redoes both.
  if (auto r = b.icono->poner_tooltip(tooltip(n)); !r) return r;
  b.no_leidos = n;
  return {};
}

void registrar(host::Registro& r) {
  using host::App;
  using host::Args;
  using host::Resultado;
  r.cuerpo("fue_arranque_minimizado", [](App& app, const Args&) -> Resultado {
    return core::Json(app.estado<Bandeja>().arranque_minimizado.load());
  });
  r.cuerpo("preferencias_bandeja", [](App& app, const Args& a) -> Resultado {
    app.estado<Bandeja>().cerrar_a_bandeja = a.booleano("cerrarABandeja");
    return core::Json(nullptr);
  });
  r.cuerpo("bandeja_estado", [](App& app, const Args& a) -> Resultado {
    marcar_estado(app, a.texto("estado"));
    return core::Json(nullptr);
  });
  r.cuerpo("bandeja_no_leidos", [](App& app, const Args& a) -> Resultado {
    if (auto res = no_leidos(app, a.get<std::uint32_t>("n")); !res) return std::unexpected(res.error());
    return core::Json(nullptr);
  });
  r.cuerpo("mostrar_ventana", [](App& app, const Args&) -> Resultado {
    mostrar(app);
    return core::Json(nullptr);
  });
  r.cuerpo("salir_del_todo", [](App& app, const Args&) -> Resultado {
    // Set before salir so that a close request raised by the shutdown is not prevented.
    app.estado<Bandeja>().saliendo = true;
    app.plataforma().salir(0);
    return core::Json(nullptr);
  });
}

}  // namespace tarvelan::bandeja
