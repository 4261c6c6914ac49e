// The spectrum of a stream and its drawing as bars with falling peaks; the
// program itself shows no spectrum.

#include <algorithm>
#include <cmath>

#include "audio/audio_player.h"
#include "audio/bass_binding.h"
#include "audio/canvas.h"

namespace vokalin {
namespace {

constexpr std::uint32_t FFT256 = BASS_DATA_FFT256;
constexpr int DEFAULT_STEP = 3;

// With FFT256 the library writes 128 floats, as many as BANDS. Its all-ones error value becomes -1
// after the cast, the same as a missing library.
int fetch_spectrum(StreamHandle handle, float* buffer) {
    const BassBinding* bass = bass_binding();
    if (!bass) return -1;
    return static_cast<std::int32_t>(bass->channel_get_data(handle, buffer, FFT256));
}

// m x H x 10 truncated toward zero; a magnitude that is not a number counts as 0.
int level_of(float magnitude, int height) {
    // For example, magnitude 0.05 at height 100 gives 50.
    const double level = static_cast<double>(magnitude) * height * 10.0;
    // NaN is the only value unequal to itself.
    if (!(level == level)) return 0;
    // The clamp keeps the conversion within int range, so infinity gives 1000000000.
    return static_cast<int>(std::trunc(std::clamp(level, -1e9, 1e9)));
}

}  // namespace

// values is replaced with zeros even when the fetch fails.
int AudioPlayer::get_spectrum(StreamHandle handle, std::vector<float>& values) {
    std::vector<float> fresh(BANDS, 0.0f);
    const int result = fetch_spectrum(handle, fresh.data());
    values = std::move(fresh);
    return result;
}

// The colour is split into base-256 digits, low first. 65535 gives high 0, middle 255, low 255; -1
// gives high -1, rest 65535, so middle 255 and low 255.
std::int32_t AudioPlayer::color_channel(std::int32_t colour, std::int32_t which) {
    const std::int64_t value = colour;
    auto floor_div = [](std::int64_t a, std::int64_t b) {
        // Integer division truncates toward zero, so an inexact negative quotient is lowered by
        // one to get the floor.
        return a / b - ((a % b != 0 && a < 0) ? 1 : 0);
    };
    const std::int64_t high = floor_div(value, 65536);
    const std::int64_t rest = value - high * 65536;
    const std::int64_t middle = floor_div(rest, 256);
    const std::int64_t low = rest - middle * 256;
    switch (which) {
        case 1:
            return static_cast<std::int32_t>(low);
        case 2:
            return static_cast<std::int32_t>(middle);
        case 3:
            return static_cast<std::int32_t>(high);
        default:
            return 0;
    }
}

void AudioPlayer::draw_spectrum(Canvas& target, StreamHandle handle, std::int32_t colour1,
                                std::int32_t colour2, std::int32_t bar_colour, std::int32_t step) {
    // The private canvas is made once from the first target; if the copy fails nothing is drawn,
    // and the next call tries again.
    if (!spectrum_.canvas_ready) {
        spectrum_.canvas = target.make_private_copy();
        if (!spectrum_.canvas) return;
        spectrum_.has_background_picture = spectrum_.canvas->has_background_picture();
        spectrum_.canvas_ready = true;
    }
    // the column loop needs a step of at least one pixel
    if (step < 1) step = DEFAULT_STEP;
    // after destroy the heights start again from zero
    spectrum_.bar_heights.resize(BANDS, 0.0f);
    spectrum_.peak_heights.resize(BANDS, 0.0f);

    Canvas& surface = *spectrum_.canvas;
    // Each frame is drawn on the private canvas and copied whole to the target at the end.
    surface.clear();
    surface.set_pen_colour(bar_colour);
    if (!spectrum_.has_background_picture && (colour1 != 0 || colour2 != 0)) {
        surface.fill_gradient(0, 0, surface.width(), surface.height(), colour1, colour2,
                              Canvas::GRADIENT_VERTICAL);
    }
    float magnitudes[BANDS] = {};
    // On failure the cleared canvas is not copied, so the target keeps its last frame.
    if (fetch_spectrum(handle, magnitudes) == -1) return;

    const int w = surface.width();
    const int h = surface.height();
    int n = 0;
    // Bars sit step pixels apart, starting at column 1, until the width or 128 bars is reached:
    // width 200 with step 3 gives columns 1, 4, …, 199, which is 67 bars.
    for (std::int64_t x = 1; x <= w && n < BANDS; x += step) {
        ++n;
        float& bar = spectrum_.bar_heights[static_cast<std::size_t>(n - 1)];
        float& peak = spectrum_.peak_heights[static_cast<std::size_t>(n - 1)];
        const int level = level_of(magnitudes[n - 1], h);
        // A rising level sets the bar at once, capped at h-2 with the peak pinned to h; at h=100,
        // level 120 gives bar 98 and peak 100. The peak stays at least 2 above a rising bar.
        if (static_cast<float>(level) > bar) {
            bar = static_cast<float>(level);
            if (bar > static_cast<float>(h - 2)) {
                bar = static_cast<float>(h - 2);
                peak = static_cast<float>(h);
            }
            if (bar > peak + 2) peak = bar + 2;
        } else {
            // Falling bars drop 3 pixels a frame and peaks 1, so the peaks linger above the bars;
            // a bar never goes below 1.
            bar -= 3;
            peak -= 1;
            if (bar < 1) bar = 1;
        }
        const int column = static_cast<int>(x);
        // The bar runs from h-bar down to the bottom edge.
        surface.draw_line(column, static_cast<int>(std::trunc(h - bar)), column, h);
        // The peak is a two-pixel horizontal mark, drawn only while it is above 2.
        if (peak > 2) {
            const int top = static_cast<int>(std::trunc(h - peak));
            surface.draw_line(column, top, column + 1, top);
        }
    }
    surface.copy_area_to(target, 0, 0, w, h, 0, 0);
}

}  // namespace vokalin
