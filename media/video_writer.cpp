#include "media/video_writer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <mutex>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/error.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

namespace gs {
namespace {

constexpr int kMaxSide = 8192;
constexpr int64_t kAudioBitRate = 192000;

std::string AvError(int code) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(code, text, sizeof text);
  return text;
}

// The file mode a newly created file gets from the process's umask, read
// without changing the umask (which other threads may rely on meanwhile).
mode_t NewFileMode() {
  mode_t mask = 022;
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("Umask:", 0) == 0) {
      mask = static_cast<mode_t>(std::strtoul(line.c_str() + 6, nullptr, 8));
      break;
    }
  }
  return 0666 & ~mask;
}

// ".NAME.XXXXXX.part" in the folder of `path`; a long NAME is shortened so
// the temporary name stays within the file system's limit.
std::string TemporaryTemplate(const std::string& path) {
  constexpr size_t kNameKept = 200;
  const size_t slash = path.rfind('/');
  const std::string folder = slash == std::string::npos ? "" : path.substr(0, slash + 1);
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  return folder + "." + name.substr(0, kNameKept) + ".XXXXXX.part";
}

// The libraries report to the terminal by default; the program never prints
// (failures come back as values instead).
void SilenceLibraries() {
  static std::once_flag once;
  std::call_once(once, [] { av_log_set_level(AV_LOG_QUIET); });
}

}  // namespace

struct VideoWriter::State {
  std::string path;
  std::string temporary;
  int width = 0;
  int height = 0;
  bool finished = false;

  AVFormatContext* format = nullptr;
  AVCodecContext* video = nullptr;
  AVCodecContext* audio = nullptr;
  AVStream* video_stream = nullptr;
  AVStream* audio_stream = nullptr;
  SwsContext* scaler = nullptr;
  AVFrame* picture = nullptr;  // the current frame, converted
  AVFrame* sound = nullptr;    // one encoder frame of planar samples
  AVPacket* packet = nullptr;

  std::vector<uint32_t> last_input;  // the previous frame's pixels, rows packed
  bool have_picture = false;
  int64_t next_video_pts = 0;
  int64_t next_audio_pts = 0;
  std::vector<float> pending_audio;  // interleaved, less than one encoder frame

  ~State() { Close(); }

  // Frees everything; removes the temporary file unless it was renamed.
  void Close() {
    if (format) {
      if (format->pb) avio_closep(&format->pb);
      avformat_free_context(format);
      format = nullptr;
    }
    avcodec_free_context(&video);
    avcodec_free_context(&audio);
    sws_freeContext(scaler);
    scaler = nullptr;
    av_frame_free(&picture);
    av_frame_free(&sound);
    av_packet_free(&packet);
    if (!temporary.empty()) {
      unlink(temporary.c_str());
      temporary.clear();
    }
  }

  // Sends `frame` (null: drain) and writes out what the encoder gives back.
  // Returns an error code (negative) or 0.
  int Encode(AVCodecContext* codec, AVStream* stream, AVFrame* frame) {
    int result = avcodec_send_frame(codec, frame);
    if (result < 0) return result;
    for (;;) {
      result = avcodec_receive_packet(codec, packet);
      if (result == AVERROR(EAGAIN) || result == AVERROR_EOF) return 0;
      if (result < 0) return result;
      av_packet_rescale_ts(packet, codec->time_base, stream->time_base);
      packet->stream_index = stream->index;
      result = av_interleaved_write_frame(format, packet);
      if (result < 0) return result;
      if (format->pb->error < 0) return format->pb->error;
    }
  }

  int EncodePicture() {
    picture->pts = next_video_pts++;
    picture->pict_type = AV_PICTURE_TYPE_NONE;
    return Encode(video, video_stream, picture);
  }

