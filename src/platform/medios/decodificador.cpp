#include "platform/medios/decodificador.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/mathematics.h>
#include <libavutil/samplefmt.h>
}

#include "platform/medios/entrada_ffmpeg.h"
#include "platform/medios/lectura_adelantada.h"

namespace corvalo {

namespace {

using ffmpeg::EntradaAvio;
using ffmpeg::texto_error;

// A run of packets that fail to decode ends the source; a single damaged frame in the middle of
// a track only drops that frame.
constexpr int kMaxErroresSeguidos = 16;

// A seek lands this far before its target and decodes up to it, so that decoders that need the
// previous frames (mp3's bit reservoir, MDCT overlap) deliver the target's samples complete.
constexpr double kPrerrolSegundos = 0.25;

template <class T>
float a_float(T v);
template <>
float a_float(std::uint8_t v) { return (static_cast<float>(v) - 128.0f) * (1.0f / 128.0f); }
template <>
float a_float(std::int16_t v) { return static_cast<float>(v) * (1.0f / 32768.0f); }
template <>
float a_float(std::int32_t v) { return static_cast<float>(v) * (1.0f / 2147483648.0f); }
template <>
float a_float(std::int64_t v) { return static_cast<float>(static_cast<double>(v) * (1.0 / 9223372036854775808.0)); }
template <>
float a_float(float v) { return v; }
template <>
float a_float(double v) { return static_cast<float>(v); }

// Copies `n` frames starting at frame `desde` of an FFmpeg frame into interleaved floats with
// `canales` channels; a frame with fewer channels repeats its last one, extra ones are dropped.
template <class T>
void copiar(const AVFrame* f, bool planar, int canales_cuadro, int desde, int n, int canales,
            float* destino) {
  for (int c = 0; c < canales; ++c) {
    const int origen = std::min(c, canales_cuadro - 1);
    float* d = destino + c;
    if (planar) {
      const T* s = reinterpret_cast<const T*>(f->extended_data[origen]) + desde;
      for (int i = 0; i < n; ++i, d += canales) *d = a_float<T>(s[i]);
    } else {
      const T* s = reinterpret_cast<const T*>(f->extended_data[0]) +
                   static_cast<std::ptrdiff_t>(desde) * canales_cuadro + origen;
      for (int i = 0; i < n; ++i, d += canales, s += canales_cuadro) *d = a_float<T>(*s);
    }
  }
}

// The decoder's bytes come from memory that a work-ahead thread fills.
class OrigenAdelantado final : public ffmpeg::OrigenBytes {
 public:
  explicit OrigenAdelantado(std::unique_ptr<LecturaAdelantada> lectura)
      : lectura_(std::move(lectura)) {}
  std::int64_t leer(void* destino, std::size_t n) override { return lectura_->leer(destino, n); }
  std::int64_t mover(std::int64_t desplazamiento, int desde) override {
    return lectura_->mover(desplazamiento, desde);
  }

 private:
  std::unique_ptr<LecturaAdelantada> lectura_;
};

class DecodificadorFfmpeg final : public Fuente {
 public:
  ~DecodificadorFfmpeg() override {
    av_frame_free(&cuadro_);
    av_packet_free(&paquete_);
    avcodec_free_context(&codec_);
    avformat_close_input(&formato_);
    entrada_.reset();
  }

  static Resultado<std::unique_ptr<Fuente>> abrir(ArchivoAbierto archivo,
                                                  std::optional<std::uint64_t> largo,
                                                  bool buscable) {
    ffmpeg::silenciar_registro();
    auto lectura = LecturaAdelantada::crear(std::move(archivo));
    if (!lectura) return fallo(lectura.error());
    auto entrada =
        EntradaAvio::crear(std::make_unique<OrigenAdelantado>(std::move(lectura.valor())),
                           kBufferDecodificador, largo, buscable);
    if (!entrada) return fallo(entrada.error());
    std::unique_ptr<DecodificadorFfmpeg> d(new DecodificadorFfmpeg());
    d->entrada_ = std::move(entrada.valor());
    d->buscable_ = buscable;
    if (auto r = d->preparar(); !r) return fallo(r.error());
    return std::unique_ptr<Fuente>(std::move(d));
  }

