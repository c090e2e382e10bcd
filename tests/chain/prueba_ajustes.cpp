// Equaliser and processor settings, their commands and counters, and the meter commands, through
// the dispatcher as the page calls them.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <stdexcept>
#include <string>

#include <nlohmann/json.hpp>

#include "chain/ajustes_y_medidas.h"
#include "engine/estado_audio.h"
#include "lib/ejecutor_lineas.h"

using namespace corvalo;
using nlohmann::json;

namespace {

// Each test gets a fresh state and a registry that works on that same state. Commands go in as
// JSON, while the accessors read the state directly, so a test can check the reply and what was
// really stored separately.
class Ajustes : public ::testing::Test {
 protected:
  Ajustes() : estado(std::make_shared<EstadoAudio>()) { registro.registrar(estado); }

  // The request is written out as text and the reply parsed back, so arguments pass through the
  // real reader. A reply holds either "ok" or "err".
  json pedir(const std::string& cmd, const json& args = json::object()) {
    return json::parse(responder_linea(json{{"cmd", cmd}, {"args", args}}.dump(), registro));
  }

  // A band lists on flag, threshold, ratio, attack, release and makeup. Counts other than five
  // serve to provoke a refusal.
  static json bandas(int n = 5, json banda = json::array({1, -18, 2, 20, 200, 0})) {
    json r = json::array();
    for (int i = 0; i < n; ++i) r.push_back(banda);
    return r;
  }

  // These match the values a new state holds, so a test that alters a few fields knows what the
  // others should be. All keys are present; tests overwrite entries in their own copy.
  static json dsp_de_inicio() {
    return {{"mbActivo", false},       {"mbBandas", bandas()},     {"agcActivo", false},
            {"agcObjetivo", -20},      {"agcMax", 6},              {"agcMin", -12},
            {"agcRecuperacion", 3000}, {"agcGate", -45},           {"compActivo", false},
            {"compThresholdDb", -18},  {"compRatio", 2.5},         {"compAttackMs", 15},
            {"compReleaseMs", 180},    {"compMakeupDb", 0},        {"limiterActivo", true},
            {"limiterCeilingDb", -0.5}, {"limiterReleaseMs", 80},  {"hpfActivo", false},
            {"hpfHz", 30},             {"exciterActivo", false},   {"exciterAmount", 0.12},
            {"exciterFreqHz", 6000},   {"stereoActivo", false},    {"stereoWidth", 1.0},
            {"monoBassActivo", false}, {"monoBassHz", 120}};
  }

  // Returns a copy, which later commands don't alter; a test has to call it again after each
  // command to see the new settings.
  ConfigEq eq() { return *estado->eq->leer(); }
  ConfigDsp dsp() { return *estado->dsp->leer(); }
  std::uint64_t veq() { return estado->eq_version->load(); }
  std::uint64_t vdsp() { return estado->dsp_version->load(); }

  RegistroEstado registro;
  std::shared_ptr<EstadoAudio> estado;
};

// The reply of a command that succeeds and has no result to give.
json ok_nulo() { return json{{"ok", nullptr}}; }
json err(const std::string& t) { return json{{"err", t}}; }

}  // namespace

TEST_F(Ajustes, ValoresDeInicio) {
  const ConfigEq e = eq();
  EXPECT_FALSE(e.activo);
  EXPECT_EQ(e.modo, 10);
  EXPECT_EQ(e.preamp_db, 0.0f);
  for (float g : e.ganancias_10) EXPECT_EQ(g, 0.0f);
  for (float g : e.ganancias_30) EXPECT_EQ(g, 0.0f);
  const ConfigDsp d = dsp();
  EXPECT_TRUE(d.limiter_activo);
  EXPECT_FALSE(d.mb_activo || d.agc_activo || d.comp_activo || d.hpf_activo || d.exciter_activo ||
               d.stereo_activo || d.mono_bass_activo);
  EXPECT_EQ(d.limiter_ceiling_db, -0.5f);
  EXPECT_EQ(d.comp_ratio, 2.5f);
  EXPECT_EQ(d.exciter_amount, 0.12f);
  for (const auto& b : d.mb_bandas) {
    EXPECT_TRUE(b.activo);
    EXPECT_EQ(b.threshold_db, -18.0f);
    EXPECT_EQ(b.ratio, 2.0f);
    EXPECT_EQ(b.attack_ms, 20.0f);
    EXPECT_EQ(b.release_ms, 200.0f);
    EXPECT_EQ(b.makeup_db, 0.0f);
  }
  // Both counters start at 1, so elsewhere the expected count is one plus the number of successful
  // stores.
  EXPECT_EQ(veq(), 1u);
  EXPECT_EQ(vdsp(), 1u);
}

