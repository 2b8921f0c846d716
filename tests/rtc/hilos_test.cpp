// The engine's streaming threads take the scheduling of real-time audio where the process may, so a
// call keeps its pace on busy cores, and give it back when their task ends (pooled threads serve
// other tasks later).
#include <gst/gst.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include <fstream>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>

#include "rtc/interno.h"

namespace {

struct Hilo {
  int politica = -1;
  int nice = 0;
  pid_t tid = 0;
};

// What this process may take, tried on a thread of its own.
void permisos(bool& rr, bool& nice) {
  std::thread([&] {
    sched_param p{};
    p.sched_priority = 1;
    rr = sched_setscheduler(0, SCHED_RR, &p) == 0;
    nice = setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), -10) == 0;
  }).join();
}

// A thread's policy and nice value as the kernel reports them (fields 41 and 19 of its stat).
std::optional<Hilo> de_proc(pid_t tid) {
  std::ifstream f("/proc/self/task/" + std::to_string(tid) + "/stat");
  std::string linea;
  if (!std::getline(f, linea)) return std::nullopt;
  std::istringstream resto(linea.substr(linea.rfind(')') + 2));
  std::vector<std::string> campos;
  for (std::string c; resto >> c;) campos.push_back(c);
  // Fields from the state (3rd) on: nice is 19th, policy 41st.
  return Hilo{std::stoi(campos.at(41 - 3)), std::stoi(campos.at(19 - 3)), tid};
}

TEST(RtcHilos, ElHiloDeUnaTuberiaSubeSuPrioridadYLaDevuelve) {
  gst_init(nullptr, nullptr);
  bool rr = false, nice = false;
  permisos(rr, nice);
  const int base = getpriority(PRIO_PROCESS, 0);

  auto t = tarvelan::rtc::lanzar("audiotestsrc num-buffers=5 ! fakesink name=f signal-handoffs=true", "no");
  ASSERT_TRUE(t.has_value());
  struct {
    std::mutex m;
    Hilo h;
  } visto;
  GstElement* f = gst_bin_get_by_name(GST_BIN(*t), "f");
  auto* al_pasar = +[](GstElement*, GstBuffer*, GstPad*, gpointer d) {
    auto* v = static_cast<decltype(visto)*>(d);
    std::lock_guard l(v->m);
    v->h = {sched_getscheduler(0), getpriority(PRIO_PROCESS, static_cast<id_t>(gettid())), gettid()};
  };
  g_signal_connect(f, "handoff", G_CALLBACK(al_pasar), &visto);
  gst_object_unref(f);
  gst_element_set_state(*t, GST_STATE_PLAYING);
  GstBus* bus = gst_element_get_bus(*t);
  GstMessage* fin = gst_bus_timed_pop_filtered(bus, 60 * GST_SECOND,
                                               static_cast<GstMessageType>(GST_MESSAGE_EOS | GST_MESSAGE_ERROR));
  ASSERT_NE(fin, nullptr);
  EXPECT_EQ(GST_MESSAGE_TYPE(fin), GST_MESSAGE_EOS);
  gst_message_unref(fin);
  gst_object_unref(bus);
  gst_element_set_state(*t, GST_STATE_NULL);
  gst_object_unref(*t);

  std::lock_guard l(visto.m);
  const Hilo& h = visto.h;
  ASSERT_NE(h.tid, 0);
  if (rr) {
    EXPECT_EQ(h.politica & ~SCHED_RESET_ON_FORK, SCHED_RR);
    EXPECT_NE(h.politica & SCHED_RESET_ON_FORK, 0) << "a child it forks must not inherit it";
  } else if (nice) {
    EXPECT_EQ(h.politica, SCHED_OTHER);
    EXPECT_EQ(h.nice, -10);
  } else {
    EXPECT_EQ(h.politica, SCHED_OTHER);
    EXPECT_EQ(h.nice, base);
  }
  // The task ended: its thread, back in GStreamer's pool if it still lives, runs as before.
  if (auto despues = de_proc(h.tid)) {
    EXPECT_EQ(despues->politica, SCHED_OTHER);
    EXPECT_EQ(despues->nice, base);
  }
}

}  // namespace
