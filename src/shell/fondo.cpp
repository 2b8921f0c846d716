#include "shell/fondo.h"

#include <cmath>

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

}  // namespace

void dibujar_panel(cairo_t* cr, double ancho, double alto) {
  const double an = ancho - 2 * Panel::kMargen, al = alto - 2 * Panel::kMargen, r = Panel::kRadio;
  cairo_save(cr);
  // The margin stays see-through, as the page leaves it.
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  cairo_set_source_rgba(cr, 0, 0, 0, 0);
  cairo_paint(cr);
  if (an > 2 * r && al > 2 * r) {
    cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
    cairo_translate(cr, Panel::kMargen, Panel::kMargen);
    cairo_new_sub_path(cr);
    cairo_arc(cr, an - r, r, r, -M_PI / 2, 0);
    cairo_arc(cr, an - r, al - r, r, 0, M_PI / 2);
    cairo_arc(cr, r, al - r, r, M_PI / 2, M_PI);
    cairo_arc(cr, r, r, r, M_PI, 3 * M_PI / 2);
    cairo_close_path(cr);
    // A CSS gradient line runs through the centre, just long enough for its ends to reach the corners.
    const double a = Panel::kAngulo * M_PI / 180, dx = std::sin(a), dy = -std::cos(a);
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

void pintar_fondo_de_panel(GtkWidget* ventana) { g_signal_connect(ventana, "draw", G_CALLBACK(al_dibujar), nullptr); }

}  // namespace tarvelan::shell
