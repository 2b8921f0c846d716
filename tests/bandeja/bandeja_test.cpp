/*
 * Tests the tray module without a desktop: fakes replace the icon, the markable menu items and the
 * tray host, and record what the module asks of them. The fixture puts the fake host in the app's
 * state and then creates the tray, an order that creation depends on. Tests drive it with menu
 * ids, commands and window closes, then compare the recorded events, marks, counters and exit
 * code. Tests that need untouched state build a HostPrueba of their own. The dot's pixels, the
 * tooltip texts and the watcher's item names are tested as plain functions.
 */
#include <gtest/gtest.h>

#include "bandeja/bandeja.h"
#include "host_prueba.h"

using namespace tarvelan;
using core::Json;

namespace {

// Keeps the accepted pictures and tooltips in order, so a test can count updates as well as read
// the last one. While fallar_imagen has a value, poner_imagen answers with it as the error and
// records nothing.
struct IconoFalso final : bandeja::Icono {
  std::vector<bandeja::Imagen> imagenes;
  std::vector<std::string> tooltips;
  std::optional<std::string> fallar_imagen;
  std::expected<void, std::string> poner_imagen(const bandeja::Imagen& i) override {
    if (fallar_imagen) return std::unexpected(*fallar_imagen);
    imagenes.push_back(i);
    return {};
  }
  std::expected<void, std::string> poner_tooltip(const std::string& t) override {
    tooltips.push_back(t);
    return {};
  }
};

struct ItemFalso final : bandeja::ItemMarcable {
  bool marcado = false;
  void marcar(bool m) override { marcado = m; }
};

// Keeps what crear was given and shares its icon and items with the module, so later changes made
// through them are visible to the test. bandeja and pagina are read at each call, and a test may
// flip them midway.
struct HostFalso final : bandeja::HostBandeja {
  std::shared_ptr<IconoFalso> icono = std::make_shared<IconoFalso>();
  std::vector<std::shared_ptr<ItemFalso>> items;
  std::vector<bandeja::ItemMenu> menu;
  std::string id, tooltip;
  int ocultada = 0, minimizada = 0;
  bool bandeja = true;
  bool pagina = true;
  std::expected<bandeja::IconoCreado, std::string> crear(const std::string& i, const bandeja::Imagen&,
                                                          const std::string& t,
                                                          const std::vector<bandeja::ItemMenu>& m) override {
    id = i, tooltip = t, menu = m;
    bandeja::IconoCreado c{icono, {}};
    // Index 4 is the status submenu, so the menu must have at least five entries in this order.
    // Each child becomes one markable item that starts with the mark the menu gave it.
    for (const auto& e : m[4].hijos) {
      items.push_back(std::make_shared<ItemFalso>());
      items.back()->marcado = e.marcado;
      c.marcables.push_back(items.back());
    }
    return c;
  }
  void ocultar_principal() override { ++ocultada; }
  bool hay_bandeja() override { return bandeja; }
  void minimizar_principal() override { ++minimizada; }
  bool pagina_responde() override { return pagina; }
};

class Bandeja : public ::testing::Test {
 protected:
  // host is declared before h, so both exist when the body runs. The check is an EXPECT because
  // the ASSERT macros return from the function, which a constructor does not allow.
  Bandeja() : h({bandeja::registrar}) {
    h.app.estado<bandeja::Bandeja>().host = host;
    EXPECT_TRUE(bandeja::crear(h.app));
  }
  // The marks in menu order: conectado, ausente, invisible.
  std::vector<bool> marcas() {
    std::vector<bool> v;
    for (auto& i : host->items) v.push_back(i->marcado);
    return v;
  }
  std::shared_ptr<HostFalso> host = std::make_shared<HostFalso>();
  prueba::HostPrueba h;
};

TEST_F(Bandeja, MenuHasTheItemsIdsAndLabelsInOrder) {
  EXPECT_EQ(host->id, "principal");
  EXPECT_EQ(host->tooltip, "Tarvelan Games");
  std::vector<std::string> filas;
  // Flattens the menu to one text per row: children start with a blank, a marked one ends in "|x",
  // and a separator, with neither id nor label, is just "|".
  for (const auto& e : host->menu) {
    filas.push_back(e.id + "|" + e.etiqueta);
    for (const auto& s : e.hijos) filas.push_back(" " + s.id + "|" + s.etiqueta + (s.marcado ? "|x" : ""));
  }
  EXPECT_EQ(filas, (std::vector<std::string>{"abrir|Abrir Tarvelan", "biblioteca|Biblioteca", "amigos|Amigos", "|",
                                             "|Mi estado", " estado:conectado|Conectado|x", " estado:ausente|Ausente",
                                             " estado:invisible|Invisible", "|", "salir|Salir"}));
  // The rows above do not show an entry's type, so it is checked apart.
  EXPECT_EQ(host->menu[3].tipo, bandeja::ItemMenu::Tipo::Separador);
  EXPECT_EQ(host->menu[4].tipo, bandeja::ItemMenu::Tipo::Submenu);
}

TEST_F(Bandeja, MenuRouting) {
  // Ids match exactly, so "Abrir" does nothing. The status prefix is taken off as often as it
  // repeats: "estado:estado:invisible" sends "invisible", and a bare "estado:" sends an empty
  // status.
  struct Caso {
    std::string id;
    int mostrada;  // times the main window was asked to show
    std::vector<std::string> eventos;
  } casos[] = {
      {"abrir", 1, {}},
      {"biblioteca", 1, {"bandeja=\"biblioteca\""}},
      {"amigos", 1, {"bandeja=\"amigos\""}},
      {"salir", 1, {"bandeja=\"salir\""}},
      {"estado:ausente", 0, {"bandeja-estado=\"ausente\""}},
      {"estado:estado:invisible", 0, {"bandeja-estado=\"invisible\""}},
      {"estado:", 0, {"bandeja-estado=\"\""}},
      {"otro", 0, {}},
      {"Abrir", 0, {}},
  };
  for (const auto& c : casos) {
    // A new host for each row keeps the counts and events apart. It has no tray host, so the
    // routing has to work without one.
    prueba::HostPrueba hh({bandeja::registrar});
    bandeja::al_evento_de_menu(hh.app, c.id);
    std::vector<std::string> ev;
    for (const auto& e : hh.plataforma->eventos()) ev.push_back(e.nombre + "=" + core::compacto(e.carga));
    EXPECT_EQ(hh.plataforma->mostrada, c.mostrada) << c.id;
    EXPECT_EQ(ev, c.eventos) << c.id;
  }
  // "Salir" does not end the program on its own while the page is there to decide.
  bandeja::al_evento_de_menu(h.app, "salir");
  // salida is an optional: empty means that no exit was asked for, while an exit with code 0 holds
  // a value and would fail this check.
  EXPECT_FALSE(h.plataforma->salida);
  // With the page gone for good nobody would answer: it quits like the page's own quit.
  host->pagina = false;
  // Only "salir" changes when the page is gone; this item still just sends its event.
  bandeja::al_evento_de_menu(h.app, "amigos");
  EXPECT_FALSE(h.plataforma->salida);
  bandeja::al_evento_de_menu(h.app, "salir");
  EXPECT_EQ(h.plataforma->salida, 0);
  EXPECT_TRUE(h.app.estado<bandeja::Bandeja>().saliendo);
  std::vector<std::string> ev;
  for (const auto& e : h.plataforma->eventos("bandeja")) ev.push_back(core::compacto(e.carga));
  // Three clicks, two events: the last "salir" ended the program instead of sending one.
  EXPECT_EQ(ev, (std::vector<std::string>{"\"salir\"", "\"amigos\""}));
}

TEST_F(Bandeja, PresenceMarksExactlyTheMatchingItem) {
  // The command compares the whole status, case included, and clears all marks when none matches.
  // Unlike a menu id, "estado:ausente" does not lose its prefix here.
  struct Caso {
    std::string estado;
    std::vector<bool> marcas;
  } casos[] = {
      {"ausente", {false, true, false}},    {"invisible", {false, false, true}},
      {"conectado", {true, false, false}},  {"", {false, false, false}},
      {"AUSENTE", {false, false, false}},   {"estado:ausente", {false, false, false}},
  };
  EXPECT_EQ(marcas(), (std::vector<bool>{true, false, false}));
  // The rows share one tray, so each also shows that the mark left by the row before is cleared.
  for (const auto& c : casos) {
    EXPECT_EQ(h.valor("bandeja_estado", {{"estado", c.estado}}), Json(nullptr));
    EXPECT_EQ(marcas(), c.marcas) << c.estado;
  }
  EXPECT_TRUE(h.plataforma->eventos().empty());  // the command emits nothing
  // The last row left no mark, so the one expected below can only come from this click.
  bandeja::al_evento_de_menu(h.app, "estado:ausente");
  EXPECT_EQ(marcas(), (std::vector<bool>{false, true, false}));
}

TEST_F(Bandeja, CloseRule) {
  // impedido is the returned value, true when the close is stopped. salida is empty when no exit
  // is asked for and 0 when the program ends; avisos counts the "oculto-en-bandeja" events. The
  // rows show that saliendo wins over cerrar_a_bandeja, and that closing "panel" or "overlay"
  // neither hides anything nor ends the program.
  struct Caso {
    std::string ventana;
    bool cerrar_a_bandeja, saliendo;
    bool hay_bandeja;
    bool impedido;
    int ocultada, minimizada;
    std::optional<int> salida;
    std::size_t avisos;
  } casos[] = {
      {"main", true, false, true, true, 1, 0, std::nullopt, 1},
      {"main", false, false, true, false, 0, 0, 0, 0},
      {"main", true, true, true, false, 0, 0, 0, 0},
      {"panel", true, false, true, false, 0, 0, std::nullopt, 0},
      {"overlay", false, false, true, false, 0, 0, std::nullopt, 0},
      // No tray on the desktop: a hidden window could not come back, so it is minimised, silently.
      {"main", true, false, false, true, 0, 1, std::nullopt, 0},
      {"main", false, false, false, false, 0, 0, 0, 0},
      {"main", true, true, false, false, 0, 0, 0, 0},
      {"panel", true, false, false, false, 0, 0, std::nullopt, 0},
  };
  for (const auto& c : casos) {
    prueba::HostPrueba hh({bandeja::registrar});
    auto hf = std::make_shared<HostFalso>();
    hf->bandeja = c.hay_bandeja;
    auto& b = hh.app.estado<bandeja::Bandeja>();
    // The state is filled by hand and crear is not called: the rule needs the host and the two
    // flags, not a created icon.
    b.host = hf;
    b.cerrar_a_bandeja = c.cerrar_a_bandeja;
    b.saliendo = c.saliendo;
    EXPECT_EQ(bandeja::al_cerrar_ventana(hh.app, c.ventana), c.impedido) << c.ventana;
    EXPECT_EQ(hf->ocultada, c.ocultada) << c.ventana;
    EXPECT_EQ(hf->minimizada, c.minimizada) << c.ventana;
    EXPECT_EQ(hh.plataforma->salida, c.salida) << c.ventana;
    EXPECT_EQ(hh.plataforma->eventos("oculto-en-bandeja").size(), c.avisos) << c.ventana;
  }
}

TEST_F(Bandeja, CommandsDriveTheCloseRule) {
  // No preference has been sent yet, so this shows the default: closing the main window hides it.
  EXPECT_TRUE(bandeja::al_cerrar_ventana(h.app, "main"));
  EXPECT_TRUE(bandeja::al_cerrar_ventana(h.app, "main"));  // every time
  EXPECT_EQ(h.plataforma->eventos("oculto-en-bandeja").size(), 2u);
  EXPECT_EQ(h.plataforma->eventos("oculto-en-bandeja")[0].carga, Json(nullptr));
  EXPECT_EQ(h.valor("preferencias_bandeja", {{"cerrarABandeja", false}}), Json(nullptr));
  EXPECT_FALSE(bandeja::al_cerrar_ventana(h.app, "main"));
  EXPECT_EQ(h.plataforma->salida, 0);

  // A second host, because the first already holds an exit code.
  prueba::HostPrueba hh({bandeja::registrar});
  EXPECT_EQ(hh.valor("salir_del_todo"), Json(nullptr));
  EXPECT_EQ(hh.plataforma->salida, 0);
  EXPECT_TRUE(hh.app.estado<bandeja::Bandeja>().saliendo);
  // Clears the exit asked for by the command, so the 0 expected below can only come from the
  // close.
  hh.plataforma->salida.reset();
  EXPECT_FALSE(bandeja::al_cerrar_ventana(hh.app, "main"));
  EXPECT_EQ(hh.plataforma->salida, 0);
}

TEST_F(Bandeja, SimpleCommands) {
  EXPECT_EQ(h.valor("fue_arranque_minimizado"), Json(false));
  h.app.estado<bandeja::Bandeja>().arranque_minimizado = true;
  EXPECT_EQ(h.valor("fue_arranque_minimizado"), Json(true));
  EXPECT_EQ(h.valor("mostrar_ventana"), Json(nullptr));
  EXPECT_EQ(h.plataforma->mostrada, 1);
  // Only the start of the error is compared: rfind from position 0 gives 0 just when the text
  // begins with these words. Negative and fractional counts are both refused.
  EXPECT_EQ(h.valor("bandeja_no_leidos", {{"n", -1}}).at("error").get<std::string>().rfind("invalid args `n`", 0), 0u);
  EXPECT_TRUE(h.valor("bandeja_no_leidos", {{"n", 1.5}}).contains("error"));
}

// Pixels of the 32 × 32 picture that the dot changes, by colour.
struct Cuenta {
  int claro = 0, oscuro = 0;
};
// Compares the pictures pixel by pixel, four bytes each, so b must be at least as large as a.
// Among the changed pixels the red byte alone picks the colour: 239 is the light one, 90 the dark
// one, and another value enters neither count.
Cuenta contar(const bandeja::Imagen& a, const bandeja::Imagen& b) {
  Cuenta c;
  for (std::size_t i = 0; i < a.rgba.size(); i += 4) {
    if (std::equal(a.rgba.begin() + i, a.rgba.begin() + i + 4, b.rgba.begin() + i)) continue;
    if (b.rgba[i] == 239) ++c.claro;
    if (b.rgba[i] == 90) ++c.oscuro;
  }
  return c;
}

TEST(Punto, ExactPixelsOfTheDot) {
  // A blank picture, so every pixel of the dot differs from the base.
  bandeja::Imagen base{32, 32, std::vector<std::uint8_t>(32 * 32 * 4, 0)};
  auto p = bandeja::con_punto(base);
  auto pixel = [&](int x, int y) {
    // Rows follow each other, four bytes a pixel: (24, 24) starts at byte (24 * 32 + 24) * 4 =
    // 3168.
    const auto* q = &p.rgba[(y * 32 + x) * 4];
    return std::vector<int>{q[0], q[1], q[2], q[3]};
  };
  const std::vector<int> claro{239, 68, 68, 255}, oscuro{90, 10, 10, 255}, igual{0, 0, 0, 0};
  // Along row 24 the dot is centred on x = 24: light up to 6 pixels away, dark at 7, untouched at
  // 8. The corner (31, 31) lies outside it.
  EXPECT_EQ(pixel(24, 24), claro);
  EXPECT_EQ(pixel(30, 24), claro);
  EXPECT_EQ(pixel(31, 24), oscuro);
  EXPECT_EQ(pixel(17, 24), oscuro);
  EXPECT_EQ(pixel(16, 24), igual);
  EXPECT_EQ(pixel(31, 31), igual);
  auto c = contar(base, p);
  // The totals cover the rows not sampled above: 135 + 48 = 183 of the 1024 pixels.
  EXPECT_EQ(c.claro, 135);
  EXPECT_EQ(c.oscuro, 48);
}

TEST(Punto, EmblemDecodesAs32By32) {
  auto img = bandeja::decodificar_png(bandeja::emblema_png());
  ASSERT_TRUE(img) << img.error();
  EXPECT_EQ(img->ancho, 32u);
  EXPECT_EQ(img->alto, 32u);
  EXPECT_EQ(img->rgba.size(), 32u * 32 * 4);
  EXPECT_FALSE(bandeja::decodificar_png("no es png"));
}

TEST(Punto, TooltipTexts) {
  EXPECT_EQ(bandeja::tooltip(0), "Tarvelan Games");
  EXPECT_EQ(bandeja::tooltip(1), "Tarvelan Games · 1 sin leer");
  // The largest 32-bit unsigned count is written in full, neither capped nor turned negative.
  EXPECT_EQ(bandeja::tooltip(4294967295u), "Tarvelan Games · 4294967295 sin leer");
}

// A watcher lists an item as its sender's bus name, alone or followed by the object's path.
TEST(Vigilante, ItemOfTheConnectionOnly) {
  const std::vector<std::string> items{":1.50", ":1.7/org/ayatana/NotificationItem/tarvelan_principal"};
  EXPECT_TRUE(bandeja::item_de(items, ":1.50"));
  EXPECT_TRUE(bandeja::item_de(items, ":1.7"));
  // ":1.5" begins the listed ":1.50" but is another connection. A name has to match up to the
  // item's end or up to the slash that starts the path, as ":1.7" does.
  EXPECT_FALSE(bandeja::item_de(items, ":1.5"));
  EXPECT_FALSE(bandeja::item_de(items, ":1.70"));
  EXPECT_FALSE(bandeja::item_de(items, ":1"));
  // An empty name never matches, not even an empty item, as the last case shows.
  EXPECT_FALSE(bandeja::item_de(items, ""));
  EXPECT_FALSE(bandeja::item_de({}, ":1.7"));
  EXPECT_FALSE(bandeja::item_de({""}, ""));
}

TEST_F(Bandeja, UnreadBadge) {
  auto& ic = *host->icono;
  auto base = *bandeja::decodificar_png(bandeja::emblema_png());
  EXPECT_EQ(h.valor("bandeja_no_leidos", {{"n", 3}}), Json(nullptr));
  // An ASSERT, since the next line reads the first element.
  ASSERT_EQ(ic.imagenes.size(), 1u);
  // The picture only tells that something is unread; the number itself is in the tooltip.
  EXPECT_EQ(ic.imagenes[0].rgba, bandeja::con_punto(base).rgba);
  EXPECT_EQ(ic.tooltips.back(), "Tarvelan Games · 3 sin leer");
  // Same count: nothing redrawn. Dots never pile up.
  EXPECT_EQ(h.valor("bandeja_no_leidos", {{"n", 3}}), Json(nullptr));
  EXPECT_EQ(ic.imagenes.size(), 1u);
  EXPECT_EQ(h.valor("bandeja_no_leidos", {{"n", 4}}), Json(nullptr));
  // A new count sends the picture again, but the dot is drawn on the plain emblem, so 3 and 4 give
  // equal bytes.
  EXPECT_EQ(ic.imagenes[1].rgba, ic.imagenes[0].rgba);
  EXPECT_EQ(h.valor("bandeja_no_leidos", {{"n", 0}}), Json(nullptr));
  // Zero brings back the emblem without a trace of the dot.
  EXPECT_EQ(ic.imagenes.back().rgba, base.rgba);
  EXPECT_EQ(ic.tooltips.back(), "Tarvelan Games");
  EXPECT_EQ(h.valor("bandeja_no_leidos", {{"n", 4294967295u}}), Json(nullptr));
  EXPECT_EQ(ic.tooltips.back(), "Tarvelan Games · 4294967295 sin leer");
}

TEST_F(Bandeja, FailedBadgeIsRetriedWithTheSameCount) {
  auto& ic = *host->icono;
  ic.fallar_imagen = "sin icono";
  EXPECT_EQ(h.valor("bandeja_no_leidos", {{"n", 2}}), Json({{"error", "sin icono"}}));
  // The picture goes first and its failure ends the update, so the tooltip never shows a count
  // that the icon does not.
  EXPECT_TRUE(ic.tooltips.empty());
  ic.fallar_imagen.reset();
  // A failed count must not be remembered as shown, or the rule that skips a repeated count would
  // leave the icon without its dot.
  EXPECT_EQ(h.valor("bandeja_no_leidos", {{"n", 2}}), Json(nullptr));
  EXPECT_EQ(ic.imagenes.size(), 1u);
  EXPECT_EQ(ic.tooltips.back(), "Tarvelan Games · 2 sin leer");
}

// A plain TEST, because the fixture would put a tray host in the state.
TEST(SinBandeja, CreateFailsWithoutATrayHost) {
  prueba::HostPrueba h({bandeja::registrar});
  EXPECT_FALSE(bandeja::crear(h.app));
  // No icon yet: the command still answers null.
  EXPECT_EQ(h.valor("bandeja_no_leidos", {{"n", 1}}), Json(nullptr));
}

}  // namespace