  // Encodes `count` interleaved frames from the front of pending_audio.
  int EncodeSound(size_t count) {
    int result = av_frame_make_writable(sound);
    if (result < 0) return result;
    sound->nb_samples = static_cast<int>(count);
    float* left = reinterpret_cast<float*>(sound->data[0]);
    float* right = reinterpret_cast<float*>(sound->data[1]);
    for (size_t i = 0; i < count; ++i) {
      left[i] = pending_audio[2 * i];
      right[i] = pending_audio[2 * i + 1];
    }
    pending_audio.erase(pending_audio.begin(), pending_audio.begin() + 2 * count);
    sound->pts = next_audio_pts;
    next_audio_pts += static_cast<int64_t>(count);
    return Encode(audio, audio_stream, sound);
  }
};

VideoWriter::VideoWriter() = default;

VideoWriter::~VideoWriter() {
  Abort();
}

bool VideoWriter::Fail(const std::string& what) {
  const std::string path = state_ ? state_->path : std::string();
  error_ = "writing " + path + ": " + what;
  state_.reset();  // removes the temporary file
  return false;
}

void VideoWriter::Abort() {
  state_.reset();
}

std::string VideoWriter::temporary_path() const {
  return state_ ? state_->temporary : std::string();
}

bool VideoWriter::Open(const std::string& path, int width, int height,
                       const VideoWriterOptions& options) {
  SilenceLibraries();
  state_.reset();
  error_.clear();
  state_ = std::make_unique<State>();
  State& s = *state_;
  s.path = path;
  s.width = width;
  s.height = height;

  if (path.empty()) return Fail("no file name");
  if (width < 2 || height < 2 || width > kMaxSide || height > kMaxSide || width % 2 != 0 ||
      height % 2 != 0) {
    return Fail("the size " + std::to_string(width) + "x" + std::to_string(height) +
                " is not an even size up to " + std::to_string(kMaxSide));
  }
  struct stat info;
  if (stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) return Fail(std::strerror(EISDIR));

  // The temporary file proves early that the folder takes new files.
  std::string name = TemporaryTemplate(path);
  const int fd = mkstemps(name.data(), 5);
  if (fd < 0) return Fail(std::strerror(errno));
  s.temporary = name;
  fchmod(fd, NewFileMode());
  close(fd);

  const std::string url = "file:" + s.temporary;  // whatever characters the name holds
  int result = avformat_alloc_output_context2(&s.format, nullptr, "mp4", url.c_str());
  if (result < 0 || !s.format) return Fail("no MP4 writer: " + AvError(result));
  const bool global_header = s.format->oformat->flags & AVFMT_GLOBALHEADER;

  // Video.
  const AVCodec* h264 = avcodec_find_encoder_by_name("libx264");
  if (!h264) return Fail("no H.264 encoder (libx264) in this libavcodec");
  s.video = avcodec_alloc_context3(h264);
  if (!s.video) return Fail(std::strerror(ENOMEM));
  s.video->width = width;
  s.video->height = height;
  s.video->pix_fmt = AV_PIX_FMT_YUV420P;
  s.video->time_base = {1, kFramesPerSecond};
  s.video->framerate = {kFramesPerSecond, 1};
  s.video->sample_aspect_ratio = {1, 1};
  s.video->gop_size = options.keyframe_interval;
  // BT.709 in limited range: what players assume for HD pictures and what
  // the conversion below produces; stated in the stream all the same.
  s.video->color_primaries = AVCOL_PRI_BT709;
  s.video->color_trc = AVCOL_TRC_BT709;
  s.video->colorspace = AVCOL_SPC_BT709;
  s.video->color_range = AVCOL_RANGE_MPEG;
  s.video->thread_count = 0;  // as many as the encoder finds useful
  if (global_header) s.video->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  AVDictionary* video_options = nullptr;
  av_dict_set(&video_options, "preset", options.preset.c_str(), 0);
  av_dict_set(&video_options, "crf", std::to_string(options.crf).c_str(), 0);
  result = avcodec_open2(s.video, h264, &video_options);
  av_dict_free(&video_options);
  if (result < 0) return Fail("the H.264 encoder refuses the settings: " + AvError(result));

  // Sound.
  const AVCodec* aac = avcodec_find_encoder(AV_CODEC_ID_AAC);
  if (!aac) return Fail("no AAC encoder in this libavcodec");
  s.audio = avcodec_alloc_context3(aac);
  if (!s.audio) return Fail(std::strerror(ENOMEM));
  s.audio->sample_fmt = AV_SAMPLE_FMT_FLTP;
  s.audio->sample_rate = kSampleRate;
  av_channel_layout_default(&s.audio->ch_layout, kChannels);
  s.audio->bit_rate = kAudioBitRate;
  s.audio->time_base = {1, kSampleRate};
  if (global_header) s.audio->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  result = avcodec_open2(s.audio, aac, nullptr);
  if (result < 0) return Fail("the AAC encoder refuses the settings: " + AvError(result));

  s.video_stream = avformat_new_stream(s.format, nullptr);
  s.audio_stream = avformat_new_stream(s.format, nullptr);
  if (!s.video_stream || !s.audio_stream) return Fail(std::strerror(ENOMEM));
  avcodec_parameters_from_context(s.video_stream->codecpar, s.video);
  s.video_stream->time_base = s.video->time_base;
  s.video_stream->avg_frame_rate = s.video->framerate;
  avcodec_parameters_from_context(s.audio_stream->codecpar, s.audio);
  s.audio_stream->time_base = s.audio->time_base;

  result = avio_open(&s.format->pb, url.c_str(), AVIO_FLAG_WRITE);
  if (result < 0) return Fail(AvError(result));
  AVDictionary* mux_options = nullptr;
  av_dict_set(&mux_options, "movflags", "+faststart", 0);
  result = avformat_write_header(s.format, &mux_options);
  av_dict_free(&mux_options);
  if (result < 0) return Fail(AvError(result));
  if (s.format->pb->error < 0) return Fail(AvError(s.format->pb->error));

  // 0x00RRGGBB words lie in memory as B, G, R, unused on this byte order.
  static_assert(std::endian::native == std::endian::little);
  s.scaler = sws_getContext(width, height, AV_PIX_FMT_BGR0, width, height, AV_PIX_FMT_YUV420P,
                            SWS_BILINEAR | SWS_ACCURATE_RND, nullptr, nullptr, nullptr);
  if (!s.scaler) return Fail("no colour conversion to YUV 4:2:0");
  const int* bt709 = sws_getCoefficients(SWS_CS_ITU709);
  sws_setColorspaceDetails(s.scaler, bt709, 1, bt709, 0, 0, 1 << 16, 1 << 16);

  s.picture = av_frame_alloc();
  s.sound = av_frame_alloc();
  s.packet = av_packet_alloc();
  if (!s.picture || !s.sound || !s.packet) return Fail(std::strerror(ENOMEM));
  s.picture->format = AV_PIX_FMT_YUV420P;
  s.picture->width = width;
  s.picture->height = height;
  s.picture->color_primaries = s.video->color_primaries;
  s.picture->color_trc = s.video->color_trc;
  s.picture->colorspace = s.video->colorspace;
  s.picture->color_range = s.video->color_range;
  if (av_frame_get_buffer(s.picture, 0) < 0) return Fail(std::strerror(ENOMEM));
  s.sound->format = AV_SAMPLE_FMT_FLTP;
  s.sound->sample_rate = kSampleRate;
  av_channel_layout_default(&s.sound->ch_layout, kChannels);
  s.sound->nb_samples = s.audio->frame_size;
  if (av_frame_get_buffer(s.sound, 0) < 0) return Fail(std::strerror(ENOMEM));
  return true;
}

