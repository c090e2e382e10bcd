// The ID3 reader: tags built byte by byte, written to real files, plus thousands of random and
// truncated tags that must neither crash nor read outside their bytes.
#include <gtest/gtest.h>

// The replaced operator new below pairs with free(); GCC cannot see that and warns.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <new>
#include <random>
#include <vector>

#include "commands/metadatos.h"

using namespace corvalo;
namespace fs = std::filesystem;

// The largest single allocation, to show that a tag that claims more than the file holds is not
// allocated at its claimed size.
static std::atomic<std::size_t> g_mayor_asignacion{0};
// Replaces the allocator for the whole test program and records the largest request in
// g_mayor_asignacion. A failed exchange reloads previo, so the loop ends once the stored value is
// at least n: after 100, a request of 300 stores 300, and a later one of 200 changes nothing.
void* operator new(std::size_t n) {
  std::size_t previo = g_mayor_asignacion.load(std::memory_order_relaxed);
  while (n > previo && !g_mayor_asignacion.compare_exchange_weak(previo, n)) {
  }
  // malloc(0) may return null, which would be taken here for lack of memory; asking for 1 byte
  // avoids that.
  if (void* p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}
// Both forms must release with free, since the memory comes from malloc above.
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace {

using Bytes = std::vector<std::uint8_t>;

// A plain literal converts to a view that stops at its first zero byte; text with zeros inside
// must come as a std::string built with its length.
Bytes bytes(std::string_view s) { return Bytes(s.begin(), s.end()); }
Bytes operator+(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Seven bits per byte, top bit clear, so only the low 28 bits of n survive: 257 is 2 × 128 + 1 and
// gives 00 00 02 01. The largest value that fits is 268435455, 7F in all four bytes.
Bytes syncsafe(std::uint32_t n) {
  return {std::uint8_t((n >> 21) & 0x7F), std::uint8_t((n >> 14) & 0x7F),
          std::uint8_t((n >> 7) & 0x7F), std::uint8_t(n & 0x7F)};
}
// Eight bits per byte: the bytes 00 00 02 01 stand here for 2 × 256 + 1 = 513, not 257.
Bytes big_endian(std::uint32_t n) {
  return {std::uint8_t(n >> 24), std::uint8_t(n >> 16), std::uint8_t(n >> 8), std::uint8_t(n)};
}

// One frame: id, size (syncsafe for version 4), two flag bytes, body.
Bytes cuadro(std::string_view id, const Bytes& cuerpo, int version = 3) {
  // The size counts the body alone, without the ten header bytes. Below 128 both size forms give
  // the same bytes, so only longer bodies tell version 3 from version 4.
  const auto n = static_cast<std::uint32_t>(cuerpo.size());
  return bytes(id) + (version == 4 ? syncsafe(n) : big_endian(n)) + Bytes{0, 0} + cuerpo;
}
// Puts the encoding byte 0 before the text, and the frame size counts it: "Disco" makes a body of
// 6 bytes and a frame of 16.
Bytes latin1(std::string_view id, std::string_view texto, int version = 3) {
  return cuadro(id, Bytes{0} + bytes(texto), version);
}
// Ten header bytes, then the body. The tag size is syncsafe in every version, unlike the frame
// sizes. Passing tamano changes only the declared size; the body is still written whole, which is
// how the tests build tags that claim too much or nothing.
Bytes etiqueta(int version, const Bytes& cuerpo, std::optional<std::uint32_t> tamano = {}) {
  return bytes("ID3") + Bytes{std::uint8_t(version), 0, 0} +
         syncsafe(tamano.value_or(static_cast<std::uint32_t>(cuerpo.size()))) + cuerpo;
}
// Fixed-width field: shorter text is filled with zeros, longer text is cut.
Bytes campo(std::string_view texto, std::size_t largo) {
  Bytes b = bytes(texto);
  b.resize(largo, 0);
  return b;
}
// 3 + 30 + 30 + 30 + 4 + 31 = 128 bytes, the fixed length of an ID3v1 tag, which has to be the
// last thing in the file. The final 31 zeros take the place of the comment and the genre.
Bytes id3v1(std::string_view titulo, std::string_view artista, std::string_view album,
            std::string_view anio) {
  return bytes("TAG") + campo(titulo, 30) + campo(artista, 30) + campo(album, 30) +
         campo(anio, 4) + Bytes(31, 0);
}
// Some audio-looking bytes between the tags.
const Bytes kAudio(600, 0xAA);

// Stops at the first zero byte, so an expected value with a zero inside is built as a std::string
// with its length instead.
std::optional<std::string> t(const char* s) { return std::string(s); }
const std::optional<std::string> nada;

// All four arguments have the same type, so a swapped pair would compile: the order is title,
// artist, album, year.
MetadatosAudio m(std::optional<std::string> titulo, std::optional<std::string> artista,
                 std::optional<std::string> album, std::optional<std::string> anio) {
  return {std::move(titulo), std::move(artista), std::move(album), std::move(anio)};
}

// Gives each test a folder that is removed afterwards. The process id in its name keeps test
// processes running at the same time apart; tests within one process reuse the same name, one
// after another.
class ArchivosTemporales : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("metadatos_" + std::to_string(::getpid()));
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  // The stream is a temporary, destroyed at the end of its statement, so the bytes are flushed and
  // the file closed before the path is returned.
  std::string escribir(const std::string& nombre, const Bytes& contenido) {
    const auto ruta = (dir_ / nombre).string();
    std::ofstream(ruta, std::ios::binary)
        .write(reinterpret_cast<const char*>(contenido.data()), std::streamsize(contenido.size()));
    return ruta;
  }
  fs::path dir_;
};

// One row of the table. The file name is part of the case, because its extension decides whether
// the tags are read at all.
struct Caso {
  const char* que;
  const char* nombre;
  Bytes contenido;
  MetadatosAudio esperado;
};

using TablaId3 = ArchivosTemporales;

TEST_F(TablaId3, CasosConstruidosByteAByte) {
  // The length 8 is given because the text holds zeros. After the mark FF FE the low byte comes
  // first: 41 00 is A, F1 00 is ñ.
  const Bytes utf16_le_con_bom = Bytes{1, 0xFF, 0xFE} + bytes(std::string("A\0r\0t\0\xF1\0", 8));
  const Bytes utf16_sin_bom = Bytes{1} + bytes(std::string("\0S\0o\0l", 6));  // big-endian
  const Bytes utf16_be_con_bom = Bytes{1, 0xFE, 0xFF} + bytes(std::string("\0B\0E", 4));
  // Holds D, o, s, a zero unit and X; the expected "Dos" shows that UTF-16 text ends at the first
  // zero unit, while UTF-8 text keeps an inner zero.
  const Bytes utf16_codificacion_2 = Bytes{2} + bytes(std::string("\0D\0o\0s\0\0\0X", 10));
  // A surrogate pair (U+1F3B5) and an unpaired high surrogate, then an odd last byte.
  const Bytes utf16_sustitutos = Bytes{1} + Bytes{0xD8, 0x3C, 0xDF, 0xB5, 0xD8, 0x00, 0x00, 0x41, 0x7A};
  // The size is written by hand so that each version reads it differently. As 257 it covers the
  // encoding byte and the 256 letters exactly; as 513 it runs past the 279-byte body of the
  // version 3 row, whose following TPE1 frame must then stay unread.
  const Bytes tamano_257 = bytes("TIT2") + Bytes{0, 0, 2, 1} + Bytes{0, 0} + Bytes{0} + Bytes(256, 'A');
  const std::string a256(256, 'A');

  // Two rows worked out. Surrogates: D83C DFB5 is 0x10000 + 0x3C × 0x400 + 0x3B5 = U+1F3B5; D800
  // has no partner, and the 0041 after it is still read as A. Version 2: a ten-byte header laid
  // over "TT2" takes 00 06 00 54 as its size, 393300 in big-endian, far past the 13 bytes there.
  const Caso casos[] = {
      {"v3: Latin-1 title, UTF-16 artist with FF FE, album and year from ID3v1", "tema.mp3",
       etiqueta(3, latin1("TIT2", "T\xEDtulo") + cuadro("TPE1", utf16_le_con_bom)) + kAudio +
           id3v1("Otro", "Otra", "Album v1", "1999"),
       m(t("T\xC3\xADtulo"), t("Art\xC3\xB1"), t("Album v1"), t("1999"))},
      {"v4 frame size 00 00 02 01 is 257 (syncsafe)", "v4.mp3", etiqueta(4, tamano_257),
       m(t(a256.c_str()), nada, nada, nada)},
      {"v3 reads the same bytes as 513, past the tag: no frame", "v3.mp3",
       etiqueta(3, tamano_257 + latin1("TPE1", "x")), m(nada, nada, nada, nada)},
      {"v4 tag with v4 sizes through several frames", "v4b.mp3",
       etiqueta(4, latin1("TALB", "Disco", 4) + latin1("TPE1", "Orquesta", 4)),
       m(nada, t("Orquesta"), t("Disco"), nada)},
      {"UTF-16 without mark is big-endian; FE FF and encoding 2 as well", "utf16.mp3",
       etiqueta(3, cuadro("TIT2", utf16_sin_bom) + cuadro("TPE1", utf16_be_con_bom) +
                       cuadro("TALB", utf16_codificacion_2)),
       m(t("Sol"), t("BE"), t("Dos"), nada)},
      {"surrogates: a pair decodes, an unpaired one becomes U+FFFD, the odd byte is dropped",
       "sust.mp3", etiqueta(3, cuadro("TIT2", utf16_sustitutos)),
       m(t("\xF0\x9F\x8E\xB5\xEF\xBF\xBD" "A"), nada, nada, nada)},
      {"UTF-8 keeps a zero byte inside, trims zeros at the ends", "utf8.mp3",
       etiqueta(3, cuadro("TIT2", Bytes{3} + bytes(std::string("uno\0dos\0\0", 9)))),
       m(std::string("uno\0dos", 7), nada, nada, nada)},
      {"UTF-8 invalid sequences become U+FFFD", "utf8mal.mp3",
       etiqueta(3, cuadro("TIT2", Bytes{3, 'a', 0xE2, 0x82, 'b', 0xFF, 'c'})),
       m(t("a\xEF\xBF\xBD" "b\xEF\xBF\xBD" "c"), nada, nada, nada)},
      {"a blank first frame lets the second one fill the field", "blanco.mp3",
       etiqueta(3, latin1("TIT2", " \t ") + latin1("TIT2", "Segundo") + latin1("TIT2", "Tercero")),
       m(t("Segundo"), nada, nada, nada)},
      {"TDRC before TYER", "anio1.mp3", etiqueta(4, latin1("TDRC", "1952", 4) + latin1("TYER", "1953", 4)),
       m(nada, nada, nada, t("1952"))},
      {"TYER before TDRC", "anio2.mp3", etiqueta(4, latin1("TYER", "1953", 4) + latin1("TDRC", "1952", 4)),
       m(nada, nada, nada, t("1953"))},
      {"a size past the end of the file: no ID3v2 field, ID3v1 still read", "largo.mp3",
       etiqueta(3, latin1("TIT2", "Nunca"), 5000) + kAudio + id3v1("Titulo v1", "", "", ""),
       m(t("Titulo v1"), nada, nada, nada)},
      {"the largest size a tag can claim, in a small file", "enorme.mp3",
       etiqueta(3, latin1("TIT2", "Nunca"), 268435455) + id3v1("", "Artista v1", "", ""),
       m(nada, t("Artista v1"), nada, nada)},
      {"ID3v1 never replaces an ID3v2 field; padding and blanks are trimmed", "v1.mp3",
       etiqueta(3, latin1("TIT2", "De v2")) + id3v1("De v1", "  Con blancos  ", "   ", "1980"),
       m(t("De v2"), t("Con blancos"), nada, t("1980"))},
      {"capital extension is read", "MAYUS.MP3", etiqueta(3, latin1("TIT2", "Grande")),
       m(t("Grande"), nada, nada, nada)},
      {"another extension gives four nulls", "tema.wav",
       etiqueta(3, latin1("TIT2", "No")) + id3v1("No", "No", "No", "1900"), m(nada, nada, nada, nada)},
      {"no extension gives four nulls", "mp3", etiqueta(3, latin1("TIT2", "No")), m(nada, nada, nada, nada)},
      {"a file under 10 bytes", "corto.mp3", bytes("ID3\3\0"), m(nada, nada, nada, nada)},
      {"an empty file", "vacio.mp3", Bytes{}, m(nada, nada, nada, nada)},
      {"major version 2: ten-byte headers over three-letter frames yield nothing", "v2.mp3",
       etiqueta(2, bytes("TT2") + Bytes{0, 0, 6, 0} + bytes("Titulo")) + id3v1("", "", "Album", ""),
       m(nada, nada, t("Album"), nada)},
      {"major version 5 is no ID3v2 tag", "v5.mp3", etiqueta(5, latin1("TIT2", "No")),
       m(nada, nada, nada, nada)},
      {"size 0 yields nothing", "cero.mp3", etiqueta(3, Bytes{}, 0) + Bytes(20, 0), m(nada, nada, nada, nada)},
      {"a body under 10 bytes yields nothing", "chico.mp3", etiqueta(3, Bytes(9, 'T')),
       m(nada, nada, nada, nada)},
      {"an unknown encoding gives no text; a later frame fills the field", "enc.mp3",
       etiqueta(3, cuadro("TIT2", Bytes{7, 'x'}) + latin1("TIT2", "Bueno")), m(t("Bueno"), nada, nada, nada)},
      {"padding (four zero id bytes) ends the frames", "relleno.mp3",
       etiqueta(3, latin1("TALB", "Antes") + Bytes(40, 0) + latin1("TIT2", "Despues")),
       m(nada, nada, t("Antes"), nada)},
      {"a zero frame size ends the frames", "cero_cuadro.mp3",
       etiqueta(3, latin1("TALB", "Antes") + bytes("TXXX") + Bytes(6, 0) + latin1("TIT2", "Despues")),
       m(nada, nada, t("Antes"), nada)},
      {"white space beyond ASCII is trimmed (U+00A0 in Latin-1, U+3000 in UTF-8)", "ws.mp3",
       etiqueta(3, latin1("TIT2", "\xA0Hola\xA0") + cuadro("TPE1", Bytes{3, 0xE3, 0x80, 0x80, 'X'})),
       m(t("Hola"), t("X"), nada, nada)},
      {"an ID3v1 tag in a file without ID3v2", "solo_v1.mp3",
       kAudio + id3v1("T", "A", "B", "2001"), m(t("T"), t("A"), t("B"), t("2001"))},
  };
  for (const auto& c : casos) {
    const std::string ruta = escribir(c.nombre, c.contenido);
    const auto r = obtener_metadatos_audio(ruta);
    // Stops the whole test on an error, since the lines below need a value; the field checks let
    // the remaining rows run.
    ASSERT_TRUE(r) << c.que << ": " << r.error();
    EXPECT_EQ(r.valor().titulo, c.esperado.titulo) << c.que;
    EXPECT_EQ(r.valor().artista, c.esperado.artista) << c.que;
    EXPECT_EQ(r.valor().album, c.esperado.album) << c.que;
    EXPECT_EQ(r.valor().anio, c.esperado.anio) << c.que;
    // The reading over bytes in memory agrees with the reading of the file.
    if (std::string_view(c.nombre).ends_with(".mp3") || std::string_view(c.nombre).ends_with(".MP3")) {
      // Only for MP3 names: this call receives no name and cannot apply the extension rule, so the
      // tema.wav row would yield its tags here.
      EXPECT_EQ(leer_metadatos_bytes(c.contenido), r.valor()) << c.que;
    }
  }
}

TEST_F(TablaId3, UnTamanoDeclaradoEnormeNoSeReservaEntero) {
  const std::string ruta =
      escribir("enorme.mp3", etiqueta(4, latin1("TIT2", "x", 4), 268435455) + Bytes(5000, 1));
  // Reset after the file is built, so that only the reader's own allocations count.
  g_mayor_asignacion = 0;
  const auto r = obtener_metadatos_audio(ruta);
  ASSERT_TRUE(r);
  // The file holds 5022 bytes and claims 268435455. The limit of 2097152 bytes leaves room for
  // ordinary buffers, yet is about 1/128 of the claim.
  EXPECT_LE(g_mayor_asignacion.load(), std::size_t{2} << 20);
}

TEST_F(TablaId3, ArchivoQueNoSeAbre) {
  // A missing file is an error even with an extension whose tags are not read; the existing .wav
  // below gives four nulls.
  EXPECT_EQ(obtener_metadatos_audio((dir_ / "falta.wav").string()).error(),
            "No se pudo abrir el archivo: No such file or directory");
  fs::create_directories(dir_ / "carpeta.mp3");
  EXPECT_EQ(obtener_metadatos_audio((dir_ / "carpeta.mp3").string()).error(),
            "No se pudo abrir el archivo: Is a directory");
  const auto wav = escribir("existe.wav", Bytes(200, 0));
  EXPECT_EQ(obtener_metadatos_audio(wav).valor(), m(nada, nada, nada, nada));
}

TEST(RecortarTexto, CerosYBlancos) {
  struct Caso {
    std::u32string entrada;
    std::optional<std::u32string> salida;
  };
  // Zeros come off both ends first, then white space, once each. "\0 a \0" becomes " a " and then
  // "a"; in "a\0 " the last character is a space, so no zero is removed before the space goes.
  const Caso casos[] = {
      {U"", std::nullopt},
      {std::u32string(U"\0\0", 2), std::nullopt},
      {U" \t\n", std::nullopt},
      {std::u32string(U"\0 a \0", 5), U"a"},
      {std::u32string(U"a\0b", 3), std::u32string(U"a\0b", 3)},
      // A zero that white space separates from the end stays.
      {std::u32string(U"a\0 ", 3), std::u32string(U"a\0", 2)},
      {U"\u2003x\u00A0\u0085", U"x"},
      {U"\u200Bx", U"\u200Bx"},  // zero width space is not white space
  };
  for (const auto& c : casos) EXPECT_EQ(recortar_texto(c.entrada), c.salida);
}

TEST(Latin1, CadaByteEsSuCodigo) {
  const std::uint8_t b[] = {0x41, 0x00, 0xE9, 0xFF};
  // The zero stays: this conversion trims nothing, and the length 4 keeps the expected text from
  // ending at it.
  EXPECT_EQ(latin1_a_texto(b), std::u32string(U"A\0\u00E9\u00FF", 4));
}

// Random tags and every truncation of a valid one: nothing may crash or read outside its bytes
// (the sanitizer build checks the latter).
TEST(Id3Aleatorio, EtiquetasAleatoriasYTruncadas) {
  // The seed is fixed and the generator's sequence is set by the standard, so a failure repeats on
  // every run. Adding or removing one draw changes all the cases after it.
  std::mt19937 azar(12345);
  auto byte = [&] { return static_cast<std::uint8_t>(azar() & 0xFF); };
  const char* ids[] = {"TIT2", "TPE1", "TALB", "TDRC", "TYER", "TXXX", "\0\0\0\0"};
  const Bytes valida = etiqueta(4, latin1("TIT2", "Titulo", 4) + cuadro("TPE1", Bytes{1, 0xFF, 0xFE, 'a', 0}, 4) +
                                       cuadro("TALB", Bytes{3, 0xC3, 0xB1}, 4)) +
                       kAudio + id3v1("a", "b", "c", "1999");
  // From the empty file to the whole 783 bytes, both included, so cuts fall inside the header,
  // each frame, the audio and the ID3v1 tag.
  for (std::size_t n = 0; n <= valida.size(); ++n) {
    const Bytes parte(valida.begin(), valida.begin() + static_cast<std::ptrdiff_t>(n));
    (void)leer_metadatos_bytes(parte);
  }
  for (int i = 0; i < 20000; ++i) {
    Bytes cuerpo;
    const int cuadros = static_cast<int>(azar() % 6);
    for (int k = 0; k < cuadros; ++k) {
      const char* id = ids[azar() % 7];
      // Copies four bytes by pointer, not as a string, so the all-zero id goes in whole.
      cuerpo.insert(cuerpo.end(), id, id + 4);
      // About one frame in four claims any 32-bit length; the others claim 0 to 39.
      const std::uint32_t largo = azar() % 4 == 0 ? azar() : azar() % 40;
      // The size form is drawn without regard to the tag's version, so the two often disagree.
      const Bytes tam = azar() % 2 ? syncsafe(largo) : big_endian(largo);
      cuerpo.insert(cuerpo.end(), tam.begin(), tam.end());
      cuerpo.push_back(byte());
      cuerpo.push_back(byte());
      // The bytes really written: in a third of the cases 0 to 49, unrelated to the claim,
      // otherwise the claim capped at 60, so that a claim of four billion stays cheap.
      const std::size_t real = azar() % 3 == 0 ? azar() % 50 : std::min<std::uint32_t>(largo, 60);
      cuerpo.push_back(static_cast<std::uint8_t>(azar() % 5));  // encoding 0..4
      // Starts at 1 because the encoding byte is already in; a length of 0 therefore still leaves
      // one byte, which shifts the next frame out of place.
      for (std::size_t j = 1; j < real; ++j) cuerpo.push_back(byte());
    }
    // A third of the tags declare 0 to 299 bytes whatever the body holds, the rest its true size.
    const std::uint32_t declarado =
        azar() % 3 == 0 ? static_cast<std::uint32_t>(azar() % 300) : static_cast<std::uint32_t>(cuerpo.size());
    Bytes archivo = etiqueta(2 + static_cast<int>(azar() % 3), cuerpo, declarado);
    if (azar() % 2) archivo = archivo + id3v1("t", "a", "b", "2000");
    // One file in four is cut anywhere from empty to its full length.
    if (azar() % 4 == 0) archivo.resize(azar() % (archivo.size() + 1));
    // Exactly sized copies, so that any read past the end leaves the allocation.
    const Bytes exacto(archivo.begin(), archivo.end());
    (void)leer_metadatos_bytes(exacto);
    const Bytes cuerpo_exacto(cuerpo.begin(), cuerpo.end());
    MetadatosAudio md;
    // Hands over the frames without a tag header, so neither the declared size nor the cut above
    // limits what is parsed. The version is drawn anew and may differ from the tag's.
    leer_cuerpo_id3v2(cuerpo_exacto, static_cast<std::uint8_t>(2 + azar() % 3), md);
    // Plain random bytes as a frame body.
    Bytes suelto(azar() % 64);
    for (auto& b : suelto) b = byte();
    // A new result each time: a field already filled is not replaced by a later frame.
    MetadatosAudio ms;
    // The frame is well formed and its size true, so the random bytes reach the text decoding; the
    // first of them acts as the encoding. The length of 0 to 63 also covers an empty body.
    leer_cuerpo_id3v2(Bytes(bytes("TIT2") + big_endian(static_cast<std::uint32_t>(suelto.size())) +
                            Bytes{0, 0} + suelto),
                      3, ms);
  }
}

}  // namespace
