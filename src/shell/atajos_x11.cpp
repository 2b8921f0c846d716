/*
 * Turns accelerators into key grabs on the X root window, and the key events that follow into
 * handler calls. Construction opens the connection, loads the keyboard and modifier maps and
 * starts a listener thread. Registering takes a key name to a keysym, then to a keycode and mask,
 * and grabs those. The listener matches incoming events against the registrations, which it shares
 * with the calling threads under `m_`, as it does the maps. Two eventfds reach it from outside:
 * one ends it, the other sends it back to the event queue.
 */
#include "shell/atajos_x11.h"

#include <X11/keysym.h>
#include <gdk/gdkx.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>
#include <xcb/xcb.h>
#include <xcb/xproto.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string_view>

namespace tarvelan::shell {

namespace {

constexpr std::uint16_t kModsReales = XCB_MOD_MASK_SHIFT | XCB_MOD_MASK_LOCK | XCB_MOD_MASK_CONTROL |
                                      XCB_MOD_MASK_1 | XCB_MOD_MASK_2 | XCB_MOD_MASK_3 | XCB_MOD_MASK_4 |
                                      XCB_MOD_MASK_5;
constexpr std::uint8_t kBadAccess = 10;

// Keysym of a canonical key name of the accelerator parser.
std::optional<std::uint32_t> keysym_de(const std::string& t) {
  // Letters use the lowercase keysym, the one normally found in a key's unshifted column: "C"
  // gives XK_a + 2, that is XK_c.
  if (t.size() == 1 && t[0] >= 'A' && t[0] <= 'Z') return XK_a + (t[0] - 'A');
  if (t.size() == 6 && t.starts_with("Digit") && t[5] >= '0' && t[5] <= '9') return XK_0 + (t[5] - '0');
  // A lone "F" was already answered as a letter. "F12" gives 12 and so XK_F1 + 11; "F25" is out of
  // range, matches nothing in the table and ends without a keysym.
  if (t.size() >= 2 && t[0] == 'F' && t.find_first_not_of("0123456789", 1) == std::string::npos) {
    int n = std::atoi(t.c_str() + 1);
    if (n >= 1 && n <= 24) return XK_F1 + (n - 1);
  }
  static constexpr std::array<std::pair<std::string_view, std::uint32_t>, 26> kTabla{{
      {"Space", XK_space},       {"Enter", XK_Return},        {"Tab", XK_Tab},
      {"Escape", XK_Escape},     {"Backspace", XK_BackSpace}, {"Delete", XK_Delete},
      {"Insert", XK_Insert},     {"Home", XK_Home},           {"End", XK_End},
      {"PageUp", XK_Page_Up},    {"PageDown", XK_Page_Down},  {"ArrowUp", XK_Up},
      {"ArrowDown", XK_Down},    {"ArrowLeft", XK_Left},      {"ArrowRight", XK_Right},
      {"PrintScreen", XK_Print}, {"Pause", XK_Pause},         {"ScrollLock", XK_Scroll_Lock},
      {"Minus", XK_minus},       {"Equal", XK_equal},         {"Comma", XK_comma},
      {"Period", XK_period},     {"Slash", XK_slash},         {"Backquote", XK_grave},
      {"Semicolon", XK_semicolon}, {"Quote", XK_apostrophe},
  }};
  for (const auto& [nombre, ks] : kTabla)
    if (t == nombre) return ks;
  return std::nullopt;
}

template <class T>
using Respuesta = std::unique_ptr<T, decltype(&std::free)>;

}  // namespace

std::expected<std::string, std::string> pantalla_x11(GdkDisplay* d) {
  if (d && GDK_IS_X11_DISPLAY(d)) return std::string(gdk_display_get_name(d));
  if (d) return std::unexpected("los atajos globales necesitan una sesión X11");
  const char* display = std::getenv("DISPLAY");
  if (!display || !*display) return std::unexpected("no hay pantalla X11 (DISPLAY no está definido)");
  return std::string(display);
}

AtajosX11::AtajosX11(Manejador manejador) : AtajosX11(std::move(manejador), pantalla_x11(nullptr)) {}

// Keeps a rule the other methods rely on: either `conexion_` is set or `sin_conexion_` holds the
// reason, so after finding no connection they can dereference the reason without testing it.
AtajosX11::AtajosX11(Manejador manejador, std::expected<std::string, std::string> display)
    : manejador_(std::move(manejador)) {
  if (!display) {
    sin_conexion_ = display.error();
    return;
  }
  int pantalla = 0;
  xcb_connection_t* c = xcb_connect(display->c_str(), &pantalla);
  // xcb_connect does not signal failure with null but through the connection's error state, and
  // even a failed connection must be released with xcb_disconnect.
  if (xcb_connection_has_error(c)) {
    xcb_disconnect(c);
    sin_conexion_ = "no se pudo conectar con la pantalla X11 " + *display;
    return;
  }
  const xcb_setup_t* setup = xcb_get_setup(c);
  auto it = xcb_setup_roots_iterator(setup);
  // A display name can select a screen, as ":0.1" does; the grabs go to that screen's root, so the
  // iterator advances `pantalla` times.
  for (int i = 0; i < pantalla && it.rem; ++i) xcb_screen_next(&it);
  raiz_ = it.data->root;
  conexion_ = c;
  codigo_min_ = setup->min_keycode;
  codigo_max_ = setup->max_keycode;
  {
    std::lock_guard l(m_);
    cargar_teclado();
  }
  despertar_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  releer_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  hilo_ = std::thread([this] { escuchar(); });
}

AtajosX11::~AtajosX11() {
  if (!conexion_) return;
  std::uint64_t uno = 1;
  (void)!::write(despertar_, &uno, sizeof uno);
  // The listener must have ended before its eventfds are closed and the connection is freed, since
  // it uses them all until it returns.
  if (hilo_.joinable()) hilo_.join();
  ::close(despertar_);
  ::close(releer_);
  xcb_disconnect(conexion_);  // the server drops every grab of this connection
}

// Reads both maps afresh, at construction and after a mapping notification. If the keyboard reply
// fails, `keysyms_por_codigo_` stays 0: `codigo_de` then finds no key, and the modifier scan
// matches nothing and leaves the fallback masks.
void AtajosX11::cargar_teclado() {
  std::uint8_t cuantos = codigo_max_ - codigo_min_ + 1;
  Respuesta<xcb_get_keyboard_mapping_reply_t> mapa(
      xcb_get_keyboard_mapping_reply(conexion_, xcb_get_keyboard_mapping(conexion_, codigo_min_, cuantos), nullptr),
      &std::free);
  keysyms_.clear();
  keysyms_por_codigo_ = 0;
  if (mapa) {
    keysyms_por_codigo_ = mapa->keysyms_per_keycode;
    const xcb_keysym_t* ks = xcb_get_keyboard_mapping_keysyms(mapa.get());
    keysyms_.assign(ks, ks + xcb_get_keyboard_mapping_keysyms_length(mapa.get()));
  }
  // Which of Mod1..Mod5 carry Alt, Super and NumLock on this keyboard.
  mascaras_ = {};
  Respuesta<xcb_get_modifier_mapping_reply_t> mods(
      xcb_get_modifier_mapping_reply(conexion_, xcb_get_modifier_mapping(conexion_), nullptr), &std::free);
  if (mods) {
    const xcb_keycode_t* codigos = xcb_get_modifier_mapping_keycodes(mods.get());
    int por_mod = mods->keycodes_per_modifier;
    // The modifier map holds eight groups of `por_mod` keycodes, the first three for Shift, Lock
    // and Control. Groups 3 to 7 are Mod1 to Mod5, and 1 << 3 is 8, the value of XCB_MOD_MASK_1.
    for (int mod = 3; mod < 8; ++mod) {
      auto bit = static_cast<std::uint16_t>(1u << mod);
      for (int k = 0; k < por_mod; ++k) {
        xcb_keycode_t kc = codigos[mod * por_mod + k];
        if (kc == 0 || kc < codigo_min_ || kc > codigo_max_) continue;
        for (int col = 0; col < keysyms_por_codigo_; ++col) {
          // One row per keycode, one column per keysym: with a first code of 8 and 7 keysyms per
          // code, keycode 64 starts at (64 - 8) * 7 = 392.
          std::uint32_t ks = keysyms_[(kc - codigo_min_) * keysyms_por_codigo_ + col];
          if ((ks == XK_Alt_L || ks == XK_Alt_R || ks == XK_Meta_L || ks == XK_Meta_R) && !mascaras_.alt) mascaras_.alt = bit;
          if ((ks == XK_Super_L || ks == XK_Super_R) && !mascaras_.super) mascaras_.super = bit;
          if (ks == XK_Num_Lock && !mascaras_.num_lock) mascaras_.num_lock = bit;
        }
      }
    }
  }
  if (!mascaras_.alt) mascaras_.alt = XCB_MOD_MASK_1;
  if (!mascaras_.super) mascaras_.super = XCB_MOD_MASK_4;
  if (!mascaras_.num_lock) mascaras_.num_lock = XCB_MOD_MASK_2;
}

// A digit that needs Shift on this layout is still found, in a later column. When several keys
// carry the keysym in one column, the lowest keycode wins.
std::optional<std::uint8_t> AtajosX11::codigo_de(std::uint32_t keysym) const {
  if (keysyms_por_codigo_ == 0) return std::nullopt;
  // The unshifted column first, so that a letter is found on its own key.
  for (int col = 0; col < keysyms_por_codigo_; ++col)
    for (std::size_t i = 0; i * keysyms_por_codigo_ + col < keysyms_.size(); ++i)
      if (keysyms_[i * keysyms_por_codigo_ + col] == keysym) return static_cast<std::uint8_t>(codigo_min_ + i);
  return std::nullopt;
}

std::uint16_t AtajosX11::mascara_de(std::uint32_t m) const {
  std::uint16_t r = 0;
  if (m & host::Atajo::Shift) r |= XCB_MOD_MASK_SHIFT;
  if (m & host::Atajo::Control) r |= XCB_MOD_MASK_CONTROL;
  if (m & host::Atajo::Alt) r |= mascaras_.alt;
  if (m & host::Atajo::Super) r |= mascaras_.super;
  return r;
}

// X matches a grab's modifiers exactly, so a grab of Control alone would miss presses made with
// Caps Lock or NumLock on. With NumLock on Mod2, Control (4) is grabbed as 4, 6, 20 and 22.
std::vector<std::uint16_t> AtajosX11::variantes_de_bloqueo() const {
  std::uint16_t caps = XCB_MOD_MASK_LOCK, num = mascaras_.num_lock;
  return {0, caps, num, static_cast<std::uint16_t>(caps | num)};
}

// Waiting for a reply on another thread may read and queue events the listener's poll never sees
// arrive: the listener is told to look at the queue once that thread is done.
AtajosX11::Releer::~Releer() {
  std::uint64_t uno = 1;
  (void)!::write(fd, &uno, sizeof uno);
}

std::expected<void, host::FallaAtajo> AtajosX11::registrar(const host::Atajo& a) {
  using F = host::FallaAtajo;
  if (!conexion_) return std::unexpected(F{false, *sin_conexion_});
  // Declared before the lock and so destroyed after it: the listener is poked once `m_` is free,
  // on every return from here on.
  Releer releer{releer_};
  std::lock_guard l(m_);
  for (const auto& r : registros_)
    if (r.atajo == a) return std::unexpected(F{true, "el atajo ya está registrado"});
  auto ks = keysym_de(a.tecla);
  if (!ks) return std::unexpected(F{false, "tecla desconocida: \"" + a.tecla + "\""});
  auto codigo = codigo_de(*ks);
  if (!codigo) return std::unexpected(F{false, "el teclado no tiene la tecla " + a.tecla});
  std::uint16_t mascara = mascara_de(a.modificadores);
  // Another registration of ours may already cover this key with these modifiers (two names of
  // one key): the server would not refuse it, but presses could only go to one of them.
  for (const auto& r : registros_)
    if (r.codigo == *codigo && r.mascara == mascara) return std::unexpected(F{true, "el atajo ya está registrado"});

  // The grabs are all sent before the first answer is awaited, so they share the wait instead of
  // taking a round trip each.
  std::vector<xcb_void_cookie_t> pedidos;
  auto variantes = variantes_de_bloqueo();
  for (auto extra : variantes)
    pedidos.push_back(xcb_grab_key_checked(conexion_, 0, raiz_, mascara | extra, *codigo, XCB_GRAB_MODE_ASYNC,
                                           XCB_GRAB_MODE_ASYNC));
  bool tomado = false;
  std::optional<std::string> otro_error;
  for (auto& p : pedidos) {
    if (xcb_generic_error_t* e = xcb_request_check(conexion_, p)) {
      if (e->error_code == kBadAccess) tomado = true;
      else if (!otro_error) otro_error = "el servidor X rechazó el atajo (error " + std::to_string(e->error_code) + ")";
      std::free(e);
    }
  }
  if (tomado || otro_error) {
    // Leave nothing half-grabbed; ungrabbing a combination another client holds does nothing.
    for (auto extra : variantes) xcb_ungrab_key(conexion_, *codigo, raiz_, mascara | extra);
    xcb_flush(conexion_);
    // `true` in the failure marks a combination already in use, here by another client and above
    // by a registration of ours; unknown or absent keys and other server errors carry `false`.
    if (tomado) return std::unexpected(F{true, "otro programa ya usa la combinación " + a.texto()});
    return std::unexpected(F{false, *otro_error});
  }
  registros_.push_back({a, *codigo, mascara, false});
  return {};
}

// Ungrabs with the stored keycode and mask, not freshly derived ones, because the maps may have
// been reloaded since the grab. Errors are only freed: the registration is already gone from the
// list.
std::expected<void, std::string> AtajosX11::desregistrar(const host::Atajo& a) {
  if (!conexion_) return std::unexpected(*sin_conexion_);
  Releer releer{releer_};
  std::lock_guard l(m_);
  auto it = std::ranges::find_if(registros_, [&](const Registro& r) { return r.atajo == a; });
  if (it == registros_.end()) return std::unexpected("el atajo no está registrado");
  std::vector<xcb_void_cookie_t> pedidos;
  for (auto extra : variantes_de_bloqueo())
    pedidos.push_back(xcb_ungrab_key_checked(conexion_, it->codigo, raiz_, it->mascara | extra));
  registros_.erase(it);
  for (auto& p : pedidos)
    if (xcb_generic_error_t* e = xcb_request_check(conexion_, p)) std::free(e);
  return {};
}

bool AtajosX11::registrado(const host::Atajo& a) {
  std::lock_guard l(m_);
  return std::ranges::any_of(registros_, [&](const Registro& r) { return r.atajo == a; });
}

// Picks the registration under `m_` but calls the handler after releasing it, so that the handler
// can itself call `registrar`, `desregistrar` or `registrado`, which take the same non-recursive
// mutex.
void AtajosX11::entregar(std::uint8_t codigo, std::uint16_t estado, bool presion) {
  std::optional<host::Atajo> atajo;
  {
    std::lock_guard l(m_);
    // Lock keys and pointer buttons are dropped before comparing with stored masks: with NumLock
    // on Mod2, a state of 0x116 (button 1, NumLock, Caps Lock, Control) becomes 4.
    std::uint16_t limpio = estado & kModsReales & ~(XCB_MOD_MASK_LOCK | mascaras_.num_lock);
    for (auto& r : registros_) {
      if (r.codigo != codigo) continue;
      if (presion) {
        // Holding a key repeats presses; only the first one counts until it is released.
        if (r.mascara != limpio || r.presionado) continue;
        r.presionado = true;
      } else {
        // Modifiers are often let go before the key itself: the release belongs to whichever
        // accelerator of this key is down.
        if (!r.presionado) continue;
        r.presionado = false;
      }
      atajo = r.atajo;
      break;
    }
  }
  if (atajo && manejador_) manejador_(*atajo, presion ? host::EstadoTecla::Presionada : host::EstadoTecla::Soltada);
}

void AtajosX11::escuchar() {
  int fd = xcb_get_file_descriptor(conexion_);
  for (;;) {
    pollfd fds[3] = {{fd, POLLIN, 0}, {despertar_, POLLIN, 0}, {releer_, POLLIN, 0}};
    // Replies to registrations on other threads may have queued events without waking poll: those
    // threads poke `releer_` when done, so nothing needs a timeout here (an idle client sleeps).
    xcb_generic_event_t* ev = xcb_poll_for_queued_event(conexion_);
    // The descriptor only announces bytes still in the socket, so the thread sleeps in poll only
    // after finding XCB's own queue empty.
    if (!ev) {
      if (::poll(fds, 3, -1) < 0 && errno != EINTR) return;
      if (fds[1].revents) return;
      if (fds[2].revents) {
        // Reading resets the eventfd's counter; otherwise each later poll would return at once.
        std::uint64_t v;
        (void)!::read(releer_, &v, sizeof v);
      }
      ev = xcb_poll_for_event(conexion_);
      // Having no event is normal after a poke or a signal, so only a broken connection ends the
      // thread here.
      if (!ev) {
        if (xcb_connection_has_error(conexion_)) return;
        continue;
      }
    }
    while (ev) {
      std::uint8_t tipo = ev->response_type & 0x7f;
      if (tipo == XCB_KEY_PRESS) {
        auto* k = reinterpret_cast<xcb_key_press_event_t*>(ev);
        entregar(k->detail, k->state, true);
      } else if (tipo == XCB_KEY_RELEASE) {
        auto* k = reinterpret_cast<xcb_key_release_event_t*>(ev);
        // Auto-repeat sends release+press with one timestamp: not a real release.
        xcb_generic_event_t* sig = xcb_poll_for_queued_event(conexion_);
        if (sig && (sig->response_type & 0x7f) == XCB_KEY_PRESS) {
          auto* p = reinterpret_cast<xcb_key_press_event_t*>(sig);
          if (p->detail == k->detail && p->time == k->time) {
            std::free(sig);
            sig = nullptr;
            std::free(ev);
            ev = xcb_poll_for_queued_event(conexion_);
            continue;
          }
        }
        entregar(k->detail, k->state, false);
        std::free(ev);
        ev = sig;
        continue;
      } else if (tipo == XCB_MAPPING_NOTIFY) {
        std::lock_guard l(m_);
        cargar_teclado();
      }
      std::free(ev);
      ev = xcb_poll_for_queued_event(conexion_);
    }
  }
}

}  // namespace tarvelan::shell
