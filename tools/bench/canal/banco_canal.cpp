// Load on the local game channel, in one process: the real channel with a page double that answers
// achievements through the real `canal_responder` command.
//   banco_canal rechazos CONEXIONES SEGUNDOS   keep-alive clients sending refused requests (401/404)
//   banco_canal logros CONEXIONES POR_CONEXION valid achievements answered by the page double
//   banco_canal servir SEGUNDOS                serves for an outside tool; prints the port, then the
//                                              peak thread count when done
// Figures: answered/unanswered requests, latency percentiles, requests per second and the peak
// number of threads of the whole process (clients excluded where they share it).
#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <map>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "canal/canal.h"
#include "host/app.h"
#include "launch/launch.h"
#include "lib/arranque.h"
#include "lib/despachador.h"

using namespace tarvelan;
using Reloj = std::chrono::steady_clock;

namespace {

// Registrations succeed but are not remembered, so `registrado` stays false even after
// `registrar`.
class Atajos final : public host::ServicioAtajos {
 public:
  std::expected<void, host::FallaAtajo> registrar(const host::Atajo&) override { return {}; }
  std::expected<void, std::string> desregistrar(const host::Atajo&) override { return {}; }
  bool registrado(const host::Atajo&) override { return false; }
};
// Answers success without launching anything; `canonica` hands the path back unresolved.
class Abridor final : public host::Abridor {
 public:
  std::expected<void, std::string> abrir_ruta(const std::string&) override { return {}; }
  std::expected<void, std::string> revelar(const std::string&) override { return {}; }
  std::expected<std::string, std::string> canonica(const std::string& r) override { return r; }
  std::expected<void, std::string> abrir_url(const std::string&) override { return {}; }
};
class Avisos final : public host::Notificaciones {
 public:
  std::expected<void, std::string> notificar(const std::string&, const std::string&) override { return {}; }
};

// The page: every "canal-logro" is answered 201 from one thread, as the page's single event loop would.
class Plataforma final : public host::Plataforma {
 public:
  // Runs on whichever thread emits and only queues the payload, so the emitter never waits for the
  // page's answer. Other events are dropped.
  void emitir(const std::string& evento, std::string json) override {
    if (evento != "canal-logro") return;
    {
      std::lock_guard l(m_);
      cola_.push_back(std::move(json));
    }
    cv_.notify_one();
  }
  // There is no main loop in this process, so the work runs at once on the calling thread.
  void en_hilo_principal(std::function<void()> f) override { f(); }
  void mostrar_principal() override {}
  std::shared_ptr<host::CanalPagina> canal(std::uint64_t) override { return nullptr; }
  host::ServicioAtajos& atajos() override { return atajos_; }
  host::Abridor& abridor() override { return abridor_; }
  host::Notificaciones& notificaciones() override { return avisos_; }
  void salir(int) override {}

  // Call it once, after the dispatcher exists. The thread keeps a reference to `d`, so `parar`
  // must have joined it before `d` is destroyed.
  void responder_con(lib::Despachador& d) {
    pagina_ = std::thread([this, &d] {
      for (;;) {
        std::string carga;
        {
          std::unique_lock l(m_);
          cv_.wait(l, [&] { return !cola_.empty() || parar_; });
          // Reaching this with an empty queue means a stop was requested. Since the queue is
          // tested and not the flag, achievements already queued are still answered before the
          // thread ends.
          if (cola_.empty()) return;
          carga = std::move(cola_.front());
          cola_.pop_front();
        }
        // The id from the event is sent back as it came; it ties this answer to the HTTP request
        // that is waiting for it.
        auto id = core::Json::parse(carga)["id"];
        host::Llamada ll;
        ll.nombre = "canal_responder";
        // `cuerpo` is a string that holds JSON text, not a nested object, hence the escaped
        // quotes.
        ll.carga = core::Json{{"id", id}, {"estado", 201}, {"cuerpo", "{\"ok\":true,\"nuevo\":true,\"encolado\":true}"}};
        // The command's own result is discarded; what the bench measures is the HTTP response its
        // clients receive.
        ll.responder = [](host::Respuesta) {};
        d.despachar_comando(std::move(ll));
      }
    });
  }
  ~Plataforma() override { parar(); }
  // Can be called again: the destructor repeats it after main has, and `joinable` is false by
  // then. The flag is set under the mutex so the page thread cannot miss it between testing its
  // condition and going to sleep.
  void parar() {
    {
      std::lock_guard l(m_);
      parar_ = true;
    }
    cv_.notify_all();
    if (pagina_.joinable()) pagina_.join();
  }