// Twenty gains for mode 20 agree with each other, so that refusal can only come from the mode
// itself. The next two have a valid mode and the wrong number of gains.
TEST_F(Ajustes, EqRechazaModoYCantidadSinMoverElContador) {
  EXPECT_EQ(pedir("audio_configurar_eq", {{"activo", true}, {"modo", 20}, {"preampDb", 0},
                                          {"ganancias", json(std::vector<float>(20, 1.0f))}}),
            err("El modo EQ debe ser 10 o 30 bandas"));
  EXPECT_EQ(pedir("audio_configurar_eq", {{"activo", true}, {"modo", 30}, {"preampDb", 0},
                                          {"ganancias", json(std::vector<float>(10, 1.0f))}}),
            err("El EQ de 30 bandas recibió 10 valores"));
  EXPECT_EQ(pedir("audio_configurar_eq", {{"activo", true}, {"modo", 10}, {"preampDb", 0},
                                          {"ganancias", json::array()}}),
            err("El EQ de 10 bandas recibió 0 valores"));
  // Refused by the argument reader before the command sees it.
  for (json modo : {json(10.5), json(256), json(-1)}) {
    auto r = pedir("audio_configurar_eq", {{"activo", true}, {"modo", modo}, {"preampDb", 0},
                                           {"ganancias", json(std::vector<float>(10, 1.0f))}});
    // Only the presence of an error is checked, because its wording belongs to the argument reader
    // and not to the command.
    EXPECT_TRUE(r.contains("err")) << modo;
  }
  EXPECT_EQ(veq(), 1u);
  EXPECT_FALSE(eq().activo);
}

// Gains and preamp are held within -12 to 12 dB: -20 becomes -12, 40 becomes 12 and a preamp of 15
// becomes 12. Storing in one mode must leave the other mode's list as it was, which the ten-band
// gain of 3 shows after the thirty-band store.
TEST_F(Ajustes, EqLimitaYCadaModoGuardaSuLista) {
  std::vector<float> diez(10, 3.0f);
  diez[0] = -20.0f;
  diez[9] = 40.0f;
  EXPECT_EQ(pedir("audio_configurar_eq",
                  {{"activo", true}, {"modo", 10}, {"preampDb", 15}, {"ganancias", diez}}),
            ok_nulo());
  ConfigEq e = eq();
  EXPECT_TRUE(e.activo);
  EXPECT_EQ(e.modo, 10);
  EXPECT_EQ(e.preamp_db, 12.0f);
  EXPECT_EQ(e.ganancias_10[0], -12.0f);
  EXPECT_EQ(e.ganancias_10[1], 3.0f);
  EXPECT_EQ(e.ganancias_10[9], 12.0f);
  for (float g : e.ganancias_30) EXPECT_EQ(g, 0.0f);

  std::vector<float> treinta(30);
  // Runs from -7.0 to 7.5 in steps of 0.5: every value is within the limits, exact in binary and
  // different from the rest, so a swapped or shifted band would show.
  for (int k = 0; k < 30; ++k) treinta[k] = static_cast<float>(k) * 0.5f - 7.0f;
  EXPECT_EQ(pedir("audio_configurar_eq",
                  {{"activo", false}, {"modo", 30}, {"preampDb", -1e39}, {"ganancias", treinta}}),
            ok_nulo());
  e = eq();
  EXPECT_FALSE(e.activo);
  EXPECT_EQ(e.modo, 30);
  EXPECT_EQ(e.preamp_db, -12.0f);  // too large for a float: arrives as -inf, clamped
  EXPECT_EQ(e.ganancias_10[1], 3.0f);
  for (int k = 0; k < 30; ++k) EXPECT_EQ(e.ganancias_30[k], treinta[k]);
  EXPECT_EQ(veq(), 3u);
}

