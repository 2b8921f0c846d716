// The checks on what other participants send, before anything reaches a pipeline.
#include <gtest/gtest.h>


#include "rtc/sdp.h"

using namespace tarvelan;
using namespace tarvelan::rtc;
using core::Json;

namespace {

const std::string kHuella =
    "AB:CD:EF:01:23:45:67:89:AB:CD:EF:01:23:45:67:89:AB:CD:EF:01:23:45:67:89:AB:CD:EF:01:23:45:67:89";

// A browser's offer for a call with a screen: bundled audio and video.
std::string oferta() {
  return "v=0\r\n"
         "o=- 4611731400430051336 2 IN IP4 127.0.0.1\r\n"
         "s=-\r\n"
         "t=0 0\r\n"
         "a=group:BUNDLE 0 1\r\n"
         "a=msid-semantic: WMS\r\n"
         "m=audio 9 UDP/TLS/RTP/SAVPF 111 63\r\n"
         "c=IN IP4 0.0.0.0\r\n"
         "a=rtcp:9 IN IP4 0.0.0.0\r\n"
         "a=ice-ufrag:Xk3p\r\n"
         "a=ice-pwd:aQ0kWgE4bXn0mO6r+Q1yZcVv\r\n"
         "a=fingerprint:sha-256 " + kHuella + "\r\n"
         "a=setup:actpass\r\n"
         "a=mid:0\r\n"
         "a=sendrecv\r\n"
         "a=rtcp-mux\r\n"
         "a=rtpmap:111 opus/48000/2\r\n"
         "a=fmtp:111 minptime=10;useinbandfec=1\r\n"
         "a=rtpmap:63 red/48000/2\r\n"
         "m=video 9 UDP/TLS/RTP/SAVPF 96 97 98\r\n"
         "c=IN IP4 0.0.0.0\r\n"
         "a=ice-ufrag:Xk3p\r\n"
         "a=ice-pwd:aQ0kWgE4bXn0mO6r+Q1yZcVv\r\n"
         "a=fingerprint:sha-256 " + kHuella + "\r\n"
         "a=setup:actpass\r\n"
         "a=mid:1\r\n"
         "a=sendonly\r\n"
         "a=rtcp-mux\r\n"
         "a=rtpmap:96 VP8/90000\r\n"
         "a=rtcp-fb:96 nack pli\r\n"
         "a=rtpmap:97 rtx/90000\r\n"
         "a=rtpmap:98 H264/90000\r\n";
}

// Every occurrence, or only the first.
std::string cambiar(std::string s, const std::string& de, const std::string& a, bool todas = true) {
  for (auto p = s.find(de); p != std::string::npos; p = todas ? s.find(de, p + a.size()) : std::string::npos)
    s.replace(p, de.size(), a);
  return s;
}

// Without the lines that start with `prefijo`.
std::string sin_lineas(const std::string& s, const std::string& prefijo) {
  std::string r;
  for (std::size_t p = 0; p < s.size();) {
    auto f = s.find("\r\n", p);
    const std::string l = s.substr(p, f + 2 - p);
    if (!l.starts_with(prefijo)) r += l;
    p = f + 2;
  }
  return r;
}

TEST(RtcDescripcion, UnaOfertaDeNavegadorPasa) {
  auto d = revisar_descripcion(oferta());
  ASSERT_TRUE(d) << d.error();
  ASSERT_EQ(d->medios.size(), 2u);
  EXPECT_EQ(d->medios[0].tipo, "audio");
  EXPECT_EQ(d->medios[1].mid, "1");
  EXPECT_TRUE(d->medios[1].envia);
  EXPECT_EQ(d->huella, kHuella);
  // Line ends without CR and a lower-case fingerprint are the same description.
  auto lf = revisar_descripcion(cambiar(cambiar(oferta(), "\r\n", "\n"), "AB:CD", "ab:cd"));
  ASSERT_TRUE(lf) << lf.error();
  EXPECT_EQ(lf->huella, kHuella);
  auto inactivo = revisar_descripcion(cambiar(oferta(), "a=sendonly", "a=inactive"));
  ASSERT_TRUE(inactivo);
  EXPECT_FALSE(inactivo->medios[1].envia);
}

TEST(RtcDescripcion, LasHostilesSeRechazanConSuMotivo) {
  std::string muchas = oferta();
  for (int i = 2; i < 40; ++i)
    muchas += "m=audio 9 UDP/TLS/RTP/SAVPF 111\r\na=mid:x" + std::to_string(i) + "\r\na=rtpmap:111 opus/48000/2\r\n";
  const struct {
    const char* caso;
    std::string sdp;
    const char* error;
  } casos[] = {
      {"vacía", "", "La descripción está vacía"},
      {"enorme", oferta() + std::string(kMaxDescripcion, 'a'), "La descripción es demasiado grande"},
      {"sin versión", oferta().substr(5), "La descripción está mal formada"},
      {"basura", "hola\r\nesto no es nada", "La descripción está mal formada"},
      {"NUL", cambiar(oferta(), "s=-", std::string("s=\0-", 4)), "La descripción está mal formada"},
      {"línea sin =", cambiar(oferta(), "t=0 0", "t0 0"), "La descripción está mal formada"},
      {"sin medios", "v=0\r\no=- 1 2 IN IP4 127.0.0.1\r\ns=-\r\nt=0 0\r\n", "La descripción no trae medios"},
      {"medio raro", cambiar(oferta(), "m=video", "m=vi/deo"), "La descripción está mal formada"},
      {"tipo de carga raro", cambiar(oferta(), "rtpmap:96", "rtpmap:960"), "La descripción está mal formada"},
      {"m-line corta", cambiar(oferta(), "m=video 9 UDP/TLS/RTP/SAVPF 96 97 98", "m=video 9"),
       "La descripción está mal formada"},
      {"puerto raro", cambiar(oferta(), "m=video 9 ", "m=video 99999 "), "La descripción está mal formada"},
      {"sin huella", sin_lineas(oferta(), "a=fingerprint:"), "La descripción no trae la huella DTLS"},
      {"huella sha-1", cambiar(oferta(), "sha-256", "sha-1"), "La descripción trae una huella DTLS inválida"},
      {"huella corta", cambiar(oferta(), "AB:CD:EF:01:23:45:67:89:AB:CD:EF:01:23:45:67:89:AB", "AB"),
       "La descripción trae una huella DTLS inválida"},
      {"huellas distintas", cambiar(oferta(), "AB:CD", "00:00", false),
       "La descripción trae huellas DTLS distintas"},
      {"sin ice-pwd", sin_lineas(oferta(), "a=ice-pwd:"), "La descripción no trae credenciales ICE válidas"},
      {"ufrag con espacios", cambiar(oferta(), "ice-ufrag:Xk3p", "ice-ufrag:X k3p"),
       "La descripción no trae credenciales ICE válidas"},
      {"rol DTLS", cambiar(oferta(), "setup:actpass", "setup:cualquiera"), "La descripción trae un rol DTLS inválido"},
      {"sin mid", cambiar(oferta(), "a=mid:1\r\n", ""), "La descripción está mal formada"},
      {"mid repetido", cambiar(oferta(), "a=mid:1", "a=mid:0"), "La descripción está mal formada"},
      {"mid raro", cambiar(oferta(), "a=mid:1", "a=mid:../1"), "La descripción está mal formada"},
      {"demasiadas secciones", muchas, "La descripción trae demasiadas secciones de medios"},
  };
  for (const auto& c : casos) {
    auto r = revisar_descripcion(c.sdp);
    ASSERT_FALSE(r) << c.caso;
    EXPECT_EQ(r.error(), c.error) << c.caso;
  }
  // A rejected section (port 0) needs no codec.
  EXPECT_TRUE(revisar_descripcion(cambiar(cambiar(oferta(), "m=video 9 ", "m=video 0 "), "VP8/90000", "VP9/90000")));
}

TEST(RtcDescripcion, UnaSeccionQueLaLlamadaNoUsaSeRechazaSola) {
  const struct {
    const char* caso;
    std::string sdp;
    std::size_t seccion;  // the one refused
    const char* motivo;   // also the error when it is the only section
  } casos[] = {
      {"canal de datos", cambiar(oferta(), "m=video 9 UDP/TLS/RTP/SAVPF 96 97 98", "m=application 9 UDP/DTLS/SCTP webrtc-datachannel"), 1,
       "La descripción trae un medio que la llamada no usa"},
      {"medio desconocido", cambiar(oferta(), "m=video", "m=text"), 1, "La descripción trae un medio que la llamada no usa"},
      {"sin cifrado", cambiar(oferta(), "m=video 9 UDP/TLS/RTP/SAVPF", "m=video 9 RTP/AVP"), 1, "La descripción no usa un transporte seguro"},
      {"video sin VP8", cambiar(oferta(), "VP8/90000", "VP9/90000"), 1, "La descripción no trae un códec de video compatible"},
      {"audio sin opus", cambiar(oferta(), "opus/48000/2", "PCMU/8000"), 0, "La descripción no trae un códec de audio compatible"},
      {"opus en mono", cambiar(oferta(), "opus/48000/2", "opus/48000/1"), 0, "La descripción no trae un códec de audio compatible"},
  };
  for (const auto& c : casos) {
    auto d = revisar_descripcion(c.sdp);
    ASSERT_TRUE(d) << c.caso << ": " << d.error();
    ASSERT_EQ(d->medios.size(), 2u) << c.caso;
    EXPECT_FALSE(d->medios[c.seccion].admitido) << c.caso;
    EXPECT_EQ(d->medios[c.seccion].motivo, c.motivo) << c.caso;
    EXPECT_TRUE(d->medios[1 - c.seccion].admitido) << c.caso;
    EXPECT_EQ(d->huella, kHuella) << c.caso;
    // With nothing else left, the description is refused for that reason.
    const auto audio = c.sdp.find("m=audio"), otra = c.sdp.find("\r\nm=", audio) + 2;
    const std::string sola = c.seccion == 0 ? c.sdp.substr(0, otra) : c.sdp.substr(0, audio) + c.sdp.substr(otra);
    auto r = revisar_descripcion(sola);
    ASSERT_FALSE(r) << c.caso;
    EXPECT_EQ(r.error(), c.motivo) << c.caso;
  }
  // Payload types as the author numbered them.
  auto d = *revisar_descripcion(cambiar(cambiar(oferta(), "111", "109"), "96", "120"));
  EXPECT_EQ(d.medios[0].pt, 109);
  EXPECT_EQ(d.medios[1].pt, 120);
}

TEST(RtcDescripcion, LasSeccionesOcultasVuelvenRechazadasEnSuLugar) {
  // Audio, a data channel and video: webrtcbin sees the first and the last only.
  const std::string audio = oferta().substr(0, oferta().find("m=video"));
  const std::string datos = "m=application 9 UDP/DTLS/SCTP webrtc-datachannel\r\nc=IN IP4 0.0.0.0\r\na=mid:9\r\na=sctp-port:5000\r\n";
  const std::string sdp = cambiar(audio, "BUNDLE 0 1", "BUNDLE 0 9 1") + datos + oferta().substr(oferta().find("m=video"));
  auto d = revisar_descripcion(sdp);
  ASSERT_TRUE(d) << d.error();
  Secciones s;
  s.oferta_remota(*d);
  EXPECT_EQ(s.ocultas, (std::vector<bool>{false, true, false}));
  EXPECT_EQ(s.a_gst(0), 0u);
  EXPECT_EQ(s.a_gst(1), std::nullopt);
  EXPECT_EQ(s.a_gst(2), 1u);
  EXPECT_EQ(s.de_gst(1), 2u);
  EXPECT_EQ(s.de_gst(2), 3u);  // a section webrtcbin added after the known ones
  const std::string para_gst = sin_ocultas(sdp, s);
  EXPECT_EQ(para_gst, oferta());
  // webrtcbin's answer gets the data channel back, refused, between its two sections.
  const std::string vuelta = con_ocultas(para_gst, s);
  auto v = revisar_descripcion(vuelta);
  ASSERT_TRUE(v) << v.error();
  ASSERT_EQ(v->medios.size(), 3u);
  EXPECT_EQ(v->medios[1].tipo, "application");
  EXPECT_EQ(v->medios[1].mid, "9");
  EXPECT_TRUE(v->medios[1].rechazado);
  EXPECT_NE(vuelta.find("m=application 0 UDP/DTLS/SCTP webrtc-datachannel\r\nc=IN IP4 0.0.0.0\r\na=mid:9\r\nm=video"), std::string::npos);
  EXPECT_TRUE(revisar_respuesta(*d, *v));
  // A later offer keeps the known sections' state, even a hidden one the author now fills.
  s.oferta_remota(*revisar_descripcion(cambiar(sdp, "m=application 9", "m=application 0")));
  EXPECT_EQ(s.ocultas, (std::vector<bool>{false, true, false}));
  // Sections webrtcbin adds to its own offer come after them, shown.
  s.oferta_local(4);
  EXPECT_EQ(s.ocultas, (std::vector<bool>{false, true, false, false}));
}

TEST(RtcDescripcion, LaRespuestaDebeCorresponderALaOferta) {
  auto o = *revisar_descripcion(oferta());
  auto igual = *revisar_descripcion(cambiar(oferta(), "a=sendonly", "a=recvonly"));
  EXPECT_TRUE(revisar_respuesta(o, igual));
  const std::string otras[] = {
      oferta().substr(0, oferta().find("m=video")),                       // fewer sections
      cambiar(cambiar(oferta(), "a=mid:1", "a=mid:7"), "BUNDLE 0 1", "BUNDLE 0 7"),  // another mid
      oferta() + "m=audio 0 UDP/TLS/RTP/SAVPF 111\r\na=mid:2\r\n",  // more
  };
  for (const auto& s : otras) {
    auto r = revisar_descripcion(s);
    ASSERT_TRUE(r) << r.error();
    auto ok = revisar_respuesta(o, *r);
    ASSERT_FALSE(ok);
    EXPECT_EQ(ok.error(), "La respuesta no corresponde a la oferta");
  }
}

TEST(RtcDescripcion, DireccionesReescritasPorSeccion) {
  auto video = [](std::size_t, std::string_view m) -> std::optional<std::string> {
    if (m == "video") return "recvonly";
    return std::nullopt;
  };
  const auto r = con_direcciones(oferta(), video);
  EXPECT_EQ(r, cambiar(oferta(), "a=sendonly", "a=recvonly"));
  // A section without a direction gets one; line ends become CRLF; other sections stay.
  const auto sin = con_direcciones(cambiar(sin_lineas(oferta(), "a=sendonly"), "\r\n", "\n"), video);
  auto d = revisar_descripcion(sin);
  ASSERT_TRUE(d) << d.error();
  EXPECT_FALSE(d->medios[1].envia);
  EXPECT_TRUE(d->medios[0].envia);
  EXPECT_EQ(sin.size(), oferta().size() - std::string("a=sendonly\r\n").size() + std::string("a=recvonly\r\n").size());
}

TEST(RtcCandidato, SoloLineasDeCandidatoDeSeccionesQueExisten) {
  auto d = *revisar_descripcion(oferta());
  const std::string linea = "candidate:1 1 udp 2122260223 127.0.0.1 50000 typ host generation 0";
  auto ok = revisar_candidato({{"candidate", linea}, {"sdpMid", "1"}}, d);
  ASSERT_TRUE(ok) << ok.error();
  EXPECT_EQ(ok->indice, 1u);
  auto a = revisar_candidato({{"candidate", "a=" + linea}, {"sdpMLineIndex", 0}}, d);
  ASSERT_TRUE(a);
  EXPECT_EQ(a->linea, linea);
  const struct {
    Json args;
    const char* error;
  } casos[] = {
      {{{"candidate", 5}, {"sdpMid", "0"}}, "El candidato ICE es inválido"},
      {{{"sdpMid", "0"}}, "El candidato ICE es inválido"},
      {{{"candidate", "hola"}, {"sdpMid", "0"}}, "El candidato ICE es inválido"},
      {{{"candidate", linea + "\r\na=fingerprint:sha-256 00"}, {"sdpMid", "0"}}, "El candidato ICE es inválido"},
      {{{"candidate", linea + std::string(2000, 'x')}, {"sdpMid", "0"}}, "El candidato ICE es inválido"},
      {{{"candidate", linea}}, "El candidato ICE es inválido"},
      {{{"candidate", linea}, {"sdpMid", "9"}}, "El candidato ICE es de una sección que no existe"},
      {{{"candidate", linea}, {"sdpMLineIndex", 2}}, "El candidato ICE es de una sección que no existe"},
      {{{"candidate", linea}, {"sdpMLineIndex", -1}}, "El candidato ICE es inválido"},
  };
  for (const auto& c : casos) {
    auto r = revisar_candidato(c.args, d);
    ASSERT_FALSE(r) << c.args.dump();
    EXPECT_EQ(r.error(), c.error) << c.args.dump();
  }
}

TEST(RtcIds, SoloLetrasDigitosGuionYGuionBajo) {
  EXPECT_TRUE(id_valido("u-42_x"));
  EXPECT_TRUE(id_valido(std::string(64, 'a')));
  for (const std::string& malo : {std::string(""), std::string(65, 'a'), std::string(".."), std::string("a/b"),
                                 std::string("/abs"), std::string("a b"), std::string("a\0b", 3), std::string("ñ")})
    EXPECT_FALSE(id_valido(malo)) << malo;
}

TEST(RtcIce, ServidoresDeLaPaginaAUrlsDeGStreamer) {
  auto r = servidores_ice(Json::parse(R"([
    {"urls": "stun:stun.ejemplo.com:19302"},
    {"urls": ["stun:segundo.ejemplo.com"]},
    {"urls": ["turn:turn.ejemplo.com:3478?transport=udp", "turns:[::1]:5349", "turn:x.com?transport=sctp"],
     "username": "1700000000:ana", "credential": "p@ss/word"},
    {"urls": "turn:sin-credenciales.com"},
    {"urls": ["stun:mal host", "stun:h:0", "stun:h:70000", "http://otro", "stun:"]}
  ])"));
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->stun, "stun://stun.ejemplo.com:19302");
  ASSERT_EQ(r->turn.size(), 2u);
  EXPECT_EQ(r->turn[0], "turn://1700000000%3Aana:p%40ss%2Fword@turn.ejemplo.com:3478?transport=udp");
  EXPECT_EQ(r->turn[1], "turns://1700000000%3Aana:p%40ss%2Fword@[::1]:5349");
  EXPECT_TRUE(servidores_ice(nullptr));
  EXPECT_TRUE(servidores_ice(Json::array()));
  for (const char* malo : {R"("stun:x")", R"([1, 2])", R"({"urls": "stun:x"})"}) EXPECT_FALSE(servidores_ice(Json::parse(malo))) << malo;
}

TEST(RtcHuella, DeUnCertificadoPem) {
  // SHA-256 over the DER bytes the PEM carries.
  const std::string pem = "-----BEGIN CERTIFICATE-----\nYWJj\n-----END CERTIFICATE-----\n";
  EXPECT_EQ(huella_de_pem(pem),
            "BA:78:16:BF:8F:01:CF:EA:41:41:40:DE:5D:AE:22:23:B0:03:61:A3:96:17:7A:9C:B4:10:FF:61:F2:00:15:AD");
  EXPECT_EQ(huella_de_pem(""), "");
  EXPECT_EQ(huella_de_pem("-----END CERTIFICATE----- -----BEGIN CERTIFICATE-----"), "");
}

}  // namespace
