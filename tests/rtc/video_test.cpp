// Received screen frames against a page that is slow to take them: the engine skips frames instead of
// queueing them, and the page never gets a delta whose reference it missed. The frames are pushed
// straight into the link's appsink, so each one is handled before the next is pushed.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>

#include "rtc/interno.h"

using namespace tarvelan;

namespace {

class CanalLento final : public host::CanalPagina {
 public:
  bool enviar(std::vector<std::uint8_t> m) override {
    std::lock_guard l(m_);
    recibidos_.push_back(std::move(m));
    return true;
  }
  bool ocupado() const override { return lleno; }
  std::vector<std::vector<std::uint8_t>> recibidos() {
    std::lock_guard l(m_);
    return recibidos_;
  }
  std::atomic<bool> lleno{false};

 private:
  std::mutex m_;
  std::vector<std::vector<std::uint8_t>> recibidos_;
};

std::atomic<int> pedidos_clave{0};

gboolean evento_arriba(GstPad*, GstObject*, GstEvent* ev) {
  const GstStructure* s = gst_event_get_structure(ev);
  if (GST_EVENT_TYPE(ev) == GST_EVENT_CUSTOM_UPSTREAM && s && gst_structure_has_name(s, "GstForceKeyUnit"))
    ++pedidos_clave;
  gst_event_unref(ev);
  return TRUE;
}

}  // namespace

TEST(RtcVideo, UnaPaginaOcupadaSaltaCuadrosYRetomaEnUnCuadroClave) {
  gst_init(nullptr, nullptr);
  GstElement* sumidero = gst_element_factory_make("appsink", "cuadros");
  ASSERT_TRUE(sumidero);
  g_object_set(sumidero, "sync", FALSE, "async", FALSE, nullptr);
  gst_object_ref_sink(sumidero);
  GstPad* fuente = gst_pad_new("src", GST_PAD_SRC);
  gst_pad_set_event_function(fuente, evento_arriba);
  GstPad* entrada = gst_element_get_static_pad(sumidero, "sink");
  ASSERT_EQ(gst_pad_link(fuente, entrada), GST_PAD_LINK_OK);
  gst_object_unref(entrada);
  gst_pad_set_active(fuente, TRUE);
  ASSERT_NE(gst_element_set_state(sumidero, GST_STATE_PLAYING), GST_STATE_CHANGE_FAILURE);

  auto canal = std::make_shared<CanalLento>();
  rtc::Enlace e;
  e.canal = canal;
  e.videos.push_back(GST_ELEMENT(gst_object_ref(sumidero)));
  GstAppSinkCallbacks cb{};
  cb.new_sample = &rtc::Motor::Impl::cuadro;
  gst_app_sink_set_callbacks(GST_APP_SINK(sumidero), &cb, &e, nullptr);

  gst_pad_push_event(fuente, gst_event_new_stream_start("video"));
  gst_pad_push_event(fuente, gst_event_new_caps(gst_caps_from_string("video/x-vp8")));
  GstSegment seg;
  gst_segment_init(&seg, GST_FORMAT_TIME);
  gst_pad_push_event(fuente, gst_event_new_segment(&seg));

  // Each frame: key frame or delta, whether the page is still busy, and the key-frame requests made
  // so far. The byte after the VP8 header byte numbers the frame.
  struct Paso {
    bool clave;
    bool ocupado;
    int pedidos;
  } pasos[] = {
      {false, false, 0},  // 0: a delta before any key frame
      {true, false, 0},   // 1
      {false, false, 0},  // 2
      {false, true, 1},   // skipped: the next deltas refer to it, so a key frame is asked for
      {false, true, 1},   // skipped, no second request
      {false, false, 1},  // the page is free again but this delta has no reference
      {true, true, 2},    // the key frame came while busy: skipped, and asked for again
      {false, false, 2},
      {true, false, 2},   // 8: the picture resumes here
      {false, false, 2},  // 9
  };
  int i = 0;
  for (const auto& p : pasos) {
    canal->lleno = p.ocupado;
    const std::uint8_t bytes[] = {static_cast<std::uint8_t>(p.clave ? 0x10 : 0x11), static_cast<std::uint8_t>(i)};
    GstBuffer* b = gst_buffer_new_memdup(bytes, sizeof bytes);
    GST_BUFFER_PTS(b) = i * GST_MSECOND;
    EXPECT_EQ(gst_pad_push(fuente, b), GST_FLOW_OK);
    EXPECT_EQ(pedidos_clave.load(), p.pedidos) << "frame " << i;
    ++i;
  }

  // A request the sender ignored: asked again once enough frames waited for a key frame.
  auto empujar = [&](bool clave) {
    const std::uint8_t bytes[] = {static_cast<std::uint8_t>(clave ? 0x10 : 0x11), static_cast<std::uint8_t>(i++)};
    return gst_pad_push(fuente, gst_buffer_new_memdup(bytes, sizeof bytes));
  };
  canal->lleno = true;
  EXPECT_EQ(empujar(false), GST_FLOW_OK);
  EXPECT_EQ(pedidos_clave.load(), 3);
  canal->lleno = false;
  for (std::uint32_t n = 1; n < rtc::kSaltosPorPedido; ++n) EXPECT_EQ(empujar(false), GST_FLOW_OK);
  EXPECT_EQ(pedidos_clave.load(), 3);
  EXPECT_EQ(empujar(false), GST_FLOW_OK);
  EXPECT_EQ(pedidos_clave.load(), 4);

  const auto recibidos = canal->recibidos();
  std::vector<std::pair<int, bool>> vistos;  // (frame, key frame)
  for (std::size_t n = 0; n < recibidos.size(); ++n) {
    const auto& m = recibidos[n];
    ASSERT_EQ(m.size(), 15u);
    EXPECT_EQ(m[1] | m[2] << 8 | m[3] << 16 | m[4] << 24, static_cast<int>(n + 1)) << "sequence numbers have no gaps";
    vistos.emplace_back(m[14], (m[0] & 1) != 0);
  }
  EXPECT_EQ(vistos, (std::vector<std::pair<int, bool>>{{1, true}, {2, false}, {8, true}, {9, false}}));

  // A key frame asked for from outside the frames (the page's viewer opened again, or its decoder
  // lost the picture): the frames wait for one, and a request the sender ignored is made again.
  const int antes = pedidos_clave.load();
  rtc::Motor::Impl::pedir_clave(e);
  EXPECT_EQ(pedidos_clave.load(), antes + 1);
  for (std::uint32_t n = 1; n < rtc::kSaltosPorPedido; ++n) EXPECT_EQ(empujar(false), GST_FLOW_OK);
  EXPECT_EQ(pedidos_clave.load(), antes + 1);
  EXPECT_EQ(empujar(false), GST_FLOW_OK);
  EXPECT_EQ(pedidos_clave.load(), antes + 2);
  const int clave = i;
  EXPECT_EQ(empujar(true), GST_FLOW_OK);
  EXPECT_EQ(empujar(false), GST_FLOW_OK);
  const auto despues = canal->recibidos();
  ASSERT_EQ(despues.size(), recibidos.size() + 2);
  EXPECT_EQ(despues[recibidos.size()][14], clave);
  EXPECT_EQ(despues[recibidos.size()][0] & 1, 1);

  gst_app_sink_set_callbacks(GST_APP_SINK(sumidero), &cb, nullptr, nullptr);
  gst_element_set_state(sumidero, GST_STATE_NULL);
  for (auto* v : e.videos) gst_object_unref(v);
  gst_object_unref(fuente);
  gst_object_unref(sumidero);
}
