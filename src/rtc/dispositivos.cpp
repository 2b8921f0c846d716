// The audio server's microphones and outputs, by the names pulsesrc and pulsesink take.
#include <algorithm>

#include "rtc/interno.h"

namespace tarvelan::rtc {

// The lists stay empty when the monitor fails to start; the caller still gets both keys. A device
// is listed under the name its own element would open, so choosing it later needs no lookup.
Json Motor::Impl::dispositivos() {
  Json mics = Json::array(), salidas = Json::array();
  GstDeviceMonitor* mon = gst_device_monitor_new();
  gst_device_monitor_add_filter(mon, "Audio/Source", nullptr);
  gst_device_monitor_add_filter(mon, "Audio/Sink", nullptr);
  if (gst_device_monitor_start(mon)) {
    GList* lista = gst_device_monitor_get_devices(mon);
    for (GList* l = lista; l; l = l->next) {
      auto* dev = GST_DEVICE(l->data);
      GstStructure* props = gst_device_get_properties(dev);
      const gchar* clase = props ? gst_structure_get_string(props, "device.class") : nullptr;
      // The PulseAudio name is what pulsesrc/pulsesink take as `device`.
      GstElement* el = gst_device_create_element(dev, nullptr);
      // Stays null for a device of another provider, such as a raw ALSA one; the check on id below
      // then skips it.
      gchar* id = nullptr;
      if (el) {
        const gchar* f = GST_OBJECT_NAME(gst_element_get_factory(el));
        if (g_str_equal(f, "pulsesrc") || g_str_equal(f, "pulsesink")) g_object_get(el, "device", &id, nullptr);
      }
      gchar* nombre = gst_device_get_display_name(dev);
      if (id && nombre) {
        Json d{{"id", id}, {"nombre", nombre}};
        if (gst_device_has_classes(dev, "Audio/Source")) {
          // A monitor source replays what an output plays, so it is not offered as a microphone. A
          // device with no class is kept.
          if (!clase || !g_str_equal(clase, "monitor")) mics.push_back(d);
        } else if (gst_device_has_classes(dev, "Audio/Sink")) {
          salidas.push_back(d);
        }
      }
      g_free(nombre);
      g_free(id);
      if (el) gst_object_unref(el);
      // clase points into props, so props is freed only after its last use.
      if (props) gst_structure_free(props);
    }
    g_list_free_full(lista, gst_object_unref);
    gst_device_monitor_stop(mon);
  }
  gst_object_unref(mon);
  return Json{{"microfonos", mics}, {"salidas", salidas}};
}

// No value means the id was absent or null; an error means it was there and unusable.
std::expected<std::optional<std::string>, std::string> Motor::Impl::id_dispositivo(const Json& args) {
  const auto it = args.find("id");
  if (it == args.end() || it->is_null()) return std::optional<std::string>{};
  if (!it->is_string() || it->get_ref<const std::string&>().empty() || it->get_ref<const std::string&>().size() > 512)
    return std::unexpected("El dispositivo es inválido");
  const auto& s = it->get_ref<const std::string&>();
  // Compared unsigned: the bytes of an accented UTF-8 letter (0xC3 is 195) would be negative as
  // signed chars and be refused as control characters.
  if (!std::all_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x20; }))
    return std::unexpected("El dispositivo es inválido");
  return std::optional<std::string>(s);
}

}  // namespace tarvelan::rtc
