#pragma once
// Real sound for the engine's tests: a PulseAudio daemon of the test's own (private runtime folder
// and socket; this process is pointed at it), tones written into its pipe sources, and what a
// participant heard measured by frequency.
#include <fcntl.h>
#include <gst/gst.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace tarvelan::prueba_rtc {

class Pulso {
 public:
  // `modulos`: module lines loaded at start, e.g. "module-null-sink sink_name=sala rate=48000".
  explicit Pulso(const std::vector<std::string>& modulos) {
    gst_init(nullptr, nullptr);
    char plantilla[] = "/tmp/tarvelan-pulso-XXXXXX";
    dir_ = mkdtemp(plantilla);
    const std::string socket = dir_ + "/pulse.sock";
    setenv("PULSE_SERVER", ("unix:" + socket).c_str(), 1);
    setenv("PULSE_COOKIE", (dir_ + "/cookie").c_str(), 1);
    // A pipe source's writer must not die when the daemon drops the pipe.
    signal(SIGPIPE, SIG_IGN);
    // Dies with the test binary, even one killed at its time limit.
    std::vector<std::string> args{"setpriv", "--pdeathsig", "KILL", "pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1", "--use-pid-file=no",
                                  "--disable-shm=yes", "-L", "module-native-protocol-unix socket=" + socket +
                                  " auth-anonymous=1"};
    for (const auto& m : modulos) {
      args.push_back("-L");
      args.push_back(m);
    }
    std::vector<std::string> entorno{"HOME=" + dir_, "XDG_RUNTIME_DIR=" + dir_, "XDG_CONFIG_HOME=" + dir_,
                                     "PATH=/usr/bin:/bin"};
    std::vector<char*> av, ev;
    for (auto& a : args) av.push_back(a.data());
    av.push_back(nullptr);
    for (auto& e : entorno) ev.push_back(e.data());
    ev.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 2, (dir_ + "/daemon.log").c_str(), O_WRONLY | O_CREAT, 0600);
    if (posix_spawnp(&pid_, "setpriv", &fa, nullptr, av.data(), ev.data()) != 0) pid_ = 0;
    posix_spawn_file_actions_destroy(&fa);
    const auto fin = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (pid_ && std::chrono::steady_clock::now() < fin) {
      if (pactl("info")) {
        listo_ = true;
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  }
  ~Pulso() {
    // The daemon goes first: a writer into a pipe source it stopped reading (a test that failed
    // before unplugging it) is blocked on a full pipe until no reader is left.
    if (pid_) {
      kill(pid_, SIGTERM);
      int st = 0;
      waitpid(pid_, &st, 0);
    }
    for (auto& [_, t] : tonos_) parar(t);
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  Pulso(const Pulso&) = delete;
  Pulso& operator=(const Pulso&) = delete;

  bool listo() const { return listo_; }
  const std::string& dir() const { return dir_; }
  std::string registro() const {
    std::ifstream f(dir_ + "/daemon.log");
    return {std::istreambuf_iterator<char>(f), {}};
  }

  // pactl against this daemon; its output, or nullopt when it failed.
  std::optional<std::string> pactl(const std::string& args) {
    FILE* p = popen(("pactl " + args + " 2>/dev/null").c_str(), "r");
    if (!p) return std::nullopt;
    std::string out;
    char buf[512];
    while (size_t n = fread(buf, 1, sizeof buf, p)) out.append(buf, n);
    return pclose(p) == 0 ? std::optional(out) : std::nullopt;
  }

  // A source named `nombre` that plays a steady sine of `hz` (a pipe source: no monitor of a sink,
  // so when it goes the daemon has nowhere to move its listeners). Answers the module's index.
  std::string fuente_con_tono(const std::string& nombre, int hz) {
    const std::string tubo = dir_ + "/" + nombre + ".fifo";
    auto m = pactl("load-module module-pipe-source source_name=" + nombre + " file=" + tubo +
                   " format=s16le rate=48000 channels=1");
    if (!m) return "";
    tocar(nombre, "audiotestsrc is-live=true wave=sine volume=0.5 freq=" + std::to_string(hz) +
                      " ! audio/x-raw,format=S16LE,rate=48000,channels=1 ! filesink buffer-mode=unbuffered location=" +
                      tubo);
    std::string idx = *m;
    idx.erase(std::remove_if(idx.begin(), idx.end(), [](char c) { return !std::isdigit(static_cast<unsigned char>(c)); }),
              idx.end());
    return idx;
  }
  // Unloads that source (as when a device is unplugged), then stops what played into it: a writer
  // the daemon no longer reads may be stuck on a full pipe until the daemon lets go of it.
  bool quitar_fuente(const std::string& nombre, const std::string& modulo) {
    const bool ok = pactl("unload-module " + modulo).has_value();
    if (auto it = tonos_.find(nombre); it != tonos_.end()) {
      parar(it->second);
      tonos_.erase(it);
    }
    return ok;
  }

  // A gst-launch description played for as long as the test runs, under a key.
  void tocar(const std::string& clave, const std::string& desc) {
    GError* e = nullptr;
    GstElement* t = gst_parse_launch(desc.c_str(), &e);
    g_clear_error(&e);
    if (!t) return;
    gst_element_set_state(t, GST_STATE_PLAYING);
    tonos_[clave] = t;
  }

 private:
  static void parar(GstElement* t) {
    gst_element_set_state(t, GST_STATE_NULL);
    gst_object_unref(t);
  }
  std::string dir_;
  pid_t pid_ = 0;
  bool listo_ = false;
  std::map<std::string, GstElement*> tonos_;
};

// Mono 48 kHz S16LE samples of a file that is still being written. Only the part asked for is read:
// tests poll a recording that grows for minutes, and reading it all each time took a core of its own.
inline std::vector<float> leer_pcm(const std::string& ruta, std::size_t desde = 0) {
  std::ifstream f(ruta, std::ios::binary | std::ios::ate);
  const std::streamoff inicio = static_cast<std::streamoff>(desde * 2), fin = f ? std::streamoff(f.tellg()) : 0;
  std::vector<char> b(static_cast<std::size_t>(std::max<std::streamoff>(0, fin - inicio)));
  const auto leidos = b.empty() || !f.seekg(inicio) ? 0 : f.read(b.data(), std::ssize(b)).gcount();
  b.resize(static_cast<std::size_t>(leidos));
  std::vector<float> x;
  x.reserve(b.size() / 2);
  for (std::size_t i = 0; i + 1 < b.size(); i += 2)
    x.push_back(static_cast<float>(static_cast<std::int16_t>(static_cast<std::uint8_t>(b[i]) |
                                                             (static_cast<std::uint8_t>(b[i + 1]) << 8))) /
                32768.0f);
  return x;
}

inline std::size_t muestras_en(const std::string& ruta) {
  std::error_code ec;
  const auto n = std::filesystem::file_size(ruta, ec);
  return ec ? 0 : n / 2;
}

// Amplitude (0–1) of the strongest component within ±30 Hz of `hz` in each 100 ms window (Goertzel on
// 10 Hz bins, so a slightly resampled tone still counts), in dBFS, sorted.
inline std::vector<double> banda_db(const std::vector<float>& x, double hz) {
  constexpr int kVentana = 4800;
  std::vector<double> r;
  for (std::size_t i = 0; i + kVentana <= x.size(); i += kVentana) {
    double mayor = 0;
    for (int d = -30; d <= 30; d += 10) {
      const double k = 2 * std::cos(2 * M_PI * (hz + d) / 48000);
      double s1 = 0, s2 = 0;
      for (int j = 0; j < kVentana; ++j) {
        const double s0 = x[i + j] + k * s1 - s2;
        s2 = s1;
        s1 = s0;
      }
      mayor = std::max(mayor, std::sqrt(std::max(0.0, s1 * s1 + s2 * s2 - k * s1 * s2)) * 2 / kVentana);
    }
    r.push_back(20 * std::log10(mayor + 1e-9));
  }
  std::sort(r.begin(), r.end());
  return r;
}

// The value below which `p` (0–1) of the windows fall.
inline double percentil(const std::vector<double>& v, double p) {
  if (v.empty()) return -180;
  return v[std::min(v.size() - 1, static_cast<std::size_t>(p * static_cast<double>(v.size())))];
}

}  // namespace tarvelan::prueba_rtc
