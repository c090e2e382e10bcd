/*
 * Matches paths and plain texts against wildcard patterns, and resolves a path's symbolic links
 * one component at a time. Path matching splits both sides at the slashes, then pairs the pieces
 * recursively, while text matching hands the whole string to the single-component matcher. Only
 * the canonicalisation reads the file system; the matchers work purely on their arguments.
 */
#include "platform/ventana/rutas.h"

#include <cerrno>
#include <deque>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace corvalo::ventana {

namespace {

// Empty pieces are dropped, so "/a//b/" gives "a" and "b". The views point into `s`, which must
// outlive them.
std::vector<std::string_view> componentes(std::string_view s) {
  std::vector<std::string_view> partes;
  std::size_t i = 0;
  while (i <= s.size()) {
    std::size_t j = s.find('/', i);
    if (j == std::string_view::npos) j = s.size();
    if (j > i) partes.push_back(s.substr(i, j - i));
    i = j + 1;
  }
  return partes;
}

// One component against one component pattern ("*", "?", "\x"); with `cruza` "*" and "?" also
// match "/" (addresses have no components).
bool coincide_componente(std::string_view p, std::string_view t, bool cruza) {
  constexpr auto npos = std::string_view::npos;
  std::size_t pi = 0, ti = 0, estrella = npos, marca = 0;
  while (ti < t.size()) {
    if (pi < p.size()) {
      const char c = p[pi];
      if (c == '*') {
        estrella = pi++;
        marca = ti;
        continue;
      }
      if (c == '?') {
        if (cruza || t[ti] != '/') {
          ++pi;
          ++ti;
          continue;
        }
      } else if (c == '\\' && pi + 1 < p.size()) {
        // A backslash that ends the pattern fails the size test above and is compared as a literal
        // character.
        if (p[pi + 1] == t[ti]) {
          pi += 2;
          ++ti;
          continue;
        }
      } else if (c == t[ti]) {
        ++pi;
        ++ti;
        continue;
      }
    }
    // On a mismatch the last "*" takes one more character and matching resumes just after it. With
    // "*ab" against "aab", the second "a" fails against "b", `marca` moves to 1, and "ab" then
    // matches.
    if (estrella != npos && (cruza || t[marca] != '/')) {
      pi = estrella + 1;
      ti = ++marca;
      continue;
    }
    return false;
  }
  while (pi < p.size() && p[pi] == '*') ++pi;
  return pi == p.size();
}

bool coincide_desde(const std::vector<std::string_view>& p, std::size_t i,
                    const std::vector<std::string_view>& t, std::size_t j) {
  if (i == p.size()) return j == t.size();
  if (p[i] == "**") {
    for (std::size_t k = j; k <= t.size(); ++k)
      if (coincide_desde(p, i + 1, t, k)) return true;
    return false;
  }
  if (j == t.size()) return false;
  return coincide_componente(p[i], t[j], false) && coincide_desde(p, i + 1, t, j + 1);
}

}  // namespace

bool coincide_patron_ruta(std::string_view patron, std::string_view ruta) {
  if (patron.empty() || ruta.empty()) return false;
  // Absolute patterns match absolute paths only, and the other way round.
  if ((patron.front() == '/') != (ruta.front() == '/')) return false;
  return coincide_desde(componentes(patron), 0, componentes(ruta), 0);
}

bool coincide_patron_texto(std::string_view patron, std::string_view texto) {
  return coincide_componente(patron, texto, true);
}

std::string escapar_patron(std::string_view ruta) {
  std::string s;
  for (char c : ruta) {
    if (c == '*' || c == '?' || c == '\\' || c == '[' || c == ']' || c == '{' || c == '}') s += '\\';
    s += c;
  }
  return s;
}

std::optional<std::filesystem::path> ruta_canonica(std::string_view ruta) {
  // A NUL would cut the string short at `c_str()`, and lstat would look at a different path.
  if (ruta.empty() || ruta.front() != '/' || ruta.find('\0') != std::string_view::npos)
    return std::nullopt;

  std::deque<std::string> pendientes;
  for (auto c : componentes(ruta)) pendientes.emplace_back(c);
  std::vector<std::string> hecho;  // components of the resolved prefix
  bool existe = true;               // the resolved prefix exists, so links below it can be read
  int enlaces = 0;

  auto prefijo = [&] {
    std::string s;
    for (const auto& c : hecho) s += "/" + c;
    return s.empty() ? std::string("/") : s;
  };

  while (!pendientes.empty()) {
    std::string c = std::move(pendientes.front());
    pendientes.pop_front();
    if (c == ".") continue;
    if (c == "..") {
      // Links before it are already resolved, so this steps to the parent of the link's target. At
      // the root it stays there.
      if (!hecho.empty()) hecho.pop_back();
      continue;
    }
    hecho.push_back(c);
    if (!existe) continue;
    std::string actual = prefijo();
    struct stat st;
    if (lstat(actual.c_str(), &st) != 0) {
      existe = false;  // the rest is taken as written
      continue;
    }
    if (!S_ISLNK(st.st_mode)) continue;
    // A loop would refill the queue forever; the forty-first link ends the walk.
    if (++enlaces > 40) return std::nullopt;
    // Some links, such as those in /proc, report size 0, hence the fallback of 256.
    std::string destino(static_cast<std::size_t>(st.st_size > 0 ? st.st_size : 256) + 1, '\0');
    ssize_t n = readlink(actual.c_str(), destino.data(), destino.size());
    if (n < 0) return std::nullopt;
    destino.resize(static_cast<std::size_t>(n));
    // A relative target starts from the link's directory, so the link's own name goes.
    hecho.pop_back();
    if (!destino.empty() && destino.front() == '/') hecho.clear();
    auto nuevos = componentes(destino);
    // Pushed in reverse to keep their order ahead of what is left: target "x/y" with "z" pending
    // gives x, y, z.
    for (auto it = nuevos.rbegin(); it != nuevos.rend(); ++it) pendientes.emplace_front(*it);
  }
  return std::filesystem::path(prefijo());
}

}  // namespace corvalo::ventana
