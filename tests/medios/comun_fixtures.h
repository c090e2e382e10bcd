#pragma once
// Where the generated audio files are, and small helpers for tests that read them.
#include <cstdio>
#include <string>

namespace corvalo::prueba {

inline std::string fixture(const std::string& nombre) {
  return std::string(CORVALO_BUILD) + "/fixtures/" + nombre;
}

// Standard output of a shell command (ffprobe), trimmed of its final newline.
inline std::string salida_de(const std::string& orden) {
  std::string s;
  if (FILE* p = popen(orden.c_str(), "r")) {
    char buf[4096];
    std::size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) s.append(buf, n);
    pclose(p);
  }
  while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
  return s;
}

}  // namespace corvalo::prueba