bool VideoWriter::AddFrame(const uint32_t* pixels, int width, int height, size_t stride) {
  if (!state_ || state_->finished) return false;
  State& s = *state_;
  if (width != s.width || height != s.height || !pixels || stride < width * sizeof(uint32_t)) {
    return Fail("a frame of " + std::to_string(width) + "x" + std::to_string(height) +
                " does not fit the video's " + std::to_string(s.width) + "x" +
                std::to_string(s.height));
  }
  const size_t row_bytes = static_cast<size_t>(width) * sizeof(uint32_t);
  const auto* first = reinterpret_cast<const uint8_t*>(pixels);
  bool same = s.have_picture;
  for (int y = 0; same && y < height; ++y) {
    same = std::memcmp(first + y * stride, s.last_input.data() + static_cast<size_t>(y) * width,
                       row_bytes) == 0;
  }
  if (same) return RepeatFrame();

  if (s.last_input.empty()) s.last_input.resize(static_cast<size_t>(width) * height);
  for (int y = 0; y < height; ++y) {
    std::memcpy(s.last_input.data() + static_cast<size_t>(y) * width, first + y * stride,
                row_bytes);
  }
  int result = av_frame_make_writable(s.picture);
  if (result < 0) return Fail(AvError(result));
  const uint8_t* planes[1] = {first};
  const int strides[1] = {static_cast<int>(stride)};
  sws_scale(s.scaler, planes, strides, 0, height, s.picture->data, s.picture->linesize);
  s.have_picture = true;
  result = s.EncodePicture();
  if (result < 0) return Fail(AvError(result));
  return true;
}

