// zmxdemux seeks: a flushing accurate seek in a paused pipeline, timed until the pipeline has
// prerolled again, on 30 s of 640x480 true colour at 15 frames a second with stereo sound. The
// seek goes back from the end to 1 s before it, which decodes from the start of the file without
// kept states (seek-memory=0) and from the nearest kept state with them.
#include "encode/encode_run.h"

#include <benchmark/benchmark.h>
#include <gst/gst.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {
constexpr GstClockTime kLength = 30 * GST_SECOND;

const std::string& clip() {
    static const std::string path = [] {
        std::string p = std::string(ZMX_BENCH_DIR) + "/demux_bench.zmx";
        EncodeOptions o;
        o.input = "pattern:640x480:30";
        o.output = p;
        o.depth = 24;
        o.toneHz = 440;
        o.stereo = true;
        EncodeFigures figures;
        std::string error;
        if (!encode_Run(o, figures, error)) {
            std::fprintf(stderr, "demux_bench: %s\n", error.c_str());
            std::exit(1);
        }
        return p;
    }();
    return path;
}

void seekAndWait(GstElement* pipeline, GstClockTime at) {
    gst_element_seek_simple(pipeline, GST_FORMAT_TIME, GstSeekFlags(GST_SEEK_FLAG_FLUSH | GST_SEEK_FLAG_ACCURATE),
                            gint64(at));
    gst_element_get_state(pipeline, nullptr, nullptr, GST_CLOCK_TIME_NONE);
}

void BM_SeekBackNearTheEnd(benchmark::State& state) {
    setenv("GST_PLUGIN_PATH", ZMX_GST_PLUGIN_DIR, 1);
    setenv("GST_REGISTRY", ZMX_BENCH_DIR "/gst-registry.bin", 1);
    gst_init(nullptr, nullptr);
    std::string desc = "filesrc location=" + clip() + " ! zmxdemux name=d seek-memory=" +
                       std::to_string(state.range(0)) +
                       " d.video_0 ! queue ! fakesink sync=false d.audio_0 ! queue ! fakesink sync=false";
    GstElement* pipeline = gst_parse_launch(desc.c_str(), nullptr);
    gst_element_set_state(pipeline, GST_STATE_PAUSED);
    gst_element_get_state(pipeline, nullptr, nullptr, GST_CLOCK_TIME_NONE);
    // once through, so that the kept states are there
    seekAndWait(pipeline, kLength - GST_SECOND / 2);
    for (auto _ : state) {
        state.PauseTiming();
        seekAndWait(pipeline, kLength - GST_SECOND / 2);
        state.ResumeTiming();
        seekAndWait(pipeline, kLength - GST_SECOND);
    }
    gst_element_set_state(pipeline, GST_STATE_NULL);
    gst_object_unref(pipeline);
}
}  // namespace

BENCHMARK(BM_SeekBackNearTheEnd)->Arg(0)->Arg(32 << 20)->ArgName("seek_memory")->Unit(benchmark::kMillisecond);
