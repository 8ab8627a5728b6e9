#include "tools/soundgen/HitSounds.h"

#include "engine/core/math/Random.h"
#include "tools/common/WaveFile.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace soundgen {

namespace {

constexpr std::uint32_t kRate = 22050;

// How one burst is shaped: its length, seed, attack and decay times, and
// a one-pole low-pass (0 passes everything, near 1 keeps only the lows)
// with a share of the unfiltered noise mixed back for brightness.
struct CBurst {
    double seconds;
    std::uint32_t seed;
    double attack, decay;
    double lowPass;
    double bright;
    double gain;
};

std::string burst(const CBurst& b)
{
    Brak::srand(b.seed);
    const auto frames = std::uint32_t(b.seconds * kRate);
    std::vector<std::int16_t> samples(frames);
    double low = 0;
    for (std::uint32_t i = 0; i < frames; ++i) {
        const double t = double(i) / kRate;
        const double noise = Brak::rand() / double(Brak::randMax) * 2.0 - 1.0;
        low = low * b.lowPass + noise * (1.0 - b.lowPass);
        const double envelope = std::min(1.0, t / b.attack) * std::exp(-t / b.decay);
        // The last few milliseconds fade to zero, so a burst ends without a click.
        const double tail = std::min(1.0, (b.seconds - t) / 0.005);
        const double v = (low + b.bright * noise) * envelope * tail * b.gain;
        samples[i] = std::int16_t(std::lround(std::clamp(v, -1.0, 1.0) * 32767.0));
    }
    return tool::monoWave16(kRate, samples);
}

// A gun's loop: a short bright crack every 1 / shotsPerSecond seconds, the
// whole file a whole number of shots so that it loops without a seam.
std::string rattle(std::uint32_t seed, int shotsPerSecond, int shots, double lowPass)
{
    Brak::srand(seed);
    const std::uint32_t shotFrames = kRate / std::uint32_t(shotsPerSecond);
    std::vector<std::int16_t> samples(std::size_t(shotFrames) * std::size_t(shots));
    double low = 0;
    for (std::size_t i = 0; i < samples.size(); ++i) {
        const double t = double(i % shotFrames) / kRate;
        const double noise = Brak::rand() / double(Brak::randMax) * 2.0 - 1.0;
        low = low * lowPass + noise * (1.0 - lowPass);
        const double v = (low + 0.3 * noise) * std::min(1.0, t / 0.001) * std::exp(-t / 0.015) * 0.8;
        samples[i] = std::int16_t(std::lround(std::clamp(v, -1.0, 1.0) * 32767.0));
    }
    return tool::monoWave16(kRate, samples);
}

// A whistle: a sine whose pitch wavers by a few percent, every period a
// whole number of samples' worth so that the second loops cleanly.
std::string whistle(double hz, double waver, double seconds)
{
    const auto frames = std::uint32_t(seconds * kRate);
    std::vector<std::int16_t> samples(frames);
    const double twoPi = 6.283185307179586;
    double phase = 0;
    for (std::uint32_t i = 0; i < frames; ++i) {
        const double t = double(i) / kRate;
        // Four wavers a second: whole cycles in the loop.
        const double f = hz * (1.0 + waver * std::sin(twoPi * 4.0 * t));
        phase += twoPi * f / kRate;
        const double v = 0.45 * std::sin(phase) + 0.1 * std::sin(2.0 * phase);
        samples[i] = std::int16_t(std::lround(std::clamp(v, -1.0, 1.0) * 32767.0));
    }
    return tool::monoWave16(kRate, samples);
}

// A rocket's roar: low noise with a rough flutter, looping.
std::string roar(std::uint32_t seed, double seconds)
{
    Brak::srand(seed);
    const auto frames = std::uint32_t(seconds * kRate);
    std::vector<std::int16_t> samples(frames);
    const double twoPi = 6.283185307179586;
    double low = 0;
    for (std::uint32_t i = 0; i < frames; ++i) {
        const double t = double(i) / kRate;
        const double noise = Brak::rand() / double(Brak::randMax) * 2.0 - 1.0;
        low = low * 0.9 + noise * 0.1;
        const double flutter = 0.8 + 0.2 * std::sin(twoPi * 30.0 * t);
        const double v = (low * 2.5 + 0.15 * noise) * flutter;
        samples[i] = std::int16_t(std::lround(std::clamp(v, -1.0, 1.0) * 32767.0));
    }
    return tool::monoWave16(kRate, samples);
}

// A loop of an engine's drone: a base tone with its harmonics and a little
// noise, a whole number of cycles so that it loops without a click.
std::string drone(std::uint32_t seed, int hertz, double seconds, double roughness)
{
    Brak::srand(seed);
    const auto frames = std::uint32_t(seconds * kRate);
    std::vector<std::int16_t> samples(frames);
    for (std::uint32_t i = 0; i < frames; ++i) {
        const double t = double(i) / kRate;
        double v = 0;
        for (int h = 1; h <= 6; ++h)
            v += std::sin(2 * 3.14159265358979 * hertz * h * t) / h;
        const double noise = Brak::rand() / double(Brak::randMax) * 2.0 - 1.0;
        samples[i] = std::int16_t(std::lround(std::clamp((v * 0.25 + noise * roughness) * 0.8, -1.0, 1.0) * 32767.0));
    }
    return tool::monoWave16(kRate, samples);
}

// A tone gliding from one pitch to another (the gear motor, the dive whine).
std::string glide(double from, double to, double seconds, double gain)
{
    const auto frames = std::uint32_t(seconds * kRate);
    std::vector<std::int16_t> samples(frames);
    double phase = 0;
    for (std::uint32_t i = 0; i < frames; ++i) {
        const double f = from + (to - from) * double(i) / frames;
        phase += 2 * 3.14159265358979 * f / kRate;
        const double t = double(i) / kRate;
        const double edge = std::min({1.0, t / 0.01, (seconds - t) / 0.01});
        samples[i] = std::int16_t(std::lround(std::sin(phase) * edge * gain * 32767.0));
    }
    return tool::monoWave16(kRate, samples);
}

// Two short sine tones, each with soft edges, and a pause between them.
std::string blip(double firstHz, double secondHz)
{
    const double tone = 0.09, gap = 0.04;
    const auto frames = std::uint32_t((2.0 * tone + gap) * kRate);
    std::vector<std::int16_t> samples(frames);
    const double twoPi = 6.283185307179586;
    for (std::uint32_t i = 0; i < frames; ++i) {
        const double t = double(i) / kRate;
        const bool second = t >= tone + gap;
        const double local = second ? t - tone - gap : t;
        if (local >= tone)
            continue;
        const double edge = std::min({1.0, local / 0.005, (tone - local) / 0.005});
        const double hz = second ? secondHz : firstHz;
        const double v = 0.5 * std::sin(twoPi * hz * local) * edge;
        samples[i] = std::int16_t(std::lround(std::clamp(v, -1.0, 1.0) * 32767.0));
    }
    return tool::monoWave16(kRate, samples);
}

} // namespace

