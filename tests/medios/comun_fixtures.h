#pragma once
// Where the generated audio files are, and small helpers for tests that read them.
#include <cctype>
#include <cstdio>
#include <string>

namespace corvalo::prueba {

inline std::string fixture(const std::string& nombre) {
  return std::string(CORVALO_BUILD) + "/fixtures/" + nombre;
}

// A test case's name made of a file name: what is not a letter or a digit becomes '_'.
inline std::string nombre_de_caso(std::string n) {
  for (char& ch : n)
    if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
  return n;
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
