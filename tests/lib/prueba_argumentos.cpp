// The argument reader: what each type accepts and refuses.
#include <gtest/gtest.h>

#include <cmath>

#include "lib/argumentos.h"

using corvalo::conversion::booleano;
using corvalo::conversion::f32;
using corvalo::conversion::f64;
using corvalo::conversion::lista_f32;
using corvalo::conversion::lista_seis;
using corvalo::conversion::texto;
using corvalo::conversion::u32;
using corvalo::conversion::u8;
using nlohmann::json;

namespace {
// Parsing from text keeps the kind of number as written: 10 becomes an integer, while 10.0 and 1e1
// become floating point, a difference the integer cases rely on.
json j(const char* texto_json) { return json::parse(texto_json); }

struct Caso {
  const char* valor;
  bool aceptado;
};

// Checks acceptance alone, through ok(); the converted values are compared in the second test. The
// message carries the type and the JSON text, since all the cases share one assertion.
template <class F>
void comprobar(F convertir, std::initializer_list<Caso> casos, const char* tipo) {
  for (const auto& c : casos)
    EXPECT_EQ(convertir(j(c.valor)).ok(), c.aceptado) << tipo << " con " << c.valor;
}
}  // namespace

TEST(Argumentos, CadaTipoAceptaYRechazaLoQueDebe) {
  comprobar(texto, {{R"("hola")", true}, {R"("")", true}, {"1", false}, {"null", false},
                    {"true", false}, {"[]", false}},
            "texto");
  comprobar(booleano, {{"true", true}, {"false", true}, {"0", false}, {"1", false},
                       {R"("true")", false}, {"null", false}},
            "booleano");
  comprobar(f32, {{"1", true}, {"-1.5", true}, {"1e3", true}, {"null", false}, {R"("1")", false},
                  {"[1]", false}, {"false", false}},
            "f32");
  comprobar(f64, {{"12", true}, {"0.25", true}, {R"("12")", false}, {"null", false}}, "f64");
  // Refusal goes by the kind of number as well as its range: 256 and -1 fall outside, while 10.0
  // and 1e1 are whole values but not JSON integers.
  comprobar(u8, {{"0", true}, {"255", true}, {"256", false}, {"-1", false}, {"10.0", false},
                 {"10.5", false}, {"1e1", false}, {R"("10")", false}},
            "u8");
  comprobar(u32, {{"0", true}, {"4294967295", true}, {"4294967296", false}, {"-1", false},
                  {"7.0", false}, {"null", false}},
            "u32");
  comprobar(lista_f32, {{"[]", true}, {"[1, 2.5, -3]", true}, {"[1, \"2\"]", false},
                        {"[1, null]", false}, {"1", false}, {"{}", false}},
            "lista_f32");
  // The outer list may be empty, but each inner one needs exactly six numbers; a flat list of six
  // is refused because its elements are not lists.
  comprobar(lista_seis, {{"[]", true}, {"[[1,2,3,4,5,6]]", true}, {"[[1,2,3,4,5,6],[0,0,0,0,0,0]]", true},
                         {"[[1,2,3,4,5]]", false}, {"[[1,2,3,4,5,6,7]]", false},
                         {"[[1,2,3,4,5,\"6\"]]", false}, {"[1,2,3,4,5,6]", false}},
            "lista_seis");
}

TEST(Argumentos, LosNumerosVanAlFloatMasCercano) {
  EXPECT_EQ(f32(j("0.1")).valor(), 0.1f);
  // 16777217 is 2^24 + 1, halfway between the floats 16777216 and 16777218; the tie goes to the
  // even significand, 16777216.
  EXPECT_EQ(f32(j("16777217")).valor(), 16777216.0f);
  EXPECT_EQ(f32(j("-2")).valor(), -2.0f);
  EXPECT_EQ(f64(j("12")).valor(), 12.0);
  EXPECT_EQ(u8(j("200")).valor(), 200);
  EXPECT_EQ(lista_seis(j("[[1,2,3,4,5,0.1]]")).valor()[0][5], 0.1f);
}
