// The web view's compositing by the machine: a render node that can be opened keeps WebKit's
// default, none (or one that cannot be opened) gives no compositing, and the variable overrides.
#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>
#include <unistd.h>

#include "platform/ventana/composicion.h"

using namespace corvalo::ventana;
namespace fs = std::filesystem;

namespace {

class ElegirComposicion : public ::testing::Test {
 protected:
  void SetUp() override {
    dri_ = fs::temp_directory_path() / ("corvalo-dri-" + std::to_string(getpid()) + "-" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dri_);
    fs::create_directories(dri_);
  }
  void TearDown() override { fs::remove_all(dri_); }
  void archivo(const std::string& nombre) { std::ofstream(dri_ / nombre) << ""; }
  fs::path dri_;
};

TEST_F(ElegirComposicion, SinCarpetaNiNodoNoCompone) {
  EXPECT_EQ(elegir_composicion(nullptr, dri_ / "no-existe"), Composicion::nunca);
  EXPECT_EQ(elegir_composicion(nullptr, dri_), Composicion::nunca);
  archivo("card0");  // a display card without a render node is no GPU for WebKit's compositing
  EXPECT_EQ(elegir_composicion(nullptr, dri_), Composicion::nunca);
}

TEST_F(ElegirComposicion, UnNodoQueSeAbreDejaLaPoliticaDeWebKit) {
  archivo("card0");
  archivo("renderD128");
  EXPECT_TRUE(hay_nodo_de_render(dri_));
  EXPECT_EQ(elegir_composicion(nullptr, dri_), Composicion::por_defecto);
  EXPECT_EQ(elegir_composicion("", dri_), Composicion::por_defecto);
}

TEST_F(ElegirComposicion, UnNodoQueNoSeAbreNoCuenta) {
  // A node the process may not open: a dangling link fails to open for any user, root included.
  fs::create_symlink(dri_ / "no-existe", dri_ / "renderD128");
  EXPECT_FALSE(hay_nodo_de_render(dri_));
  EXPECT_EQ(elegir_composicion(nullptr, dri_), Composicion::nunca);
}

TEST_F(ElegirComposicion, LaVariableManda) {
  EXPECT_EQ(elegir_composicion("siempre", dri_), Composicion::siempre);
  EXPECT_EQ(elegir_composicion("nunca", dri_), Composicion::nunca);
  archivo("renderD128");
  EXPECT_EQ(elegir_composicion("siempre", dri_), Composicion::siempre);
  EXPECT_EQ(elegir_composicion("nunca", dri_), Composicion::nunca);
  EXPECT_EQ(elegir_composicion("quizás", dri_), Composicion::por_defecto);  // unknown: the machine decides
}

}  // namespace