TEST_F(Ajustes, DspLimitaCadaCampo) {
  json a = dsp_de_inicio();
  a["compRatio"] = 0.5;
  a["agcRecuperacion"] = 100;
  a["stereoWidth"] = 2;
  a["exciterAmount"] = 0.35;
  a["hpfHz"] = 1e40;  // +inf, clamped to the upper bound
  a["limiterCeilingDb"] = 3;
  a["mbActivo"] = true;
  // The first two bands push each field past opposite limits: threshold -60 becomes -48 and 5
  // becomes 0, release 5000 becomes 1000 and 10 becomes 40. Their flags show that a band is on
  // only above one half, since 0.5 reads as off and 0.51 as on. The last band is within range and
  // keeps its ratio of 3.
  a["mbBandas"] = json::array({json::array({0.5, -60, 0, 0, 5000, 9}),
                               json::array({0.51, 5, 20, 200, 10, -9}), bandas(1)[0], bandas(1)[0],
                               json::array({0, -10, 3, 50, 500, 2})});
  ASSERT_EQ(pedir("audio_configurar_dsp", a), ok_nulo());
  const ConfigDsp d = dsp();
  EXPECT_EQ(d.comp_ratio, 1.0f);
  EXPECT_EQ(d.agc_recuperacion, 500.0f);
  EXPECT_EQ(d.stereo_width, 1.5f);
  EXPECT_EQ(d.exciter_amount, 0.35f);
  EXPECT_EQ(d.hpf_hz, 60.0f);
  EXPECT_EQ(d.limiter_ceiling_db, 0.0f);
  EXPECT_TRUE(d.mb_activo);
  EXPECT_FALSE(d.mb_bandas[0].activo);
  EXPECT_EQ(d.mb_bandas[0].threshold_db, -48.0f);
  EXPECT_EQ(d.mb_bandas[0].ratio, 1.0f);
  EXPECT_EQ(d.mb_bandas[0].attack_ms, 1.0f);
  EXPECT_EQ(d.mb_bandas[0].release_ms, 1000.0f);
  EXPECT_EQ(d.mb_bandas[0].makeup_db, 6.0f);
  EXPECT_TRUE(d.mb_bandas[1].activo);
  EXPECT_EQ(d.mb_bandas[1].threshold_db, 0.0f);
  EXPECT_EQ(d.mb_bandas[1].ratio, 10.0f);
  EXPECT_EQ(d.mb_bandas[1].attack_ms, 100.0f);
  EXPECT_EQ(d.mb_bandas[1].release_ms, 40.0f);
  EXPECT_EQ(d.mb_bandas[1].makeup_db, -6.0f);
  EXPECT_FALSE(d.mb_bandas[4].activo);
  EXPECT_EQ(d.mb_bandas[4].ratio, 3.0f);
  EXPECT_EQ(vdsp(), 2u);
}

