/*
 * Checks the SDP text, ICE candidates and ICE server lists that peers and the page supply, and
 * rewrites descriptions on their way to and from webrtcbin. A remote description is first parsed
 * into a Descripcion, which marks the sections the call can carry; that result is what answers,
 * candidates and the Secciones table are then checked or built against. Secciones records which
 * sections are hidden from GStreamer, and the same table must serve both for removing them and for
 * putting them back, since section indices differ between the two sides. Checks report failure as
 * a Spanish message in std::unexpected, while the rewriting functions take their text as it comes
 * and end every line they emit with CRLF.
 */
#include "rtc/sdp.h"

#include <glib.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <functional>
#include <optional>

namespace tarvelan::rtc {

namespace {

using std::string_view;

// True for an empty string, so a caller for whom empty is invalid has to test that separately, as
// id_valido does.
bool todos(string_view s, auto pred) { return std::all_of(s.begin(), s.end(), [&](char c) { return pred(c); }); }
// The cast matters: a plain char may be negative for bytes above 0x7F, and the cctype functions
// are undefined for such values.
bool alnum(char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; }
bool hex(char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; }
// ice-char of the ICE grammar.
bool ice_char(char c) { return alnum(c) || c == '+' || c == '/'; }

std::string mayusculas(string_view s) {
  std::string r(s);
  for (auto& c : r) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return r;
}

// Requires the name to end at a colon or at the end of the line, so "setup" matches "setup:active"
// (giving "active") but not "setupx:active". A bare flag gives an empty view rather than nullopt,
// which leaves callers to refuse an empty value.
std::optional<string_view> atributo(string_view linea, string_view nombre) {
  // linea is the text after "a=".
  if (!linea.starts_with(nombre)) return std::nullopt;
  linea.remove_prefix(nombre.size());
  if (linea.empty()) return linea;
  if (linea.front() != ':') return std::nullopt;
  return linea.substr(1);
}

// "sha-256 AB:CD:…" with exactly 32 pairs.
std::optional<std::string> huella_valida(string_view v) {
  const auto esp = v.find(' ');
  if (esp == string_view::npos) return std::nullopt;
  std::string alg(v.substr(0, esp));
  for (auto& c : alg) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (alg != "sha-256") return std::nullopt;
  string_view h = v.substr(esp + 1);
  while (!h.empty() && h.back() == ' ') h.remove_suffix(1);
  // 32 pairs of digits and 31 colons between them: 95 characters. The loop below then expects a
  // colon at indices 2, 5, 8… and a hex digit everywhere else.
  if (h.size() != 32 * 3 - 1) return std::nullopt;
  for (std::size_t i = 0; i < h.size(); ++i) {
    if (i % 3 == 2 ? h[i] != ':' : !hex(h[i])) return std::nullopt;
  }
  // One letter case for all, so that fingerprints can later be compared as plain strings.
  return mayusculas(h);
}

// Transport attributes as read, for one media section or for the session part before the first
// "m=". An unset optional means the line was absent, which lets the session's value stand in. A
// bad fingerprint is only noted in huella_mala, because it does not matter if the section turns
// out to be unused.
struct Seccion {
  std::optional<std::string> huella, ufrag, pwd, setup;
  bool huella_mala = false;
};

// Each value falls back to the session's on its own, so a section may bring its ufrag and take the
// password from the session. The lengths accepted are 4 to 256 for the ufrag and 22 to 256 for the
// password. A missing setup role passes; a present one must be one of the three listed.
std::expected<void, std::string> revisar_seccion(const Seccion& s, const Seccion& sesion) {
  const auto& uf = s.ufrag ? s.ufrag : sesion.ufrag;
  const auto& pw = s.pwd ? s.pwd : sesion.pwd;
  if (!uf || !pw || uf->size() < 4 || uf->size() > 256 || pw->size() < 22 || pw->size() > 256 ||
      !todos(*uf, ice_char) || !todos(*pw, ice_char))
    return std::unexpected("La descripción no trae credenciales ICE válidas");
  const auto& st = s.setup ? s.setup : sesion.setup;
  if (st && *st != "actpass" && *st != "active" && *st != "passive")
    return std::unexpected("La descripción trae un rol DTLS inválido");
  return {};
}

// The line at `pos` without its end (LF or CRLF); `pos` moves past it.
string_view linea(string_view sdp, std::size_t& pos) {
  auto fin = sdp.find('\n', pos);
  if (fin == string_view::npos) fin = sdp.size();
  string_view l = sdp.substr(pos, fin - pos);
  // After a last line with no LF this lands one past the end of the text, so callers must loop
  // while pos < size and not compare for equality.
  pos = fin + 1;
  if (!l.empty() && l.back() == '\r') l.remove_suffix(1);
  return l;
}

}  // namespace

bool id_valido(std::string_view id) {
  return !id.empty() && id.size() <= 64 && todos(id, [](char c) { return alnum(c) || c == '_' || c == '-'; });
}

std::expected<Descripcion, std::string> revisar_descripcion(std::string_view sdp) {
  // Size is tested before anything is parsed, which bounds the work and the copies made below.
  if (sdp.size() > kMaxDescripcion) return std::unexpected("La descripción es demasiado grande");
  if (sdp.empty()) return std::unexpected("La descripción está vacía");
  Descripcion d;
  Seccion sesion;
  // Grows in step with d.medios and con_codec, one entry per "m=" line; the loops after parsing
  // index all three with the same i.
  std::vector<Seccion> secciones;
  std::vector<bool> con_codec;
  bool primera = true;
  std::size_t pos = 0;
  while (pos < sdp.size()) {
    const string_view l = linea(sdp, pos);
    if (l.empty()) continue;
    // Each line must be a lowercase letter and "=", with no control characters but tab. Comparing
    // as unsigned char lets UTF-8 bytes in free text through. Since every "\r" but the one before
    // the LF is refused here, text copied from a line cannot start a new line later.
    if (l.size() < 2 || l[1] != '=' || l[0] < 'a' || l[0] > 'z' ||
        !todos(l, [](char c) { return static_cast<unsigned char>(c) >= 0x20 || c == '\t'; }))
      return std::unexpected("La descripción está mal formada");
    if (primera) {
      if (l != "v=0") return std::unexpected("La descripción está mal formada");
      primera = false;
      continue;
    }
    const char tipo = l[0];
    const string_view v = l.substr(2);
    if (tipo == 'm') {
      if (d.medios.size() == kMaxMedios) return std::unexpected("La descripción trae demasiadas secciones de medios");
      // m=<media> <port> <proto> <fmt> …
      const auto a = v.find(' ');
      // npos is carried along from a to b to c, so the single test of c covers a line with too few
      // fields.
      const auto b = a == string_view::npos ? a : v.find(' ', a + 1);
      const auto c = b == string_view::npos ? b : v.find(' ', b + 1);
      if (c == string_view::npos) return std::unexpected("La descripción está mal formada");
      Medio m;
      m.tipo = std::string(v.substr(0, a));
      if (m.tipo.empty() || m.tipo.size() > 32 || !todos(m.tipo, alnum))
        return std::unexpected("La descripción está mal formada");
      const string_view puerto = v.substr(a + 1, b - a - 1);
      unsigned p = 0;
      // from_chars stops at the first non-digit, so comparing ptr with the end is what refuses
      // "9x" or "9/2"; an empty port fails through ec.
      auto [ptr, ec] = std::from_chars(puerto.data(), puerto.data() + puerto.size(), p);
      if (ec != std::errc() || ptr != puerto.data() + puerto.size() || p > 65535)
        return std::unexpected("La descripción está mal formada");
      const string_view proto = v.substr(b + 1, c - b - 1);
      // An unusable medium is not an error yet: the reason is stored and the section refused, so a
      // call can go on with its other sections.
      if (m.tipo != "audio" && m.tipo != "video") m.motivo = "La descripción trae un medio que la llamada no usa";
      else if (proto != "UDP/TLS/RTP/SAVPF") m.motivo = "La descripción no usa un transporte seguro";
      m.rechazado = p == 0;
      // The ready-made refusal of this section: same protocol and formats, port 0. "m=video 9
      // UDP/TLS/RTP/SAVPF 96" becomes "m=video 0 UDP/TLS/RTP/SAVPF 96" plus a null connection
      // line. The mid is added after parsing, as it has not been read yet.
      m.rechazo = "m=" + m.tipo + " 0 " + std::string(v.substr(b + 1)) + "\r\nc=IN IP4 0.0.0.0\r\n";
      m.envia = true;  // sendrecv unless an attribute says otherwise
      d.medios.push_back(std::move(m));
      secciones.emplace_back();
      con_codec.push_back(false);
      continue;
    }
    if (tipo != 'a') continue;
    // Attributes before the first "m=" describe the session and act as defaults; later ones belong
    // to the latest section.
    Seccion& s = secciones.empty() ? sesion : secciones.back();
    if (auto x = atributo(v, "fingerprint")) {
      auto h = huella_valida(*x);
      // Repeating the same fingerprint is fine, but two different ones in one place leave no
      // single certificate to check against, so the place is marked bad.
      if (!h) s.huella_mala = true;
      else if (s.huella && *s.huella != *h) s.huella_mala = true;
      else s.huella = *h;
    } else if (auto x = atributo(v, "ice-ufrag")) {
      s.ufrag = std::string(*x);
    } else if (auto x = atributo(v, "ice-pwd")) {
      s.pwd = std::string(*x);
    } else if (auto x = atributo(v, "setup")) {
      s.setup = std::string(*x);
    } else if (secciones.empty()) {
      // The branches below use d.medios.back(), which needs at least one section; other session
      // attributes are skipped here.
      continue;
    } else if (auto x = atributo(v, "mid")) {
      if (x->empty() || x->size() > 32 || !todos(*x, [](char c) { return alnum(c) || c == '-' || c == '_'; }))
        return std::unexpected("La descripción está mal formada");
      d.medios.back().mid = std::string(*x);
    } else if (v == "bundle-only") {
      // Port 0 here means "on the bundle's transport", not rejected.
      d.medios.back().rechazado = false;
    } else if (v == "sendonly" || v == "sendrecv") {
      d.medios.back().envia = true;
    } else if (v == "recvonly" || v == "inactive") {
      d.medios.back().envia = false;
    } else if (auto x = atributo(v, "rtpmap")) {
      // "<pt> <codec>/<rate>[/<channels>]"
      const auto esp = x->find(' ');
      if (esp == string_view::npos) return std::unexpected("La descripción está mal formada");
      // Codec names are compared without regard to case, so "opus/48000/2" and "VP8/90000" both
      // match their uppercase forms below.
      const std::string codec = mayusculas(x->substr(esp + 1));
      const bool audio = d.medios.back().tipo == "audio";
      int pt = -1;
      const auto [fin, ec] = std::from_chars(x->data(), x->data() + esp, pt);
      if (ec != std::errc() || fin != x->data() + esp || pt < 0 || pt > 127)
        return std::unexpected("La descripción está mal formada");
      // Opus is always "opus/48000/2" in a description, mono or not (RFC 7587); any other count is
      // not Opus as this side speaks it (the payloader's caps would not match: the link broke when the
      // microphone started).
      if (!con_codec.back() && ((audio && codec == "OPUS/48000/2") || (!audio && codec == "VP8/90000"))) {
        // The first matching payload type wins; later mappings of the same codec leave pt alone.
        con_codec.back() = true;
        d.medios.back().pt = pt;
      }
    }
  }
  if (primera || d.medios.empty()) return std::unexpected("La descripción no trae medios");
  // The session's fingerprint is refused even if every section has its own, unlike a bad one in a
  // section that goes unused.
  if (sesion.huella_mala) return std::unexpected("La descripción trae una huella DTLS inválida");
  std::string motivo;
  for (std::size_t i = 0; i < d.medios.size(); ++i) {
    auto& m = d.medios[i];
    // An earlier reason (medium or transport) is kept in preference to the codec one.
    if (m.motivo.empty() && !con_codec[i])
      m.motivo = m.tipo == "audio" ? "La descripción no trae un códec de audio compatible"
                                   : "La descripción no trae un códec de video compatible";
    m.admitido = m.motivo.empty();
    if (!m.mid.empty()) m.rechazo += "a=mid:" + m.mid + "\r\n";
    // Remembers the first reason among sections the peer did offer; one with port 0 was declined
    // by the peer itself and explains nothing.
    if (!m.admitido && !m.rechazado && motivo.empty()) motivo = m.motivo;
  }
  for (std::size_t i = 0; i < d.medios.size(); ++i) {
    const auto& s = secciones[i];
    // What is refused is never used: only the sections that carry the call are checked.
    if (d.medios[i].rechazado || !d.medios[i].admitido) continue;
    if (s.huella_mala) return std::unexpected("La descripción trae una huella DTLS inválida");
    const auto& h = s.huella ? s.huella : sesion.huella;
    if (!h) return std::unexpected("La descripción no trae la huella DTLS");
    // One bundled transport: every section names the same certificate.
    if (!d.huella.empty() && d.huella != *h) return std::unexpected("La descripción trae huellas DTLS distintas");
    d.huella = *h;
    // The role comes from the first used section that has one, or else from the session; it stays
    // empty when neither names it.
    if (d.setup.empty()) d.setup = s.setup ? *s.setup : sesion.setup.value_or("");
    if (auto r = revisar_seccion(s, sesion); !r) return std::unexpected(r.error());
    // A used section needs its mid, by which candidates and answers are matched to it.
    if (d.medios[i].mid.empty()) return std::unexpected("La descripción está mal formada");
  }
  // Every section that passes the loop sets the fingerprint, so an empty one here means that none
  // was usable.
  if (d.huella.empty()) return std::unexpected(motivo.empty() ? "La descripción no trae medios" : motivo);
  // Refused sections count too: a repeated mid would make the lookup in revisar_candidato
  // ambiguous. Missing mids are not duplicates of each other.
  for (std::size_t i = 0; i < d.medios.size(); ++i)
    for (std::size_t j = i + 1; j < d.medios.size(); ++j)
      if (!d.medios[i].mid.empty() && d.medios[i].mid == d.medios[j].mid)
        return std::unexpected("La descripción está mal formada");
  return d;
}

// Sets the direction of each section to what dir returns for its index and media type; nullopt
// leaves the section's own lines as they are. The first direction line is replaced in place and
// further ones are dropped. A section with none gets the line at its end.
std::string con_direcciones(std::string_view sdp,
                            const std::function<std::optional<std::string>(std::size_t, std::string_view)>& dir) {
  std::string r;
  r.reserve(sdp.size() + 64);
  std::optional<std::size_t> seccion;
  std::string_view tipo;
  bool puesta = false;
  // Runs when a section ends, to add the direction if no line was there to replace. It has to come
  // before seccion and tipo move on to the next section.
  auto cerrar = [&] {
    if (!seccion || puesta) return;
    if (auto d = dir(*seccion, tipo)) r += "a=" + *d + "\r\n";
  };
  std::size_t pos = 0, n = 0;
  while (pos < sdp.size()) {
    const string_view l = linea(sdp, pos);
    if (l.starts_with("m=")) {
      cerrar();
      seccion = n++;
      // A view into sdp, not into r, which may reallocate as it grows.
      tipo = l.substr(2, l.find(' ') == string_view::npos ? 0 : l.find(' ') - 2);
      puesta = false;
    } else if (seccion && (l == "a=sendrecv" || l == "a=sendonly" || l == "a=recvonly" || l == "a=inactive")) {
      if (auto d = dir(*seccion, tipo)) {
        if (!puesta) r += "a=" + *d + "\r\n";
        puesta = true;
        continue;
      }
    }
    if (!l.empty()) {
      r += l;
      r += "\r\n";
    }
  }
  // No "m=" line follows the last section, so it is closed here.
  cerrar();
  return r;
}

namespace {

// A description cut into its session part and its sections, lines ending in CRLF.
struct Trozos {
  std::string sesion;
  std::vector<std::string> secciones;
};
// Blank lines are dropped and every line gets CRLF, which the searches for "\r\n" in sin_ocultas
// rely on.
Trozos trocear(string_view sdp) {
  Trozos t;
  for (std::size_t pos = 0; pos < sdp.size();) {
    const string_view l = linea(sdp, pos);
    if (l.empty()) continue;
    if (l.starts_with("m=")) t.secciones.emplace_back();
    (t.secciones.empty() ? t.sesion : t.secciones.back()) += std::string(l) + "\r\n";
  }
  return t;
}

}  // namespace

// Whether a section is hidden is decided once, when it first appears. Later offers keep that
// choice, even for a section that becomes usable, because changing it would shift the GStreamer
// index of every section after it. Only the refusal text of hidden sections is refreshed. The
// table never shrinks.
void Secciones::oferta_remota(const Descripcion& d) {
  const std::size_t conocidas = ocultas.size();
  ocultas.resize(std::max(conocidas, d.medios.size()), false);
  rechazo.resize(ocultas.size());
  for (std::size_t i = 0; i < d.medios.size(); ++i) {
    if (i >= conocidas) ocultas[i] = d.medios[i].rechazado || !d.medios[i].admitido;
    if (ocultas[i]) rechazo[i] = d.medios[i].rechazo;
  }
}

// Index in the full description to index in GStreamer's, which lacks the hidden sections; nullopt
// for a hidden one. With ocultas {no, yes, no}, 2 gives 1. Indices past the table count as
// visible: 4 gives 2 visible plus 4 − 3, that is 3.
std::optional<unsigned> Secciones::a_gst(unsigned i) const {
  if (i < ocultas.size() && ocultas[i]) return std::nullopt;
  unsigned n = 0;
  for (unsigned j = 0; j < i && j < ocultas.size(); ++j) n += ocultas[j] ? 0 : 1;
  return n + (i > ocultas.size() ? i - static_cast<unsigned>(ocultas.size()) : 0);
}

// The inverse of a_gst: i counts down over the visible sections. With ocultas {no, yes, no}, 1
// gives 2, and 3 uses up both visible ones and gives 3 + 1 = 4.
unsigned Secciones::de_gst(unsigned i) const {
  unsigned j = 0;
  for (; j < ocultas.size(); ++j) {
    if (ocultas[j]) continue;
    if (i == 0) return j;
    --i;
  }
  return j + i;
}

// Removes the hidden sections and takes their mids out of the BUNDLE group, which would otherwise
// name sections that are no longer there.
std::string sin_ocultas(std::string_view sdp, const Secciones& s) {
  Trozos t = trocear(sdp);
  std::vector<std::string> fuera;
  std::string r;
  for (std::size_t i = 0; i < t.secciones.size(); ++i) {
    if (i < s.ocultas.size() && s.ocultas[i]) {
      // The leading CRLF ties the match to the start of a line; the 8 skipped below is the length
      // of this whole pattern.
      const auto p = t.secciones[i].find("\r\na=mid:");
      if (p != std::string::npos) {
        const auto ini = p + 8;
        fuera.push_back(t.secciones[i].substr(ini, t.secciones[i].find("\r\n", ini) - ini));
      }
      continue;
    }
    r += t.secciones[i];
  }
  std::string sesion;
  for (std::size_t pos = 0; pos < t.sesion.size();) {
    const string_view l = linea(t.sesion, pos);
    if (!l.starts_with("a=group:BUNDLE")) {
      sesion += std::string(l) + "\r\n";
      continue;
    }
    std::string g = "a=group:BUNDLE";
    for (std::size_t a = l.find(' '); a != string_view::npos;) {
      const auto b = l.find(' ', a + 1);
      const auto mid = l.substr(a + 1, b == string_view::npos ? string_view::npos : b - a - 1);
      if (!mid.empty() && std::find(fuera.begin(), fuera.end(), mid) == fuera.end()) g += " " + std::string(mid);
      a = b;
    }
    // 14 is the length of "a=group:BUNDLE" alone: a group left with no mids is dropped.
    if (g.size() > 14) sesion += g + "\r\n";
  }
  return sesion + r;
}

// Undoes the removal for text coming from GStreamer: stored refusals go back at their places and
// the visible sections fill the rest in order, k being the next one unused. Sections beyond the
// table follow at the end. The session part stays untouched, so the BUNDLE group does not name the
// refused sections.
std::string con_ocultas(std::string_view sdp, const Secciones& s) {
  Trozos t = trocear(sdp);
  std::string r = t.sesion;
  std::size_t k = 0;
  for (std::size_t i = 0; i < s.ocultas.size(); ++i) {
    if (s.ocultas[i]) r += i < s.rechazo.size() ? s.rechazo[i] : std::string();
    else if (k < t.secciones.size()) r += t.secciones[k++];
  }
  for (; k < t.secciones.size(); ++k) r += t.secciones[k];
  return r;
}

// Replaces the role on every "a=setup:" line, in the session part as well as the sections; a
// description without such a line does not gain one.
std::string con_rol(std::string_view sdp, std::string_view rol) {
  std::string r;
  for (std::size_t pos = 0; pos < sdp.size();) {
    const string_view l = linea(sdp, pos);
    if (l.empty()) continue;
    r += l.starts_with("a=setup:") ? "a=setup:" + std::string(rol) : std::string(l);
    r += "\r\n";
  }
  return r;
}

// An answer must mirror the offer section by section, in number, order and media type. The mid is
// not compared for a rejected section, which may come back without it.
std::expected<void, std::string> revisar_respuesta(const Descripcion& oferta, const Descripcion& respuesta) {
  if (oferta.medios.size() != respuesta.medios.size())
    return std::unexpected("La respuesta no corresponde a la oferta");
  for (std::size_t i = 0; i < oferta.medios.size(); ++i) {
    const auto& o = oferta.medios[i];
    const auto& r = respuesta.medios[i];
    if (o.tipo != r.tipo || (!r.rechazado && r.mid != o.mid))
      return std::unexpected("La respuesta no corresponde a la oferta");
  }
  return {};
}

// Resolves the candidate to a section index of the full remote description, not GStreamer's. A
// string sdpMid takes precedence, and an unknown one is an error even if sdpMLineIndex is valid;
// the index serves only when there is no such string.
std::expected<Candidato, std::string> revisar_candidato(const core::Json& args, const Descripcion& remota) {
  const auto it = args.find("candidate");
  if (it == args.end() || !it->is_string()) return std::unexpected("El candidato ICE es inválido");
  std::string_view c = it->get_ref<const std::string&>();
  if (c.starts_with("a=")) c.remove_prefix(2);
  // The limit applies after "a=" is removed. Refusing control characters keeps the candidate to a
  // single line.
  if (c.size() > kMaxCandidato || !c.starts_with("candidate:") ||
      !todos(c, [](char x) { return static_cast<unsigned char>(x) >= 0x20 && x != 0x7f; }))
    return std::unexpected("El candidato ICE es inválido");
  Candidato r{std::string(c), 0};
  const auto mid = args.find("sdpMid");
  const auto idx = args.find("sdpMLineIndex");
  if (mid != args.end() && mid->is_string()) {
    const auto& m = mid->get_ref<const std::string&>();
    auto e = std::find_if(remota.medios.begin(), remota.medios.end(), [&](const Medio& x) { return x.mid == m; });
    if (e == remota.medios.end()) return std::unexpected("El candidato ICE es de una sección que no existe");
    r.indice = static_cast<unsigned>(e - remota.medios.begin());
  } else if (idx != args.end() && idx->is_number_integer() && idx->get<std::int64_t>() >= 0) {
    const auto i = idx->get<std::uint64_t>();
    if (i >= remota.medios.size()) return std::unexpected("El candidato ICE es de una sección que no existe");
    r.indice = static_cast<unsigned>(i);
  } else {
    return std::unexpected("El candidato ICE es inválido");
  }
  return r;
}

namespace {

// "host[:port]" or "[v6][:port]" followed by an optional "?transport=udp|tcp".
std::optional<std::string> servidor(string_view resto, bool turn) {
  std::string sufijo;
  if (const auto q = resto.find('?'); q != string_view::npos) {
    const auto consulta = resto.substr(q + 1);
    if (!turn || (consulta != "transport=udp" && consulta != "transport=tcp")) return std::nullopt;
    sufijo.assign("?").append(consulta);
    resto = resto.substr(0, q);
  }
  string_view host = resto, puerto;
  if (resto.starts_with('[')) {
    const auto c = resto.find(']');
    if (c == string_view::npos) return std::nullopt;
    // The brackets stay in the host, so that its colons are not confused with the one before the
    // port in the result.
    host = resto.substr(0, c + 1);
    if (!todos(host.substr(1, host.size() - 2), [](char x) { return hex(x) || x == ':' || x == '.'; })) return std::nullopt;
    resto.remove_prefix(c + 1);
    if (!resto.empty()) {
      if (resto.front() != ':') return std::nullopt;
      puerto = resto.substr(1);
    }
  } else {
    // An IPv6 address without brackets is refused: cutting at the last colon leaves others in the
    // host, which the check below does not allow.
    if (const auto c = resto.rfind(':'); c != string_view::npos) {
      host = resto.substr(0, c);
      puerto = resto.substr(c + 1);
    }
    if (!todos(host, [](char x) { return alnum(x) || x == '.' || x == '-'; })) return std::nullopt;
  }
  if (host.empty() || host.size() > 253) return std::nullopt;
  unsigned p = 3478;
  // No port, or a colon with nothing after it, keeps the default above; a written one must be all
  // digits, from 1 to 65535.
  if (!puerto.empty()) {
    auto [ptr, ec] = std::from_chars(puerto.data(), puerto.data() + puerto.size(), p);
    if (ec != std::errc() || ptr != puerto.data() + puerto.size() || p == 0 || p > 65535) return std::nullopt;
  }
  return std::string(host) + ":" + std::to_string(p) + sufijo;
}

// With no reserved characters allowed through, a ":", "@" or "/" in a user name or password is
// percent-encoded and cannot be read as a separator of the TURN URI. GLib allocates the result,
// hence the copy and g_free.
std::string escapar(const std::string& s) {
  gchar* e = g_uri_escape_string(s.c_str(), nullptr, FALSE);
  std::string r(e);
  g_free(e);
  return r;
}

}  // namespace

// A malformed list or entry is an error, but a single URL that cannot be used is skipped so the
// rest still serve. A null list gives no servers.
std::expected<ServidoresIce, std::string> servidores_ice(const core::Json& lista) {
  ServidoresIce r;
  if (lista.is_null()) return r;
  if (!lista.is_array() || lista.size() > 32) return std::unexpected("La lista de servidores ICE es inválida");
  for (const auto& s : lista) {
    if (!s.is_object()) return std::unexpected("La lista de servidores ICE es inválida");
    std::vector<std::string> urls;
    const auto u = s.find("urls");
    if (u == s.end()) continue;
    if (u->is_string()) urls.push_back(u->get<std::string>());
    else if (u->is_array())
      for (const auto& x : *u)
        if (x.is_string()) urls.push_back(x.get<std::string>());
    const auto usuario = s.find("username");
    const auto clave = s.find("credential");
    const bool credenciales = usuario != s.end() && usuario->is_string() && clave != s.end() && clave->is_string();
    for (const auto& url : urls) {
      string_view v = url;
      if (v.size() > 512) continue;
      // One STUN server is kept, the first that parses; every valid TURN server is kept, provided
      // its entry has both user name and credential as strings.
      if (v.starts_with("stun:") && r.stun.empty()) {
        if (auto h = servidor(v.substr(5), false)) r.stun = "stun://" + *h;
      } else if ((v.starts_with("turn:") || v.starts_with("turns:")) && credenciales) {
        const bool tls = v.starts_with("turns:");
        if (auto h = servidor(v.substr(tls ? 6 : 5), true))
          r.turn.push_back(std::string(tls ? "turns://" : "turn://") + escapar(usuario->get<std::string>()) + ":" +
                           escapar(clave->get<std::string>()) + "@" + *h);
      }
    }
  }
  return r;
}

// Gives the SHA-256 of the certificate's DER bytes in the same form as huella_valida, uppercase
// pairs joined by colons, so the two compare directly. The result is empty when the markers are
// missing or out of order, or nothing decodes.
std::string huella_de_pem(std::string_view pem) {
  constexpr string_view ini = "-----BEGIN CERTIFICATE-----", fin = "-----END CERTIFICATE-----";
  const auto a = pem.find(ini);
  const auto b = pem.find(fin);
  if (a == string_view::npos || b == string_view::npos || b < a) return {};
  std::string cuerpo(pem.substr(a + ini.size(), b - a - ini.size()));
  gsize n = 0;
  // The decoder skips the line breaks of the PEM body, so they need no stripping first.
  guchar* der = g_base64_decode(cuerpo.c_str(), &n);
  if (!der || n == 0) {
    g_free(der);
    return {};
  }
  GChecksum* ck = g_checksum_new(G_CHECKSUM_SHA256);
  g_checksum_update(ck, der, n);
  g_free(der);
  guint8 d[32];
  // In and out: the buffer's size going in, the number of bytes written coming out.
  gsize dl = sizeof d;
  g_checksum_get_digest(ck, d, &dl);
  g_checksum_free(ck);
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string r;
  for (gsize i = 0; i < dl; ++i) {
    if (i) r += ':';
    r += kHex[d[i] >> 4];
    r += kHex[d[i] & 15];
  }
  return r;
}

}  // namespace tarvelan::rtc
