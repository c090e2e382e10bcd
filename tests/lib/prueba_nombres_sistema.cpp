// Paths as text and back: every name turns back into its own bytes, the text is always valid
// UTF-8, valid names other than the reserved characters stay as they are, and no text turns into
// a path with other separators or components than its own.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include <nlohmann/json.hpp>

#include "platform/nombres_sistema.h"

using namespace corvalo;

namespace {
// Only the ASCII bytes, in order: what decides the separators and "." components of a path.
std::string ascii(const std::string& s) {
  std::string a;
  for (char c : s)
    if (static_cast<unsigned char>(c) < 0x80) a += c;
  return a;
}

bool utf8_valido(const std::string& s) {
  try {
    (void)nlohmann::json(s).dump();
    return true;
  } catch (const nlohmann::json::exception&) {
    return false;
  }
}
}  // namespace

TEST(NombresSistema, CasosConocidos) {
  struct Caso {
    std::string bytes, texto;
  } casos[] = {
      {"/música/Tema.wav", "/música/Tema.wav"},
      {"/m/Canci\xF3n vieja.wav", "/m/Canci\uEFF3n vieja.wav"},
      {"\xC3", "\uEFC3"},                                 // a character cut short
      {"\xC0\xAF", "\uEFC0\uEFAF"},                       // an overlong "/" stays two marks
      {"\xED\xA0\x80", "\uEFED\uEFA0\uEF80"},             // a surrogate
      {"\xF4\x90\x80\x80", "\uEFF4\uEF90\uEF80\uEF80"},   // past U+10FFFF
      {"\uEF80", "\uEFEE\uEFBE\uEF80"},                   // a reserved character, as its bytes
      {"\uEF7F\uF000\U0001F3B5", "\uEF7F\uF000\U0001F3B5"},  // its neighbours, as they are
      {"", ""},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.texto);
    EXPECT_EQ(texto_de_ruta(c.bytes), c.texto);
    EXPECT_EQ(ruta_de_texto(c.texto), c.bytes);
  }
}

TEST(NombresSistema, CualquierNombreVuelveASusBytes) {
  std::mt19937 azar(26);
  const std::string piezas[] = {"a", "/", ".", "..", "ñ", "\xF3", "\xC3", "\xEE\xBE", "\uEF80", "\uEFFF", "\xFF", "€"};
  for (int vuelta = 0; vuelta < 20000; ++vuelta) {
    std::string bytes;
    const int n = static_cast<int>(azar() % 12);
    for (int i = 0; i < n; ++i) {
      if (azar() % 3 == 0) bytes += static_cast<char>(azar() % 256);
      else bytes += piezas[azar() % std::size(piezas)];
    }
    const std::string texto = texto_de_ruta(bytes);
    ASSERT_TRUE(utf8_valido(texto)) << testing::PrintToString(bytes);
    ASSERT_EQ(ruta_de_texto(texto), bytes) << testing::PrintToString(bytes);
    ASSERT_EQ(ascii(texto), ascii(bytes));
  }
}

// A text made up by hand (not one the shell gave) still names only what its own separators say.
TEST(NombresSistema, NingunTextoCambiaLosSeparadoresNiLosComponentes) {
  std::mt19937 azar(4113);
  const std::string piezas[] = {"/", ".", "a", "\uEF80", "\uEFAE", "\uEFAF", "\uEFFF", "\uEF00", "\uEF2F", "\xEE\xBE", "\xAF"};
  for (int vuelta = 0; vuelta < 20000; ++vuelta) {
    std::string texto;
    const int n = static_cast<int>(azar() % 10);
    for (int i = 0; i < n; ++i) texto += piezas[azar() % std::size(piezas)];
    const std::string bytes = ruta_de_texto(texto);
    ASSERT_EQ(ascii(bytes), ascii(texto)) << testing::PrintToString(texto);
    ASSERT_EQ(bytes.find('\0'), std::string::npos);
  }
}
