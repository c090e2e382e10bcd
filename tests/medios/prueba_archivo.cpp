// Opening files and reading their names' extensions.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>

#include "comun_fixtures.h"
#include "platform/medios/archivo.h"

using namespace corvalo;

// Opens real file-system objects and compares each refusal with its exact text, then checks an
// open file's length and two helpers that work on strings alone. A missing path and a folder give
// the system's messages, while other kinds of file give the program's own Spanish ones. Since the
// texts are compared whole, rewording one in the code means changing it here as well.
TEST(AbrirArchivo, FaltaYCarpetaDanElTextoDelSistema) {
  auto falta = abrir_archivo("/no/existe/tema.mp3");
  ASSERT_FALSE(falta);
  EXPECT_EQ(falta.error(), "No such file or directory");
  auto carpeta = abrir_archivo("/tmp");
  ASSERT_FALSE(carpeta);
  EXPECT_EQ(carpeta.error(), "Is a directory");
}

// Only a regular file is opened, links resolved; anything else is refused with its kind, at
// once (a FIFO without a writer would block a plain open).
TEST(AbrirArchivo, SoloArchivosRegularesYRutasSinNulo) {
  namespace fs = std::filesystem;
  // mkdtemp writes the final name over the X's, so it needs a writable string, and dir may be
  // taken from it only after the call.
  std::string plantilla = (fs::temp_directory_path() / "corvalo_tipos_XXXXXX").string();
  ASSERT_NE(mkdtemp(plantilla.data()), nullptr);
  const fs::path dir = plantilla;
  const std::string regular = prueba::fixture("tono.wav");
  ASSERT_EQ(::mkfifo((dir / "tuberia").c_str(), 0600), 0);
  fs::create_symlink("/dev/zero", dir / "cero.mp3");
  fs::create_symlink(regular, dir / "enlace.wav");
  // A relative target is resolved from the link's own folder, so this reaches the FIFO created
  // above whatever the working folder is.
  fs::create_symlink("tuberia", dir / "enlace_tuberia.mp3");
  const int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(sock, 0);
  sockaddr_un dir_sock{};
  dir_sock.sun_family = AF_UNIX;
  const std::string ruta_sock = (dir / "s").string();
  // Copying at most one byte less than the field leaves the last zero of the cleared structure as
  // terminator.
  std::strncpy(dir_sock.sun_path, ruta_sock.c_str(), sizeof dir_sock.sun_path - 1);
  // Binding is what creates the socket's entry on disk; nobody has to listen on it.
  ASSERT_EQ(::bind(sock, reinterpret_cast<sockaddr*>(&dir_sock), sizeof dir_sock), 0);

  struct Caso {
    std::string ruta;
    // Separate from the error: a FIFO or a folder exists and is still refused.
    bool existe;
    std::string error;  // empty: it opens
  };
  const std::string no_regular = "no es un archivo regular, es ";
  // As a C string, the regular file's path plus a null and "x" would end at the null and name the
  // real file, so it has to be refused instead of opened.
  const std::string nulo = "la ruta contiene un carácter nulo";
  const Caso casos[] = {
      {regular, true, ""},
      {(dir / "enlace.wav").string(), true, ""},
      {(dir / "tuberia").string(), true, no_regular + "una tubería (FIFO)"},
      {(dir / "enlace_tuberia.mp3").string(), true, no_regular + "una tubería (FIFO)"},
      {(dir / "cero.mp3").string(), true, no_regular + "un dispositivo de caracteres"},
      {"/dev/null", true, no_regular + "un dispositivo de caracteres"},
      {ruta_sock, true, no_regular + "un socket"},
      {dir.string(), true, "Is a directory"},
      {regular + std::string(1, '\0') + "x", false, nulo},
      {std::string(1, '\0'), false, nulo},
      {(dir / "roto.mp3").string(), false, "No such file or directory"},
  };
  // The table holds only path strings, so this dangling link can be made after it, but it must
  // exist before the loop.
  fs::create_symlink("no-esta", dir / "roto.mp3");
  for (const Caso& c : casos) {
    EXPECT_EQ(existe_ruta(c.ruta), c.existe) << c.ruta;
    auto a = abrir_archivo(c.ruta);
    if (c.error.empty()) {
      ASSERT_TRUE(a) << c.ruta << ": " << a.error();
      char riff[4] = {};
      // Reading the WAV's first four bytes shows that the direct path and the link both reach its
      // contents.
      ASSERT_EQ(a.valor().leer_completo(riff, 4).valor(), 4u);
      EXPECT_EQ(std::string(riff, 4), "RIFF");
    } else {
      ASSERT_FALSE(a) << c.ruta;
      EXPECT_EQ(a.error(), c.error) << c.ruta;
    }
  }
  ::close(sock);
  // Links are removed without being followed, so the fixture and /dev/zero stay.
  fs::remove_all(dir);
}

TEST(AbrirArchivo, LargoDelArchivo) {
  auto a = abrir_archivo(prueba::fixture("vacio.mp3"));
  ASSERT_TRUE(a) << a.error();
  EXPECT_EQ(a.valor().largo().valor(), 0u);
}

TEST(ExtensionDeRuta, ComoLaVeElSistemaDeArchivos) {
  struct Caso {
    const char* ruta;
    // No extension and an empty one differ: "/m/sin" gives nullopt, "/m/tema." gives "".
    std::optional<std::string_view> esperada;
  };
  // A dot that starts the name does not count, so "/m/.mp3" has none; nor does one in a folder's
  // name, and a final slash is ignored.
  const Caso casos[] = {
      {"/m/tema.mp3", "mp3"},        {"/m/tema.MP3", "MP3"},      {"tema.tar.gz", "gz"},
      {"/m/.mp3", std::nullopt},     {"/m/.oculto.mp3", "mp3"},   {"/m/sin", std::nullopt},
      {"/m/tema.", ""},              {"/m.d/tema", std::nullopt}, {"/m/..", std::nullopt},
      {"/m/tema.flac/", "flac"},     {"", std::nullopt},
  };
  for (const auto& c : casos) EXPECT_EQ(extension_de_ruta(c.ruta), c.esperada) << c.ruta;
}

TEST(Utf8, Validez) {
  EXPECT_TRUE(es_utf8_valido("mp3"));
  EXPECT_TRUE(es_utf8_valido("\xC3\xB1"));
  EXPECT_FALSE(es_utf8_valido("\xC3"));
  EXPECT_FALSE(es_utf8_valido("\xED\xA0\x80"));  // a surrogate
  EXPECT_FALSE(es_utf8_valido("\xFF"));
}
