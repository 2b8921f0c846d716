/*
 * Turns system error numbers into text for the user and handles UTF-8 that may be malformed. One
 * strict decoder, `secuencia`, serves the validity check, the lossy copy and the conversion to
 * UTF-32, so they agree on what is valid. The latter two put U+FFFD in place of each byte that
 * cannot start a valid sequence. Trimming goes through UTF-32 and back so that it can test whole
 * characters.
 */
#include "core/errores.h"

#include <cerrno>
#include <cstring>

namespace tarvelan::core {

std::string texto_errno(int numero) {
  // What a player meets while games are written, in the client's own language; the rest as the
  // system says it.
  switch (numero) {
    case ENOSPC: return "No queda espacio en el disco";
    case EDQUOT: return "Se llegó al límite de espacio de este usuario en el disco";
    case EROFS: return "El disco es de solo lectura";
    case EFBIG: return "El archivo es más grande de lo que admite este disco";
    default: break;
  }
  char buf[256];
  // GNU strerror_r may return a static string instead of filling buf.
  const char* s = ::strerror_r(numero, buf, sizeof buf);
  // Copied into a string at once, because `s` may point into the local buffer.
  return std::string(s);
}

std::string texto_error(const std::error_code& ec) {
  // On this platform both categories carry errno values, so they get the same wording as direct
  // system calls; other categories keep their own message.
  if (ec.category() == std::system_category() || ec.category() == std::generic_category())
    return texto_errno(ec.value());
  return ec.message();
}

namespace {
// Length of the valid sequence starting at s[i], or 0.
std::size_t secuencia(std::string_view s, std::size_t i, char32_t* cp) {
  auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  // The first byte gives the length and the top bits, and each following byte adds six more. E2 82
  // AC starts with v = 2, then becomes 0x82 and finally 0x20AC, the euro sign. `cp` is written
  // only on success.
  unsigned char c = b(i);
  if (c < 0x80) {
    *cp = c;
    return 1;
  }
  std::size_t n;
  char32_t v;
  char32_t minimo;
  if ((c & 0xE0) == 0xC0) {
    n = 2, v = c & 0x1F, minimo = 0x80;
  } else if ((c & 0xF0) == 0xE0) {
    n = 3, v = c & 0x0F, minimo = 0x800;
  } else if ((c & 0xF8) == 0xF0) {
    n = 4, v = c & 0x07, minimo = 0x10000;
  } else {
    return 0;
  }
  // Checked before the loop, so a sequence cut off by the end of the text is rejected without
  // reading past it.
  if (i + n > s.size()) return 0;
  for (std::size_t k = 1; k < n; ++k) {
    if ((b(i + k) & 0xC0) != 0x80) return 0;
    v = (v << 6) | (b(i + k) & 0x3F);
  }
  // `minimo` refuses overlong forms: C0 80 decodes to 0, below the 0x80 that two bytes require.
  // Surrogates and values above 0x10FFFF are not characters either.
  if (v < minimo || v > 0x10FFFF || (v >= 0xD800 && v <= 0xDFFF)) return 0;
  *cp = v;
  return n;
}
}  // namespace

std::expected<std::string, std::string> ruta_como_texto(std::string_view ruta) {
  if (es_utf8_valido(ruta)) return std::string(ruta);
  // The name is invalid here, so the message quotes a lossy copy to remain valid UTF-8 itself.
  return std::unexpected("El nombre «" + utf8_con_perdida(ruta) +
                         "» no es texto UTF-8 válido y no se puede usar tal cual: cambiale el nombre y volvé a intentar");
}

std::string utf8_con_perdida(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (std::size_t i = 0; i < bytes.size();) {
    char32_t cp;
    std::size_t n = secuencia(bytes, i, &cp);
    if (n == 0) {
      out += "\xEF\xBF\xBD";
      // Skips a single byte and tries again, so valid text after a bad byte survives. A truncated
      // E2 82 yields two replacement characters.
      ++i;
    } else {
      out.append(bytes.substr(i, n));
      i += n;
    }
  }
  return out;
}

std::string citar(std::string_view texto) {
  std::string out;
  out.reserve(texto.size());
  for (char c : texto) {
    // A NUL becomes a visible backslash and zero, since code that reads C strings would stop at
    // it.
    if (c == '\0')
      out += "\\0";
    else
      out += c;
  }
  return out;
}

bool es_utf8_valido(std::string_view bytes) {
  for (std::size_t i = 0; i < bytes.size();) {
    char32_t cp;
    std::size_t n = secuencia(bytes, i, &cp);
    if (n == 0) return false;
    i += n;
  }
  return true;
}

std::u32string a_utf32(std::string_view utf8) {
  std::u32string out;
  for (std::size_t i = 0; i < utf8.size();) {
    char32_t cp;
    std::size_t n = secuencia(utf8, i, &cp);
    if (n == 0) {
      cp = 0xFFFD;
      n = 1;
    }
    out.push_back(cp);
    i += n;
  }
  return out;
}

// Expects valid code points, as `a_utf32` produces; it does not check for surrogates or values
// above 0x10FFFF. Each branch picks the shortest form, so 0x20AC becomes E2 82 AC.
std::string a_utf8(std::u32string_view texto) {
  std::string out;
  for (char32_t c : texto) {
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out += static_cast<char>(0xE0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (c >> 18));
      out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

bool es_espacio_unicode(char32_t c) {
  // Zero-width characters such as U+200B are not in the list and so are not trimmed.
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

std::string recortar_unicode(std::string_view utf8) {
  auto t = a_utf32(utf8);
  std::size_t a = 0, b = t.size();
  while (a < b && es_espacio_unicode(t[a])) ++a;
  while (b > a && es_espacio_unicode(t[b - 1])) --b;
  // Text made only of spaces leaves a equal to b and gives an empty string. Malformed bytes come
  // back as U+FFFD even when nothing is trimmed.
  return a_utf8(std::u32string_view(t).substr(a, b - a));
}

}  // namespace tarvelan::core
