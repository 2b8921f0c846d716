// The raw body of a scheme request: read to its end without blocking the loop, cut one byte past
// the largest body any command takes, and refused when the stream fails part-way.
#include <gio/gio.h>
#include <gtest/gtest.h>

#include <cstring>
#include <optional>

#include "shell/cuerpo_crudo.h"

using namespace tarvelan;

namespace {

// A stream that gives some bytes and then fails, as a broken connection would.
struct Rota {
  GInputStream padre;
  int lecturas;
};
struct RotaClass {
  GInputStreamClass padre;
};
G_DEFINE_TYPE(Rota, rota, G_TYPE_INPUT_STREAM)

gssize rota_leer(GInputStream* s, void* buf, gsize n, GCancellable*, GError** e) {
  auto* r = reinterpret_cast<Rota*>(s);
  if (r->lecturas++ == 0) {
    const gsize dar = std::min<gsize>(n, 100);
    std::memset(buf, 'a', dar);
    return static_cast<gssize>(dar);
  }
  g_set_error_literal(e, G_IO_ERROR, G_IO_ERROR_CONNECTION_CLOSED, "conexión perdida");
  return -1;
}
void rota_class_init(RotaClass* k) { G_INPUT_STREAM_CLASS(k)->read_fn = rota_leer; }
void rota_init(Rota* r) { r->lecturas = 0; }

std::expected<std::vector<std::uint8_t>, std::string> leer(GInputStream* st, std::size_t limite) {
  std::optional<std::expected<std::vector<std::uint8_t>, std::string>> r;
  shell::leer_cuerpo_crudo(st, limite, [&](auto x) { r = std::move(x); });
  // The caller's loop keeps turning meanwhile.
  while (!r) g_main_context_iteration(nullptr, TRUE);
  return std::move(*r);
}

GInputStream* en_memoria(std::size_t n) {
  auto* datos = static_cast<char*>(g_malloc(n));
  for (std::size_t i = 0; i < n; ++i) datos[i] = static_cast<char>(i % 251);
  return g_memory_input_stream_new_from_data(datos, static_cast<gssize>(n), g_free);
}

}  // namespace

TEST(CuerpoCrudo, WholeBodiesAndBodiesCutPastTheLimit) {
  struct Caso {
    std::size_t tam, limite, esperado;
  } casos[] = {{0, 10, 0}, {10, 10, 10}, {11, 10, 11}, {5000000, 10, 11}, {3000000, 4000000, 3000000}};
  for (const auto& c : casos) {
    GInputStream* st = en_memoria(c.tam);
    auto r = leer(st, c.limite);
    g_object_unref(st);
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(r->size(), c.esperado) << c.tam << " / " << c.limite;
    for (std::size_t i = 0; i < r->size(); ++i)
      if ((*r)[i] != static_cast<std::uint8_t>(i % 251)) {
        ADD_FAILURE() << "byte " << i;
        break;
      }
  }
}

TEST(CuerpoCrudo, AStreamThatFailsPartWayIsRefused) {
  auto* st = G_INPUT_STREAM(g_object_new(rota_get_type(), nullptr));
  auto r = leer(st, shell::kCuerpoCrudoMax);
  g_object_unref(st);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "No se pudo leer el cuerpo del pedido: conexión perdida");
}
