/*
 * Collects a stream into a byte vector through a chain of asynchronous reads. One heap-allocated
 * state travels along the chain: `siguiente` releases it to GIO as callback data, and `al_leer`
 * takes it back, then either reports the result or starts the next read.
 */
#include "shell/cuerpo_crudo.h"

#include <algorithm>
#include <memory>

namespace tarvelan::shell {

namespace {

struct Lectura {
  GInputStream* st;
  std::size_t limite;
  std::vector<std::uint8_t> datos;
  std::function<void(std::expected<std::vector<std::uint8_t>, std::string>)> listo;
  ~Lectura() { g_object_unref(st); }
};

void siguiente(std::unique_ptr<Lectura> l);

void al_leer(GObject* fuente, GAsyncResult* res, gpointer p) {
  std::unique_ptr<Lectura> l(static_cast<Lectura*>(p));
  GError* e = nullptr;
  GBytes* b = g_input_stream_read_bytes_finish(G_INPUT_STREAM(fuente), res, &e);
  if (!b) {
    std::string motivo = std::string("No se pudo leer el cuerpo del pedido: ") + (e ? e->message : "error desconocido");
    g_clear_error(&e);
    // The callback is moved out first so that the state, with its stream reference, is already
    // gone when it runs.
    auto listo = std::move(l->listo);
    l.reset();
    listo(std::unexpected(std::move(motivo)));
    return;
  }
  gsize n = 0;
  const auto* d = static_cast<const std::uint8_t*>(g_bytes_get_data(b, &n));
  if (n > 0) l->datos.insert(l->datos.end(), d, d + n);
  g_bytes_unref(b);
  if (n == 0 || l->datos.size() > l->limite) {
    auto listo = std::move(l->listo);
    auto datos = std::move(l->datos);
    l.reset();
    listo(std::move(datos));
    return;
  }
  siguiente(std::move(l));
}

void siguiente(std::unique_ptr<Lectura> l) {
  // At least 1, since another read starts only while the size is within `limite`. With a limit of
  // 10, the first read asks for 11; if 4 arrive, the next asks for 7.
  const std::size_t falta = l->limite + 1 - l->datos.size();
  GInputStream* st = l->st;
  g_input_stream_read_bytes_async(st, std::min<std::size_t>(falta, 256 * 1024), G_PRIORITY_DEFAULT, nullptr, al_leer,
                                  l.release());
}

}  // namespace

void leer_cuerpo_crudo(GInputStream* st, std::size_t limite,
                       std::function<void(std::expected<std::vector<std::uint8_t>, std::string>)> listo) {
  siguiente(std::unique_ptr<Lectura>(new Lectura{G_INPUT_STREAM(g_object_ref(st)), limite, {}, std::move(listo)}));
}

}  // namespace tarvelan::shell
