#include "platform/medios/sonda.h"

#include <cerrno>
#include <span>
#include <string_view>
#include <vector>

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/mathematics.h>
}

#include "platform/medios/cuadros_crudos.h"
#include "platform/medios/entrada_ffmpeg.h"

namespace corvalo {

namespace {

using ffmpeg::EntradaAvio;
using ffmpeg::texto_error;

// Raw streams whose every packet is one frame that announces its own length in its header.
enum class FlujoCrudo { ninguno, mpeg, adts };

FlujoCrudo flujo_crudo(const AVFormatContext* formato) {
  const std::string_view nombre = formato->iformat != nullptr ? formato->iformat->name : "";
  if (nombre == "mp3") return FlujoCrudo::mpeg;
  if (nombre == "aac") return FlujoCrudo::adts;
  return FlujoCrudo::ninguno;
}

// True when the packet of a raw stream is shorter than the frame its header announces: the file
// ended inside it. FFmpeg hands such a last piece on as a packet of its own, with the full
// frame's duration.
bool cuadro_cortado(FlujoCrudo flujo, const AVPacket& p) {
  if (flujo == FlujoCrudo::ninguno || p.data == nullptr || p.size <= 0) return false;
  const std::span<const std::uint8_t> datos(p.data, static_cast<std::size_t>(p.size));
  const auto largo = flujo == FlujoCrudo::mpeg ? largo_cuadro_mpeg(datos) : largo_cuadro_adts(datos);
  return largo && datos.size() < *largo;
}

class SondaFfmpeg final : public SondaMedios {
 public:
  SondaFfmpeg(std::unique_ptr<EntradaAvio> entrada, AVFormatContext* formato,
              std::vector<std::int64_t> declaradas)
      : entrada_(std::move(entrada)),
        formato_(formato),
        paquete_(av_packet_alloc()),
        declaradas_(std::move(declaradas)),
        flujo_(flujo_crudo(formato)) {}
  ~SondaFfmpeg() override {
    av_packet_free(&paquete_);
    avformat_close_input(&formato_);
  }

