// The capability check against the real compiled-in set, on a real folder tree with links.
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "config/contexto.h"
#include "platform/ventana/capacidades.h"
#include "platform/ventana/rutas.h"

namespace fs = std::filesystem;
using namespace corvalo;
using namespace corvalo::ventana;

namespace {

// Each test gets a new folder tree and a checker holding two grants: `musica` with all below it,
// and `lista.m3u8` alone. The other entries are near misses: a sibling with a similar name, a
// folder outside, and links that cross the border in both directions.
class Capacidades : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test programs running at once apart. Tests within one process share
    // this path, so it is wiped before use as well as after.
    raiz = fs::path(::testing::TempDir()) / ("capacidades-" + std::to_string(::getpid()));
    fs::remove_all(raiz);
    const std::string id = "com.ostrelind.corvalo2";
    carpetas.configuracion = raiz / "home/.config" / id;
    carpetas.datos = raiz / "home/.local/share" / id;
    carpetas.datos_locales = carpetas.datos;
    carpetas.cache = raiz / "home/.cache" / id;
    carpetas.registro = raiz / "home/.local/state" / id / "logs";
    // Lies inside `datos`, so the cases can expect `datos` to be allowed and this part of it
    // refused.
    carpetas.vista_web = carpetas.datos / "webview";
    crear_carpetas(carpetas);
    fs::create_directories(carpetas.vista_web / "storage");
    fs::create_directories(raiz / "musica/sub");
    fs::create_directories(raiz / "fuera");
    fs::create_directories(raiz / "musica2");
    for (auto p : {"musica/a.mp3", "musica/sub/b.mp3", "fuera/secreto.txt", "lista.m3u8", "lista2.m3u8",
                   "musica2/c.mp3"})
      std::ofstream(raiz / p) << "x";
    // A relative target is resolved from the link's own folder, so `../fuera` seen from `musica`
    // is the `fuera` beside it. The path reads as granted but lands outside.
    fs::create_directory_symlink("../fuera", raiz / "musica/enlace");
    fs::create_symlink("../fuera/secreto.txt", raiz / "musica/enlace_archivo");
    // `nuevo.txt` is never created. The link must still be refused, since opening it for writing
    // would create the file outside the grant.
    fs::create_symlink("../fuera/nuevo.txt", raiz / "musica/colgante");
    // The opposite direction: the name lies outside the grant and the target inside, so paths
    // through it are allowed.
    fs::create_directory_symlink(raiz / "musica", raiz / "fuera/hacia_musica");

    contexto = config::construir_contexto(config::paginas_embebidas());
    verificador = std::make_unique<VerificadorCapacidades>(contexto.capacidad, carpetas);
    // The second argument makes the grant cover everything below the folder. A failed assertion
    // here skips the test body, so no case runs with a grant missing.
    ASSERT_TRUE(verificador->conceder(raiz / "musica", true));
    ASSERT_TRUE(verificador->conceder(raiz / "lista.m3u8", false));
  }
  void TearDown() override { fs::remove_all(raiz); }

  fs::path raiz;
  CarpetasUsuario carpetas;
  ContextoAplicacion contexto;
  std::unique_ptr<VerificadorCapacidades> verificador;
};

