// The dispatcher: name matching, reading order, first refusal, answers exactly once.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/estado_audio.h"
#include "lib/despachador.h"
#include "lib/ejecutor_lineas.h"

using namespace corvalo;
using nlohmann::json;

namespace {
// Shared by all the tests in this file and emptied only when the test command runs, so after a
// request that never reaches the command it still holds what was there before.
std::vector<std::string> leidos;  // arguments a test command got, in order

// Each name is noted after its read, and a refused read leaves the function there, so the list
// ends with the last argument that was accepted.
Resultado<JsonOrdenado> comando_prueba(const Argumentos& a) {
  leidos.clear();
  auto estado = a.estado();
  leidos.push_back("estado");
  auto r = a.texto("reproductor");
  leidos.push_back("reproductor");
  auto s = a.f64("segundos");
  leidos.push_back("segundos");
  auto f = a.f32_opcional("frecuencia", 440.0f);
  leidos.push_back("frecuencia");
  // Gives the tests a failure from the command itself, after every argument has been read.
  if (r == "falla") return fallo("No anduvo: " + r);
  JsonOrdenado res;
  res["r"] = r;
  res["s"] = json_f64(s);
  res["f"] = json_f32(f);
  return res;
}

const FilaComando kTabla[] = {{"audio_seek", comando_prueba}, {"audio_volumen", comando_prueba}};

struct Respondido {
  int veces = 0;
  Respuesta respuesta;
};

// Runs one request against the test table; empty optional when the name matched nothing.
std::optional<Respuesta> pedir(const std::string& nombre, CuerpoSolicitud cuerpo,
                               const RegistroEstado& registro) {
  Respondido r;
  // The callback writes into a local, so this helper suits only commands that answer before
  // despachar_comando returns.
  Solicitud s{nombre, std::move(cuerpo), registro, Respondedor([&](Respuesta x) {
                ++r.veces;
                r.respuesta = std::move(x);
              })};
  // A false return means that no row matched, and then the responder must not have been called:
  // the caller still owes the answer.
  if (!despachar_comando(s, kTabla)) {
    EXPECT_EQ(r.veces, 0);
    return std::nullopt;
  }
  EXPECT_EQ(r.veces, 1);
  return r.respuesta;
}

class Despachador : public ::testing::Test {
 protected:
  // Without this registration the command's first read, the state, would be refused and no
  // argument would be reached.
  Despachador() { registro.registrar(std::make_shared<EstadoAudio>()); }
  RegistroEstado registro;
};
}  // namespace

TEST_F(Despachador, SoloElNombreExactoCoincide) {
  for (const char* nombre : {"Audio_seek", "audio_seek ", " audio_seek", "audio_see", "AUDIO_SEEK",
                             "", "audio_seekk", "audio_volumen_"})
    EXPECT_FALSE(pedir(nombre, json::object(), registro)) << nombre;
  EXPECT_TRUE(pedir("audio_seek", json::object(), registro));
  EXPECT_TRUE(pedir("audio_volumen", json::object(), registro));
}

TEST_F(Despachador, LeeEnOrdenYSeDetieneEnElPrimerRechazo) {
  // Both arguments are bad here, one missing and one a string, yet the error names only the first
  // in reading order.
  auto r = pedir("audio_seek", json{{"segundos", "12"}}, registro);
  ASSERT_TRUE(r);
  EXPECT_FALSE(r->ok);
  EXPECT_NE(r->json.find("reproductor"), std::string::npos) << r->json;
  EXPECT_NE(r->json.find("audio_seek"), std::string::npos) << r->json;
  EXPECT_EQ(leidos, std::vector<std::string>{"estado"});

  r = pedir("audio_seek", json{{"reproductor", "master"}, {"segundos", "12"}}, registro);
  EXPECT_FALSE(r->ok);
  EXPECT_NE(r->json.find("segundos"), std::string::npos) << r->json;
  EXPECT_EQ(leidos, (std::vector<std::string>{"estado", "reproductor"}));
}

TEST_F(Despachador, EnteroComoDobleClavesDeMasYOpcional) {
  auto r = pedir("audio_seek", json{{"reproductor", "cue"}, {"segundos", 12}, {"extra", "x"}}, registro);
  ASSERT_TRUE(r->ok) << r->json;
  // The exact text fixes three things: keys keep their insertion order, the integer 12 is written
  // as 12.0, and the unknown key is ignored.
  EXPECT_EQ(r->json, R"({"r":"cue","s":12.0,"f":440.0})");
  // An explicit null counts as an absent optional and takes the default of 440; a value of the
  // wrong type, as in the last request, is refused and not replaced.
  r = pedir("audio_seek", json{{"reproductor", "cue"}, {"segundos", 1}, {"frecuencia", nullptr}}, registro);
  EXPECT_EQ(r->json, R"({"r":"cue","s":1.0,"f":440.0})");
  r = pedir("audio_seek", json{{"reproductor", "cue"}, {"segundos", 1}, {"frecuencia", 1000}}, registro);
  EXPECT_EQ(r->json, R"({"r":"cue","s":1.0,"f":1000.0})");
  r = pedir("audio_seek", json{{"reproductor", "cue"}, {"segundos", 1}, {"frecuencia", "1000"}}, registro);
  EXPECT_FALSE(r->ok);
  EXPECT_NE(r->json.find("frecuencia"), std::string::npos);
}