 private:
  Atajos atajos_;
  Abridor abridor_;
  Avisos avisos_;
  std::mutex m_;
  std::condition_variable cv_;
  std::deque<std::string> cola_;
  bool parar_ = false;
  std::thread pagina_;
};

// Linux lists one directory per thread under this path; the dot entries are skipped. Gives 0 when
// the folder cannot be opened.
std::size_t hilos_del_proceso() {
  std::size_t n = 0;
  if (DIR* d = ::opendir("/proc/self/task")) {
    while (dirent* e = ::readdir(d))
      if (e->d_name[0] != '.') ++n;
    ::closedir(d);
  }
  return n;
}

// Samples the process's thread count until stopped.
class Muestreo {
 public:
  // Samples every 20 ms, so a thread that starts and ends between two samples may not show in the
  // peak.
  Muestreo() : hilo_([this] {
      while (!parar_) {
        pico_ = std::max<std::size_t>(pico_, hilos_del_proceso());
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      }
    }) {}
  // Must be called exactly once, because destroying a thread that is still joinable ends the
  // process. `pico_` needs no lock: it is read only after the join.
  std::size_t terminar() {
    parar_ = true;
    hilo_.join();
    return pico_;
  }

 private:
  std::atomic<bool> parar_{false};
  std::size_t pico_ = 0;
  // Declared last on purpose: members are initialised in this order, and the thread reads `parar_`
  // and `pico_` as soon as it starts.
  std::thread hilo_;
};

// Connects over loopback and returns a descriptor the caller must close, or -1. TCP_NODELAY keeps
// small requests from being held back to be merged, which would distort the latencies.
int conectar(std::uint16_t puerto) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  int uno = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &uno, sizeof uno);
  sockaddr_in dir{};
  dir.sin_family = AF_INET;
  dir.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  dir.sin_port = htons(puerto);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&dir), sizeof dir) != 0) {
    ::close(fd);
    return -1;
  }
  // A server that stays silent for 30 s makes `recv` fail, which `intercambio` reports as 0, so a
  // client cannot hang for good.
  timeval tv{30, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  return fd;
}

