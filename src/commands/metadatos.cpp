/*
 * Fills the four text fields of an mp3 from two tags: the frame list at the start of the file,
 * then the fixed 128-byte block at its end, which adds just what the first left empty. Raw bytes
 * are decoded to UTF-32 according to their encoding, trimmed, and stored as UTF-8. The parsers
 * work on spans in memory; the file steps read the bytes they need and hand them to those same
 * parsers. A tag that is absent or cannot be read whole is passed over without an error.
 */
#include "commands/metadatos.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <vector>

#include "platform/medios/archivo.h"
#include "platform/nombres_sistema.h"

namespace corvalo {

namespace {

constexpr char32_t kReemplazo = 0xFFFD;

// The Unicode white space set written out, so the answer does not depend on the locale.
bool es_espacio(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
         c == 0x205F || c == 0x3000;
}

// Seven bits count in each byte, so the result stays below 2^28: 00 00 02 01 gives 2 * 128 + 1 =
// 257, where big_endian reads 513.
std::uint32_t syncsafe(const std::uint8_t* b) {
  return (std::uint32_t{b[0] & 0x7Fu} << 21) | (std::uint32_t{b[1] & 0x7Fu} << 14) |
         (std::uint32_t{b[2] & 0x7Fu} << 7) | std::uint32_t{b[3] & 0x7Fu};
}

// Each byte is widened before its shift; left alone, b[0] would become an int, too small for 0x80
// or more shifted by 24.
std::uint32_t big_endian(const std::uint8_t* b) {
  return (std::uint32_t{b[0]} << 24) | (std::uint32_t{b[1]} << 16) | (std::uint32_t{b[2]} << 8) |
         std::uint32_t{b[3]};
}

// UTF-8 with every invalid sequence (its longest valid beginning) replaced by U+FFFD.
std::u32string utf8_a_texto(std::span<const std::uint8_t> s) {
  std::u32string t;
  t.reserve(s.size());
  std::size_t i = 0;
  const std::size_t n = s.size();
  while (i < n) {
    const std::uint8_t b = s[i];
    if (b < 0x80) {
      t.push_back(b);
      ++i;
      continue;
    }
    int largo;
    char32_t cp;
    // Limits for the next continuation byte. E0 and F0 raise the lower one to refuse overlong
    // forms; ED and F4 reduce the upper one to refuse surrogates and values above U+10FFFF.
    std::uint8_t bajo = 0x80, alto = 0xBF;
    if (b >= 0xC2 && b <= 0xDF) {
      largo = 2;
      cp = b & 0x1F;
    } else if (b >= 0xE0 && b <= 0xEF) {
      largo = 3;
      cp = b & 0x0F;
      if (b == 0xE0) bajo = 0xA0;
      if (b == 0xED) alto = 0x9F;
    } else if (b >= 0xF0 && b <= 0xF4) {
      largo = 4;
      cp = b & 0x07;
      if (b == 0xF0) bajo = 0x90;
      if (b == 0xF4) alto = 0x8F;
    } else {
      // A stray continuation byte, C0, C1 or anything from F5 up cannot start a sequence and costs
      // one replacement by itself.
      t.push_back(kReemplazo);
      ++i;
      continue;
    }
    std::size_t j = i + 1;
    bool completo = true;
    for (int k = 1; k < largo; ++k, ++j) {
      if (j >= n || s[j] < bajo || s[j] > alto) {
        completo = false;
        break;
      }
      cp = (cp << 6) | (s[j] & 0x3F);
      // The narrowed limits concern the second byte alone.
      bajo = 0x80;
      alto = 0xBF;
    }
    t.push_back(completo ? cp : kReemplazo);
    // After a failure j rests on the offending byte, which is read again as a possible start: E2
    // 82 41 gives U+FFFD and then "A". Since j is at least i + 1, the loop always advances.
    i = j;
  }
  return t;
}

// UTF-16 code units with every unpaired surrogate replaced by U+FFFD.
std::u32string utf16_a_texto(const std::vector<char16_t>& u) {
  std::u32string t;
  t.reserve(u.size());
  for (std::size_t i = 0; i < u.size(); ++i) {
    const char16_t c = u[i];
    if (c >= 0xD800 && c <= 0xDBFF) {
      if (i + 1 < u.size() && u[i + 1] >= 0xDC00 && u[i + 1] <= 0xDFFF) {
        // D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = U+1F600; the extra ++i then skips the
        // second half.
        t.push_back(0x10000 + ((char32_t{c} - 0xD800) << 10) + (char32_t{u[i + 1]} - 0xDC00));
        ++i;
      } else {
        t.push_back(kReemplazo);
      }
    } else if (c >= 0xDC00 && c <= 0xDFFF) {
      t.push_back(kReemplazo);
    } else {
      t.push_back(c);
    }
  }
  return t;
}

// The text of a text frame's body: its encoding byte, then the text.
std::optional<std::u32string> texto_de_cuadro(std::span<const std::uint8_t> d) {
  if (d.empty()) return std::nullopt;
  switch (d[0]) {
    case 0:
      return recortar_texto(latin1_a_texto(d.subspan(1)));
    case 3:
      return recortar_texto(utf8_a_texto(d.subspan(1)));
    case 1:
    case 2: {
      std::size_t inicio = 1;
      // Big-endian holds for encoding 2 and for encoding 1 without a byte order mark; FF FE
      // switches it.
      bool big = true;
      if (d[0] == 1 && d.size() >= 3) {
        if (d[1] == 0xFE && d[2] == 0xFF) {
          inicio = 3;
        } else if (d[1] == 0xFF && d[2] == 0xFE) {
          inicio = 3;
          big = false;
        }
      }
      std::vector<char16_t> unidades;
      if (inicio + 1 < d.size()) {
        // The division drops an odd byte left at the end.
        const std::size_t cuantas = (d.size() - inicio) / 2;
        unidades.reserve(cuantas);
        for (std::size_t k = 0; k < cuantas; ++k) {
          const std::uint8_t a = d[inicio + 2 * k], b = d[inicio + 2 * k + 1];
          const char16_t u = big ? static_cast<char16_t>((a << 8) | b)
                                 : static_cast<char16_t>((b << 8) | a);
          // The text stops at the first zero unit, so whatever follows a terminator is left out.
          if (u == 0) break;
          unidades.push_back(u);
        }
      }
      return recortar_texto(utf16_a_texto(unidades));
    }
    default:
      return std::nullopt;
  }
}

void llenar_si_vacio(std::optional<std::string>& campo, const std::optional<std::u32string>& t) {
  if (!campo && t) campo = texto_a_utf8(*t);
}

// The length of id decides how many characters are compared, so nombre must hold at least that
// many.
bool es_id(std::span<const std::uint8_t> id, const char* nombre) {
  return std::equal(id.begin(), id.end(), reinterpret_cast<const std::uint8_t*>(nombre));
}

}  // namespace

std::u32string latin1_a_texto(std::span<const std::uint8_t> bytes) {
  return std::u32string(bytes.begin(), bytes.end());
}

// Zeros go first because they may hide spaces: "Hola", two spaces and zero padding become "Hola".
// The two ends never cross, so a text of nothing but padding finishes with a == b.
std::optional<std::u32string> recortar_texto(std::u32string_view t) {
  std::size_t a = 0, b = t.size();
  while (a < b && t[a] == 0) ++a;
  while (b > a && t[b - 1] == 0) --b;
  while (a < b && es_espacio(t[a])) ++a;
  while (b > a && es_espacio(t[b - 1])) --b;
  if (a == b) return std::nullopt;
  return std::u32string(t.substr(a, b - a));
}

std::string texto_a_utf8(std::u32string_view t) {
  std::string s;
  s.reserve(t.size());
  for (char32_t c : t) {
    // A surrogate has no valid UTF-8 form, so it is replaced before the length is chosen.
    if (c >= 0xD800 && c <= 0xDFFF) c = kReemplazo;
    if (c < 0x80) {
      s.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
      // U+00E9 takes this branch: 0xC0 | 3 and 0x80 | 0x29 give C3 A9.
      s.push_back(static_cast<char>(0xC0 | (c >> 6)));
      s.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
      s.push_back(static_cast<char>(0xE0 | (c >> 12)));
      s.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
      s.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
      s.push_back(static_cast<char>(0xF0 | (c >> 18)));
      s.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
      s.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
      s.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
  }
  return s;
}

std::optional<CabeceraId3v2> leer_cabecera_id3v2(std::span<const std::uint8_t> diez) {
  // The length must be checked first: the lines below index up to byte 9.
  if (diez.size() < 10) return std::nullopt;
  if (diez[0] != 'I' || diez[1] != 'D' || diez[2] != '3') return std::nullopt;
  if (diez[3] < 2 || diez[3] > 4) return std::nullopt;
  return CabeceraId3v2{diez[3], syncsafe(diez.data() + 6)};
}

void leer_cuerpo_id3v2(std::span<const std::uint8_t> cuerpo, std::uint8_t version,
                       MetadatosAudio& m) {
  const std::uint64_t n = cuerpo.size();
  if (n < 10) return;
  // Offsets are 64-bit, so p + 10 + tamano cannot wrap whatever 32-bit size a frame claims.
  std::uint64_t p = 0;
  while (p + 10 <= n) {
    const auto id = cuerpo.subspan(p, 4);
    // A zero id marks the padding after the last frame.
    if (id[0] == 0 && id[1] == 0 && id[2] == 0 && id[3] == 0) break;
    const std::uint64_t tamano =
        version == 4 ? syncsafe(cuerpo.data() + p + 4) : big_endian(cuerpo.data() + p + 4);
    // A frame that claims more than what remains ends the walk; fields already filled stay.
    if (tamano == 0 || p + 10 + tamano > n) break;
    const auto datos = cuerpo.subspan(p + 10, tamano);
    // Stays null for a frame that feeds no field. TDRC and TYER share the year, so the first with
    // usable text wins.
    std::optional<std::string>* campo = nullptr;
    if (es_id(id, "TIT2"))
      campo = &m.titulo;
    else if (es_id(id, "TPE1"))
      campo = &m.artista;
    else if (es_id(id, "TALB"))
      campo = &m.album;
    else if (es_id(id, "TDRC") || es_id(id, "TYER"))
      campo = &m.anio;
    // Only a field still empty takes a text; decoding is pure, so other frames are skipped.
    if (campo != nullptr && !*campo) llenar_si_vacio(*campo, texto_de_cuadro(datos));
    p += 10 + tamano;
  }
}

void leer_id3v1(std::span<const std::uint8_t> u, MetadatosAudio& m) {
  // The exact size makes the fixed offsets below valid; the furthest one ends at 93 + 4 = 97.
  if (u.size() != 128 || u[0] != 'T' || u[1] != 'A' || u[2] != 'G') return;
  auto campo = [&](std::size_t desde, std::size_t largo) {
    return recortar_texto(latin1_a_texto(u.subspan(desde, largo)));
  };
  if (!m.titulo) llenar_si_vacio(m.titulo, campo(3, 30));
  if (!m.artista) llenar_si_vacio(m.artista, campo(33, 30));
  if (!m.album) llenar_si_vacio(m.album, campo(63, 30));
  if (!m.anio) llenar_si_vacio(m.anio, campo(93, 4));
}

MetadatosAudio leer_metadatos_bytes(std::span<const std::uint8_t> archivo) {
  MetadatosAudio m;
  if (archivo.size() >= 10) {
    const auto cabecera = leer_cabecera_id3v2(archivo.first(10));
    // The subtraction cannot wrap after the check above. A body longer than the remaining bytes is
    // skipped whole, as in paso_id3v2.
    if (cabecera && cabecera->tamano > 0 && archivo.size() - 10 >= cabecera->tamano)
      leer_cuerpo_id3v2(archivo.subspan(10, cabecera->tamano), cabecera->version, m);
  }
  if (archivo.size() >= 128) leer_id3v1(archivo.last(128), m);
  return m;
}

namespace {

// Reads exactly n bytes of the tag body; no value when the file ends first or a read fails. The
// buffer grows with what the file really holds, not with the size the tag claims.
std::optional<std::vector<std::uint8_t>> leer_cuerpo(ArchivoAbierto& archivo, std::uint32_t n) {
  constexpr std::size_t kTrozo = 1 << 20;
  std::vector<std::uint8_t> cuerpo;
  std::size_t leidos = 0;
  while (leidos < n) {
    const std::size_t trozo = std::min<std::size_t>(n - leidos, kTrozo);
    // The pointer is taken again after each resize, which may move the buffer. It runs at most one
    // piece ahead of the bytes read.
    cuerpo.resize(leidos + trozo);
    auto r = archivo.leer_completo(cuerpo.data() + leidos, trozo);
    if (!r || r.valor() < trozo) return std::nullopt;
    leidos += trozo;
  }
  return cuerpo;
}

void paso_id3v2(ArchivoAbierto& archivo, MetadatosAudio& m) {
  if (!archivo.mover(0, SEEK_SET)) return;
  std::array<std::uint8_t, 10> cabecera{};
  auto r = archivo.leer_completo(cabecera.data(), cabecera.size());
  if (!r || r.valor() < cabecera.size()) return;
  const auto c = leer_cabecera_id3v2(cabecera);
  if (!c || c->tamano == 0) return;
  // Reading the header left the position at byte 10, where the body begins, so no seek is needed.
  const auto cuerpo = leer_cuerpo(archivo, c->tamano);
  if (!cuerpo) return;
  leer_cuerpo_id3v2(*cuerpo, c->version, m);
}

void paso_id3v1(ArchivoAbierto& archivo, MetadatosAudio& m) {
  const auto largo = archivo.largo();
  // A shorter file has no byte 128 places before its end to seek to.
  if (!largo || largo.valor() < 128) return;
  if (!archivo.mover(-128, SEEK_END)) return;
  std::array<std::uint8_t, 128> cola{};
  auto r = archivo.leer_completo(cola.data(), cola.size());
  if (!r || r.valor() < cola.size()) return;
  leer_id3v1(cola, m);
}

}  // namespace

Resultado<MetadatosAudio> obtener_metadatos_audio(const std::string& ruta) {
  // Opening comes before the extension check, so a file that cannot be opened is an error whatever
  // its extension.
  auto archivo = abrir_archivo(ruta_de_texto(ruta));  // the text's own bytes (nombres_sistema.h)
  if (!archivo) return fallo("No se pudo abrir el archivo: " + archivo.error());
  MetadatosAudio m;
  const auto extension = extension_de_ruta(ruta);
  if (!extension || !es_utf8_valido(*extension)) return m;
  std::string minusculas(*extension);
  for (char& c : minusculas)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  if (minusculas != "mp3") return m;
  paso_id3v2(archivo.valor(), m);
  paso_id3v1(archivo.valor(), m);
  return m;
}

}  // namespace corvalo
