#pragma once
// Checks the install tests share: a file's bytes, a command's error answer, a file's mode bits.
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "core/archivos.h"
#include "core/json.h"

namespace tarvelan::prueba::instalacion {

// A file's bytes, or the reason it could not be read between < >.
inline std::string leer(const std::filesystem::path& p) {
  auto r = core::leer_archivo(p);
  return r ? *r : "<" + r.error() + ">";
}
inline core::Json error(const std::string& e) { return {{"error", e}}; }
inline unsigned modo(const std::filesystem::path& p) {
  struct stat st{};
  ::stat(p.c_str(), &st);
  return st.st_mode & 07777;
}

}  // namespace tarvelan::prueba::instalacion
