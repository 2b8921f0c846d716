/*
 * Draws a window's background with cairo and tests whether GL would have to run in software.
 * pintar_fondo_de_panel connects the draw handlers, which pass the widget's current allocated size
 * to dibujar_panel and, if asked, dibujar_halo, so a resize needs no stored state. Both drawing
 * functions take the geometry from Panel and share one outline, so the glow's cut-out matches the
 * painted panel. The GL test is independent of the drawing.
 */
#include "shell/fondo.h"

#include <fcntl.h>
#include <unistd.h>

#include <cmath>
#include <string_view>
#include <system_error>

namespace tarvelan::shell {

namespace {

void color(cairo_pattern_t* p, double donde, unsigned rgb) {
  cairo_pattern_add_color_stop_rgb(p, donde, ((rgb >> 16) & 0xff) / 255.0, ((rgb >> 8) & 0xff) / 255.0,
                                   (rgb & 0xff) / 255.0);
}

gboolean al_dibujar(GtkWidget* w, cairo_t* cr, gpointer) {
  dibujar_panel(cr, gtk_widget_get_allocated_width(w), gtk_widget_get_allocated_height(w));
  return FALSE;  // the web view draws on top
}

gboolean al_dibujar_encima(GtkWidget* w, cairo_t* cr, gpointer) {
  dibujar_halo(cr, gtk_widget_get_allocated_width(w), gtk_widget_get_allocated_height(w));
  return FALSE;
}

// Adds the outline at the current origin, so callers translate by the margin first. The new
// sub-path stops cairo from joining the first arc to an earlier point; the straight sides are the
// lines cairo adds between arcs.
void camino_del_panel(cairo_t* cr, double an, double al) {
  const double r = Panel::kRadio;
  cairo_new_sub_path(cr);
  cairo_arc(cr, an - r, r, r, -M_PI / 2, 0);
  cairo_arc(cr, an - r, al - r, r, 0, M_PI / 2);
  cairo_arc(cr, r, al - r, r, M_PI / 2, M_PI);
  cairo_arc(cr, r, r, r, M_PI, 3 * M_PI / 2);
  cairo_close_path(cr);
}

// A blurred box's shadow: its alpha at distance `d` outside a straight edge, as CSS blurs it
// (a Gaussian of half the blur radius).
double halo_en(double d) {
  // With a blur of 40 sigma is 20. At the edge erfc(0) is 1, giving half the alpha, 0x59 / 255 / 2
  // or about 0.17; at 14 px out it is about 0.08.
  const double sigma = Panel::kHaloDifuso / 2;
  return Panel::kHaloAlfa / 255.0 * 0.5 * std::erfc(d / (sigma * std::sqrt(2.0)));
}

// Cairo interpolates linearly between stops, so 13 samples of the curve follow its bend. `desde`
// and `hasta` are distances from the panel's edge, matching the pattern's start and end.
void paradas_de_halo(cairo_pattern_t* p, double desde, double hasta) {
  constexpr int kParadas = 12;
  for (int i = 0; i <= kParadas; ++i) {
    const double t = double(i) / kParadas;
    cairo_pattern_add_color_stop_rgba(p, t, ((Panel::kHaloColor >> 16) & 0xff) / 255.0,
                                      ((Panel::kHaloColor >> 8) & 0xff) / 255.0, (Panel::kHaloColor & 0xff) / 255.0,
                                      halo_en(desde + t * (hasta - desde)));
  }
}

}  // namespace

void dibujar_halo(cairo_t* cr, double ancho, double alto) {
  const double m = Panel::kMargen, r = Panel::kRadio;
  // Leaves no glow unless straight sides remain between the corners: with margin 14 and radius 16,
  // both dimensions must exceed 60.
  if (ancho - 2 * m <= 2 * r || alto - 2 * m <= 2 * r) return;
  cairo_save(cr);
  // Only outside the panel: whatever the page drew inside stays untouched.
  cairo_rectangle(cr, 0, 0, ancho, alto);
  // Cairo transforms path points as they are added. The window rectangle is already fixed, and
  // undoing the translation leaves the panel outline in place while the strips below use window
  // coordinates.
  cairo_translate(cr, m, m);
  camino_del_panel(cr, ancho - 2 * m, alto - 2 * m);
  cairo_translate(cr, -m, -m);
  // Inside the panel a point lies in both shapes, an even count, so this rule leaves it out of the
  // clip. In the margin it lies in one and stays drawable.
  cairo_set_fill_rule(cr, CAIRO_FILL_RULE_EVEN_ODD);
  cairo_clip(cr);
  cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
  const double x0 = m + r, x1 = ancho - m - r, y0 = m + r, y1 = alto - m - r;
  struct Borde {
    double x, y, w, h, gx0, gy0, gx1, gy1;
  };
  // Each strip's gradient starts on the panel's edge and ends at the window's, so distance 0 to
  // `m` maps onto offsets 0 to 1. The strips stop at the arc centres, leaving the corners to the
  // radial patterns.
  const Borde bordes[] = {
      {x0, 0, x1 - x0, m, 0, m, 0, 0},
      {x0, alto - m, x1 - x0, m, 0, alto - m, 0, alto},
      {0, y0, m, y1 - y0, m, 0, 0, 0},
      {ancho - m, y0, m, y1 - y0, ancho - m, 0, ancho, 0},
  };
  for (const Borde& b : bordes) {
    cairo_pattern_t* p = cairo_pattern_create_linear(b.gx0, b.gy0, b.gx1, b.gy1);
    paradas_de_halo(p, 0, m);
    cairo_rectangle(cr, b.x, b.y, b.w, b.h);
    cairo_set_source(cr, p);
    cairo_fill(cr);
    // The context holds its own reference to the source, so this only gives up the one from
    // creation.
    cairo_pattern_destroy(p);
  }
  // Corners: distance from the rounded edge is distance from the arc's centre less the radius.
  const double lejos = m * std::sqrt(2.0) + 1;
  struct Esquina {
    double cx, cy, x, y;
  };
  // Arc centre first, then the top-left of the square to fill, whose side is margin plus radius.
  const Esquina esquinas[] = {{x0, y0, 0, 0}, {x1, y0, x1, 0}, {x0, y1, 0, y1}, {x1, y1, x1, y1}};
  for (const Esquina& e : esquinas) {
    cairo_pattern_t* p = cairo_pattern_create_radial(e.cx, e.cy, r, e.cx, e.cy, r + lejos);
    paradas_de_halo(p, 0, lejos);
    cairo_rectangle(cr, e.x, e.y, m + r, m + r);
    cairo_set_source(cr, p);
    cairo_fill(cr);
    cairo_pattern_destroy(p);
  }
  cairo_restore(cr);
}

void dibujar_panel(cairo_t* cr, double ancho, double alto) {
  const double an = ancho - 2 * Panel::kMargen, al = alto - 2 * Panel::kMargen, r = Panel::kRadio;
  cairo_save(cr);
  // The margin stays see-through, as the page leaves it.
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  // SOURCE replaces pixels, alpha included; painting transparent black with OVER would change
  // nothing.
  cairo_set_source_rgba(cr, 0, 0, 0, 0);
  cairo_paint(cr);
  if (an > 2 * r && al > 2 * r) {
    cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
    cairo_translate(cr, Panel::kMargen, Panel::kMargen);
    camino_del_panel(cr, an, al);
    // A CSS gradient line runs through the centre, just long enough for its ends to reach the corners.
    const double a = Panel::kAngulo * M_PI / 180, dx = std::sin(a), dy = -std::cos(a);
    // For a 100 x 100 panel at 160 degrees, dx is 0.34 and dy 0.94, so half the line is about 64
    // px and it starts near (28, -10), above the panel.
    const double medio = (std::abs(an * dx) + std::abs(al * dy)) / 2;
    cairo_pattern_t* p =
        cairo_pattern_create_linear(an / 2 - dx * medio, al / 2 - dy * medio, an / 2 + dx * medio, al / 2 + dy * medio);
    color(p, 0, Panel::kDesde);
    color(p, 1, Panel::kHasta);
    cairo_set_source(cr, p);
    cairo_fill(cr);
    cairo_pattern_destroy(p);
  }
  cairo_restore(cr);
}

// The panel handler runs before the window's default drawing, which draws the children, and the
// glow handler after it. Both return FALSE so that emission goes on.
void pintar_fondo_de_panel(GtkWidget* ventana, bool halo) {
  g_signal_connect(ventana, "draw", G_CALLBACK(al_dibujar), nullptr);
  if (halo) g_signal_connect_after(ventana, "draw", G_CALLBACK(al_dibujar_encima), nullptr);
}

bool variable_activa(const char* valor) { return valor && *valor && std::string_view(valor) != "0"; }

// The variable is checked first and settles the answer without touching the disk. A missing or
// unreadable directory sets `ec`, skips the loop and counts as software.
bool gl_por_software(const std::filesystem::path& dri, const char* libgl_always_software) {
  if (variable_activa(libgl_always_software)) return true;
  std::error_code ec;
  for (std::filesystem::directory_iterator it(dri, ec), fin; !ec && it != fin; it.increment(ec)) {
    if (!it->path().filename().string().starts_with("renderD")) continue;
    // Opening for read and write tests this user's access, which the node's mere presence would
    // not show. One success is enough.
    const int fd = ::open(it->path().c_str(), O_RDWR | O_CLOEXEC);
    if (fd >= 0) {
      ::close(fd);
      return false;
    }
  }
  return true;
}

}  // namespace tarvelan::shell
