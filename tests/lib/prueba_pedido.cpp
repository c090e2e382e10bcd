// Reading a request's text with the nesting bound: what it keeps, what it drops, and how names
// are quoted in refusals.
#include <gtest/gtest.h>

#include <string>

#include "platform/solicitud.h"

using namespace corvalo;
using nlohmann::json;

namespace {
std::string anidar(std::size_t niveles, const std::string& dentro = "") {
  return std::string(niveles, '[') + dentro + std::string(niveles, ']');
}
}  // namespace

TEST(LeerPedido, LeeComoElLectorComunLoQueNoPasaElLimite) {
  for (const std::string& texto : std::initializer_list<std::string>{
           R"({"cmd":"audio_estado","args":{"a":[1,2.5,-3,"x",null,true,{"b":{}}],"a":7}})",
           R"("solo un texto")", "12", "[]", R"({"ruta":"Canción \u00f1 \ud83c\udfb5"})",
           R"({"cmd":"x","args":{"z":)" + anidar(31, "1") + "}}",
       }) {
    SCOPED_TRACE(texto);
    EXPECT_EQ(leer_pedido(texto), json::parse(texto));
  }
}

TEST(LeerPedido, LoQueNoEsJsonQuedaDescartado) {
  for (const std::string& texto : std::initializer_list<std::string>{"", "no json", R"({"cmd":)", "[1,2", R"({"a":1} x)", "\"\xff\""}) {
    SCOPED_TRACE(texto);
    EXPECT_TRUE(leer_pedido(texto).is_discarded());
  }
}

// Arguments nested past the bound stay one level past it, however deep the text goes, so that
// they are refused by name; deep values elsewhere in the request are cut there too.
TEST(LeerPedido, CortaLoAnidadoUnNivelMasAllaDelLimite) {
  for (std::size_t niveles : {kAnidamientoMaximo, kAnidamientoMaximo + 1, kAnidamientoMaximo + 8,
                              std::size_t{200000}}) {
    SCOPED_TRACE(niveles);
    // The arguments are one level themselves.
    const json p = leer_pedido(R"({"cmd":"x","args":{"z":)" + anidar(niveles - 1, "7") + R"(},"otro":)" +
                               anidar(niveles) + "}");
    ASSERT_TRUE(p.is_object());
    EXPECT_EQ(p["cmd"], "x");
    const json& args = p["args"];
    EXPECT_EQ(anida_mas_de(args), niveles > kAnidamientoMaximo);
    EXPECT_FALSE(anida_mas_de(args, kAnidamientoMaximo + 1));
    if (niveles <= kAnidamientoMaximo) {
      EXPECT_EQ(args, json::parse(R"({"z":)" + anidar(niveles - 1, "7") + "}"));
    }
    EXPECT_FALSE(anida_mas_de(p["otro"], kAnidamientoMaximo + 1));
  }
}

TEST(NombreCitado, UnNombreLargoSeCitaPorSuComienzo) {
  const std::string a63(63, 'a');
  struct Caso {
    std::string nombre, citado;
  } casos[] = {
      {"audio_estado", "audio_estado"},
      {std::string(64, 'x'), std::string(64, 'x')},
      {std::string(65, 'x'), std::string(64, 'x') + "…"},
      {std::string(200000, 'x'), std::string(64, 'x') + "…"},
      {a63 + "ñb", a63 + "…"},          // never inside a character
      {a63 + "b€", a63 + "b…"},
      {"", ""},
  };
  for (const auto& c : casos) {
    EXPECT_EQ(nombre_citado(c.nombre), c.citado);
    EXPECT_EQ(texto_comando_desconocido(c.nombre), "Comando desconocido: " + c.citado);
  }
}
