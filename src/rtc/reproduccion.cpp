// Received voices: each one decoded, metered for its speaking mark, at its person's volume (muted
// while deafened), to the chosen output.
#include <algorithm>
#include <cmath>

#include "rtc/interno.h"

namespace tarvelan::rtc {

std::string Motor::Impl::descripcion_salida() const {
  if (!opciones.salida.empty()) return opciones.salida;
  std::string d = "pulsesink buffer-time=40000 latency-time=10000";
  if (salida_id) d += " device=" + citar(*salida_id);
  return d;
}

std::string Motor::Impl::descripcion_voz() const {
  return "rtpopusdepay ! opusdec plc=true ! audioconvert ! audioresample ! level interval=100000000 ! "
         "volume name=volumen ! audioconvert ! audioresample ! " +
         descripcion_salida();
}

// `bin` is a voice built from descripcion_voz(), already in the link's pipeline.
void Motor::Impl::sumar_voz(Enlace& e, GstElement* bin) {
  GstElement* v = gst_bin_get_by_name(GST_BIN(bin), "volumen");
  if (!v) return;
  std::lock_guard l(e.m);
  g_object_set(v, "volume", e.volumen, "mute", sordo ? TRUE : FALSE, nullptr);
  e.volumenes.push_back(v);
}

void Motor::Impl::soltar_voces(Enlace& e) {
  std::lock_guard l(e.m);
  for (auto* v : e.volumenes) gst_object_unref(v);
  e.volumenes.clear();
}

Resultado Motor::Impl::salida(const Json& args) {
  auto id = id_dispositivo(args);
  if (!id) return std::unexpected(id.error());
  salida_id = *id;
  if (!opciones.salida.empty()) return nullptr;
  // Playing voices move to the new device.
  for (auto& [_, e] : enlaces) {
    std::lock_guard l(e->m);
    for (auto* v : e->volumenes) {
      GstObject* bin = gst_object_get_parent(GST_OBJECT(v));
      if (!bin) continue;
      GstIterator* it = gst_bin_iterate_sinks(GST_BIN(bin));
      GValue item = G_VALUE_INIT;
      while (gst_iterator_next(it, &item) == GST_ITERATOR_OK) {
        GstElement* s = GST_ELEMENT(g_value_get_object(&item));
        if (g_object_class_find_property(G_OBJECT_GET_CLASS(s), "device"))
          g_object_set(s, "device", salida_id ? salida_id->c_str() : nullptr, nullptr);
        g_value_reset(&item);
      }
      g_value_unset(&item);
      gst_iterator_free(it);
      gst_object_unref(bin);
    }
  }
  return nullptr;
}

Resultado Motor::Impl::volumen(Enlace& e, const Json& args) {
  const auto it = args.find("volumen");
  if (it == args.end() || !it->is_number()) return std::unexpected("El volumen es inválido");
  const double v = it->get<double>();
  if (!std::isfinite(v)) return std::unexpected("El volumen es inválido");
  {
    std::lock_guard l(e.m);
    e.volumen = std::clamp(v, 0.0, 1.0);
  }
  poner_volumenes();
  return nullptr;
}

void Motor::Impl::ensordecer(bool si) {
  sordo = si;
  poner_volumenes();
}

void Motor::Impl::poner_volumenes() {
  for (auto& [_, e] : enlaces) {
    std::lock_guard l(e->m);
    for (auto* v : e->volumenes) g_object_set(v, "volume", e->volumen, "mute", sordo ? TRUE : FALSE, nullptr);
  }
}

}  // namespace tarvelan::rtc
