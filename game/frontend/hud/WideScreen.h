// JWideScreen: the cut-scene letterbox over "ui/game/widescreen.psd". Two
// black bars slide in from the top and bottom edges (500 ms), a subtitle
// shows between them while they are in, and the bars slide out again
// (1000 ms) after the subtitle is cleared. A scene may hold the player's
// aircraft on autopilot from its start to its stop. onStateChanged says
// true when the bars are in and false when the letterbox ends.
#pragma once

#include "engine/core/scene/Group.h"
#include "game/objects/base/NativeEvent.h"

#include <string>

namespace Brak {
class JPictureSheet;
class JTextSheet;
} // namespace Brak

class JWideScreen : public Brak::JGroup {
public:
    static constexpr int kSlideInMs = 500;
    static constexpr int kSlideOutMs = 1000;

    // Loads the letterbox image and hides itself; raises the scene lookup's
    // errors for a missing or mistyped "subtitle", "top_black" or
    // "bot_black".
    JWideScreen();
    ~JWideScreen() override;

    // The group's update, then the slide by the frame's milliseconds.
    void update() override;

    // Shows the letterbox and slides the bars in; lockPlayer puts the
    // player's aircraft on autopilot until the scene ends.
    void start(bool lockPlayer);
    // Ends a shown letterbox at once; nothing while the bars slide in or
    // the letterbox is at rest.
    void stop();
    // Ends the letterbox at once, also while the bars slide in (the
    // player's skip); nothing at rest.
    void skip();
    // Whether the bars are sliding in.
    bool isArriving() const { return direction == 1; }
    // Hides the subtitle and slides the bars out; the scene ends when they
    // are out.
    void clearSubtitle();
    // The subtitle's text; visible only while the bars are in.
    void setSubtitle(const std::string& text);
    bool isShown() const { return shown; }
    // The rows of a width x height back buffer that the bars hide whole as
    // they stand now: [0, top) and [bottom, height), a row short of each
    // inner edge. False when they hide none: the letterbox or a bar hidden
    // (here or above), a bar not opaque or narrower than the screen.
    bool hiddenRows(int width, int height, int& top, int& bottom);

    // 0 at construction and at each start, -1 after clearSubtitle.
    int getSubtitleTime() const { return subtitleTime; }
    int getDirection() const { return direction; }
    int getPosition() const { return position; }
    bool getLockPlayer() const { return lockPlayer; }
    float getTopHeight() const { return topHeight; }
    float getBottomHeight() const { return bottomHeight; }
    Brak::JPictureSheet* getTopBar() const { return topBar; }
    Brak::JPictureSheet* getBottomBar() const { return bottomBar; }
    Brak::JTextSheet* getSubtitle() const { return subtitle; }

    // True when the bars are in, false when the letterbox ends.
    CNativeEvent<bool> onStateChanged;

private:
    // Moves the bars out by the part of the slide still to go.
    void layoutBars();
    // Hides the letterbox, says false, gives the player's control back and
    // rests.
    void endScene();

    // Owned by the child scene.
    Brak::JPictureSheet* topBar = nullptr;
    Brak::JPictureSheet* bottomBar = nullptr;
    Brak::JTextSheet* subtitle = nullptr;
    float topHeight = 0.0f;
    float bottomHeight = 0.0f;
    int direction = 0;
    int position = 0;
    bool lockPlayer = true;
    bool shown = false;
    // A start with no end since: a slide-out that begins before the bars
    // are in still ends the scene.
    bool started = false;
    int subtitleTime = 0;
};

// The flight's letterbox (null when none); showSubtitle does nothing
// without one.
void setWideScreen(JWideScreen* wideScreen);
JWideScreen* getWideScreen();
void showSubtitle(const std::string& text);