std::vector<CSoundFile> aircraftSounds()
{
    return {
        {"engine_fighter.wav", drone(611, 100, 1.0, 0.05)},
        {"engine_bomber.wav", drone(612, 60, 1.0, 0.05)},
        {"engine_jet.wav", burst({1.0, 613, 0.05, 10.0, 0.3, 0.5, 0.5})},
        {"throttle.wav", drone(614, 80, 1.0, 0.05)},
        {"aircraft_gun.wav", rattle(615, 20, 20, 0.3)},
        {"diving.wav", glide(700, 900, 1.0, 0.3)},
        {"bullet_impact.wav", burst({0.15, 616, 0.001, 0.02, 0.1, 0.8, 0.8})},
        {"wind.wav", burst({1.0, 617, 0.2, 100.0, 0.95, 0.05, 2.0})},
        {"gear_on.wav", glide(300, 200, 1.0, 0.3)},
        {"gear_off.wav", glide(200, 300, 1.0, 0.3)},
    };
}

std::vector<CSoundFile> voiceSounds()
{
    return {
        {"radio_own.wav", blip(880.0, 660.0)},
        {"radio_enemy.wav", blip(660.0, 990.0)},
        // Aircraft radio: a taunt, a hit on an enemy, the player's damage.
        {"radio_taunt.wav", blip(550.0, 440.0)},
        {"radio_hit.wav", blip(990.0, 1320.0)},
        {"radio_self.wav", blip(440.0, 330.0)},
    };
}

std::vector<CSoundFile> messageSounds()
{
    // The mission's spoken messages: short radio chirps.
    return {
        {"messages/demo_intro.wav", blip(1040.0, 780.0)},
        {"messages/demo_depot.wav", blip(780.0, 1170.0)},
    };
}

std::vector<CSoundFile> ordnanceSounds()
{
    return {
        {"bomb_fall.wav", whistle(900.0, 0.03, 1.0)},
        // A hatch's clunk: a short dull thud.
        {"bomb_hatch.wav", burst({0.35, 606, 0.002, 0.06, 0.95, 0.05, 3.0})},
        {"rocket.wav", roar(707, 1.0)},
    };
}

std::vector<CSoundFile> gunSounds()
{
    return {
        {"ship_gun.wav", rattle(404, 5, 5, 0.8)},
        {"tower_gun.wav", rattle(505, 10, 10, 0.5)},
    };
}

std::vector<CSoundFile> hitSounds()
{
    return {
        {"hit_air.wav", burst({0.25, 101, 0.002, 0.04, 0.2, 0.6, 0.7})},
        {"hit_ground.wav", burst({0.5, 202, 0.004, 0.12, 0.97, 0.02, 3.0})},
        {"hit_water.wav", burst({0.8, 303, 0.03, 0.25, 0.6, 0.25, 1.2})},
    };
}