  std::optional<float> siguiente_muestra() override {
    if (pos_ == fin_ && !llenar()) return std::nullopt;
    return muestras_[pos_++];
  }

  std::size_t llenar(float* destino, std::size_t n) override {
    std::size_t i = 0;
    while (i < n) {
      if (pos_ == fin_ && !llenar()) break;
      const std::size_t k = std::min(n - i, fin_ - pos_);
      std::copy_n(muestras_.data() + pos_, k, destino + i);
      pos_ += k;
      i += k;
    }
    return i;
  }

  std::optional<std::size_t> largo_tramo_actual() const override { return fin_ - pos_; }
  std::uint16_t canales() const override { return canales_; }
  std::uint32_t frecuencia_muestreo() const override { return frecuencia_; }
  std::optional<double> duracion_total() const override { return duracion_; }

  Resultado<void> buscar_posicion(double segundos) override {
    // A decoder told that it may not seek never moves: the demuxers would otherwise try to
    // reach the target by reading forward, or land in the wrong place.
    if (!buscable_) return fallo(texto_error(AVERROR(ESPIPE)));
    if (!std::isfinite(segundos) || segundos < 0) segundos = 0;
    const std::int64_t objetivo =
        inicio_muestras_ + static_cast<std::int64_t>(std::llround(std::min(segundos, 1e12) * frecuencia_));
    // The landing point may lie before the track's start: codecs with priming (AAC, Vorbis)
    // then get their first packets again.
    const std::int64_t marca =
        inicio_tb_ + av_rescale_q(std::llround((std::min(segundos, 1e12) - kPrerrolSegundos) * frecuencia_),
                                  AVRational{1, static_cast<int>(frecuencia_)}, base_);
    const auto min = std::numeric_limits<std::int64_t>::min();
    int r = avformat_seek_file(formato_, indice_, min, marca, marca, 0);
    if (r < 0 && marca < inicio_tb_)
      r = avformat_seek_file(formato_, indice_, min, inicio_tb_, inicio_tb_, 0);
    if (r < 0) r = av_seek_frame(formato_, indice_, std::max(marca, inicio_tb_), AVSEEK_FLAG_BACKWARD);
    if (r < 0) return fallo(texto_error(r));
    avcodec_flush_buffers(codec_);
    pos_ = fin_ = 0;
    terminado_ = false;
    vaciando_ = false;
    errores_seguidos_ = 0;
    siguiente_muestras_.reset();
    objetivo_ = objetivo;
    // Decode up to the target now, so that the next sample asked for is the target's.
    llenar();
    return {};
  }

 private:
  DecodificadorFfmpeg() = default;

