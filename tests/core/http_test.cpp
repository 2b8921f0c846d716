/*
 * Checks that addresses are parsed and normalised as a browser does it, and that a status code is
 * turned into text with its reason phrase. Each table row gives the input, the normalised address
 * or nullopt, and the host.
 */
#include <gtest/gtest.h>

#include "core/http.h"

using namespace tarvelan::core::http;

// Upload addresses the page hands over, read as a browser reads them.
TEST(DireccionWeb, ComoLaLeeUnNavegador) {
  struct Caso {
    std::string texto;
    std::optional<std::string> url;  // nullopt: does not parse
    std::string host;
  };
  using namespace std::string_literals;
  // Rows with an embedded NUL need the s suffix, because a string built from a plain literal stops
  // at the first NUL. A space becomes %20 in a path but makes a host invalid, while tabs and line
  // breaks are dropped anywhere.
  const Caso casos[] = {
      {"https://a.example/x?y=1", "https://a.example/x?y=1", "a.example"},
      {"HTTPS://A.Example/X", "https://A.Example/X", "a.example"},
      {"https://a.example/x y", "https://a.example/x%20y", "a.example"},
      {"https://a.example/\xC3\xA9?q=\"<>`", "https://a.example/%C3%A9?q=%22%3C%3E%60", "a.example"},
      {"https:a.example/x", "https://a.example/x", "a.example"},
      {"https:///a.example/x", "https://a.example/x", "a.example"},
      {"https:\\\\a.example\\x\\y", "https://a.example/x/y", "a.example"},
      {"http://127.0.0.1./x", "http://127.0.0.1/x", "127.0.0.1"},
      {"http://127.1/x", "http://127.0.0.1/x", "127.0.0.1"},
      {"http://0x7f.0.0.1/x", "http://127.0.0.1/x", "127.0.0.1"},
      {"http://localhost./x", "http://localhost./x", "localhost."},
      {"http://[::1]:9000/x", "http://[::1]:9000/x", "[::1]"},
      {"https://u:p@a.example:8443/x#f", "https://u:p@a.example:8443/x#f", "a.example"},
      {"  \nhttps://a.example/x\t \n", "https://a.example/x", "a.example"},
      {"https://a.ex\tample/x\ny\r", "https://a.example/xy", "a.example"},
      {"https://a.example/x\0y"s, "https://a.example/x%00y", "a.example"},
      {"mailto:a@b.example", "mailto:a@b.example", ""},
      {"file:///etc/passwd", "file:///etc/passwd", ""},
      {"https://exa mple.com/x", std::nullopt, ""},
      {"https://a\0b.example/x"s, std::nullopt, ""},
      {"http://localhost:99999/x", std::nullopt, ""},
      {"https://", std::nullopt, ""},
      {"https:", std::nullopt, ""},
      {"//a.example/x", std::nullopt, ""},
      {"/una/ruta", std::nullopt, ""},
      {"a.example/x", std::nullopt, ""},
      {"", std::nullopt, ""},
      {"\t\n ", std::nullopt, ""},
  };
  for (const auto& c : casos) {
    auto d = analizar_como_navegador(c.texto);
    if (!c.url) {
      // The message reads d only when the check fails, which is when d holds a value.
      EXPECT_FALSE(d) << c.texto << " -> " << d->url;
      continue;
    }
    // Stops the test here, since the next lines dereference d.
    ASSERT_TRUE(d) << c.texto;
    EXPECT_EQ(d->url, *c.url) << c.texto;
    EXPECT_EQ(d->host, c.host) << c.texto;
  }
}

TEST(DireccionWeb, EstadoYRazon) {
  EXPECT_EQ(estado_y_razon(403), "403 Forbidden");
  // A code with no standard phrase still gives a text.
  EXPECT_EQ(estado_y_razon(599), "599 <unknown status code>");
}