// One request on a keep-alive connection; the status, or 0 when the connection failed.
int intercambio(int fd, const std::string& pedido, std::string& buf, bool& cerrada) {
  // A partial send counts as a failure. MSG_NOSIGNAL makes a connection closed by the other end
  // return an error instead of killing the process with SIGPIPE.
  if (::send(fd, pedido.data(), pedido.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(pedido.size())) return 0;
  char tmp[8192];
  for (;;) {
    auto fin = buf.find("\r\n\r\n");
    if (fin != std::string::npos) {
      auto cl = buf.find("Content-Length: ");
      // 16 is the length of "Content-Length: ". When the header is absent `find` gives npos, which
      // is not below `fin`, so the body is taken as empty; a match inside the body is ignored the
      // same way.
      std::size_t largo = cl < fin ? std::strtoul(buf.c_str() + cl + 16, nullptr, 10) : 0;
      if (buf.size() >= fin + 4 + largo) {
        // The status starts at offset 9, just after "HTTP/1.1 ".
        int estado = std::atoi(buf.c_str() + 9);
        cerrada = buf.substr(0, fin).find("Connection: close") != std::string::npos;
        // Only this response is removed; bytes beyond it stay in `buf` for the next call. The
        // caller must therefore clear `buf` whenever it changes connection.
        buf.erase(0, fin + 4 + largo);
        return estado;
      }
    }
    ssize_t n = ::recv(fd, tmp, sizeof tmp, 0);
    if (n <= 0) return 0;
    buf.append(tmp, static_cast<std::size_t>(n));
  }
}

struct Cifras {
  std::vector<double> ms;
  std::size_t fallidas = 0;
  std::map<int, std::size_t> estados;
};

void informar(const char* titulo, Cifras c, double segundos, std::size_t pico_hilos, std::size_t clientes) {
  std::sort(c.ms.begin(), c.ms.end());
  // Takes the sample at index p * size, capped at the last one. With 50 samples p50 reads index 25
  // and p99 index 49 (49.5 cut down). `c.ms` must already be sorted.
  auto pct = [&](double p) { return c.ms.empty() ? 0.0 : c.ms[std::min(c.ms.size() - 1, static_cast<std::size_t>(p * c.ms.size()))]; };
  std::printf("%s\n", titulo);
  std::printf("  respondidas %zu, sin respuesta %zu, %.0f pet/s\n", c.ms.size(), c.fallidas, c.ms.size() / segundos);
  for (auto [e, n] : c.estados) std::printf("  estado %d: %zu\n", e, n);
  std::printf("  latencia ms: p50 %.2f  p99 %.2f  max %.2f\n", pct(0.5), pct(0.99), c.ms.empty() ? 0.0 : c.ms.back());
  std::printf("  hilos del proceso (pico): %zu, de ellos %zu clientes del banco\n", pico_hilos, clientes);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "uso: banco_canal rechazos|logros|servir ...\n");
    return 2;
  }
  std::string modo = argv[1];
  // The process id in the name keeps simultaneous runs in separate folders.
  auto tmp = std::filesystem::temp_directory_path() / ("banco-canal-" + std::to_string(::getpid()));
  std::filesystem::create_directories(tmp);
  ::setenv("XDG_DATA_HOME", tmp.c_str(), 1);

  auto plataforma = std::make_shared<Plataforma>();
  {
    host::App app(plataforma);
    lib::registrar_estados(app);
    lib::Despachador d(app);
    canal::registrar(d);
    // The page thread is running before the channel opens, so an achievement finds someone to
    // answer it from the first request on.
    plataforma->responder_con(d);
    canal::iniciar(app);
    auto url = *app.estado<canal::Canal>().url;
    // The port is whatever follows the last colon: a URL ending in ":45123" gives 45123.
    auto puerto = static_cast<std::uint16_t>(std::stoi(url.substr(url.rfind(':') + 1)));
    auto token = canal::token_para(app, "juego-banco")->second;
    // Taken with the channel and the page thread already up and before any client or sampler
    // starts, so it is the resting figure the peaks are compared with.
    std::size_t base = hilos_del_proceso();

    if (modo == "servir") {
      std::printf("%u\n", puerto);
      // Output to a pipe is buffered, so without the flush the outside tool would not see the port
      // until the serving time was over.
      std::fflush(stdout);
      Muestreo m;
      std::this_thread::sleep_for(std::chrono::seconds(std::atoi(argv[2])));
      std::printf("hilos del proceso (pico): %zu (en reposo: %zu)\n", m.terminar(), base);
    } else if (modo == "rechazos" && argc >= 4) {
      std::size_t conexiones = std::strtoul(argv[2], nullptr, 10);
      auto duracion = std::chrono::seconds(std::atoi(argv[3]));
      Muestreo m;
      std::mutex mc;
      Cifras total;
      auto fin = Reloj::now() + duracion;
      std::vector<std::thread> clientes;
      for (std::size_t i = 0; i < conexiones; ++i)
        clientes.emplace_back([&, i] {
          Cifras mias;
          // Half without a token on a real route (401), half on an unknown one (404).
          std::string pedido = i % 2 ? "POST /v1/logro HTTP/1.1\r\nHost: x\r\nContent-Length: 15\r\n\r\n{\"codigo\":\"a\"}\n"
                                     : "POST /v1/nada HTTP/1.1\r\nHost: x\r\nContent-Length: 2\r\n\r\n{}";
          int fd = -1;
          std::string buf;
          while (Reloj::now() < fin) {
            if (fd < 0) {
              fd = conectar(puerto);
              // Leftover bytes from the previous connection would be read as the start of the next
              // response.
              buf.clear();
              if (fd < 0) {
                ++mias.fallidas;
                continue;
              }
            }
            // The clock starts after connecting, so latencies cover the exchange alone.
            auto t0 = Reloj::now();
            bool cerrada = false;
            int e = intercambio(fd, pedido, buf, cerrada);
            if (e == 0) {
              ++mias.fallidas;
              ::close(fd);
              fd = -1;
              continue;
            }
            mias.ms.push_back(std::chrono::duration<double, std::milli>(Reloj::now() - t0).count());
            ++mias.estados[e];
            if (cerrada) {
              ::close(fd);
              fd = -1;
            }
          }
          if (fd >= 0) ::close(fd);
          // Clients count into their own `Cifras` and merge once at the end, so the lock does not
          // slow the measured loop.
          std::lock_guard l(mc);
          total.ms.insert(total.ms.end(), mias.ms.begin(), mias.ms.end());
          total.fallidas += mias.fallidas;
          for (auto [e, n] : mias.estados) total.estados[e] += n;
        });
      for (auto& t : clientes) t.join();
      auto pico = m.terminar();
      char titulo[128];
      std::snprintf(titulo, sizeof titulo, "rechazos: %zu conexiones keep-alive, %lld s (hilos en reposo: %zu)", conexiones,
                    static_cast<long long>(duracion.count()), base);
      // The extra one is the sampler thread, which belongs to the bench as well.
      informar(titulo, std::move(total), static_cast<double>(duracion.count()), pico, conexiones + 1);
    } else if (modo == "logros" && argc >= 4) {
      std::size_t conexiones = std::strtoul(argv[2], nullptr, 10);
      std::size_t por = std::strtoul(argv[3], nullptr, 10);
      Muestreo m;
      std::mutex mc;
      Cifras total;
      auto t0 = Reloj::now();
      std::vector<std::thread> clientes;
      std::string pedido = "POST /v1/logro HTTP/1.1\r\nHost: x\r\nAuthorization: Bearer " + token +
                           "\r\nContent-Length: 20\r\n\r\n{\"codigo\":\"jefe-1\"}\n";
      for (std::size_t i = 0; i < conexiones; ++i)
        clientes.emplace_back([&] {
          Cifras mias;
          int fd = conectar(puerto);
          std::string buf;
          for (std::size_t k = 0; k < por; ++k) {
            if (fd < 0) fd = conectar(puerto);
            auto t = Reloj::now();
            bool cerrada = false;
            int e = fd < 0 ? 0 : intercambio(fd, pedido, buf, cerrada);
            // Each turn ends as either a latency or a failure and is not retried, so the two add
            // up to connections times requests: 8 by 100 always gives 800.
            if (e == 0) {
              ++mias.fallidas;
            } else {
              mias.ms.push_back(std::chrono::duration<double, std::milli>(Reloj::now() - t).count());
              ++mias.estados[e];
            }
            if (e == 0 || cerrada) {
              if (fd >= 0) ::close(fd);
              fd = -1;
              buf.clear();
            }
          }
          if (fd >= 0) ::close(fd);
          std::lock_guard l(mc);
          total.ms.insert(total.ms.end(), mias.ms.begin(), mias.ms.end());
          total.fallidas += mias.fallidas;
          for (auto [e, n] : mias.estados) total.estados[e] += n;
        });
      for (auto& t : clientes) t.join();
      double s = std::chrono::duration<double>(Reloj::now() - t0).count();
      auto pico = m.terminar();
      char titulo[128];
      std::snprintf(titulo, sizeof titulo, "logros: %zu conexiones a la vez, %zu cada una, respondidos por la página doble",
                    conexiones, por);
      informar(titulo, std::move(total), s, pico, conexiones + 1);
    } else {
      std::fprintf(stderr, "modo desconocido\n");
      return 2;
    }
    canal::detener(app);
    // Stopped inside this block because `d`, which the page thread uses, is destroyed at its end,
    // while `plataforma` lives on outside.
    plataforma->parar();
  }
  std::filesystem::remove_all(tmp);
  return 0;
}