// A 20-second loop of slow chords, four of five seconds each, whose end
// meets its start (each chord is a whole number of cycles long).
std::string musicLoop(const int (&chords)[4][3], double gain)
{
    const std::uint32_t chordFrames = 5 * kRate;
    std::vector<std::int16_t> samples(4 * chordFrames);
    for (std::uint32_t i = 0; i < samples.size(); ++i) {
        const int* chord = chords[i / chordFrames];
        const double t = double(i % chordFrames) / kRate;
        // A soft swell within each chord.
        const double swell = 0.6 + 0.4 * std::sin(3.14159265358979 * t / 5.0);
        double v = 0;
        for (int n = 0; n < 3; ++n)
            v += std::sin(2 * 3.14159265358979 * chord[n] * t);
        samples[i] = std::int16_t(std::lround(std::clamp(v / 3.0 * swell * gain, -1.0, 1.0) * 32767.0));
    }
    return tool::monoWave16(kRate, samples);
}

std::vector<CSoundFile> missionSounds()
{
    static const int first[4][3] = {{220, 277, 330}, {196, 247, 294}, {175, 220, 262}, {165, 208, 247}};
    static const int second[4][3] = {{147, 185, 220}, {165, 196, 247}, {131, 165, 196}, {147, 175, 220}};
    return {
        {"battle.wav", drone(619, 55, 2.0, 0.2)},
        {"battle1.wav", drone(620, 70, 2.0, 0.3)},
        {"music/track201.wav", musicLoop(first, 0.5)},
        {"music/track202.wav", musicLoop(second, 0.5)},
        // The HUD's bonus: a rising two-tone chime.
        {"bonus.wav", blip(880.0, 1320.0)},
    };
}

// A short tick: a sine falling in pitch under a fast decay.
std::string tick(double hz, double seconds, double gain)
{
    const auto frames = std::uint32_t(seconds * kRate);
    std::vector<std::int16_t> samples(frames);
    double phase = 0;
    for (std::uint32_t i = 0; i < frames; ++i) {
        const double t = double(i) / kRate;
        phase += 2 * 3.14159265358979 * hz * (1.0 - 0.3 * t / seconds) / kRate;
        const double envelope = std::min(1.0, t / 0.002) * std::exp(-t / (seconds * 0.25));
        samples[i] = std::int16_t(std::lround(std::clamp(std::sin(phase) * envelope * gain, -1.0, 1.0) * 32767.0));
    }
    return tool::monoWave16(kRate, samples);
}

// A 6-second loop: three chords of 2 seconds under a plucked note on each
// half second. Whole-hertz tones fit whole cycles into every chord, so the
// loop's end meets its start.
std::string menuLoop(const int (&chords)[3][3], double gain)
{
    const std::uint32_t chordFrames = 2 * kRate;
    std::vector<std::int16_t> samples(3 * chordFrames);
    for (std::uint32_t i = 0; i < samples.size(); ++i) {
        const int* chord = chords[i / chordFrames];
        const double t = double(i % chordFrames) / kRate;
        const double swell = 0.6 + 0.4 * std::sin(3.14159265358979 * t / 2.0);
        double v = 0;
        for (int n = 0; n < 3; ++n)
            v += std::sin(2 * 3.14159265358979 * chord[n] * t) / 3.0 * swell;
        const double beat = std::fmod(t, 0.5);
        const int note = chord[int(t / 0.5) % 3] * 2;
        v += 0.5 * std::sin(2 * 3.14159265358979 * note * beat) * std::exp(-beat / 0.12) * std::min(1.0, beat / 0.003);
        samples[i] = std::int16_t(std::lround(std::clamp(v * gain, -1.0, 1.0) * 32767.0));
    }
    return tool::monoWave16(kRate, samples);
}

std::vector<CSoundFile> menuSounds()
{
    static const int tunes[5][3][3] = {
        {{220, 277, 330}, {196, 247, 294}, {165, 208, 247}},
        {{262, 330, 392}, {220, 262, 330}, {196, 247, 294}},
        {{147, 185, 220}, {165, 196, 247}, {131, 165, 196}},
        {{196, 247, 294}, {175, 220, 262}, {165, 196, 247}},
        {{175, 220, 262}, {196, 233, 294}, {147, 175, 220}},
    };
    std::vector<CSoundFile> out = {
        {"menu/mouseHover.wav", tick(1800, 0.03, 0.25)},
        {"menu/click.wav", tick(900, 0.06, 0.5)},
        {"menu/changeSelected.wav", tick(1200, 0.05, 0.4)},
        {"menu/scrollchanged.wav", tick(2400, 0.025, 0.3)},
        {"menu/switch.wav", tick(600, 0.12, 0.55)},
    };
    for (int k = 0; k < 5; ++k)
        out.push_back({"menu/music" + std::to_string(k + 1) + ".wav", menuLoop(tunes[k], 0.4)});
    return out;
}

std::vector<CSoundFile> shipSounds()
{
    return {
        {"ship_engine.wav", drone(618, 45, 1.0, 0.05)},
        {"radio_ship.wav", blip(550.0, 770.0)},
    };
}

} // namespace soundgen