bool VideoWriter::RepeatFrame() {
  if (!state_ || state_->finished) return false;
  State& s = *state_;
  if (!s.have_picture) {
    // Black in limited range.
    int result = av_frame_make_writable(s.picture);
    if (result < 0) return Fail(AvError(result));
    for (int plane = 0; plane < 3; ++plane) {
      const int rows = plane == 0 ? s.height : s.height / 2;
      std::memset(s.picture->data[plane], plane == 0 ? 16 : 128,
                  static_cast<size_t>(s.picture->linesize[plane]) * rows);
    }
    s.have_picture = true;
    s.last_input.assign(static_cast<size_t>(s.width) * s.height, 0);
  }
  const int result = s.EncodePicture();
  if (result < 0) return Fail(AvError(result));
  return true;
}

bool VideoWriter::AddAudio(const float* interleaved, size_t frames) {
  if (!state_ || state_->finished) return false;
  State& s = *state_;
  const size_t chunk = static_cast<size_t>(s.audio->frame_size);
  for (size_t i = 0; i < frames * kChannels; ++i) {
    const float v = interleaved[i];
    s.pending_audio.push_back(std::isnan(v) ? 0.0f : std::clamp(v, -1.0f, 1.0f));
  }
  while (s.pending_audio.size() >= chunk * kChannels) {
    const int result = s.EncodeSound(chunk);
    if (result < 0) return Fail(AvError(result));
  }
  return true;
}

bool VideoWriter::Finish() {
  if (!state_ || state_->finished) return false;
  State& s = *state_;
  int result = 0;
  if (!s.pending_audio.empty()) {
    // The encoder takes a short last frame; pad when it does not.
    size_t count = s.pending_audio.size() / kChannels;
    if (!(s.audio->codec->capabilities & AV_CODEC_CAP_SMALL_LAST_FRAME)) {
      s.pending_audio.resize(static_cast<size_t>(s.audio->frame_size) * kChannels, 0.0f);
      count = static_cast<size_t>(s.audio->frame_size);
    }
    result = s.EncodeSound(count);
    if (result < 0) return Fail(AvError(result));
  }
  result = s.Encode(s.video, s.video_stream, nullptr);
  if (result < 0) return Fail(AvError(result));
  result = s.Encode(s.audio, s.audio_stream, nullptr);
  if (result < 0) return Fail(AvError(result));
  // Moving the index to the front rewrites the file here.
  result = av_write_trailer(s.format);
  if (result < 0) return Fail(AvError(result));
  if (s.format->pb->error < 0) return Fail(AvError(s.format->pb->error));
  result = avio_closep(&s.format->pb);
  if (result < 0) return Fail(AvError(result));
  if (std::rename(s.temporary.c_str(), s.path.c_str()) != 0) return Fail(std::strerror(errno));
  s.temporary.clear();
  s.finished = true;
  state_.reset();
  return true;
}

}  // namespace gs