TEST_F(Capacidades, RutasPorSuFormaCanonica) {
  const std::string r = raiz.string(), d = carpetas.datos.string();
  // The verdict follows where a path ends up, not how it is spelled:
  // `/musica/sub/../../fuera/secreto.txt` climbs out to `fuera` and is refused, while
  // `/webview/../sesion.json` under `datos` comes back to an allowed place.
  struct Caso {
    std::string ruta;
    bool permitida;
  } casos[] = {
      {r + "/musica", true},
      {r + "/musica/a.mp3", true},
      {r + "/musica/sub/b.mp3", true},
      {r + "/musica/sub/nueva/lista.m3u8", true},  // below the grant, not there yet
      {r + "/musica/./sub//b.mp3", true},
      {r + "/fuera/hacia_musica/a.mp3", true},  // a link that leads into the grant
      {r + "/musica/../fuera/secreto.txt", false},
      {r + "/musica/sub/../../fuera/secreto.txt", false},
      {r + "/musica/enlace/secreto.txt", false},
      {r + "/musica/enlace_archivo", false},
      {r + "/musica/colgante", false},  // a dangling link whose target lies outside
      {r + "/musica2/c.mp3", false},    // a sibling that only shares the name's start
      {r + "/lista.m3u8", true},        // a file granted alone
      {r + "/lista2.m3u8", false},
      {r + "/lista.m3u8/x", false},
      {r + "/fuera", false},
      {r, false},
      {d, true},
      {d + "/sesion.json", true},
      {d + "/webview", false},
      {d + "/webview/storage/localstorage.sqlite3", false},
      {d + "/webview/../sesion.json", true},
      {d + "/sub/../webview/storage", false},
      {carpetas.configuracion.string() + "/x", true},
      {carpetas.cache.string() + "/x", true},
      {carpetas.registro.string() + "/x.log", true},
      {"/etc/passwd", false},
      {"/", false},
      {"musica/a.mp3", false},  // not absolute
      {"", false},
  };
  for (const auto& c : casos) {
    auto resultado = verificador->ruta(c.ruta);
    EXPECT_EQ(resultado.ok(), c.permitida) << c.ruta;
    if (!resultado.ok()) {
      // The message quotes the path as it was asked for, not its canonical form.
      EXPECT_EQ(resultado.error(), "Ruta fuera del alcance permitido: " + c.ruta);
    }
  }
}

// A caller gets back the resolved path, here the one under `musica` with no link left in it, so
// what is opened is what was checked.
TEST_F(Capacidades, ElCanonicoEsElQueSeUsa) {
  auto r = verificador->ruta((raiz / "fuera/hacia_musica/sub/b.mp3").string());
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r.valor(), fs::canonical(raiz / "musica/sub/b.mp3"));
}

TEST_F(Capacidades, LaDenegacionGanaSobreUnPermiso) {
  // Even a folder picked in a dialog cannot open the web view's own data.
  verificador->conceder(carpetas.datos.parent_path(), true);
  EXPECT_FALSE(verificador->ruta((carpetas.vista_web / "storage").string()).ok());
  // Shows that the wide grant did take effect, so the refusal above comes from the denial and not
  // from a missing grant.
  EXPECT_TRUE(verificador->ruta((carpetas.datos.parent_path() / "otra").string()).ok());
  // An exact denial covers that one path, even though the file does not exist yet; its neighbour
  // `otro.json` stays allowed.
  verificador->denegar_exacta(carpetas.datos / "permisos-concedidos.json");
  EXPECT_FALSE(verificador->ruta((carpetas.datos / "permisos-concedidos.json").string()).ok());
  EXPECT_TRUE(verificador->ruta((carpetas.datos / "otro.json").string()).ok());
}

// The window's label and the operation's full name both count: `read_dir` is refused to the window
// `otra`, and a trailing space is enough to make it another name.
TEST_F(Capacidades, Operaciones) {
  struct Caso {
    const char* ventana;
    const char* operacion;
    bool permitida;
  } casos[] = {
      {"main", "plugin:fs|read_dir", true},        {"main", "plugin:fs|write_text_file", true},
      {"main", "plugin:dialog|open", true},        {"main", "plugin:window|destroy", true},
      {"main", "plugin:event|listen", true},       {"main", "plugin:opener|open_url", true},
      {"main", "plugin:fs|remove", false},         {"main", "plugin:fs|rename", false},
      {"main", "plugin:fs|write_file", false},     {"main", "plugin:window|set_position", false},
      {"main", "plugin:window|set_title", false},  {"main", "plugin:webview|create_webview_window", false},
      {"main", "plugin:shell|execute", false},     {"otra", "plugin:fs|read_dir", false},
      {"main", "plugin:fs|read_dir ", false},
  };
  for (const auto& c : casos) {
    auto r = verificador->operacion(c.ventana, c.operacion);
    EXPECT_EQ(r.ok(), c.permitida) << c.ventana << " " << c.operacion;
    if (!r.ok()) {
      EXPECT_EQ(r.error(), std::string("Operación no permitida: ") + c.operacion);
    }
  }
}