TEST_F(Despachador, ElFalloDelComandoEsSuMensaje) {
  auto r = pedir("audio_seek", json{{"reproductor", "falla"}, {"segundos", 0}}, registro);
  EXPECT_FALSE(r->ok);
  // The failure is a JSON string, so the quotes are part of the expected text.
  EXPECT_EQ(r->json, R"("No anduvo: falla")");
}

TEST_F(Despachador, CuerpoBinarioOQueNoEsObjeto) {
  // Neither raw bytes nor a list has named arguments, so the refusal comes at the first one read,
  // even though the list holds plausible values.
  auto r = pedir("audio_seek", std::vector<std::uint8_t>{1, 2, 3}, registro);
  EXPECT_FALSE(r->ok);
  EXPECT_NE(r->json.find("reproductor"), std::string::npos);
  r = pedir("audio_seek", json::array({"master", 1}), registro);
  EXPECT_FALSE(r->ok);
  EXPECT_NE(r->json.find("reproductor"), std::string::npos);
}

namespace {
json anidado(std::size_t niveles) {  // parsed, so that building it does not recurse
  return json::parse(std::string(niveles, '[') + std::string(niveles, ']'));
}
}  // namespace

// A scalar has depth 0 and an empty list already has depth 1. Siblings do not add up, only the
// deepest branch counts: an object holding a list that holds a list is 3, which passes a maximum
// of 3 and exceeds 2.
TEST(Anidamiento, CuentaNivelesDeListasYObjetos) {
  struct Caso {
    json valor;
    std::size_t maximo;
    bool excede;
  };
  const Caso casos[] = {
      {json(5), 0, false},
      {json::array(), 0, true},
      {json::array(), 1, false},
      {json{{"a", json::array({json::array()})}}, 3, false},
      {json{{"a", json::array({json::array()})}}, 2, true},
      {json::array({1, json::array({2, json::array({3})}), 4}), 3, false},
      {json::array({1, json::array({2, json::array({3})}), 4}), 2, true},
      {json::array({json::array(), json::object(), json::array({7})}), 2, false},
      {anidado(32), kAnidamientoMaximo, false},
      {anidado(33), kAnidamientoMaximo, true},
      {anidado(100000), kAnidamientoMaximo, true},
  };
  for (const Caso& c : casos)
    EXPECT_EQ(anida_mas_de(c.valor, c.maximo), c.excede) << c.maximo << " " << c.valor.size();
  // A wide value is not a deep one.
  json ancho = json::array();
  // Ten thousand inner lists inside one outer list are still only two levels.
  for (int i = 0; i < 10000; ++i) ancho.push_back(json::array({i}));
  EXPECT_FALSE(anida_mas_de(ancho, 2));
}

TEST_F(Despachador, CuerpoDemasiadoAnidadoSeRechazaAntesDeLeerArgumentos) {
  json cuerpo = {{"reproductor", "cue"}, {"segundos", 1}};
  cuerpo["z"] = anidado(31);  // 32 levels with the body
  auto r = pedir("audio_seek", cuerpo, registro);
  EXPECT_TRUE(r->ok) << r->json;
  // A marker that the command would erase by clearing the list; finding it afterwards proves that
  // the refusal came before the command ran.
  leidos = {"sin correr"};
  cuerpo["z"] = anidado(100000);
  // Moved, because copying a JSON value recurses once per level and 100000 levels could exhaust
  // the stack.
  r = pedir("audio_seek", std::move(cuerpo), registro);
  EXPECT_FALSE(r->ok);
  EXPECT_EQ(r->json, R"("Los argumentos del comando audio_seek están anidados a más de 32 niveles")");
  EXPECT_EQ(leidos, std::vector<std::string>{"sin correr"});
  // A name outside the table is still the framework's refusal.
  EXPECT_FALSE(pedir("audio_seek_", anidado(100000), registro));
}

TEST(DespachadorSinEstado, ElEstadoNoRegistradoSeInforma) {
  RegistroEstado vacio;
  auto r = pedir("audio_seek", json{{"reproductor", "cue"}, {"segundos", 1}}, vacio);
  EXPECT_FALSE(r->ok);
  // Had the command run, it would have emptied the list and noted the state only after getting it,
  // so that name in front would mean the missing state was accepted.
  EXPECT_TRUE(leidos.empty() || leidos.front() != "estado");
}

TEST(RegistroEstado, UnSegundoRegistroDelMismoTipoNoEntra) {
  RegistroEstado registro;
  auto primero = std::make_shared<EstadoAudio>();
  EXPECT_TRUE(registro.registrar(primero));
  EXPECT_FALSE(registro.registrar(std::make_shared<EstadoAudio>()));
  // The refused registration must also leave the first object in place, which comparing the
  // pointers shows.
  EXPECT_EQ(registro.obtener<EstadoAudio>().valor(), primero);
}

TEST(Ejecutor, LineasMalasTienenRespuestaDeError) {
  RegistroEstado registro;
  // In order: text that does not parse, a list, no command, a command that is not a string, a name
  // with a trailing space, and an empty line. Each must come back as an error line and not as an
  // exception.
  for (const char* linea : {"not json", "[1]", "{}", R"({"cmd":1})", R"({"cmd":"audio_seek "})", ""}) {
    auto r = responder_linea(linea, registro);
    EXPECT_EQ(r.rfind("{\"err\":", 0), 0u) << linea << " -> " << r;
  }
}
