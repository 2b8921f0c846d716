#pragma once
// Checks on what other users send (descriptions, candidates, link ids) and the ICE server list,
// kept apart from the pipelines so the rules are testable without GStreamer running.
#include <cstddef>
#include <algorithm>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"

namespace tarvelan::rtc {

// Larger than any description a browser writes for a call with a few screen renegotiations.
inline constexpr std::size_t kMaxDescripcion = 64 * 1024;
inline constexpr std::size_t kMaxMedios = 32;
inline constexpr std::size_t kMaxCandidato = 1024;

// 1–64 characters of A–Z a–z 0–9 _ -.
bool id_valido(std::string_view id);

struct Medio {
  std::string tipo;  // the m= line's media ("audio", "video", "application"…)
  std::string mid;
  bool rechazado = false;  // port 0
  bool envia = false;      // the description's author sends on it
  // Audio in Opus or video in VP8 over UDP/TLS/RTP/SAVPF: anything else is refused in the answer
  // (port 0) while the other sections go on.
  bool admitido = false;
  int pt = -1;  // the author's payload type for that codec
  // Why the section is not admitted, for a description that has nothing else.
  std::string motivo;
  std::string rechazo;  // the section refused: its m= line with port 0, and its mid
};

struct Descripcion {
  std::vector<Medio> medios;
  std::string setup;   // the author's DTLS role: "actpass", "active" or "passive"
  std::string huella;  // SHA-256 of the author's DTLS certificate, upper-case hex pairs joined by ':'
};

// Parses and checks a remote description; the error is a Spanish sentence for the page. A
// section the call cannot use does not fail it, unless no section is left.
std::expected<Descripcion, std::string> revisar_descripcion(std::string_view sdp);
// The same description with the direction of some sections replaced: `dir` gets each section's
// index and media and answers the new direction ("sendonly"…) or nothing to leave it.
std::string con_direcciones(std::string_view sdp,
                            const std::function<std::optional<std::string>(std::size_t, std::string_view)>& dir);

// Every "a=setup:" line set to `rol`.
std::string con_rol(std::string_view sdp, std::string_view rol);

// The sections of a link's negotiations in order. webrtcbin accepts any codec on any section and
// cannot refuse one, so it only sees the sections the call uses; the others (refused here, or
// rejected by their author) are answered and offered again with port 0 at their places.
struct Secciones {
  std::vector<bool> ocultas;
  std::vector<std::string> rechazo;  // for each section, its refused form when hidden
  // A remote offer: its new sections are hidden when unusable. Known ones keep their state, since
  // webrtcbin's sections never move.
  void oferta_remota(const Descripcion& d);
  // An offer of this side: webrtcbin may have added sections after the known ones.
  void oferta_local(std::size_t total) { ocultas.resize(std::max(total, ocultas.size()), false); }
  // Index among webrtcbin's sections of the description's section `i`; none for a hidden one.
  std::optional<unsigned> a_gst(unsigned i) const;
  unsigned de_gst(unsigned i) const;
};
// A description from the page with the hidden sections taken out (and out of the bundle group).
std::string sin_ocultas(std::string_view sdp, const Secciones& s);
// webrtcbin's description with the hidden sections put back, refused.
std::string con_ocultas(std::string_view sdp, const Secciones& s);

// An answer must mirror the offer it answers, section by section.
std::expected<void, std::string> revisar_respuesta(const Descripcion& oferta, const Descripcion& respuesta);

struct Candidato {
  std::string linea;  // "candidate:…" without "a="
  unsigned indice = 0;
};
// `sdpMid` is looked up in the remote description; without it `sdpMLineIndex` is used.
std::expected<Candidato, std::string> revisar_candidato(const core::Json& args, const Descripcion& remota);

struct ServidoresIce {
  std::string stun;                // "stun://host:port" or empty
  std::vector<std::string> turn;   // "turn(s)://user:pass@host:port[?transport=…]"
};
// The page's RTCIceServer list; unknown schemes and malformed addresses are skipped.
std::expected<ServidoresIce, std::string> servidores_ice(const core::Json& lista);

// SHA-256 fingerprint of a PEM certificate in the form descriptions carry; empty when unreadable.
std::string huella_de_pem(std::string_view pem);

}  // namespace tarvelan::rtc
