#include "canal/servidor.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <map>

#include "core/errores.h"
#include "core/http.h"
#include "host/tareas.h"

namespace tarvelan::canal {

namespace {

using Reloj = std::chrono::steady_clock;

bool iguales_ascii(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
    if (x >= 'A' && x <= 'Z') x += 32;
    if (y >= 'A' && y <= 'Z') y += 32;
    if (x != y) return false;
  }
  return true;
}

bool es_token(std::string_view s) {
  if (s.empty()) return false;
  for (unsigned char c : s) {
    if (c <= 32 || c >= 127) return false;
    if (std::string_view("()<>@,;:\\\"/[]?={}").find(static_cast<char>(c)) != std::string_view::npos) return false;
  }
  return true;
}

std::string_view recortar_ows(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// Whether a comma-separated header value lists `opcion`.
bool lista_contiene(std::string_view valor, std::string_view opcion) {
  while (!valor.empty()) {
    auto coma = valor.find(',');
    if (iguales_ascii(recortar_ows(valor.substr(0, coma)), opcion)) return true;
    if (coma == std::string_view::npos) break;
    valor.remove_prefix(coma + 1);
  }
  return false;
}

}  // namespace

// One client connection: its socket and the bytes received but not yet consumed.
class Conexion {
 public:
  explicit Conexion(int fd) : fd(fd) {}
  ~Conexion() {
    if (fd >= 0) ::close(fd);
  }
  int fd;
  std::string buf;
  Reloj::time_point limite;
  Reloj::time_point llegada;  // accepted, or handed back after an answer
  std::optional<Peticion> pendiente;  // head read by the poller, for the worker
  bool drenando = false;              // answered and closing: unread bytes are discarded
  std::size_t drenados = 0;
  bool entre_peticiones = false;      // kept alive, waiting for its next request

  // Receives more bytes before the deadline; false on end of stream, error or time-out.
  bool llenar(std::string* motivo = nullptr) {
    for (;;) {
      auto resta = std::chrono::duration_cast<std::chrono::milliseconds>(limite - Reloj::now()).count();
      if (resta <= 0) {
        if (motivo) *motivo = "tiempo agotado";
        return false;
      }
      pollfd p{fd, POLLIN, 0};
      int n = ::poll(&p, 1, static_cast<int>(std::min<long long>(resta, 1000)));
      if (n < 0) {
        if (errno == EINTR) continue;
        if (motivo) *motivo = core::texto_errno(errno);
        return false;
      }
      if (n == 0) continue;
      char tmp[16384];
      ssize_t r = ::recv(fd, tmp, sizeof tmp, 0);
      if (r < 0) {
        if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK) continue;
        if (motivo) *motivo = core::texto_errno(errno);
        return false;
      }
      if (r == 0) {
        if (motivo) *motivo = "conexión cerrada";
        return false;
      }
      buf.append(tmp, static_cast<std::size_t>(r));
      return true;
    }
  }
  // A line ending in CRLF (without it), at most `maximo` bytes.
  std::expected<std::string, std::string> linea(std::size_t maximo) {
    std::size_t desde = 0;
    for (;;) {
      auto fin = buf.find("\r\n", desde);
      if (fin != std::string::npos) {
        std::string l = buf.substr(0, fin);
        buf.erase(0, fin + 2);
        return l;
      }
      if (buf.size() > maximo) return std::unexpected("línea demasiado larga");
      desde = buf.empty() ? 0 : buf.size() - 1;
      std::string motivo;
      if (!llenar(&motivo)) return std::unexpected(motivo);
    }
  }
  std::expected<std::string, std::string> bytes(std::size_t n) {
    while (buf.size() < n) {
      std::string motivo;
      if (!llenar(&motivo)) return std::unexpected(motivo);
    }
    std::string out = buf.substr(0, n);
    buf.erase(0, n);
    return out;
  }
  bool enviar(std::string_view datos) {
    while (!datos.empty()) {
      ssize_t n = ::send(fd, datos.data(), datos.size(), MSG_NOSIGNAL);
      if (n < 0) {
        if (errno == EINTR) continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) {
          auto resta = std::chrono::duration_cast<std::chrono::milliseconds>(limite - Reloj::now()).count();
          if (resta <= 0) return false;
          pollfd p{fd, POLLOUT, 0};
          ::poll(&p, 1, static_cast<int>(std::min<long long>(resta, 1000)));
          continue;
        }
        return false;
      }
      datos.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
  }
};

