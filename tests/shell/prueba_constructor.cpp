// The builder's defaults: a fresh invoke key per process and the bridge script filled with it;
// the shared state registered once per type.
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "platform/ventana/aplicacion.h"

using namespace corvalo::ventana;

namespace {

// Builds application builders through por_defecto() and checks the invoke key, the one frame
// script and the registration of shared state, with codificar_z85 checked on its own against fixed
// inputs. Each test makes its own builders, so none depends on another having run.
TEST(Constructor, ClaveNuevaDeVeinteCaracteres) {
  auto a = ConstructorAplicacion::por_defecto();
  auto b = ConstructorAplicacion::por_defecto();
  EXPECT_EQ(a.clave_invocacion().size(), 20u);
  EXPECT_NE(a.clave_invocacion(), b.clave_invocacion());
  // The script holds the key between double quotes, so a quote or backslash in it would break that
  // string literal.
  for (char c : a.clave_invocacion()) {
    EXPECT_NE(c, '"');
    EXPECT_NE(c, '\\');
  }
  ASSERT_EQ(a.guiones_marco().size(), 1u);
  const std::string& puente = a.guiones_marco()[0];
  EXPECT_NE(puente.find("\"" + a.clave_invocacion() + "\""), std::string::npos);
  EXPECT_NE(puente.find("so: \"linux\""), std::string::npos);
  EXPECT_NE(puente.find("esquema: \"corvalo\""), std::string::npos);
}

TEST(Constructor, Z85) {
  const unsigned char ceros[16] = {};
  EXPECT_EQ(codificar_z85(ceros), "00000000000000000000");
  const unsigned char unos[16] = {0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff,
                                  0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff};
  // Each four bytes give five characters: 4294967295 in base 85 has the digits 82, 23, 54, 12, 0,
  // written %nSc0.
  EXPECT_EQ(codificar_z85(unos), "%nSc0%nSc0%nSc0%nSc0");
  const unsigned char hola[16] = {0x86, 0x4F, 0xD2, 0x6F, 0xB5, 0x59, 0xF7, 0x5B};
  EXPECT_EQ(codificar_z85(hola).substr(0, 10), "HelloWorld");
}

struct EstadoDePrueba {
  int valor = 0;
};

TEST(ConstructorMuerte, UnTipoSeRegistraUnaSolaVez) {
  auto c = ConstructorAplicacion::por_defecto();
  c.gestionar(std::make_shared<EstadoDePrueba>());
  // A second, distinct object is still refused, because the type decides.
  EXPECT_DEATH(c.gestionar(std::make_shared<EstadoDePrueba>()), "ya fue registrado");
}

}  // namespace