  std::optional<PistaSonda> pista_por_defecto() const override {
    if (formato_->nb_streams == 0) return std::nullopt;
    int indice = av_find_best_stream(formato_, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
    if (indice < 0) indice = 0;
    const AVStream* st = formato_->streams[indice];
    PistaSonda pista;
    pista.id = static_cast<std::uint32_t>(indice);
    if (st->time_base.num > 0 && st->time_base.den > 0)
      pista.base_tiempo = BaseTiempo{static_cast<std::uint32_t>(st->time_base.num),
                                     static_cast<std::uint32_t>(st->time_base.den)};
    const AVCodecParameters* par = st->codecpar;
    if (par != nullptr && par->codec_type != AVMEDIA_TYPE_UNKNOWN)
      pista.parametros = par->codec_type == AVMEDIA_TYPE_AUDIO ? TipoCodec::audio : TipoCodec::otro;
    if (par != nullptr && par->codec_type == AVMEDIA_TYPE_AUDIO && par->sample_rate > 0) {
      pista.frecuencia = static_cast<std::uint32_t>(par->sample_rate);
      // The container's own length of the track (its header), in sample frames.
      const auto i = static_cast<std::size_t>(indice);
      const std::int64_t declarada = i < declaradas_.size() ? declaradas_[i] : AV_NOPTS_VALUE;
      if (declarada != AV_NOPTS_VALUE && declarada >= 0 && st->time_base.num > 0 &&
          st->time_base.den > 0)
        pista.cuadros = static_cast<std::uint64_t>(
            av_rescale_q(declarada, st->time_base, AVRational{1, par->sample_rate}));
    }
    return pista;
  }

  LecturaPaquete siguiente_paquete() override {
    if (paquete_ == nullptr) return ErrorLectura{ClaseErrorLectura::otro, texto_error(AVERROR(ENOMEM))};
    for (;;) {
      const int r = av_read_frame(formato_, paquete_);
      if (r == AVERROR_EOF) return FinFlujo{};
      if (r < 0) {
        ClaseErrorLectura clase = ClaseErrorLectura::otro;
        if (r == AVERROR(EAGAIN))
          clase = ClaseErrorLectura::reiniciar;
        else if (r == AVERROR(EIO) || entrada_->hubo_error_lectura())
          clase = ClaseErrorLectura::entrada_salida;
        return ErrorLectura{clase, texto_error(r)};
      }
      if (cuadro_cortado(flujo_, *paquete_)) {
        // Read as what it is: the file could not be read to the end of that packet.
        av_packet_unref(paquete_);
        return ErrorLectura{ClaseErrorLectura::entrada_salida, texto_error(AVERROR(EIO))};
      }
      PaqueteSonda p;
      p.pista = static_cast<std::uint32_t>(paquete_->stream_index);
      const std::int64_t marca = paquete_->pts != AV_NOPTS_VALUE ? paquete_->pts : paquete_->dts;
      const std::int64_t duracion = paquete_->duration;
      av_packet_unref(paquete_);
      if (marca == AV_NOPTS_VALUE) continue;  // a packet with no time cannot end the track
      p.marca = marca;
      p.duracion = duracion > 0 ? static_cast<std::uint64_t>(duracion) : 0;
      return p;
    }
  }

 private:
  std::unique_ptr<EntradaAvio> entrada_;
  AVFormatContext* formato_;
  AVPacket* paquete_;
  // Each track's length as the container's header gave it, before any estimate.
  std::vector<std::int64_t> declaradas_;
  FlujoCrudo flujo_;
};

}  // namespace

Resultado<std::unique_ptr<SondaMedios>> SondaMedios::abrir(ArchivoAbierto archivo,
                                                           std::optional<std::string> extension) {
  ffmpeg::silenciar_registro();
  auto largo = archivo.largo();
  // FFmpeg reads a WAV whose data chunk declares 0 bytes as one of unknown length; the header
  // declares no frames all the same.
  const std::optional<std::uint32_t> datos_wav = bytes_declarados_wav(archivo);
  auto entrada = EntradaAvio::crear(ffmpeg::origen_directo(std::move(archivo)), kBufferSonda,
                                    largo ? std::optional<std::uint64_t>(largo.valor()) : std::nullopt,
                                    true);
  if (!entrada) return fallo(entrada.error());
  AVFormatContext* formato = avformat_alloc_context();
  if (formato == nullptr) return fallo(texto_error(AVERROR(ENOMEM)));
  formato->pb = entrada.valor()->contexto();
  ffmpeg::solo_este_archivo(formato);
  // The name is only what the container readers see: its extension raises the score of the
  // reader that claims it, while the content still decides.
  const std::string nombre = extension ? "archivo." + *extension : std::string("archivo");
  const int r = avformat_open_input(&formato, nombre.c_str(), nullptr, nullptr);
  if (r < 0) return fallo(texto_error(r));
  std::vector<std::int64_t> declaradas;
  bool incompleta = false;
  for (unsigned i = 0; i < formato->nb_streams; ++i) {
    const AVStream* st = formato->streams[i];
    declaradas.push_back(st->duration);
    if (st->codecpar->codec_type == AVMEDIA_TYPE_AUDIO && st->codecpar->sample_rate <= 0)
      incompleta = true;
  }
  // Raw streams (mp3, ADTS) carry their sample rate only in their frames: then the first
  // frames are read to learn it, without which their packets have neither time nor duration.
  // Lengths that FFmpeg estimates here are not taken as declared.
  if (incompleta) avformat_find_stream_info(formato, nullptr);
  declaradas.resize(formato->nb_streams, AV_NOPTS_VALUE);
  if (datos_wav == 0u && std::string_view(formato->iformat->name) == "wav" && !declaradas.empty() &&
      declaradas[0] == AV_NOPTS_VALUE)
    declaradas[0] = 0;
  auto sonda = std::make_unique<SondaFfmpeg>(std::move(entrada.valor()), formato,
                                             std::move(declaradas));
  return std::unique_ptr<SondaMedios>(std::move(sonda));
}

}  // namespace corvalo
