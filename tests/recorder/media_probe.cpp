#include "tests/recorder/media_probe.h"

#include <cstdio>
#include <fstream>
#include <memory>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
}

namespace gs::test {
namespace {

std::string Quote(const std::string& text) {
  std::string out = "'";
  for (char c : text) {
    if (c == '\'')
      out += "'\\''";
    else
      out += c;
  }
  return out + "'";
}

uint32_t Be32(const unsigned char* p) {
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}

struct InputCloser {
  void operator()(AVFormatContext* c) const { avformat_close_input(&c); }
};
struct CodecCloser {
  void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};

std::unique_ptr<AVCodecContext, CodecCloser> OpenDecoder(const AVStream* stream) {
  const AVCodec* codec = avcodec_find_decoder(stream->codecpar->codec_id);
  if (!codec) return nullptr;
  std::unique_ptr<AVCodecContext, CodecCloser> context(avcodec_alloc_context3(codec));
  if (!context || avcodec_parameters_to_context(context.get(), stream->codecpar) < 0 ||
      avcodec_open2(context.get(), codec, nullptr) < 0) {
    return nullptr;
  }
  context->pkt_timebase = stream->time_base;
  return context;
}

void KeepPicture(const AVFrame* frame, const AVStream* stream,
                 const std::function<bool(int64_t)>& keep_planes, DecodedFile& out) {
  Picture420 picture;
  picture.width = frame->width;
  picture.height = frame->height;
  picture.pts = av_rescale_q(frame->best_effort_timestamp, stream->time_base, {1, 30});
  picture.key = frame->key_frame != 0;
  if (keep_planes && !keep_planes(picture.pts)) {
    out.pictures.push_back(std::move(picture));
    return;
  }
  for (int plane = 0; plane < 3; ++plane) {
    const int w = plane == 0 ? frame->width : frame->width / 2;
    const int h = plane == 0 ? frame->height : frame->height / 2;
    std::vector<uint8_t>& target = plane == 0 ? picture.y : plane == 1 ? picture.u : picture.v;
    for (int row = 0; row < h; ++row) {
      const uint8_t* line =
          frame->data[plane] + static_cast<ptrdiff_t>(row) * frame->linesize[plane];
      target.insert(target.end(), line, line + w);
    }
  }
  out.pictures.push_back(std::move(picture));
}

void KeepSound(const AVFrame* frame, const AVStream* stream, DecodedFile& out) {
  if (out.left.empty() && frame->best_effort_timestamp != AV_NOPTS_VALUE) {
    out.sound_start_seconds =
        static_cast<double>(frame->best_effort_timestamp) * av_q2d(stream->time_base);
  }
  // The decoder gives planar floats.
  const float* left = reinterpret_cast<const float*>(frame->extended_data[0]);
  const float* right = reinterpret_cast<const float*>(
      frame->extended_data[frame->ch_layout.nb_channels > 1 ? 1 : 0]);
  out.left.insert(out.left.end(), left, left + frame->nb_samples);
  out.right.insert(out.right.end(), right, right + frame->nb_samples);
}

}  // namespace

Probe RunProbe(const std::string& path) {
  Probe probe;
  const std::string command =
      "ffprobe -v error -show_streams -show_format -of default " + Quote(path) + " 2>&1";
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) {
    probe.error = "cannot run ffprobe";
    return probe;
  }
  Fields* section = nullptr;
  std::string text;
  char line[4096];
  while (fgets(line, sizeof line, pipe)) {
    std::string entry(line);
    while (!entry.empty() && (entry.back() == '\n' || entry.back() == '\r')) entry.pop_back();
    text += entry + "\n";
    if (entry == "[STREAM]") {
      probe.streams.emplace_back();
      section = &probe.streams.back();
    } else if (entry == "[FORMAT]") {
      section = &probe.format;
    } else if (entry.rfind("[/", 0) == 0) {
      section = nullptr;
    } else if (section) {
      const size_t equals = entry.find('=');
      if (equals != std::string::npos)
        (*section)[entry.substr(0, equals)] = entry.substr(equals + 1);
    }
  }
  const int status = pclose(pipe);
  if (status != 0 || probe.format.empty()) probe.error = "ffprobe failed: " + text;
  return probe;
}

std::vector<std::string> TopLevelBoxes(const std::string& path) {
  std::vector<std::string> boxes;
  std::ifstream file(path, std::ios::binary);
  file.seekg(0, std::ios::end);
  const uint64_t size = static_cast<uint64_t>(file.tellg());
  uint64_t at = 0;
  while (at + 8 <= size) {
    unsigned char header[16];
    file.seekg(static_cast<std::streamoff>(at));
    file.read(reinterpret_cast<char*>(header), 16);
    uint64_t length = Be32(header);
    if (length == 1) length = (uint64_t{Be32(header + 8)} << 32) | Be32(header + 12);
    if (length == 0) length = size - at;
    boxes.emplace_back(reinterpret_cast<const char*>(header + 4), 4);
    if (length < 8) break;
    at += length;
  }
  return boxes;
}

DecodedFile DecodeFile(const std::string& path, const std::function<bool(int64_t)>& keep_planes) {
  DecodedFile out;
  AVFormatContext* raw = nullptr;
  if (avformat_open_input(&raw, path.c_str(), nullptr, nullptr) < 0) {
    out.error = "cannot open " + path;
    return out;
  }
  std::unique_ptr<AVFormatContext, InputCloser> input(raw);
  if (avformat_find_stream_info(input.get(), nullptr) < 0) {
    out.error = "no stream information";
    return out;
  }
  const int video = av_find_best_stream(input.get(), AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
  const int audio = av_find_best_stream(input.get(), AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
  if (video < 0 || audio < 0) {
    out.error = "a stream is missing";
    return out;
  }
  const AVStream* video_stream = input->streams[video];
  const AVStream* audio_stream = input->streams[audio];
  auto video_decoder = OpenDecoder(video_stream);
  auto audio_decoder = OpenDecoder(audio_stream);
  if (!video_decoder || !audio_decoder) {
    out.error = "no decoder";
    return out;
  }
  out.sample_rate = audio_decoder->sample_rate;
  out.channels = audio_decoder->ch_layout.nb_channels;

  AVPacket* packet = av_packet_alloc();
  AVFrame* frame = av_frame_alloc();
  auto drain = [&](AVCodecContext* decoder, const AVStream* stream, bool is_video) {
    while (avcodec_receive_frame(decoder, frame) >= 0) {
      if (is_video)
        KeepPicture(frame, stream, keep_planes, out);
      else
        KeepSound(frame, stream, out);
      av_frame_unref(frame);
    }
  };
  while (av_read_frame(input.get(), packet) >= 0) {
    if (packet->stream_index == video) {
      avcodec_send_packet(video_decoder.get(), packet);
      drain(video_decoder.get(), video_stream, true);
    } else if (packet->stream_index == audio) {
      avcodec_send_packet(audio_decoder.get(), packet);
      drain(audio_decoder.get(), audio_stream, false);
    }
    av_packet_unref(packet);
  }
  avcodec_send_packet(video_decoder.get(), nullptr);
  drain(video_decoder.get(), video_stream, true);
  avcodec_send_packet(audio_decoder.get(), nullptr);
  drain(audio_decoder.get(), audio_stream, false);
  av_frame_free(&frame);
  av_packet_free(&packet);
  return out;
}

}  // namespace gs::test
