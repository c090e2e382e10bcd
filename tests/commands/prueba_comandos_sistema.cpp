// The two rows as the runner answers them: key order, nulls, numbers, messages.
#include <gtest/gtest.h>

#include "../medios/comun_fixtures.h"
#include "lib/ejecutor_lineas.h"

using namespace corvalo;

namespace {
// Pastes the command and the path straight into one JSON request line, so neither may hold a quote
// or a backslash. The state registry is new for each call, so no request sees what an earlier one
// left.
std::string pedir(const std::string& cmd, const std::string& ruta) {
  RegistroEstado registro;
  return responder_linea(R"({"cmd":")" + cmd + R"(","args":{"ruta":")" + ruta + R"("}})", registro);
}
}  // namespace

TEST(ComandosSistema, Duracion) {
  // Compared as text: a whole number of seconds must still be written with its decimal, 10.0 and
  // not 10.
  EXPECT_EQ(pedir("obtener_duracion_audio", prueba::fixture("diez_segundos.wav")), R"({"ok":10.0})");
  EXPECT_EQ(pedir("obtener_duracion_audio", "/no/existe.mp3"),
            R"({"err":"No se pudo abrir el archivo: No such file or directory"})");
}

TEST(ComandosSistema, Metadatos) {
  EXPECT_EQ(pedir("obtener_metadatos_audio", prueba::fixture("tono_con_id3.mp3")),
            R"({"ok":{"titulo":"Tono de prueba","artista":"Corvalo","album":null,"anio":null}})");
  EXPECT_EQ(pedir("obtener_metadatos_audio", prueba::fixture("tono_con_tapa.mp3")),
            R"({"ok":{"titulo":"Con tapa","artista":null,"album":null,"anio":null}})");
  // A file that is not an MP3 still answers ok, with four nulls rather than an error.
  EXPECT_EQ(pedir("obtener_metadatos_audio", prueba::fixture("tono.wav")),
            R"({"ok":{"titulo":null,"artista":null,"album":null,"anio":null}})");
}
