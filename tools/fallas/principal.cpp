// Serves a folder on a loopback port until stdin closes: servidor-fallas <folder> [port].
// Prints the port on the first line so scripts can read it.
#include <cstdio>
#include <cstdlib>
#include <iostream>

#include "servidor_fallas.h"

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "uso: %s <carpeta> [puerto]\n", argv[0]);
    return 2;
  }
  tarvelan::fallas::Servidor s(argc > 2 ? static_cast<std::uint16_t>(std::atoi(argv[2])) : 0);
  s.servir_carpeta(argv[1]);
  std::cout << s.puerto() << std::endl;
  std::string linea;
  while (std::getline(std::cin, linea)) {
  }
  return 0;
}