// The ratio of 8 and the active AGC are valid changes sent along with bad bands. If fields were
// stored before the bands were checked, they would show at the end; instead the ratio is still
// 2.5, the AGC off and the counter 1.
TEST_F(Ajustes, DspBandasInvalidasNoGuardanNada) {
  json a = dsp_de_inicio();
  a["compRatio"] = 8;
  a["agcActivo"] = true;
  a["mbBandas"] = bandas(4);
  EXPECT_EQ(pedir("audio_configurar_dsp", a), err("Configuración multibanda inválida"));
  a["mbBandas"] = bandas(6);
  EXPECT_EQ(pedir("audio_configurar_dsp", a), err("Configuración multibanda inválida"));
  a["mbBandas"] = bandas();
  // Inside a band an overflowing number refuses the whole command, unlike a single field such as
  // hpfHz, where infinity is clamped to the limit.
  a["mbBandas"][3][2] = 1e39;  // not a finite 32-bit float
  EXPECT_EQ(pedir("audio_configurar_dsp", a), err("Configuración multibanda inválida"));
  a["mbBandas"] = bandas(5, json::array({1, 2, 3, 4, 5}));  // element of five: the reader refuses
  EXPECT_TRUE(pedir("audio_configurar_dsp", a).contains("err"));
  const ConfigDsp d = dsp();
  EXPECT_EQ(d.comp_ratio, 2.5f);
  EXPECT_FALSE(d.agc_activo);
  EXPECT_EQ(vdsp(), 1u);
}

// Sending identical settings again still counts as a store, so two successes take a counter from 1
// to 3. The counters are independent: the two equaliser stores leave the processor's at 3.
TEST_F(Ajustes, CadaExitoAvanzaUnoYCadaFalloCero) {
  const json a = dsp_de_inicio();
  EXPECT_EQ(pedir("audio_configurar_dsp", a), ok_nulo());
  EXPECT_EQ(pedir("audio_configurar_dsp", a), ok_nulo());
  EXPECT_EQ(vdsp(), 3u);
  json malo = a;
  malo["mbBandas"] = bandas(4);
  pedir("audio_configurar_dsp", malo);
  EXPECT_EQ(vdsp(), 3u);
  const json e = {{"activo", false}, {"modo", 10}, {"preampDb", 0},
                  {"ganancias", std::vector<float>(10, 0.0f)}};
  EXPECT_EQ(pedir("audio_configurar_eq", e), ok_nulo());
  EXPECT_EQ(pedir("audio_configurar_eq", e), ok_nulo());
  EXPECT_EQ(veq(), 3u);
  EXPECT_EQ(vdsp(), 3u);
}

TEST_F(Ajustes, CerrojosRotosSeInformanYNadaCambia) {
  // The exception leaves the block while the write guard is alive, so the guard is destroyed
  // during unwinding, and that is what marks the lock as broken.
  auto romper = [](auto& cerrojo) {
    try {
      auto escritura = cerrojo.escribir();
      throw std::runtime_error("falla a mitad de escritura");
    } catch (const std::runtime_error&) {
    }
  };
  romper(*estado->eq);
  romper(*estado->dsp);
  const json e = {{"activo", true}, {"modo", 10}, {"preampDb", 0},
                  {"ganancias", std::vector<float>(10, 0.0f)}};
  EXPECT_EQ(pedir("audio_configurar_eq", e), err("No se pudo bloquear la configuración EQ"));
  // Asked twice because reporting a broken lock must not repair it.
  EXPECT_EQ(pedir("audio_configurar_eq", e), err("No se pudo bloquear la configuración EQ"));
  json a = dsp_de_inicio();
  a["mbBandas"] = bandas(4);  // the lock is reported first
  EXPECT_EQ(pedir("audio_configurar_dsp", a), err("No se pudo bloquear la configuración DSP"));
  // The counters are read without taking the broken locks, so they can still tell that nothing was
  // stored.
  EXPECT_EQ(veq(), 1u);
  EXPECT_EQ(vdsp(), 1u);
}

// Before any processing the 31 spectrum levels read 0, not the -120 that stands for silence in the
// two peaks.
TEST_F(Ajustes, MedidoresRecienEmpezado) {
  json ceros = json::array();
  for (int k = 0; k < 31; ++k) ceros.push_back(0);
  EXPECT_EQ(pedir("audio_espectro"), (json{{"ok", json::array({0, ceros})}}));
  // Compared as text because parsed JSON treats 0 and 0.0 as equal; this way the decimal form of
  // the numbers is checked too.
  EXPECT_EQ(responder_linea(R"({"cmd":"audio_medidas_dsp","args":{}})", registro),
            R"({"ok":[-120.0,0.0,0.0,0.0,-120.0,0.0,0.0,0.0,0.0,0.0]})");
}

