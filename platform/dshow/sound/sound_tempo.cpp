/*
 * Wraps an FFmpeg filter graph of abuffer, atempo and abuffersink for interleaved float stereo at
 * a fixed rate. Create builds and configures the graph, returning null on any failure so the
 * destructor frees what was allocated. Process wraps each input block in a new frame stamped with
 * a running frame count, pushes it into the source, then drains the sink into out through the
 * reused frame_ until the sink wants more input.
 */
#include "platform/dshow/sound/sound_tempo.h"

#include <cstdio>
#include <cstring>
#include <string>

extern "C" {
#include <libavfilter/avfilter.h>
#include <libavfilter/buffersink.h>
#include <libavfilter/buffersrc.h>
#include <libavutil/channel_layout.h>
#include <libavutil/frame.h>
#include <libavutil/opt.h>
}

#include "platform/dshow/sound/sound_converter.h"

std::unique_ptr<SoundTempo> SoundTempo::Create(int sampleRate, double tempo) {
  // The negated range test also rejects a NaN tempo.
  if (!(tempo >= kSlowest && tempo <= kFastest) || sampleRate <= 0) return nullptr;
  std::unique_ptr<SoundTempo> t(new SoundTempo());
  t->tempo_ = tempo;
  t->rate_ = sampleRate;
  t->graph_ = avfilter_graph_alloc();
  t->frame_ = av_frame_alloc();
  if (!t->graph_ || !t->frame_) return nullptr;
  char args[160];
  // A time base of one over the rate makes a time stamp a frame count, matching next_.
  std::snprintf(args, sizeof args, "sample_rate=%d:sample_fmt=flt:channel_layout=stereo:time_base=1/%d",
                sampleRate, sampleRate);
  AVFilterContext* tempoFilter = nullptr;
  char tempoArgs[32];
  // Example: a tempo of 1.5 gives "tempo=1.500000".
  std::snprintf(tempoArgs, sizeof tempoArgs, "tempo=%.6f", tempo);
  if (avfilter_graph_create_filter(&t->source_, avfilter_get_by_name("abuffer"), "in", args,
                                   nullptr, t->graph_) < 0 ||
      avfilter_graph_create_filter(&tempoFilter, avfilter_get_by_name("atempo"), "tempo",
                                   tempoArgs, nullptr, t->graph_) < 0 ||
      avfilter_graph_create_filter(&t->sink_, avfilter_get_by_name("abuffersink"), "out",
                                   nullptr, nullptr, t->graph_) < 0)
    return nullptr;
  // The sink is limited to packed float so each output frame's data[0] holds interleaved stereo
  // that Process can copy directly.
  const AVSampleFormat formats[] = {AV_SAMPLE_FMT_FLT, AV_SAMPLE_FMT_NONE};
  if (av_opt_set_int_list(t->sink_, "sample_fmts", formats, AV_SAMPLE_FMT_NONE,
                          AV_OPT_SEARCH_CHILDREN) < 0 ||
      avfilter_link(t->source_, 0, tempoFilter, 0) < 0 || avfilter_link(tempoFilter, 0, t->sink_, 0) < 0 ||
      avfilter_graph_config(t->graph_, nullptr) < 0)
    return nullptr;
  return t;
}

SoundTempo::~SoundTempo() {
  av_frame_free(&frame_);
  avfilter_graph_free(&graph_);
}

bool SoundTempo::Process(const float* frames, std::size_t count, std::vector<float>& out) {
  out.clear();
  AVFrame* in = av_frame_alloc();
  if (!in) return false;
  in->format = AV_SAMPLE_FMT_FLT;
  in->sample_rate = rate_;
  av_channel_layout_default(&in->ch_layout, kOutputChannels);
  in->nb_samples = static_cast<int>(count);
  // Stamps run on from the previous input: two calls of 1,024 frames get stamps 0 and 1,024.
  in->pts = next_;
  next_ += static_cast<long long>(count);
  // For packed float stereo the buffer is one plane, so data[0] takes all count times two floats
  // in one copy.
  bool ok = av_frame_get_buffer(in, 0) >= 0;
  if (ok) {
    std::memcpy(in->data[0], frames, count * kOutputChannels * sizeof(float));
    ok = av_buffersrc_add_frame(source_, in) >= 0;
  }
  // The input frame is freed on every path, whether or not it reached the source.
  av_frame_free(&in);
  while (ok) {
    const int got = av_buffersink_get_frame(sink_, frame_);
    // A negative result ends draining without failing, so out may be empty while the filter is
    // still filling its window.
    if (got < 0) break;  // wants more input
    const auto* data = reinterpret_cast<const float*>(frame_->data[0]);
    out.insert(out.end(), data, data + static_cast<std::size_t>(frame_->nb_samples) * kOutputChannels);
    // Unreferencing lets frame_ be reused for the next output.
    av_frame_unref(frame_);
  }
  return ok;
}
