// One frame of the program: the device check, the measured and smoothed
// frame time, the mouse sample, the engine's frame move and render, frame
// capture, the statistics and the present. The message loop runs it
// whenever no message waits. Main thread only.
#pragma once

#include "platform/win32/WinTypes.h"

#include <cstdint>
#include <functional>
#include <string>

namespace Brak {

// The mouse as one frame saw it.
struct CMouseState {
    float x = 0.0f;          // -1 at the left edge of the client area, +1 at the right
    float y = 0.0f;          // +1 at the top, -1 at the bottom
    std::int32_t wheel = 0;  // whole notches since the last sample, positive away from the user
    BYTE buttons[4] = {};    // left, right, middle: 1 while down
};

// The median of the last six frame times (newest first kept beside a
// sorted copy); a mean of the middle two when the count is even.
class CFrameTimeWindow {
public:
    static constexpr int size = 6;
    // Takes a new elapsed time; returns the median of the window.
    double add(double elapsed);
    double getShortest() const { return shortest; }
    double getLongest() const { return longest; }
    int getCount() const { return count; }
    void clear() { *this = CFrameTimeWindow(); }

private:
    double arrays[2][size] = {};
    int working = 0;
    int count = 0;
    double shortest = 0.0;
    double longest = 0.0;
};

// Frame times above this are cut to it before smoothing.
constexpr double maxElapsedTime = 0.25;

// One frame; a failure makes the loop send the close message. A frame
// shown notes the input so far (noteFrameShown).
HRESULT Frame();

// The smoothed frame time in seconds, and the sum of all moved frames.
double getFrameTime();
double getApplicationTime();
const CMouseState& getMouseState();
const CMouseState& getPreviousMouseState();
// Controllers that consume the pointer movement write the previous position,
// so later readers in the same frame see no movement.
void setPreviousMousePosition(float x, float y);
// Writes both samples as a frame would leave them (tests).
void setMouseStates(const CMouseState& current, const CMouseState& previous);
// Mouse position normalised as the sample does it, from back-buffer
// coordinates and size.
void normaliseMouse(CMouseState& state, double x, double y, double width, double height);
// Window pixels to back-buffer pixels through the rectangle the device
// presents the image in (scaled uniformly, black bars around it); false when
// the point lies on a bar, outside the client area.
bool clientToBackBuffer(double x, double y, int windowWidth, int windowHeight, unsigned backWidth, unsigned backHeight,
    double& backX, double& backY);

// Every frame takes ms of time and is saved as a BMP named from pattern
// and the capture counter; the counter skips names of existing files.
void startFixedStepCapture(const std::string& pattern, int ms);
void stopFixedStepCapture();
// The frame ring: the last frames captured every interval ms, at most
// frameRingLimit() of them: the frames of the back buffer's size (1024 x 768
// without one), 4 bytes a pixel, that fit in frameRingBytes.
constexpr std::int64_t frameRingBytes = std::int64_t(1) << 30;
int frameRingLimit();
void startFrameBuffer(int frames, int intervalMs);
void stopFrameBuffer();
void saveBufferedFrames(const std::string& pattern);
int getCaptureCounter();
// Told in every frame, after its update and before its draw, whether a
// capture takes the frame's picture: the fixed-step capture, or the frame
// ring. A tool that draws only some frames draws those. Kept across
// resetFrameTiming; empty: nobody told.
void setFrameCaptureListener(std::function<void(bool fixedStep, bool ring)> listener);
// The capture settings in force, and how often the ring was saved.
struct CCaptureSettings {
    int fixedStepMs = 0;
    std::string fixedPattern;
    int ringLength = 0;
    int ringIntervalMs = 0;
    int ringSaves = 0;
};
CCaptureSettings getCaptureSettings();

// "FPS Med: %.1f (time %.1f), Max: %.1f, Min: %.1f".
std::string formatFpsStats();
// "%.02f fps (%dx%dx%d)" and the depth format, refreshed every half second.
const std::string& getFrameStats();
double getFps();

// Back to the start state (the framework's Create does it).
void resetFrameTiming();

} // namespace Brak