// The reply's order is input peak, AGC gain, compressor reduction, limiter gain, output peak, then
// the five band gains, so band 4 lands at index 9. Peaks are stored as linear amplitude and
// reported in decibels: 1.0 reads 0 and 0.5 about -6.02. The gains are already in decibels and
// pass through unchanged.
TEST_F(Ajustes, MedidasLeenYVacianLosPicos) {
  MedidasCompartidas& m = *estado->medidas;
  elevar_maximo(m.pico_entrada, 1.0f);
  elevar_maximo(m.pico_salida, 0.5f);
  guardar_f32(m.ganancia_agc_db, 2.5f);
  guardar_f32(m.reduccion_comp_db, -3.0f);
  guardar_f32(m.ganancia_limiter_db, -0.25f);
  guardar_f32(m.ganancia_mb_db[4], -1.5f);
  json r = pedir("audio_medidas_dsp")["ok"];
  ASSERT_EQ(r.size(), 10u);
  EXPECT_EQ(r[0].get<float>(), 0.0f);
  // Only this value comes out of an inexact logarithm, so it alone gets a tolerance; the others
  // are exact in binary.
  EXPECT_FLOAT_EQ(r[4].get<float>(), 20.0f * std::log10(0.5f));
  EXPECT_EQ(r[1].get<float>(), 2.5f);
  EXPECT_EQ(r[2].get<float>(), -3.0f);
  EXPECT_EQ(r[3].get<float>(), -0.25f);
  EXPECT_EQ(r[9].get<float>(), -1.5f);
  r = pedir("audio_medidas_dsp")["ok"];  // nothing processed since: peaks read -120, gains stay
  EXPECT_EQ(r[0].get<float>(), -120.0f);
  EXPECT_EQ(r[4].get<float>(), -120.0f);
  EXPECT_EQ(r[1].get<float>(), 2.5f);
}

// A mode above the highest is lowered to 2, so 7 is accepted. A negative number or a string is
// refused instead, and the mode set before, 1, remains.
TEST_F(Ajustes, ModoDeEspectro) {
  EXPECT_EQ(pedir("audio_espectro_modo", {{"modo", 7}}), ok_nulo());
  EXPECT_EQ(estado->medidas->modo_espectro.load(), 2u);
  EXPECT_EQ(pedir("audio_espectro_modo", {{"modo", 1}}), ok_nulo());
  EXPECT_EQ(estado->medidas->modo_espectro.load(), 1u);
  EXPECT_TRUE(pedir("audio_espectro_modo", {{"modo", -1}}).contains("err"));
  EXPECT_TRUE(pedir("audio_espectro_modo", {{"modo", "2"}}).contains("err"));
  EXPECT_EQ(estado->medidas->modo_espectro.load(), 1u);
}

TEST_F(Ajustes, EspectroEscribeContadorYNiveles) {
  MedidasCompartidas& m = *estado->medidas;
  // A new state holds zeros here, so filling the cells with -120 proves that the reply is read
  // from them.
  for (auto& c : m.espectro) guardar_f32(c, -120.0f);
  guardar_f32(m.espectro[17], -0.5f);
  // JSON has no way to write NaN, so the cell arrives as null, and its neighbours must not be
  // disturbed by it.
  guardar_f32(m.espectro[3], std::numeric_limits<float>::quiet_NaN());
  m.contador_espectro.store(12);
  const json r = pedir("audio_espectro")["ok"];
  EXPECT_EQ(r[0], 12);
  ASSERT_EQ(r[1].size(), 31u);
  EXPECT_EQ(r[1][0], -120.0);
  EXPECT_EQ(r[1][17], -0.5);
  EXPECT_TRUE(r[1][3].is_null());
}