const std::string* Peticion::cabecera(std::string_view nombre) const {
  for (const auto& [k, v] : cabeceras)
    if (iguales_ascii(k, nombre)) return &v;
  return nullptr;
}

std::expected<std::string, std::string> Peticion::leer_cuerpo(std::size_t maximo) {
  std::string out;
  if (terminado_) return out;
  if (roto_) return std::unexpected("cuerpo ilegible");
  if (continuar_ && !continuado_) {
    continuado_ = true;
    if (!con_->enviar("HTTP/1.1 100 Continue\r\n\r\n")) {
      roto_ = true;
      return std::unexpected("conexión cerrada");
    }
  }
  auto fallar = [&](std::string motivo) -> std::expected<std::string, std::string> {
    roto_ = true;
    return std::unexpected(std::move(motivo));
  };
  if (!fragmentado_) {
    auto n = static_cast<std::size_t>(std::min<std::uint64_t>(restante_, maximo));
    auto r = con_->bytes(n);
    if (!r) return fallar(r.error());
    restante_ -= n;
    terminado_ = restante_ == 0;
    return std::move(*r);
  }
  while (out.size() < maximo && !terminado_) {
    if (en_trozo_ == 0) {
      auto l = con_->linea(1024);
      if (!l) return fallar(l.error());
      std::string_view s = *l;
      s = s.substr(0, s.find(';'));
      s = recortar_ows(s);
      std::uint64_t tam = 0;
      auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), tam, 16);
      if (s.empty() || ec != std::errc() || p != s.data() + s.size()) return fallar("trozo inválido");
      if (tam == 0) {
        // Trailers up to the empty line.
        for (;;) {
          auto t = con_->linea(8192);
          if (!t) return fallar(t.error());
          if (t->empty()) break;
        }
        terminado_ = true;
        break;
      }
      en_trozo_ = tam;
    }
    auto n = static_cast<std::size_t>(std::min<std::uint64_t>(en_trozo_, maximo - out.size()));
    auto r = con_->bytes(n);
    if (!r) return fallar(r.error());
    out += *r;
    en_trozo_ -= n;
    if (en_trozo_ == 0) {
      auto fin = con_->bytes(2);
      if (!fin) return fallar(fin.error());
      if (*fin != "\r\n") return fallar("trozo inválido");
    }
  }
  return out;
}

namespace {

}  // namespace

// Parses a request head (without its final empty line). The error is the status to answer.
std::expected<Peticion, std::uint16_t> Servidor::analizar_cabeza(std::string_view cabeza) {
  Peticion pet;
  std::string_view resto = cabeza;
  auto primera = resto.substr(0, resto.find("\r\n"));
  resto.remove_prefix(std::min(resto.size(), primera.size() + 2));
  auto e1 = primera.find(' ');
  auto e2 = primera.rfind(' ');
  if (e1 == std::string_view::npos || e2 == e1) return std::unexpected(400);
  pet.metodo = std::string(primera.substr(0, e1));
  pet.destino = std::string(primera.substr(e1 + 1, e2 - e1 - 1));
  auto version = primera.substr(e2 + 1);
  if (!es_token(pet.metodo) || pet.destino.empty() || pet.destino.find(' ') != std::string::npos)
    return std::unexpected(400);
  if (version == "HTTP/1.1") pet.http11_ = true;
  else if (version == "HTTP/1.0") pet.http11_ = false;
  else return std::unexpected(505);
  while (!resto.empty()) {
    auto l = resto.substr(0, resto.find("\r\n"));
    resto.remove_prefix(std::min(resto.size(), l.size() + 2));
    auto dos = l.find(':');
    if (dos == std::string_view::npos || !es_token(l.substr(0, dos))) return std::unexpected(400);
    pet.cabeceras.emplace_back(std::string(l.substr(0, dos)), std::string(recortar_ows(l.substr(dos + 1))));
  }
  bool con_cuerpo = false;
  if (const std::string* te = pet.cabecera("Transfer-Encoding")) {
    auto v = recortar_ows(*te);
    auto coma = v.rfind(',');
    auto ultima = recortar_ows(v.substr(coma == std::string_view::npos ? 0 : coma + 1));
    if (!iguales_ascii(ultima, "chunked")) return std::unexpected(501);
    pet.fragmentado_ = true;
    con_cuerpo = true;
  } else {
    std::optional<std::uint64_t> largo;
    for (const auto& [k, v] : pet.cabeceras) {
      if (!iguales_ascii(k, "Content-Length")) continue;
      std::uint64_t n = 0;
      auto [p, ec] = std::from_chars(v.data(), v.data() + v.size(), n);
      if (v.empty() || ec != std::errc() || p != v.data() + v.size() || (largo && *largo != n))
        return std::unexpected(400);
      largo = n;
    }
    pet.restante_ = largo.value_or(0);
    con_cuerpo = pet.restante_ > 0;
  }
  pet.terminado_ = !con_cuerpo;
  if (const std::string* ex = pet.cabecera("Expect"); ex && pet.http11_ && iguales_ascii(recortar_ows(*ex), "100-continue"))
    pet.continuar_ = true;
  pet.sin_cuerpo_respuesta_ = pet.metodo == "HEAD";
  return pet;
}