// Schemes are compared whole, so `httpx` does not pass for `http`, and text without a scheme is
// refused.
TEST_F(Capacidades, DireccionesDelAbridor) {
  struct Caso {
    const char* url;
    bool permitida;
  } casos[] = {
      {"https://example.com/tandas/lista?x=1#y", true}, {"http://127.0.0.1:8080/", true},
      {"mailto:dj@example.com", true},                  {"tel:+541112345678", true},
      {"file:///etc/passwd", false},                    {"javascript:alert(1)", false},
      {"ftp://example.com/", false},                    {"httpx://example.com", false},
      {"/etc/passwd", false},                           {"", false},
  };
  for (const auto& c : casos) EXPECT_EQ(verificador->url(c.url).ok(), c.permitida) << c.url;
}

TEST(Patrones, ComponentesYComodines) {
  struct Caso {
    const char* patron;
    const char* ruta;
    bool coincide;
  } casos[] = {
      {"/a/**", "/a/b/c", true},       {"/a/**", "/a", true},          {"/a/**", "/ab/c", false},
      {"/a/*", "/a/b", true},          {"/a/*", "/a/b/c", false},      {"/a/*.mp3", "/a/x.mp3", true},
      {"/a/*.mp3", "/a/x.wav", false}, {"/a/\\*", "/a/*", true},       {"/a/\\*", "/a/b", false},
      {"/**/x", "/p/q/x", true},       {"/a/b?", "/a/bc", true},       {"/a/b?", "/a/b/c", false},
      {"a/**", "/a/b", false},
  };
  for (const auto& c : casos) EXPECT_EQ(coincide_patron_ruta(c.patron, c.ruta), c.coincide) << c.patron << " " << c.ruta;
  EXPECT_EQ(escapar_patron("/m/[x]*?"), "/m/\\[x\\]\\*\\?");
  EXPECT_TRUE(coincide_patron_ruta(escapar_patron("/m/[x]*?"), "/m/[x]*?"));
  EXPECT_FALSE(coincide_patron_ruta(escapar_patron("/m/*"), "/m/abc"));
}

TEST(Patrones, RutaCanonicaSinEnlacesNiPuntos) {
  // The `.` goes, `..` cancels `b`, and the doubled and trailing slashes vanish, which leaves
  // `/a/c/d`. None of these folders has to exist.
  EXPECT_EQ(ruta_canonica("/a/./b/../c//d/")->string(), "/a/c/d");
  // The parent of the root is the root, so surplus `..` steps are dropped.
  EXPECT_EQ(ruta_canonica("/../..")->string(), "/");
  EXPECT_FALSE(ruta_canonica("relativa"));
  // The explicit length keeps the NUL byte inside the string; built from the bare literal it would
  // end at `/a`. System calls would stop there too, and so act on a different path from the one
  // checked.
  EXPECT_FALSE(ruta_canonica(std::string("/a\0b", 4)));
  auto base = fs::path(::testing::TempDir()) / ("canonica-" + std::to_string(::getpid()));
  fs::remove_all(base);
  fs::create_directories(base);
  // A link can be made before its target exists, so the first may name the second. Following
  // either one never reaches a real file, and the result must be empty rather than an endless
  // walk.
  fs::create_symlink("bucle2", base / "bucle1");
  fs::create_symlink("bucle1", base / "bucle2");
  EXPECT_FALSE(ruta_canonica((base / "bucle1/x").string()));  // a loop of links
  fs::remove_all(base);
}

}  // namespace
