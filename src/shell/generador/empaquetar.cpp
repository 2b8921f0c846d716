// Build tool: packs a folder of web assets, each Brotli-compressed, into one file the executable
// embeds. Entry: u32 path length, path ("/index.html"), u32 original size, u32 stored size, bytes.
#include <brotli/encode.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

namespace fs = std::filesystem;

// Writes the low byte first whatever the machine's byte order: 300, or 0x12c, becomes 2c 01 00 00.
static void u32(std::ofstream& o, std::uint32_t v) {
  unsigned char b[4] = {static_cast<unsigned char>(v), static_cast<unsigned char>(v >> 8),
                        static_cast<unsigned char>(v >> 16), static_cast<unsigned char>(v >> 24)};
  o.write(reinterpret_cast<char*>(b), 4);
}

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "uso: empaquetar <carpeta> <salida>\n";
    return 2;
  }
  const fs::path raiz = argv[1];
  std::vector<fs::path> archivos;
  for (const auto& e : fs::recursive_directory_iterator(raiz))
    if (e.is_regular_file()) archivos.push_back(e.path());
  // Directory iteration has no fixed order; sorting makes the entry order depend on the paths
  // alone.
  std::sort(archivos.begin(), archivos.end());
  const fs::path tmp = std::string(argv[2]) + ".tmp";
  std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
  // Entries follow one another with no count or end mark, so the file's end closes the list.
  for (const auto& p : archivos) {
    std::ifstream in(p, std::ios::binary);
    std::vector<std::uint8_t> datos((std::istreambuf_iterator<char>(in)), {});
    std::vector<std::uint8_t> comp(BrotliEncoderMaxCompressedSize(datos.size()) + 64);
    // Holds the buffer's capacity going in and the compressed length coming out, hence the later
    // write uses `tam` and not `comp.size()`.
    std::size_t tam = comp.size();
    if (!BrotliEncoderCompress(BROTLI_MAX_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, datos.size(),
                               datos.data(), &tam, comp.data())) {
      std::cerr << "no se pudo comprimir " << p << "\n";
      return 1;
    }
    // With root "web", the file "web/css/a.css" gets the key "/css/a.css", with forward slashes on
    // any platform.
    const std::string clave = std::string("/").append(fs::relative(p, raiz).generic_string());
    u32(out, static_cast<std::uint32_t>(clave.size()));
    out.write(clave.data(), static_cast<std::streamsize>(clave.size()));
    u32(out, static_cast<std::uint32_t>(datos.size()));
    u32(out, static_cast<std::uint32_t>(tam));
    out.write(reinterpret_cast<const char*>(comp.data()), static_cast<std::streamsize>(tam));
  }
  // Closing flushes, so a late write error shows in the check below. Stream errors persist, so
  // that one check covers the earlier writes too, and a failure leaves the previous output in
  // place.
  out.close();
  if (!out) return 1;
  fs::rename(tmp, argv[2]);
  std::cout << archivos.size() << " archivos empaquetados\n";
  return 0;
}