namespace {

// Whether the buffered chunked body holds `maximo` bytes of data or its end; framing it cannot
// read also counts, so that the worker answers the error.
bool fragmentos_listos(std::string_view d, std::size_t maximo) {
  std::size_t datos = 0;
  for (;;) {
    auto fin = d.find("\r\n");
    if (fin == std::string_view::npos) return d.size() > 1024;
    auto linea = recortar_ows(d.substr(0, fin).substr(0, d.substr(0, fin).find(';')));
    std::uint64_t tam = 0;
    auto [p, ec] = std::from_chars(linea.data(), linea.data() + linea.size(), tam, 16);
    if (linea.empty() || ec != std::errc() || p != linea.data() + linea.size()) return true;
    d.remove_prefix(fin + 2);
    if (tam == 0) {
      // Trailers up to the empty line.
      for (;;) {
        auto f = d.find("\r\n");
        if (f == std::string_view::npos) return d.size() > 8192;
        if (f == 0) return true;
        d.remove_prefix(f + 2);
      }
    }
    if (d.size() < tam + 2) return datos + d.size() >= maximo;
    datos += tam;
    if (datos >= maximo) return true;
    d.remove_prefix(tam + 2);
  }
}

std::string cabeza_respuesta(std::uint16_t estado) {
  std::string razon(core::http::razon_estandar(estado));
  if (razon.starts_with("<")) razon.clear();
  return "HTTP/1.1 " + std::to_string(estado) + " " + razon + "\r\n";
}

}  // namespace

std::expected<std::shared_ptr<Servidor>, std::string> Servidor::abrir(OpcionesServidor opciones) {
  std::shared_ptr<Servidor> s(new Servidor());
  s->op_ = opciones;
  s->escucha_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (s->escucha_ < 0) return std::unexpected(core::texto_errno(errno));
  int uno = 1;
  ::setsockopt(s->escucha_, SOL_SOCKET, SO_REUSEADDR, &uno, sizeof uno);
  sockaddr_in dir{};
  dir.sin_family = AF_INET;
  dir.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  dir.sin_port = 0;
  if (::bind(s->escucha_, reinterpret_cast<sockaddr*>(&dir), sizeof dir) != 0 || ::listen(s->escucha_, 1024) != 0)
    return std::unexpected(core::texto_errno(errno));
  socklen_t largo = sizeof dir;
  if (::getsockname(s->escucha_, reinterpret_cast<sockaddr*>(&dir), &largo) != 0)
    return std::unexpected(core::texto_errno(errno));
  s->puerto_ = ntohs(dir.sin_port);
  s->epoll_ = ::epoll_create1(EPOLL_CLOEXEC);
  s->aviso_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (s->epoll_ < 0 || s->aviso_ < 0) return std::unexpected(core::texto_errno(errno));
  epoll_event ev{};
  ev.events = EPOLLIN;
  ev.data.fd = s->escucha_;
  ::epoll_ctl(s->epoll_, EPOLL_CTL_ADD, s->escucha_, &ev);
  ev.data.fd = s->aviso_;
  ::epoll_ctl(s->epoll_, EPOLL_CTL_ADD, s->aviso_, &ev);
  return s;
}