  Resultado<void> preparar() {
    formato_ = avformat_alloc_context();
    if (formato_ == nullptr) return fallo(texto_error(AVERROR(ENOMEM)));
    formato_->pb = entrada_->contexto();
    ffmpeg::solo_este_archivo(formato_);
    int r = avformat_open_input(&formato_, nullptr, nullptr, nullptr);
    if (r < 0) return fallo(texto_error(r));  // frees formato_ and sets it to null
    // A failure here may concern another track (a cover picture, a data track); it only counts
    // when the audio track is left without its parameters.
    const int info = avformat_find_stream_info(formato_, nullptr);
    const AVCodec* decodificador = nullptr;
    r = av_find_best_stream(formato_, AVMEDIA_TYPE_AUDIO, -1, -1, &decodificador, 0);
    if (r < 0) return fallo(texto_error(info < 0 ? info : r));
    indice_ = r;
    AVStream* pista = formato_->streams[indice_];
    for (unsigned i = 0; i < formato_->nb_streams; ++i)
      if (static_cast<int>(i) != indice_) formato_->streams[i]->discard = AVDISCARD_ALL;
    codec_ = avcodec_alloc_context3(decodificador);
    if (codec_ == nullptr) return fallo(texto_error(AVERROR(ENOMEM)));
    r = avcodec_parameters_to_context(codec_, pista->codecpar);
    if (r < 0) return fallo(texto_error(r));
    codec_->pkt_timebase = pista->time_base;
    codec_->thread_count = 1;  // decoding runs on the output thread; no helper threads
    r = avcodec_open2(codec_, decodificador, nullptr);
    if (r < 0) return fallo(texto_error(r));
    const int canales = codec_->ch_layout.nb_channels > 0 ? codec_->ch_layout.nb_channels
                                                          : pista->codecpar->ch_layout.nb_channels;
    const int frecuencia = codec_->sample_rate > 0 ? codec_->sample_rate : pista->codecpar->sample_rate;
    if (canales < 1 || canales > std::numeric_limits<std::uint16_t>::max() || frecuencia < 1)
      return fallo(texto_error(info < 0 ? info : AVERROR_INVALIDDATA));
    canales_ = static_cast<std::uint16_t>(canales);
    frecuencia_ = static_cast<std::uint32_t>(frecuencia);
    base_ = pista->time_base;
    if (base_.num <= 0 || base_.den <= 0) base_ = AVRational{1, frecuencia};
    inicio_tb_ = pista->start_time != AV_NOPTS_VALUE ? pista->start_time : 0;
    inicio_muestras_ = av_rescale_q(inicio_tb_, base_, AVRational{1, frecuencia});
    if (pista->duration != AV_NOPTS_VALUE && pista->duration > 0)
      duracion_ = static_cast<double>(pista->duration) * av_q2d(base_);
    else if (formato_->duration != AV_NOPTS_VALUE && formato_->duration > 0)
      duracion_ = static_cast<double>(formato_->duration) / AV_TIME_BASE;
    paquete_ = av_packet_alloc();
    cuadro_ = av_frame_alloc();
    if (paquete_ == nullptr || cuadro_ == nullptr) return fallo(texto_error(AVERROR(ENOMEM)));
    // Room for a typical packet up front; the buffer only grows for a larger one.
    muestras_.resize(static_cast<std::size_t>(canales_) * 8192);
    return {};
  }

  // Decodes until the buffer holds samples or the source has ended.
  bool llenar() {
    pos_ = fin_ = 0;
    while (!terminado_) {
      const int r = avcodec_receive_frame(codec_, cuadro_);
      if (r == 0) {
        errores_seguidos_ = 0;
        tomar_cuadro();
        av_frame_unref(cuadro_);
        if (fin_ > 0) return true;
        continue;
      }
      if (r == AVERROR_EOF) {
        terminado_ = true;
        break;
      }
      if (r != AVERROR(EAGAIN)) {
        if (r != AVERROR_INVALIDDATA || ++errores_seguidos_ > kMaxErroresSeguidos) terminado_ = true;
        continue;
      }
      if (vaciando_) {  // nothing more will come
        terminado_ = true;
        break;
      }
      enviar_paquete();
    }
    return false;
  }

  void enviar_paquete() {
    const int r = av_read_frame(formato_, paquete_);
    if (r < 0) {
      // The end of the file, or a read error: what the decoder still holds comes out, then the
      // source ends.
      avcodec_send_packet(codec_, nullptr);
      vaciando_ = true;
      return;
    }
    if (paquete_->stream_index != indice_) {
      av_packet_unref(paquete_);
      return;
    }
    const int e = avcodec_send_packet(codec_, paquete_);
    av_packet_unref(paquete_);
    if (e < 0 && e != AVERROR(EAGAIN)) {
      if (e != AVERROR_INVALIDDATA || ++errores_seguidos_ > kMaxErroresSeguidos) terminado_ = true;
    }
  }

