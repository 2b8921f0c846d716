// One peer link: its pipeline (microphone appsrc → Opus → webrtcbin), negotiation with the checks
// on what the peer sends, the peer certificate's check, and statistics. Received media are handed to
// reproduccion.cpp (voices) and video.cpp (screens).
#include <gst/sdp/sdp.h>

#include <algorithm>

#include "rtc/interno.h"

namespace tarvelan::rtc {

namespace {

// crear refuses the 33rd link. A link that was cut still counts, since it stays in the map until
// cerrar takes it out.
constexpr std::size_t kMaxEnlaces = 32;
// A browser sends a handful per network interface; thousands are a flood.
constexpr std::size_t kMaxCandidatos = 256;
// Without a payload type it matches a VP8 section however the offer numbers it; webrtcbin needs one to
// offer, so each video transceiver gets the negotiated one afterwards (fijar_vp8).
constexpr const char* kCapsVp8 = "application/x-rtp,media=video,encoding-name=VP8,clock-rate=90000,rtcp-fb-nack-pli=true";

// The caller owns the caps. With no number the payload field is left out, so the caps intersect
// with any payload type.
GstCaps* caps_vp8(std::optional<int> pt) {
  GstCaps* c = gst_caps_from_string(kCapsVp8);
  if (pt) gst_caps_set_simple(c, "payload", G_TYPE_INT, *pt, nullptr);
  return c;
}

// A fixed SSRC on the caps puts it in the offer: a browser matches the stream by it.
std::string caps_voz(int pt, const std::string& ssrc) {
  // Both the number and the SSRC must equal those set on the payloader: these caps sit in a
  // capsfilter right after it, and a mismatch would stop negotiation and with it the microphone.
  return "application/x-rtp,media=audio,encoding-name=OPUS,payload=" + std::to_string(pt) +
         ",clock-rate=48000,encoding-params=(string)2,useinbandfec=(string)1,ssrc=(uint)" + ssrc;
}

// Every transceiver of a link, each with a reference the caller drops.
std::vector<GstWebRTCRTPTransceiver*> transceptores(GstElement* webrtc) {
  GArray* a = nullptr;
  g_signal_emit_by_name(webrtc, "get-transceivers", &a);
  std::vector<GstWebRTCRTPTransceiver*> r;
  if (!a) return r;
  // The array drops its own references when it is freed, so each transceiver kept needs one more.
  for (guint i = 0; i < a->len; ++i)
    r.push_back(GST_WEBRTC_RTP_TRANSCEIVER(gst_object_ref(g_array_index(a, GstWebRTCRTPTransceiver*, i))));
  g_array_unref(a);
  return r;
}

// Empty while the transceiver has not been tied to a section of a description, which is how
// preparar_oferta tells the unnegotiated ones.
std::string mid_de(GstWebRTCRTPTransceiver* tr) {
  gchar* mid = nullptr;
  g_object_get(tr, "mid", &mid, nullptr);
  std::string r = mid ? mid : "";
  g_free(mid);
  return r;
}

GstWebRTCKind tipo_de(GstWebRTCRTPTransceiver* tr) {
  GstWebRTCKind k = GST_WEBRTC_KIND_UNKNOWN;
  g_object_get(tr, "kind", &k, nullptr);
  return k;
}

const char* nombre_estado(GstWebRTCPeerConnectionState s) {
  switch (s) {
    case GST_WEBRTC_PEER_CONNECTION_STATE_NEW: return "new";
    case GST_WEBRTC_PEER_CONNECTION_STATE_CONNECTING: return "connecting";
    case GST_WEBRTC_PEER_CONNECTION_STATE_CONNECTED: return "connected";
    case GST_WEBRTC_PEER_CONNECTION_STATE_DISCONNECTED: return "disconnected";
    case GST_WEBRTC_PEER_CONNECTION_STATE_FAILED: return "failed";
    case GST_WEBRTC_PEER_CONNECTION_STATE_CLOSED: return "closed";
  }
  return "new";
}

std::string texto_sdp(GstWebRTCSessionDescription* d) {
  gchar* t = gst_sdp_message_as_text(d->sdp);
  std::string r(t ? t : "");
  g_free(t);
  return r;
}

// Called once: with the reply, or with nullptr when webrtcbin dropped the promise unanswered (the link
// closed meanwhile), so every command still gets its answer.
using FnPromesa = std::function<void(GstPromise*)>;
struct Caja {
  FnPromesa f;
  bool llamado = false;
  ~Caja() {
    // Runs when the promise is freed. If the change function never ran, this is the last chance to
    // answer the command waiting on it.
    if (!llamado) f(nullptr);
  }
};
GstPromise* promesa(FnPromesa f) {
  // The promise owns the Caja and deletes it through its notify. The function runs on the thread
  // that settles the promise, often webrtcbin's own, so the callers here only read the reply in it
  // and pass the rest to de_gstreamer.
  return gst_promise_new_with_change_func(
      [](GstPromise* p, gpointer d) {
        auto* c = static_cast<Caja*>(d);
        // Set before the call, so the destructor does not answer a second time.
        c->llamado = true;
        c->f(p);
      },
      new Caja{std::move(f)}, [](gpointer d) { delete static_cast<Caja*>(d); });
}

// The error a webrtcbin promise answered with, if any.
std::optional<std::string> error_de_promesa(GstPromise* p) {
  // Inside the change function the promise is already settled, so this wait returns at once. An
  // interrupted or expired promise counts as a failure.
  if (!p || gst_promise_wait(p) != GST_PROMISE_RESULT_REPLIED) return "interrumpida";
  const GstStructure* r = gst_promise_get_reply(p);
  // A reply with no structure is a success: setting a description has nothing to return.
  if (!r) return std::nullopt;
  if (gst_structure_has_field(r, "error")) {
    GError* e = nullptr;
    // gst_structure_get hands out a copy of the error, which is freed here after its text is
    // taken.
    gst_structure_get(r, "error", G_TYPE_ERROR, &e, nullptr);
    std::string t = e ? e->message : "error";
    g_clear_error(&e);
    return t;
  }
  return std::nullopt;
}

// The link is held weakly because the signal closures live as long as webrtcbin, which the link
// itself references; a strong pointer would be a cycle and neither would ever be freed.
struct DatosSenal {
  Motor::Impl* motor;
  std::weak_ptr<Enlace> enlace;
};
void con_datos(Motor::Impl* motor, const std::shared_ptr<Enlace>& e, const char* nombre, GCallback cb) {
  // Each connection gets its own DatosSenal, deleted by GLib when the handler goes away.
  g_signal_connect_data(e->webrtc, nombre, cb, new DatosSenal{motor, e},
                        [](gpointer d, GClosure*) { delete static_cast<DatosSenal*>(d); }, GConnectFlags(0));
}

}  // namespace

// On failure returns null and fills error, keeping a malformed id apart from an unknown one. A
// link that was cut is still found, so callers test its pipeline themselves.
std::shared_ptr<Enlace> Motor::Impl::buscar(const Json& args, std::string& error) {
  const auto it = args.find("id");
  if (it == args.end() || !it->is_string() || !id_valido(it->get_ref<const std::string&>())) {
    error = "El identificador de la conexión es inválido";
    return nullptr;
  }
  auto e = enlaces.find(it->get<std::string>());
  if (e == enlaces.end()) {
    error = "No existe esa conexión";
    return nullptr;
  }
  return e->second;
}

Resultado Motor::Impl::crear(const Json& args) {
  const auto it = args.find("id");
  if (it == args.end() || !it->is_string() || !id_valido(it->get_ref<const std::string&>()))
    return std::unexpected("El identificador de la conexión es inválido");
  const std::string id = it->get<std::string>();
  if (enlaces.contains(id)) return std::unexpected("Esa conexión ya existe");
  if (enlaces.size() >= kMaxEnlaces) return std::unexpected("Hay demasiadas conexiones abiertas");
  auto ice = servidores_ice(args.value("iceServers", Json(nullptr)));
  if (!ice) return std::unexpected(ice.error());

  // From 1 to 2147483646, since the upper bound is excluded. It is drawn once and kept in the
  // link, because preparar_oferta must rebuild the caps with the same SSRC.
  const std::string ssrc = std::to_string(g_random_int_range(1, G_MAXINT32));
  // The queue holds at most 200 ms and, when full, drops its oldest sound, so a stalled network
  // costs a gap instead of a growing delay. Opus goes out in 20 ms frames with in-band error
  // correction. The payload type starts at 111 in both the payloader and the capsfilter.
  const std::string desc = std::string("appsrc name=mic is-live=true format=time caps=") + kCapsPcm +
                           " ! queue max-size-time=200000000 leaky=downstream ! audioconvert ! "
                           "opusenc bitrate=48000 inband-fec=true frame-size=20 perfect-timestamp=true ! rtpopuspay name=pagador pt=111 ssrc=" + ssrc +
                           " ! capsfilter name=formato caps=\"" + caps_voz(111, ssrc) + "\" ! "
                           "webrtcbin name=w bundle-policy=max-bundle latency=40";
  auto lanzada = lanzar(desc, "No se pudo crear la conexión");
  if (!lanzada) return std::unexpected(lanzada.error());
  GstElement* t = *lanzada;
  auto e = std::make_shared<Enlace>();
  e->id = id;
  e->tuberia = t;
  e->webrtc = gst_bin_get_by_name(GST_BIN(t), "w");
  e->fuente = gst_bin_get_by_name(GST_BIN(t), "mic");
  e->pagador = gst_bin_get_by_name(GST_BIN(t), "pagador");
  e->formato = gst_bin_get_by_name(GST_BIN(t), "formato");
  e->ssrc = ssrc;
  if (!ice->stun.empty()) g_object_set(e->webrtc, "stun-server", ice->stun.c_str(), nullptr);
  for (const auto& u : ice->turn) {
    gboolean ok = FALSE;
    g_signal_emit_by_name(e->webrtc, "add-turn-server", u.c_str(), &ok);
  }
  // A screen may come in from the other side; this side never sends one.
  GstCaps* caps = caps_vp8(96);
  GstWebRTCRTPTransceiver* tr = nullptr;
  g_signal_emit_by_name(e->webrtc, "add-transceiver", GST_WEBRTC_RTP_TRANSCEIVER_DIRECTION_RECVONLY, caps, &tr);
  gst_caps_unref(caps);
  if (tr) gst_object_unref(tr);
  // Connected before the pipeline plays, so no candidate, state change or pad can come before its
  // handler.
  conectar_senales(e);
  if (gst_element_set_state(t, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) {
    // Nothing has been counted or put in the map yet, so releasing the link's elements undoes
    // everything.
    liberar_enlace(*e);
    return std::unexpected("No se pudo crear la conexión");
  }
  enlaces[id] = e;
  ++n_enlaces;
  ++n_tuberias;
  {
    std::lock_guard l(m_mic);
    // Added last, under the lock, once the link is playing and in the map: a failed creation
    // leaves no destination behind. quitar_de_mic is its counterpart in cortar and cerrar.
    destinos.push_back(e);
  }
  arrancar_pulso();
  abrir_mezcla();
  return nullptr;
}

void Motor::Impl::conectar_senales(const std::shared_ptr<Enlace>& e) {
  con_datos(this, e, "on-ice-candidate", G_CALLBACK(+[](GstElement*, guint indice, gchar* cand, gpointer d) {
              auto* ds = static_cast<DatosSenal*>(d);
              // The string belongs to the signal, so it is copied before the work is handed on.
              // The deferred part looks the link up again, because it may have been closed in
              // between.
              std::string c = cand ? cand : "";
              ds->motor->de_gstreamer([m = ds->motor, w = ds->enlace, indice, c] {
                auto e = w.lock();
                if (!e || !m->enlaces.contains(e->id)) return;
                // webrtcbin counts only the sections it sees.
                const unsigned i = e->secciones.de_gst(indice);
                // The index is now the page's, and so is e->local, which was summarised with the
                // hidden sections in place. The mid stays null when there is no local description
                // yet or the index lies past its end.
                Json mid = nullptr;
                if (e->local && i < e->local->medios.size()) mid = e->local->medios[i].mid;
                m->emitir("rtc-candidato", Json{{"id", e->id}, {"candidate", c}, {"sdpMid", mid}, {"sdpMLineIndex", i}});
              });
            }));
  con_datos(this, e, "notify::ice-gathering-state", G_CALLBACK(+[](GstElement* w, GParamSpec*, gpointer d) {
              GstWebRTCICEGatheringState s;
              g_object_get(w, "ice-gathering-state", &s, nullptr);
              // Only the end of gathering is reported. It goes to the page as an empty candidate,
              // the usual mark that no more will come.
              if (s != GST_WEBRTC_ICE_GATHERING_STATE_COMPLETE) return;
              auto* ds = static_cast<DatosSenal*>(d);
              ds->motor->de_gstreamer([m = ds->motor, w = ds->enlace] {
                auto e = w.lock();
                if (!e || !m->enlaces.contains(e->id)) return;
                m->emitir("rtc-candidato",
                          Json{{"id", e->id}, {"candidate", ""}, {"sdpMid", nullptr}, {"sdpMLineIndex", nullptr}});
              });
            }));
  con_datos(this, e, "notify::connection-state", G_CALLBACK(+[](GstElement* w, GParamSpec*, gpointer d) {
              GstWebRTCPeerConnectionState s;
              g_object_get(w, "connection-state", &s, nullptr);
              auto* ds = static_cast<DatosSenal*>(d);
              // The state is captured by value, so a quick run of changes is handled one by one
              // and not as several readings of the last.
              ds->motor->de_gstreamer([m = ds->motor, w = ds->enlace, s] {
                auto e = w.lock();
                if (e && m->enlaces.contains(e->id)) m->al_estado(e, s);
              });
            }));
  con_datos(this, e, "pad-added", G_CALLBACK(+[](GstElement*, GstPad* pad, gpointer d) {
              auto* ds = static_cast<DatosSenal*>(d);
              if (GST_PAD_DIRECTION(pad) != GST_PAD_SRC) return;
              // Not deferred like the others: the pad must be linked before this handler returns,
              // or its first buffers find no peer and the stream ends with a not-linked error.
              if (auto e = ds->enlace.lock()) ds->motor->al_pad(e, pad);
            }));
  con_datos(this, e, "on-new-transceiver", G_CALLBACK(+[](GstElement*, GstWebRTCRTPTransceiver* tr, gpointer) {
              // Sections a remote offer adds: a screen comes in as VP8; nothing is sent on them.
              if (tipo_de(tr) == GST_WEBRTC_KIND_VIDEO) {
                GstCaps* c = caps_vp8(std::nullopt);
                g_object_set(tr, "codec-preferences", c, "direction", GST_WEBRTC_RTP_TRANSCEIVER_DIRECTION_RECVONLY,
                             nullptr);
                gst_caps_unref(c);
              }
            }));
  GstBus* bus = gst_element_get_bus(e->tuberia);
  GSource* src = gst_bus_create_watch(bus);
  g_source_set_callback(src, fuente_bus(+[](GstBus*, GstMessage* msg, gpointer d) -> gboolean {
                          auto* ds = static_cast<DatosSenal*>(d);
                          auto e = ds->enlace.lock();
                          // The link is gone, so the watch removes itself.
                          if (!e) return G_SOURCE_REMOVE;
                          if (GST_MESSAGE_TYPE(msg) == GST_MESSAGE_ELEMENT) {
                            if (auto n = nivel_de(msg)) e->nivel.leer(*n);
                          } else if (GST_MESSAGE_TYPE(msg) == GST_MESSAGE_ERROR) {
                            // fallar destroys this very source through liberar_enlace; the local e
                            // keeps the link alive until the callback ends, and returning remove
                            // agrees with what was done.
                            ds->motor->fallar(e, "Se cortó la conexión de la llamada");
                            return G_SOURCE_REMOVE;
                          }
                          return G_SOURCE_CONTINUE;
                        }),
                        new DatosSenal{this, e}, [](gpointer d) { delete static_cast<DatosSenal*>(d); });
  // The id is only valid within ctx, so liberar_enlace looks it up there; g_source_remove would
  // search the default context.
  e->vigia = g_source_attach(src, ctx);
  g_source_unref(src);
  gst_object_unref(bus);
}

// A broken link stops at once and tells the page; the entry stays until the page closes it.
void Motor::Impl::fallar(const std::shared_ptr<Enlace>& e, const std::string& mensaje) {
  // With no pipeline the link has already been cut and reported, so later errors stay silent. The
  // message goes out before cortar reports the failed state.
  if (!e->tuberia) return;
  error_enlace(e->id, mensaje);
  cortar(e);
}

void Motor::Impl::cortar(const std::shared_ptr<Enlace>& e) {
  if (!e->tuberia) return;
  // The microphone lets go first, so that nothing is pushed into an appsrc being released. Only
  // the pipeline count drops here: the entry remains, and cerrar lowers the link count later
  // without counting the pipeline twice.
  quitar_de_mic(e);
  liberar_enlace(*e);
  --n_tuberias;
  // Without it vigilar has nothing to judge, and failed stays the last state reported.
  e->trafico.reset();
  informar(*e, "failed");
}

// What the other user sent cannot be used (or is a flood): nothing more from them can mend the
// link, so its pipeline goes now rather than when they leave. The refusal answers the command.
Resultado Motor::Impl::rechazar(const std::shared_ptr<Enlace>& e, const std::string& motivo) {
  cortar(e);
  return std::unexpected(motivo);
}

void Motor::Impl::al_estado(const std::shared_ptr<Enlace>& e, GstWebRTCPeerConnectionState s) {
  // A state change queued before the link was cut may still arrive; it must not overwrite failed.
  if (!e->tuberia) return;
  if (s == GST_WEBRTC_PEER_CONNECTION_STATE_CONNECTED && !e->verificado) {
    // Checked before the page hears connected, and once per link: a link that drops and reconnects
    // keeps its mark, as remota refuses a change of certificate fingerprint.
    if (!verificar(*e)) {
      fallar(e, "El certificado del otro participante no coincide con su descripción");
      return;
    }
    e->verificado = true;
  }
  // While webrtcbin calls the link connected, what arrives on it has the last word.
  if (s == GST_WEBRTC_PEER_CONNECTION_STATE_CONNECTED) {
    contar_paquetes(*e);
    // The watch starts from the packets counted so far, so traffic from before this connection
    // does not pass for new. Each connected notice starts it afresh.
    e->trafico.emplace(*e->recibidos, ahora());
  } else {
    e->trafico.reset();
  }
  informar(*e, nombre_estado(s));
}

void Motor::Impl::informar(Enlace& e, std::string_view estado) {
  // Both webrtcbin's notices and the traffic watch report through here, so a state equal to the
  // last one sent is dropped.
  if (estado == e.estado) return;
  e.estado = estado;
  emitir("rtc-estado", Json{{"id", e.id}, {"estado", e.estado}});
}

// At each tick.
void Motor::Impl::vigilar() {
  const std::int64_t t = ahora();
  for (auto& [_, e] : enlaces) {
    if (!e->tuberia || !e->trafico) continue;
    contar_paquetes(*e);
    // A value comes back only when the traffic calls for a state to be told; otherwise the page
    // hears nothing this tick.
    if (auto n = e->trafico->paso(*e->recibidos, t)) informar(*e, *n);
  }
}

// Every packet the link's transport delivers (RTP, RTCP, DTLS) counts; a transport webrtcbin adds
// later is found at the next tick.
void Motor::Impl::contar_paquetes(Enlace& e) {
  // Key of the mark left on each element that already has a probe. This function runs at every
  // tick, and without the mark each packet would be counted once more per pass.
  static const char* const kMarca = "tarvelan-contado";
  GstIterator* it = gst_bin_iterate_recurse(GST_BIN(e.webrtc));
  GValue item = G_VALUE_INIT;
  for (;;) {
    const GstIteratorResult r = gst_iterator_next(it, &item);
    if (r == GST_ITERATOR_RESYNC) {
      // The bin changed while it was walked, so the walk begins again; the elements done before
      // carry the mark and are skipped.
      gst_iterator_resync(it);
      continue;
    }
    if (r != GST_ITERATOR_OK) break;
    GstElement* el = GST_ELEMENT(g_value_get_object(&item));
    GstElementFactory* f = gst_element_get_factory(el);
    // nicesrc is the element through which libnice hands received packets to the pipeline, ahead
    // of decryption.
    if (f && g_str_equal(GST_OBJECT_NAME(f), "nicesrc") && !g_object_get_data(G_OBJECT(el), kMarca)) {
      g_object_set_data(G_OBJECT(el), kMarca, GINT_TO_POINTER(1));
      GstPad* pad = gst_element_get_static_pad(el, "src");
      gst_pad_add_probe(
          pad, GstPadProbeType(GST_PAD_PROBE_TYPE_BUFFER | GST_PAD_PROBE_TYPE_BUFFER_LIST),
          [](GstPad*, GstPadProbeInfo*, gpointer d) {
            // d points to a shared_ptr of the probe's own, hence the two dereferences. It keeps
            // the counter alive even if the probe outlives the link, and the atomic lets a
            // streaming thread add while vigilar reads.
            ++**static_cast<std::shared_ptr<std::atomic<std::uint64_t>>*>(d);
            return GST_PAD_PROBE_OK;
          },
          new std::shared_ptr<std::atomic<std::uint64_t>>(e.recibidos),
          [](gpointer d) { delete static_cast<std::shared_ptr<std::atomic<std::uint64_t>>*>(d); });
      gst_object_unref(pad);
    }
    g_value_reset(&item);
  }
  g_value_unset(&item);
  gst_iterator_free(it);
}

// The DTLS peer must own the certificate the remote description named. The transports are the
// ones the media really took: a transceiver the offer left unused (this side's own audio one, when
// the peer's voice came on another section) has none.
bool Motor::Impl::verificar(Enlace& e) {
  // With no remote description there is no fingerprint to compare, so the check fails.
  if (!e.remota) return false;
  bool visto = false, bien = true;
  for (auto* tr : transceptores(e.webrtc)) {
    GstWebRTCRTPReceiver* rx = nullptr;
    g_object_get(tr, "receiver", &rx, nullptr);
    // Each g_object_get returns a reference of its own, so every object is dropped as soon as the
    // next one has been read from it, also on the paths that continue.
    gst_object_unref(tr);
    if (!rx) continue;
    GstWebRTCDTLSTransport* dtls = nullptr;
    g_object_get(rx, "transport", &dtls, nullptr);
    gst_object_unref(rx);
    if (!dtls) continue;
    gchar* pem = nullptr;
    g_object_get(dtls, "remote-certificate", &pem, nullptr);
    gst_object_unref(dtls);
    if (pem) {
      visto = true;
      bien = bien && huella_de_pem(pem) == e.remota->huella;
    }
    g_free(pem);
  }
  // One matching certificate is needed and no other may differ. If no transport shows a
  // certificate, visto stays false and al_estado cuts the link, so the absence of proof is not
  // taken as proof.
  return visto && bien;
}

// Before webrtcbin takes a remote offer. The first one sets the voice's payload type (a browser
// numbers Opus as it likes: Firefox 109, Chromium 111); webrtcbin would otherwise take the offer's
// audio on a new receive-only transceiver and never send the microphone. Video transceivers not
// yet negotiated take VP8 under any number.
void Motor::Impl::preparar_oferta(Enlace& e, const Descripcion& oferta) {
  // An empty local means this side has neither offered nor answered yet. Afterwards the voice's
  // number is agreed and is left alone.
  if (!e.local) {
    auto voz = std::find_if(oferta.medios.begin(), oferta.medios.end(),
                            [](const Medio& m) { return m.tipo == "audio" && m.admitido && !m.rechazado; });
    // An offer with no usable audio section, or one that already uses the current number, changes
    // nothing.
    if (voz != oferta.medios.end() && voz->pt >= 0 && voz->pt != e.pt_voz) {
      e.pt_voz = voz->pt;
      // Payloader and capsfilter change together. With a Firefox offer pt_voz goes from 111 to 109
      // in both; changing just one would leave the filter refusing the payloader's output.
      g_object_set(e.pagador, "pt", static_cast<guint>(e.pt_voz), nullptr);
      GstCaps* c = gst_caps_from_string(caps_voz(e.pt_voz, e.ssrc).c_str());
      g_object_set(e.formato, "caps", c, nullptr);
      gst_caps_unref(c);
    }
  }
  for (auto* tr : transceptores(e.webrtc)) {
    // An empty mid marks a transceiver not yet negotiated; the others keep the number fijar_vp8
    // gave them.
    if (tipo_de(tr) == GST_WEBRTC_KIND_VIDEO && mid_de(tr).empty()) {
      GstCaps* c = caps_vp8(std::nullopt);
      g_object_set(tr, "codec-preferences", c, nullptr);
      gst_caps_unref(c);
    }
    gst_object_unref(tr);
  }
}

// After an answer of this side: each video transceiver keeps the payload type its section
// negotiated, which this side's later offers repeat.
void Motor::Impl::fijar_vp8(Enlace& e) {
  for (auto* tr : transceptores(e.webrtc)) {
    if (tipo_de(tr) == GST_WEBRTC_KIND_VIDEO) {
      const std::string mid = mid_de(tr);
      // The number used when the section has none. Voice and video share one bundled transport,
      // where a payload type must mean one codec: if the voice took 96, video falls back to 97.
      int pt = e.pt_voz == 96 ? 97 : 96;
      if (e.remota && !mid.empty())
        for (const auto& m : e.remota->medios)
          if (m.mid == mid && m.pt >= 0) pt = m.pt;
      GstCaps* c = caps_vp8(pt);
      g_object_set(tr, "codec-preferences", c, nullptr);
      gst_caps_unref(c);
    }
    gst_object_unref(tr);
  }
}

void Motor::Impl::al_pad(const std::shared_ptr<Enlace>& e, GstPad* pad) {
  GstCaps* caps = gst_pad_get_current_caps(pad);
  // A new pad may not have its caps set yet; the query then tells what it can carry.
  if (!caps) caps = gst_pad_query_caps(pad, nullptr);
  const GstStructure* s = gst_caps_get_structure(caps, 0);
  const std::string media = gst_structure_get_string(s, "media") ? gst_structure_get_string(s, "media") : "";
  const std::string codec =
      gst_structure_get_string(s, "encoding-name") ? gst_structure_get_string(s, "encoding-name") : "";
  gst_caps_unref(caps);
  const bool voz = media == "audio" && g_ascii_strcasecmp(codec.c_str(), "OPUS") == 0;
  const bool pantalla = media == "video" && g_ascii_strcasecmp(codec.c_str(), "VP8") == 0;
  // A stream of any other codec still gets a sink that discards it, because an unlinked pad would
  // return an error upstream.
  const std::string desc = voz ? descripcion_voz() : pantalla ? descripcion_video() : "fakesink sync=false";
  GError* err = nullptr;
  // TRUE exposes the unlinked pad of the description as a pad of the bin, which is the sink
  // fetched below.
  GstElement* bin = gst_parse_bin_from_description(desc.c_str(), TRUE, &err);
  if (!bin || err) {
    g_clear_error(&err);
    // The parser can return a bin along with an error; such a half-built bin is not used.
    if (bin) gst_object_unref(bin);
    return;
  }
  gst_bin_add(GST_BIN(e->tuberia), bin);
  GstPad* entrada = gst_element_get_static_pad(bin, "sink");
  gst_pad_link(pad, entrada);
  gst_object_unref(entrada);
  if (voz) sumar_voz(*e, bin);
  const bool video = pantalla && sumar_video(*e, bin);
  // The pipeline is already running but a new bin starts stopped, so it has to be brought to its
  // parent's state. This comes after linking and after sumar_voz or sumar_video, so the bin is
  // wired up when it starts.
  gst_element_sync_state_with_parent(bin);
  de_gstreamer([m = this, w = std::weak_ptr<Enlace>(e), video] {
    auto e = w.lock();
    if (!e || !m->enlaces.contains(e->id)) return;
    m->emitir("rtc-pista", Json{{"id", e->id}, {"tipo", video ? "video" : "audio"}, {"activa", true}});
    if (video) m->pedir_clave(*e);
  });
}

void Motor::Impl::liberar_enlace(Enlace& e) {
  if (e.vigia) {
    // The bus watch goes first, so that messages posted during the shutdown do not reach fallar.
    if (GSource* s = g_main_context_find_source_by_id(ctx, e.vigia)) g_source_destroy(s);
    e.vigia = 0;
  }
  // Going to NULL stops the streaming threads, so the voices and the video are released with no
  // data passing through them.
  if (e.tuberia) gst_element_set_state(e.tuberia, GST_STATE_NULL);
  soltar_voces(e);
  soltar_video(e);
  if (e.webrtc) {
    g_signal_handlers_disconnect_matched(e.webrtc, G_SIGNAL_MATCH_DATA, 0, 0, nullptr, nullptr, nullptr);
    gst_object_unref(e.webrtc);
  }
  for (auto* x : {e.fuente, e.pagador, e.formato, e.tuberia})
    if (x) gst_object_unref(x);
  // A null tuberia is how the rest of the file knows the link was cut. The nulls also let this
  // function run again without releasing anything twice.
  e.webrtc = e.fuente = e.pagador = e.formato = e.tuberia = nullptr;
}

void Motor::Impl::cerrar(const std::string& id) {
  auto it = enlaces.find(id);
  if (it == enlaces.end()) return;
  auto e = it->second;
  // Out of the map first: deferred callbacks ask enlaces.contains and from here on drop their
  // work. The local e keeps the link alive until the end.
  enlaces.erase(it);
  --n_enlaces;
  quitar_de_mic(e);
  // A link cut earlier has no pipeline and cortar already lowered the count, so it is not lowered
  // again.
  if (e->tuberia) {
    liberar_enlace(*e);
    --n_tuberias;
  }
  // The pulse and the mix were started by crear for the links, so the last one to go stops them.
  if (enlaces.empty()) {
    parar_pulso();
    cerrar_mezcla_si_sobra();
  }
}

void Motor::Impl::negociar(const std::shared_ptr<Enlace>& e, bool oferta, const Json& args, std::function<void(Resultado)> r) {
  if (!e->tuberia) return r(std::unexpected("La conexión está cerrada"));
  GstWebRTCSignalingState st;
  g_object_get(e->webrtc, "signaling-state", &st, nullptr);
  // An offer can start only from stable, and an answer only while a remote offer waits. A call at
  // the wrong moment gets an error and leaves the link as it was.
  if (oferta && st != GST_WEBRTC_SIGNALING_STATE_STABLE)
    return r(std::unexpected("La conexión está a mitad de una negociación"));
  if (!oferta && st != GST_WEBRTC_SIGNALING_STATE_HAVE_REMOTE_OFFER)
    return r(std::unexpected("No hay una oferta que responder"));
  GstStructure* opciones = nullptr;
  if (oferta && args.value("iceRestart", false) == true)
    opciones = gst_structure_new("opciones", "ice-restart", G_TYPE_BOOLEAN, TRUE, nullptr);
  // Matched by one liberar on each path: in the failure branch below, or in poner_local once
  // webrtcbin has answered.
  ocupar();
  std::weak_ptr<Enlace> w = e;
  auto* self = this;
  GstPromise* p = promesa([self, w, oferta, r](GstPromise* p) {
    GstWebRTCSessionDescription* d = nullptr;
    std::optional<std::string> fallo = error_de_promesa(p);
    if (!fallo) {
      const GstStructure* rep = gst_promise_get_reply(p);
      // d becomes a copy that this side owns. It travels in the deferred call, which either frees
      // it or gives it to poner_local.
      if (!rep || !gst_structure_get(rep, oferta ? "offer" : "answer", GST_TYPE_WEBRTC_SESSION_DESCRIPTION, &d,
                                     nullptr))
        fallo = "sin descripción";
    }
    self->de_gstreamer([self, w, oferta, r, d, fallo] {
      auto e = w.lock();
      // Creating the description took time, and the link may have been cut or closed meanwhile.
      if (fallo || !e || !e->tuberia) {
        if (d) gst_webrtc_session_description_free(d);
        self->liberar();
        return r(std::unexpected(oferta ? "No se pudo crear la oferta" : "No se pudo crear la respuesta"));
      }
      self->poner_local(e, d, r);
    });
  });
  g_signal_emit_by_name(e->webrtc, oferta ? "create-offer" : "create-answer", opciones, p);
  gst_promise_unref(p);
  if (opciones) gst_structure_free(opciones);
}

// Takes ownership of d; answers the page with it once it is the local description.
void Motor::Impl::poner_local(const std::shared_ptr<Enlace>& e, GstWebRTCSessionDescription* d, std::function<void(Resultado)> r) {
  // Read now, because d may be replaced below.
  const bool oferta = d->type == GST_WEBRTC_SDP_TYPE_OFFER;
  std::string sdp = texto_sdp(d);
  if (!oferta && !e->rol.empty()) {
    // webrtcbin answers "active" every time; a renegotiation keeps the role of the first one.
    sdp = con_rol(sdp, e->rol);
    // webrtcbin gets a description rebuilt from the edited text, so that the role it uses is the
    // one the page sends. The new description takes msg over, so msg is freed only when parsing
    // fails.
    GstSDPMessage* msg = nullptr;
    if (gst_sdp_message_new_from_text(sdp.c_str(), &msg) == GST_SDP_OK) {
      gst_webrtc_session_description_free(d);
      d = gst_webrtc_session_description_new(GST_WEBRTC_SDP_TYPE_ANSWER, msg);
    } else if (msg) {
      gst_sdp_message_free(msg);
    }
  }
  // The page gets the hidden sections back, refused, at their places.
  std::string pagina = con_ocultas(sdp, e->secciones);
  if (!oferta && e->remota) {
    const auto& medios = e->remota->medios;
    pagina = con_direcciones(pagina, [&](std::size_t i, std::string_view m) -> std::optional<std::string> {
      if (m != "video" || i >= medios.size() || medios[i].rechazado || !medios[i].admitido) return std::nullopt;
      // remota told webrtcbin that the peer sends on every accepted video section, so its answer
      // says recvonly for all of them. For a peer that is not sending, the page's answer says
      // inactive.
      return medios[i].envia ? "recvonly" : "inactive";
    });
  }
  // Summarised from the page's text, with the hidden sections in place, so its indices match the
  // remote description's and those of the candidates.
  auto resumen = revisar_descripcion(pagina);
  // The first answer fixes the role if the peer's description left it open, and later answers
  // reuse it.
  if (!oferta && e->rol.empty() && resumen) e->rol = resumen->setup;
  std::weak_ptr<Enlace> w = e;
  auto* self = this;
  GstPromise* p = promesa([self, w, r, pagina, oferta, resumen](GstPromise* p) {
    auto fallo = error_de_promesa(p);
    self->de_gstreamer([self, w, r, pagina, oferta, resumen, fallo] {
      // Called before the checks, so a failure or a closed link also releases what negociar took.
      self->liberar();
      auto e = w.lock();
      if (fallo || !e || !e->tuberia) return r(std::unexpected("No se pudo usar la descripción local"));
      if (resumen) {
        // Stored only once webrtcbin has accepted it; a refused description leaves the previous
        // summary in force.
        e->local = *resumen;
        if (oferta) e->secciones.oferta_local(resumen->medios.size());
      }
      if (!oferta) self->fijar_vp8(*e);
      r(Json{{"type", oferta ? "offer" : "answer"}, {"sdp", pagina}});
    });
  });
  g_signal_emit_by_name(e->webrtc, "set-local-description", d, p);
  gst_promise_unref(p);
  gst_webrtc_session_description_free(d);
}

// Two kinds of refusal: content from the peer that cannot be used goes through rechazar and ends
// the link, while a call made at the wrong moment, or with bad arguments, only gets an error. The
// link's summary and sections change at the end, if webrtcbin accepts.
void Motor::Impl::remota(const std::shared_ptr<Enlace>& e, const Json& args, std::function<void(Resultado)> r) {
  if (!e->tuberia) return r(std::unexpected("La conexión está cerrada"));
  const auto tipo = args.find("type");
  const auto sdp = args.find("sdp");
  if (tipo == args.end() || !tipo->is_string() || (*tipo != "offer" && *tipo != "answer"))
    return r(std::unexpected("El tipo de descripción es inválido"));
  if (sdp == args.end() || !sdp->is_string()) return r(std::unexpected("La descripción está vacía"));
  const bool oferta = *tipo == "offer";
  const std::string& texto = sdp->get_ref<const std::string&>();
  auto d = revisar_descripcion(texto);
  if (!d) return r(rechazar(e, d.error()));
  GstWebRTCSignalingState st;
  g_object_get(e->webrtc, "signaling-state", &st, nullptr);
  if (oferta && st != GST_WEBRTC_SIGNALING_STATE_STABLE)
    return r(std::unexpected("La conexión está a mitad de una negociación"));
  if (!oferta) {
    // The answer is compared with the offer this side made, so there must be one both in webrtcbin
    // and in e->local.
    if (st != GST_WEBRTC_SIGNALING_STATE_HAVE_LOCAL_OFFER || !e->local)
      return r(std::unexpected("Llegó una respuesta sin oferta pendiente"));
    if (auto ok = revisar_respuesta(*e->local, *d); !ok) return r(rechazar(e, ok.error()));
  }
  // The transport is set up once: a later description may not swap the peer's certificate.
  if (e->remota && e->remota->huella != d->huella)
    return r(rechazar(e, "El certificado del otro participante cambió a mitad de la llamada"));
  // webrtcbin 1.22 refuses to change a transceiver's direction once negotiated, and a browser
  // flips its screen section between sending and not on every share. So webrtcbin always sees the
  // peer sending on video sections (its own side stays receive-only); the real directions are kept
  // in the summary and written back into the answers the page sends.
  const std::string dirigida = con_direcciones(texto, [&](std::size_t i, std::string_view m) -> std::optional<std::string> {
    // A video section offered as inactive reaches webrtcbin as sendonly. Refused sections and
    // audio keep their own direction.
    if (m == "video" && i < d->medios.size() && !d->medios[i].rechazado) return "sendonly";
    return std::nullopt;
  });
  // A section the call does not use is refused alone: webrtcbin never sees it.
  Secciones secciones = e->secciones;
  // Worked out on a copy, which replaces the link's only after webrtcbin accepts; a failed offer
  // leaves the index mapping of the current call intact.
  if (oferta) secciones.oferta_remota(*d);
  // The hidden sections go last. The direction rewrite indexes d->medios, which counts every
  // section, and removing some first would shift the rest.
  const std::string para_gst = sin_ocultas(dirigida, secciones);
  GstSDPMessage* msg = nullptr;
  if (gst_sdp_message_new_from_text(para_gst.c_str(), &msg) != GST_SDP_OK) {
    if (msg) gst_sdp_message_free(msg);
    return r(rechazar(e, "La descripción está mal formada"));
  }
  GstWebRTCSessionDescription* desc =
      gst_webrtc_session_description_new(oferta ? GST_WEBRTC_SDP_TYPE_OFFER : GST_WEBRTC_SDP_TYPE_ANSWER, msg);
  ocupar();
  std::weak_ptr<Enlace> w = e;
  auto* self = this;
  Descripcion resumen = *d;
  // Must precede set-remote-description, because webrtcbin pairs the offer's sections with
  // transceivers by their caps at that point.
  if (oferta) preparar_oferta(*e, resumen);
  GstPromise* p = promesa([self, w, r, resumen, secciones](GstPromise* p) {
    auto fallo = error_de_promesa(p);
    self->de_gstreamer([self, w, r, resumen, secciones, fallo] {
      self->liberar();
      auto e = w.lock();
      if (!e || !e->tuberia) return r(std::unexpected("La conexión está cerrada"));
      if (fallo) return r(std::unexpected("No se pudo usar la descripción del otro participante"));
      // The roles are opposites: a peer that is active makes this side passive. With actpass
      // neither line applies, and poner_local takes the role from the first answer.
      if (e->rol.empty() && resumen.setup == "active") e->rol = "passive";
      if (e->rol.empty() && resumen.setup == "passive") e->rol = "active";
      e->remota = resumen;
      e->secciones = secciones;
      // Run after e->remota is replaced, since the new description may have changed which sections
      // carry a screen.
      self->revisar_video(*e);
      r(nullptr);
    });
  });
  g_signal_emit_by_name(e->webrtc, "set-remote-description", desc, p);
  gst_promise_unref(p);
  gst_webrtc_session_description_free(desc);
}

Resultado Motor::Impl::candidato(const std::shared_ptr<Enlace>& e, const Json& args) {
  if (!e->tuberia) return std::unexpected("La conexión está cerrada");
  // Candidates are checked against the remote description's sections, so they cannot come before
  // it.
  if (!e->remota) return std::unexpected("La conexión todavía no tiene la descripción del otro participante");
  const auto c = args.find("candidate");
  // The end-of-candidates mark is accepted but not passed on, nor does it count toward the limit.
  if (c != args.end() && c->is_string() && c->get_ref<const std::string&>().empty()) return nullptr;
  // A malformed one alone is dropped: the link may still work with the others.
  auto r = revisar_candidato(args, *e->remota);
  if (!r) return std::unexpected(r.error());
  // Well-formed candidates count, including those of refused sections. The 257th ends the link.
  if (++e->candidatos > kMaxCandidatos) return rechazar(e, "Llegaron demasiados candidatos ICE");
  // A candidate of a refused section has nowhere to go.
  const auto i = e->secciones.a_gst(r->indice);
  // The page's index becomes webrtcbin's: with section 1 hidden, index 2 is its section 1. No
  // value means the section is hidden.
  if (i) g_signal_emit_by_name(e->webrtc, "add-ice-candidate", *i, r->linea.c_str());
  return nullptr;
}

// The promise's thread only copies the numbers into a list; the link's counters are touched in the
// deferred part. If webrtcbin gives an error the list is empty, and the page gets the totals
// accumulated so far.
void Motor::Impl::estadisticas(const std::shared_ptr<Enlace>& e, std::function<void(Resultado)> r) {
  if (!e->tuberia) return r(std::unexpected("La conexión está cerrada"));
  ocupar();
  auto* self = this;
  std::weak_ptr<Enlace> w = e;
  GstPromise* p = promesa([self, w, r](GstPromise* p) {
    using Lecturas = std::vector<std::pair<std::string, Contadores::Valores>>;
    Lecturas lecturas;
    if (!error_de_promesa(p)) {
      if (const GstStructure* rep = gst_promise_get_reply(p)) {
        gst_structure_foreach(
            rep,
            [](GQuark id, const GValue* v, gpointer d) -> gboolean {
              // Returning TRUE goes on to the next field; FALSE would end the walk and lose the
              // remaining streams.
              if (!GST_VALUE_HOLDS_STRUCTURE(v)) return TRUE;
              const GstStructure* st = gst_value_get_structure(v);
              GstWebRTCStatsType tipo;
              if (!gst_structure_get(st, "type", GST_TYPE_WEBRTC_STATS_TYPE, &tipo, nullptr)) return TRUE;
              const bool entrante = tipo == GST_WEBRTC_STATS_INBOUND_RTP;
              if (!entrante && tipo != GST_WEBRTC_STATS_OUTBOUND_RTP) return TRUE;
              // Counters come as 64 or 32 bits depending on the field and the version.
              auto leer = [st](const char* campo) -> std::uint64_t {
                guint64 u = 0;
                guint pq = 0;
                if (gst_structure_get_uint64(st, campo, &u)) return u;
                if (gst_structure_get_uint(st, campo, &pq)) return pq;
                return 0;
              };
              // All zero to begin with: an inbound stream fills only the received and lost fields,
              // an outbound one only the sent ones, so adding them together mixes nothing.
              Contadores::Valores c{};
              if (entrante) {
                c[Contadores::kBytesRecibidos] = leer("bytes-received");
                c[Contadores::kPaquetesRecibidos] = leer("packets-received");
                // Signed (late packets make it go back), 64 bits in this version, 32 in older ones.
                gint64 perdidos = 0;
                gint perdidos32 = 0;
                if (!gst_structure_get_int64(st, "packets-lost", &perdidos) &&
                    gst_structure_get_int(st, "packets-lost", &perdidos32))
                  perdidos = perdidos32;
                // A negative count stays at zero; cast to unsigned, −1 would become a number near
                // 2^64.
                if (perdidos > 0) c[Contadores::kPaquetesPerdidos] = static_cast<std::uint64_t>(perdidos);
              } else {
                c[Contadores::kBytesEnviados] = leer("bytes-sent");
                c[Contadores::kPaquetesEnviados] = leer("packets-sent");
              }
              // The field's name is the statistics id, by which Contadores tells one stream's
              // readings from another's.
              static_cast<Lecturas*>(d)->emplace_back(g_quark_to_string(id), c);
              return TRUE;
            },
            &lecturas);
      }
    }
    self->de_gstreamer([self, w, r, lecturas] {
      self->liberar();
      auto e = w.lock();
      // Only the link itself is needed here: one cut while waiting can still report its totals.
      if (!e) return r(std::unexpected("La conexión está cerrada"));
      for (const auto& [id, c] : lecturas) e->contadores.leer(id, c);
      const auto t = e->contadores.total();
      r(Json{{"bytesEnviados", t[Contadores::kBytesEnviados]},
             {"bytesRecibidos", t[Contadores::kBytesRecibidos]},
             {"paquetesEnviados", t[Contadores::kPaquetesEnviados]},
             {"paquetesRecibidos", t[Contadores::kPaquetesRecibidos]},
             {"paquetesPerdidos", t[Contadores::kPaquetesPerdidos]},
             {"bytesMicrofono", e->bytes_mic.load()}});
    });
  });
  // The null pad asks for the statistics of the whole link, not those of one stream.
  g_signal_emit_by_name(e->webrtc, "get-stats", nullptr, p);
  gst_promise_unref(p);
}

}  // namespace tarvelan::rtc
