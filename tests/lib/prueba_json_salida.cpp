// How results are written.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "lib/json_salida.h"

using corvalo::escribir_json;
using corvalo::json_f32;
using corvalo::json_f64;
using corvalo::JsonOrdenado;

// Compares the writer's text character by character: shortest form for 32-bit floats, null for
// what JSON cannot express, and object members in the order they were added.
TEST(JsonSalida, FloatsEnSuFormaMasCortaDe32Bits) {
  struct {
    float valor;
    const char* texto;
  } casos[] = {{0.1f, "0.1"}, {-120.0f, "-120.0"}, {0.9440609f, "0.9440609"},
               {1e-7f, "1e-07"}, {3.4028235e38f, "3.4028235e+38"}, {0.0f, "0.0"}};
  // The digits must come from the float itself: 0.1f widened to a double and printed in full would
  // give 0.10000000149011612.
  for (const auto& c : casos) EXPECT_EQ(escribir_json(json_f32(c.valor)), c.texto);
}

TEST(JsonSalida, NoFinitosComoNull) {
  const float inf = std::numeric_limits<float>::infinity();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  EXPECT_EQ(escribir_json(json_f32(nan)), "null");
  EXPECT_EQ(escribir_json(json_f64(-std::numeric_limits<double>::infinity())), "null");
  float valores[] = {1.5f, inf, nan};
  JsonOrdenado registro;
  registro["lista"] = corvalo::json_lista_f32(valores, 3);
  registro["x"] = json_f64(0.1);
  EXPECT_EQ(escribir_json(JsonOrdenado::array({7, registro})), R"([7,{"lista":[1.5,null,null],"x":0.1}])");
}

TEST(JsonSalida, RegistrosEnOrdenDeDeclaracion) {
  // The keys go in out of alphabetical order, so a sorted object, which would put "alfa" first,
  // fails here.
  JsonOrdenado r;
  r["zeta"] = 1;
  // An absent text keeps its key and is written as null.
  r["alfa"] = corvalo::json_texto_opcional(std::nullopt);
  r["medio"] = corvalo::json_texto_opcional("x");
  EXPECT_EQ(escribir_json(r), R"({"zeta":1,"alfa":null,"medio":"x"})");
}