  // Converts the decoded frame into the buffer, leaving out what lies before a seek's target.
  void tomar_cuadro() {
    const int n = cuadro_->nb_samples;
    if (n <= 0) return;
    std::int64_t inicio;
    const std::int64_t pts =
        cuadro_->pts != AV_NOPTS_VALUE ? cuadro_->pts : cuadro_->best_effort_timestamp;
    if (pts != AV_NOPTS_VALUE)
      inicio = av_rescale_q(pts, base_, AVRational{1, static_cast<int>(frecuencia_)});
    else
      inicio = siguiente_muestras_.value_or(inicio_muestras_);
    siguiente_muestras_ = inicio + n;
    int desde = 0;
    if (objetivo_) {
      if (inicio + n <= *objetivo_) return;
      if (inicio < *objetivo_) desde = static_cast<int>(*objetivo_ - inicio);
      objetivo_.reset();
    }
    const int cuantos = n - desde;
    const std::size_t necesarias = static_cast<std::size_t>(cuantos) * canales_;
    if (muestras_.size() < necesarias) muestras_.resize(necesarias);
    const int canales_cuadro = std::max(1, cuadro_->ch_layout.nb_channels);
    const auto formato = static_cast<AVSampleFormat>(cuadro_->format);
    const bool planar = av_sample_fmt_is_planar(formato) != 0;
    float* d = muestras_.data();
    switch (av_get_packed_sample_fmt(formato)) {
      case AV_SAMPLE_FMT_U8: copiar<std::uint8_t>(cuadro_, planar, canales_cuadro, desde, cuantos, canales_, d); break;
      case AV_SAMPLE_FMT_S16: copiar<std::int16_t>(cuadro_, planar, canales_cuadro, desde, cuantos, canales_, d); break;
      case AV_SAMPLE_FMT_S32: copiar<std::int32_t>(cuadro_, planar, canales_cuadro, desde, cuantos, canales_, d); break;
      case AV_SAMPLE_FMT_S64: copiar<std::int64_t>(cuadro_, planar, canales_cuadro, desde, cuantos, canales_, d); break;
      case AV_SAMPLE_FMT_FLT: copiar<float>(cuadro_, planar, canales_cuadro, desde, cuantos, canales_, d); break;
      case AV_SAMPLE_FMT_DBL: copiar<double>(cuadro_, planar, canales_cuadro, desde, cuantos, canales_, d); break;
      default: return;  // a format no audio decoder gives
    }
    fin_ = necesarias;
  }

  std::unique_ptr<EntradaAvio> entrada_;
  AVFormatContext* formato_ = nullptr;
  AVCodecContext* codec_ = nullptr;
  AVPacket* paquete_ = nullptr;
  AVFrame* cuadro_ = nullptr;
  bool buscable_ = false;
  int indice_ = -1;
  AVRational base_{1, 1};
  std::int64_t inicio_tb_ = 0;        // the track's start, time-base units
  std::int64_t inicio_muestras_ = 0;  // the same in sample frames
  std::uint16_t canales_ = 1;
  std::uint32_t frecuencia_ = 1;
  std::optional<double> duracion_;

  std::vector<float> muestras_;  // interleaved samples of the frame decoded last
  std::size_t pos_ = 0;
  std::size_t fin_ = 0;
  bool terminado_ = false;
  bool vaciando_ = false;  // the end of the file was reached; the decoder is being drained
  int errores_seguidos_ = 0;
  std::optional<std::int64_t> siguiente_muestras_;  // expected start of the next frame
  std::optional<std::int64_t> objetivo_;           // a seek's target, in sample frames
};

}  // namespace

Resultado<std::unique_ptr<Fuente>> abrir_decodificador(ArchivoAbierto archivo,
                                                       std::optional<std::uint64_t> largo,
                                                       bool buscable) {
  return DecodificadorFfmpeg::abrir(std::move(archivo), largo, buscable);
}

}  // namespace corvalo