Servidor::~Servidor() {
  detener();
  if (escucha_ >= 0) ::close(escucha_);
  if (epoll_ >= 0) ::close(epoll_);
  if (aviso_ >= 0) ::close(aviso_);
}

void Servidor::servir(Manejador manejador) {
  manejador_ = std::move(manejador);
  pool_ = std::make_unique<host::Pool>("canal", op_.hilos);
  sondeo_ = std::thread([this] { sondear(); });
}

void Servidor::detener() {
  if (parar_.exchange(true)) return;
  std::uint64_t uno = 1;
  if (aviso_ >= 0) (void)!::write(aviso_, &uno, sizeof uno);
  if (sondeo_.joinable()) sondeo_.join();
  pool_.reset();  // waits for the workers
  std::lock_guard l(m_devueltas_);
  abiertas_ -= devueltas_.size();
  devueltas_.clear();
}

// The poller's side: connections that are waiting for bytes, are gathering a request, or are being
// drained before they close. Nothing here blocks.
class Servidor::Sondeo {
 public:
  explicit Sondeo(Servidor& s) : s_(s) {}
  ~Sondeo() {
    s_.abiertas_ -= aparcadas_.size();
  }

  void aceptar() {
    for (;;) {
      int c = ::accept4(s_.escucha_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
      if (c < 0) {
        if (errno == EINTR) continue;
        // Out of descriptors the listening socket stays readable: make room, or back off.
        if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
          if (desalojar()) continue;
          std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return;
      }
      if (s_.abiertas_.load() >= s_.op_.conexiones && !desalojar()) {
        ::close(c);
        continue;
      }
      int uno = 1;
      ::setsockopt(c, IPPROTO_TCP, TCP_NODELAY, &uno, sizeof uno);
      ++s_.abiertas_;
      auto con = std::make_unique<Conexion>(c);
      con->llegada = Reloj::now();
      con->limite = con->llegada + s_.op_.lectura;
      aparcar(std::move(con));
    }
  }

  // A connection handed back by a worker: kept alive, or closing after its answer.
  void recibir(std::unique_ptr<Conexion> con) {
    con->llegada = Reloj::now();
    if (con->drenando) {
      con->limite = con->llegada + std::chrono::seconds(1);
    } else {
      con->entre_peticiones = con->buf.empty();
      con->limite = con->llegada + (con->buf.empty() ? s_.op_.inactiva : s_.op_.lectura);
      // A pipelined request may already be whole.
      if (!con->buf.empty() && !avanzar(con)) return;
    }
    aparcar(std::move(con));
  }

  void legible(int fd) {
    auto it = aparcadas_.find(fd);
    if (it == aparcadas_.end()) return;
    Conexion& con = *it->second;
    bool fin = false;
    for (;;) {
      char tmp[16384];
      ssize_t r = ::recv(fd, tmp, sizeof tmp, 0);
      if (r < 0 && errno == EINTR) continue;
      if (r < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
      if (r <= 0) {
        fin = true;
        break;
      }
      if (con.drenando) {
        con.drenados += static_cast<std::size_t>(r);
        if (con.drenados >= (1u << 20)) {
          fin = true;
          break;
        }
        continue;
      }
      con.buf.append(tmp, static_cast<std::size_t>(r));
      if (con.buf.size() > s_.op_.cabecera_max + s_.op_.cuerpo_previo + 4096) break;
    }
    if (con.drenando) {
      if (fin) cerrar(it);
      return;
    }
    // The first bytes of a request on a kept-alive connection start its read time.
    if (con.entre_peticiones && !con.buf.empty()) {
      con.entre_peticiones = false;
      con.limite = Reloj::now() + s_.op_.lectura;
    }
    auto propia = std::move(it->second);
    soltar(it);
    if (fin) {
      // The client ended its side: a request that is already whole is still answered.
      if (propia->buf.empty()) return terminar(std::move(propia));
      if (!avanzar(propia, true)) return;
      return rechazar(std::move(propia), 400);
    }
    if (avanzar(propia)) aparcar(std::move(propia));
  }

  /** How long the poller may sleep: until woken, when no connection has a deadline to keep. */
  int espera_ms() const { return aparcadas_.empty() ? -1 : 100; }

  void vencer() {
    auto ahora = Reloj::now();
    // Under load the poller wakes often; the deadlines need no finer grain than this.
    if (ahora - ultimo_repaso_ < std::chrono::milliseconds(50)) return;
    ultimo_repaso_ = ahora;
    for (auto it = aparcadas_.begin(); it != aparcadas_.end();) {
      if (ahora < it->second->limite) {
        ++it;
        continue;
      }
      auto con = std::move(it->second);
      auto sig = std::next(it);
      soltar(it);
      it = sig;
      if (con->drenando || con->buf.empty()) terminar(std::move(con));
      else rechazar(std::move(con), 408);
    }
  }

 private:
  using Mapa = std::map<int, std::unique_ptr<Conexion>>;

  void aparcar(std::unique_ptr<Conexion> con) {
    epoll_event ev{};
    ev.events = EPOLLIN | EPOLLRDHUP;
    ev.data.fd = con->fd;
    if (::epoll_ctl(s_.epoll_, EPOLL_CTL_ADD, con->fd, &ev) != 0) return terminar(std::move(con));
    int fd = con->fd;
    aparcadas_[fd] = std::move(con);
  }
  void soltar(Mapa::iterator it) {
    ::epoll_ctl(s_.epoll_, EPOLL_CTL_DEL, it->first, nullptr);
    aparcadas_.erase(it);
  }
  void cerrar(Mapa::iterator it) {
    auto con = std::move(it->second);
    soltar(it);
    terminar(std::move(con));
  }
  void terminar(std::unique_ptr<Conexion> con) {
    con.reset();
    --s_.abiertas_;
  }

  // At the connection limit: closes the connection that matters least (one being drained, then the
  // oldest that sent nothing, then the oldest with an unfinished request). False when every one is
  // with a worker.
  bool desalojar() {
    Mapa::iterator peor = aparcadas_.end();
    auto rango = [](const Conexion& c) { return c.drenando ? 0 : c.buf.empty() ? 1 : 2; };
    for (auto it = aparcadas_.begin(); it != aparcadas_.end(); ++it) {
      if (peor == aparcadas_.end()) {
        peor = it;
        continue;
      }
      auto a = rango(*it->second), b = rango(*peor->second);
      if (a < b || (a == b && it->second->llegada < peor->second->llegada)) peor = it;
    }
    if (peor == aparcadas_.end()) return false;
    cerrar(peor);
    return true;
  }

  // Looks at what a connection has gathered: hands a whole request to a worker, answers a head
  // that cannot be served, and otherwise leaves it waiting (true: park it). With `fin` the client
  // sends nothing more, so an unfinished request is refused (true: refuse it).
  bool avanzar(std::unique_ptr<Conexion>& con, bool fin = false) {
    const auto& op = s_.op_;
    if (!con->pendiente) {
      auto corte = con->buf.find("\r\n\r\n");
      if (corte == std::string::npos || corte > op.cabecera_max) {
        if (con->buf.size() > op.cabecera_max || corte != std::string::npos) {
          rechazar(std::move(con), 431);
          return false;
        }
        return true;
      }
      auto pet = analizar_cabeza(std::string_view(con->buf).substr(0, corte));
      if (!pet) {
        rechazar(std::move(con), pet.error());
        return false;
      }
      con->buf.erase(0, corte + 4);
      con->pendiente = std::move(*pet);
    }
    Peticion& pet = *con->pendiente;
    // The early body, so that the worker never waits on a slow client. Only a POST body is ever
    // read by the channel; other methods are answered without waiting for theirs.
    bool listo = true;
    if (!pet.terminado_ && pet.metodo == "POST") {
      if (pet.fragmentado_) listo = fragmentos_listos(con->buf, op.cuerpo_previo);
      else listo = con->buf.size() >= std::min<std::uint64_t>(pet.restante_, op.cuerpo_previo);
      if (!listo && pet.continuar_ && !pet.continuado_) {
        pet.continuado_ = true;
        std::string_view t = "HTTP/1.1 100 Continue\r\n\r\n";
        if (::send(con->fd, t.data(), t.size(), MSG_NOSIGNAL | MSG_DONTWAIT) != static_cast<ssize_t>(t.size())) {
          terminar(std::move(con));
          return false;
        }
      }
    }
    if (!listo && !fin) return true;
    // A body cut short by the client fails when the worker reads it.
    despachar(std::move(con));
    return false;
  }

  void despachar(std::unique_ptr<Conexion> con) {
    Conexion* crudo = con.release();
    s_.pool_->lanzar([this_s = &s_, crudo] { this_s->atender(std::unique_ptr<Conexion>(crudo)); });
  }

  // The server's own answer to a request it cannot serve; the connection then drains and closes.
  void rechazar(std::unique_ptr<Conexion> con, std::uint16_t estado) {
    std::string t = cabeza_respuesta(estado) + "Content-Type: text/plain\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
    (void)::send(con->fd, t.data(), t.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    ::shutdown(con->fd, SHUT_WR);
    con->buf.clear();
    con->pendiente.reset();
    con->drenando = true;
    con->llegada = Reloj::now();
    con->limite = con->llegada + std::chrono::seconds(1);
    aparcar(std::move(con));
  }

  Servidor& s_;
  Mapa aparcadas_;
  Reloj::time_point ultimo_repaso_{};
};

void Servidor::sondear() {
  Sondeo sondeo(*this);
  while (!parar_) {
    epoll_event evs[64];
    int n = ::epoll_wait(epoll_, evs, 64, sondeo.espera_ms());
    if (n < 0 && errno != EINTR) break;
    for (int i = 0; i < n; ++i) {
      int fd = evs[i].data.fd;
      if (fd == escucha_) {
        sondeo.aceptar();
      } else if (fd == aviso_) {
        std::uint64_t v;
        (void)!::read(aviso_, &v, sizeof v);
        std::vector<std::unique_ptr<Conexion>> nuevas;
        {
          std::lock_guard l(m_devueltas_);
          nuevas.swap(devueltas_);
        }
        for (auto& c : nuevas) sondeo.recibir(std::move(c));
      } else {
        sondeo.legible(fd);
      }
    }
    sondeo.vencer();
  }
}

void Servidor::devolver(std::unique_ptr<Conexion> con) {
  {
    std::lock_guard l(m_devueltas_);
    devueltas_.push_back(std::move(con));
  }
  std::uint64_t uno = 1;
  (void)!::write(aviso_, &uno, sizeof uno);
}

void Servidor::atender(std::unique_ptr<Conexion> con) {
  auto vivos = ++activos_;
  for (auto p = pico_.load(); vivos > p && !pico_.compare_exchange_weak(p, vivos);) {
  }
  struct Salida {
    std::atomic<std::size_t>& a;
    ~Salida() { --a; }
  } salida{activos_};

  Peticion pet = std::move(*con->pendiente);
  con->pendiente.reset();
  pet.con_ = con.get();
  con->limite = Reloj::now() + op_.lectura;
  const std::string* conexion = pet.cabecera("Connection");
  bool quiere_seguir = pet.http11_ ? !(conexion && lista_contiene(*conexion, "close"))
                                   : (conexion && lista_contiene(*conexion, "keep-alive"));

  Respuesta r = manejador_(pet);
  bool seguir = quiere_seguir && pet.terminado_ && !pet.roto_ && !parar_;
  std::string t = cabeza_respuesta(r.estado);
  for (const auto& [k, v] : r.cabeceras) t += k + ": " + v + "\r\n";
  bool sin_cuerpo = r.estado == 204 || r.estado == 304 || (r.estado >= 100 && r.estado < 200);
  if (!sin_cuerpo) t += "Content-Length: " + std::to_string(r.cuerpo.size()) + "\r\n";
  t += seguir ? "Connection: keep-alive\r\n\r\n" : "Connection: close\r\n\r\n";
  if (!sin_cuerpo && !pet.sin_cuerpo_respuesta_) t += r.cuerpo;
  con->limite = Reloj::now() + op_.lectura;
  if (!con->enviar(t)) {
    con.reset();
    --abiertas_;
    return;
  }
  if (!seguir) {
    // Closing with unread request bytes makes the kernel reset the connection, which can destroy
    // the answer before the client reads it: stop sending, and let the poller drain the rest.
    if (pet.terminado_ || pet.roto_) {
      con.reset();
      --abiertas_;
      return;
    }
    ::shutdown(con->fd, SHUT_WR);
    con->buf.clear();
    con->drenando = true;
  }
  devolver(std::move(con));
}

}  // namespace tarvelan::canal
