// gamerun's input scripts: one command a line, read into commands, then run
// frame by frame over a host that queues the input events and runs the
// frames (the game's real event path in the tool, a scripted UI in tests).
//
//   key NAME | down NAME | up NAME     SDL key names ("F10", "Return", "a")
//   type "TEXT"
//   move X Y                           back-buffer pixels
//   move OBJECT CONTROL                the pointer to the control's hit path
//   press [left|right] | release [left|right]
//   click X Y                          move, press, frame, release, frame
//   click OBJECT CONTROL               the same on the control's hit path
//   select OBJECT TABLE ROW            a click on a visible row of a table
//   waitfor OBJECT [N]                 frames until drawn (at most N, 500)
//   expect OBJECT CONTROL "TEXT"       a text sheet's or 2D text's text
//   expect OBJECT TABLE ROW COLUMN "TEXT"  a scroll table cell's text
//   wait N | shot NAME.png | close
//   hide                               the window hidden: frames from then
//                                      on are the waits of a hidden game
//   show                               the window shown again
//   during menu-load|flight-load       the events of the lines before it
//                                      still to go come as the game next
//                                      begins to load the menu after a
//                                      flight, or a flight, not with the
//                                      next frame
//   signal TERM|INT|HUP|STOP menu-load|flight-end|mission-end|at-once|quit-save|tear-down|exit
//                                      the game gets the signal as it next
//                                      begins to load the menu, or to tear a
//                                      flight down, or after the frame in
//                                      which a flight's result is final; at
//                                      once; inside the next save of a quit
//                                      nobody confirmed; as the flight (or
//                                      none) is next released; inside exit
//   signal TERM|INT|HUP|STOP opening FILE
//                                      ... as the game next opens the game
//                                      file FILE (its path below the game's
//                                      data, in any case)
//                                      The signal lines that begin a script
//                                      act from the game's start.
//   until speed|height >|< VALUE [N]  frames until the player's aircraft
//   until pitch|bank >|< DEGREES [N]   (signed)
//   until heading-to|distance-to OBJECT >|< VALUE [N]
//   until mission-state S [N]          gets there (at most N, 500)
//   until prompt S [N]
//   until destroyed OBJECT [N]
//   hold pitch DEGREES | hold off      from then on, every frame, Up or Down
//                                      held to keep the nose there
//   steer OBJECT | steer off           the same with the rudder (A, D)
//                                      toward the mission object
//   until elevation-to OBJECT >|< DEGREES [N]   (signed)
//   until height-to OBJECT >|< METRES [N]       (signed)
//   until sight-to OBJECT >|< METRES [N]        (signed) the object ahead of
//                                      the bomb view's mark, as it shows it
//   watch speed-drop < PERCENT | watch off   from then on, every frame,
//                                      the speed must stay within PERCENT
//                                      of the highest read since the line
//   aim OBJECT | aim off               from then on, every frame, the nose
//                                      flown onto the object as a pilot
//                                      does: bank (Left, Right) and pull
//                                      (Down) when it is far off the nose,
//                                      stick and rudder (Up, Down, A, D)
//                                      when near, the bank following it
// Words may be quoted ("Page Up", "" for the root); \" and \\ inside quotes.
// "//" outside quotes starts a comment.
#pragma once

#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

namespace gamerun {

// A wrong script line or a command that failed: the text names the file
// and the line.
class CScriptError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

enum class ECommand {
    key,
    down,
    up,
    type,
    move,
    moveControl, // to a control by UI name
    press,
    release,
    click,        // at pixels
    clickControl, // by UI name
    select,
    waitfor,
    expect,
    wait,
    shot,
    close,
    hide,
    show,
    during,
    until,
    hold,
    steer,
    aim,
    watch,
    signal,
};

// What an "until" line waits on. Speeds in km/h as the HUD shows them,
// heights and distances in metres, angles in degrees.
enum class EQuantity {
    speed,        // the player's aircraft's airspeed
    height,       // above the ground under it
    headingTo,    // between its heading and the bearing to an object, 0..180
    distanceTo,   // to an object, over the ground
    missionState, // the game instance's mission state
    prompt,       // the flight's open prompt: 0 none, 1 break, 2 quit, 3 restart
    destroyed,    // 1 once the object is destroyed, else 0
    pitch,        // the nose above the horizon (below: negative)
    bank,         // the roll angle, right wing down positive
    bearingTo,    // signed heading-to: the object right of the nose positive
    elevationTo,  // the object's aim point above the horizon (below: negative)
    heightTo,     // the aim point's height over the aircraft's (below: negative)
    sightTo,      // the aim point ahead of the bomb view's mark, up its picture
                  // (past it: negative)
    // Where the aim point lies as the pilot sees it, in the aircraft's own
    // axes: right of the nose, above it (toward the canopy), and the roll
    // that puts it straight above (right positive, -180..180).
    aimRight,
    aimUp,
    aimRoll,
};

// Where a script's signal is raised in the game.
enum class ESignalPoint {
    menuLoad,  // as the menu next begins to load, after a flight
    flightEnd, // as a flight's tear-down next begins
    missionEnd, // after the frame in which a flight's result next is final
    atOnce,    // at once, before the next frame
    quitSave,  // inside the next save of a quit nobody confirmed
    tearDown,  // as the current flight (or none) is next released
    exit,      // inside exit(), after the run
    opening,   // as the game next opens a file (the command's text)
};

// Where a script's "during" sends its events.
enum class ELoad {
    menu,   // as the menu next begins to load, after a flight
    flight, // as a flight next begins to load, from the menu
};

struct CCommand {
    ECommand kind = ECommand::wait;
    int line = 0;
    std::string source; // the line as written, without comment and edges
    // Key commands: SDL key code and scan code.
    int keycode = 0;
    int scancode = 0;
    bool right = false; // press, release: the right button
    int x = 0;          // move, click: pixels
    int y = 0;
    int count = 0;      // wait, waitfor, until: frames; select, expect: the row;
                        // signal: its number
    ESignalPoint point = ESignalPoint::menuLoad; // signal: where it is raised
    ELoad load = ELoad::menu;                    // during: the load
    int column = -1;    // expect: the table cell's column, -1 for a control
    std::string object;
    std::string control;
    std::string text; // type, expect: the text; shot: the file name;
                      // signal: the file of "opening"
    // until: the quantity (of object), compared with value by '<', '>' or
    // '=' (the mission state).
    EQuantity quantity = EQuantity::speed;
    char compare = '=';
    double value = 0.0;
    // hold, steer, aim, watch: false for "off".
    bool on = false;
};

struct CScript {
    std::string file;
    std::vector<CCommand> commands;
};

// Throws CScriptError "<file>:<line>: <what is wrong>". LF, CR LF and a CR
// alone each end a line.
CScript parseScript(const std::string& text, const std::string& file);
// The file read and parsed; a file that cannot be read throws CScriptError.
CScript loadScript(const std::string& path);

// A quantity as a host read it: known, or why not (no flight yet, no
// aircraft).
struct CReading {
    bool known = false;
    double value = 0.0;
    std::string why;
};

// What a script drives. Events queue until the next frame.
class IScriptHost {
public:
    virtual ~IScriptHost() = default;
    virtual void key(int keycode, int scancode, bool down) = 0;
    virtual void text(const std::string& utf8) = 0;
    // The pointer to back-buffer pixel (x, y).
    virtual void move(int x, int y) = 0;
    virtual void button(bool right, bool down) = 0;
    // The window's close request.
    virtual void close() = 0;
    // The window hidden, or shown again; a host without a window refuses
    // them.
    virtual void hide() { throw std::runtime_error("no window to hide"); }
    virtual void show() { throw std::runtime_error("no window to show"); }
    // The events queued so far go into the game's queue as the load begins,
    // not with the next frame; a host without a game refuses it.
    virtual void sendDuring(ELoad load)
    {
        (void)load;
        throw std::runtime_error("no game to load");
    }
    // The signal, raised in the program at the point (file: the file of
    // ESignalPoint::opening); a host without a game refuses it.
    virtual void signalAt(int signalNumber, ESignalPoint point, const std::string& file)
    {
        (void)signalNumber;
        (void)point;
        (void)file;
        throw std::runtime_error("no game to send a signal to");
    }
    enum class EFrame {
        ran,        // the frame ran
        ranAndQuit, // the frame ran and the program quit in it
        quit,       // the program quit on the events; no frame ran
    };
    // One frame with the queued events; drawn: its picture is wanted (a
    // frame not drawn advances the game exactly as a drawn one).
    virtual EFrame frame(bool drawn) = 0;
    // The back buffer as a PNG.
    virtual void shot(const std::string& path) = 0;
    virtual void backBufferSize(unsigned& width, unsigned& height) = 0;
    // A quantity of the flight; throws std::runtime_error when it can never
    // be read (an object the mission does not have).
    virtual CReading read(EQuantity quantity, const std::string& object) = 0;
};

// "speed 123.4 km/h", "heading to depot 12.0 degrees", "mission state 3".
std::string describeReading(EQuantity quantity, const std::string& object, double value);

// Runs scripts over a host: at most cap frames in all, shots into outDir,
// "shot NAME.png at frame N" on out. Only frames whose picture a shot may
// take are drawn: the last frame before a shot, and every frame of a
// "waitfor" or "until" that a shot follows (their last frame is not known
// ahead).
class CScriptRunner {
public:
    CScriptRunner(IScriptHost& host, int cap, std::string outDir, std::ostream& out);

    // Every frame drawn.
    void setDrawEveryFrame(bool on) { drawAll = on; }
    // The last frame of the script drawn (a picture taken after the run).
    void setPictureAtEnd(bool on) { pictureAtEnd = on; }

    // The signal lines that begin the script, before the program starts:
    // they act from its start, and run() goes on after them.
    void runLeadingSignals(const CScript& script);
    // Throws CScriptError naming the line for a failed command, the cap
    // reached, or a command left when the program quit. Events queued by
    // the last commands get one more frame.
    void run(const CScript& script);

    int frames() const { return frameCount; }
    bool hasQuit() const { return quit; }

private:
    // pictureDue: a shot may follow the command's last frame.
    void execute(const CScript& script, const CCommand& command, bool pictureDue);
    // One frame for command, drawn when asked; throws at the cap or after
    // the quit.
    void step(const CScript& script, const CCommand& command, bool drawn);
    void clickAt(const CScript& script, const CCommand& command, int x, int y, bool pictureDue);
    void until(const CScript& script, const CCommand& command, bool pictureDue);
    // After a frame: a "watch" whose speed fell too far fails, naming its
    // line.
    void checkWatch(const CScript& script);
    // The keys of "hold", "steer" and "aim" for the coming frame.
    void pilotKeys(const CScript& script, const CCommand& command);
    // The keys of "aim": far off the nose, a bank toward the object and a
    // pull; near it, the stick and the rudder put the nose on it.
    void aimKeys(const CScript& script, const CCommand& command);
    struct CHeldKey {
        int keycode = 0;
        int scancode = 0;
        bool down = false;
    };
    void setKey(CHeldKey& key, bool down);
    // The keys of the stick, the rudder and the roll, named once.
    void nameAxisKeys();
    // One axis of the scripted hand: the reading a frame ago, and the key
    // that raises it and the one that lowers it.
    struct CAxis {
        bool on = false;
        double target = 0.0;
        std::string object;
        bool known = false;
        double last = 0.0;
        CHeldKey raise;
        CHeldKey lower;
    };
    void drive(const CScript& script, const CCommand& command, CAxis& axis, EQuantity quantity);
    // The same on a value read already (unknown: the keys let go).
    void driveOn(CAxis& axis, const CReading& reading, bool angle);
    CReading readOrFail(const CScript& script, const CCommand& command, EQuantity quantity, const std::string& object);
    [[noreturn]] void fail(const CScript& script, const CCommand& command, const std::string& what) const;

    IScriptHost& host;
    int cap;
    std::string outDir;
    std::ostream& out;
    int frameCount = 0;
    // The commands runLeadingSignals ran.
    std::size_t leadingSignals = 0;
    bool quit = false;
    bool queued = false;
    bool drawAll = false;
    bool pictureAtEnd = false;
    CAxis pitchAxis;
    CAxis steerAxis;
    // "aim": the object, and the roll keys (Right raises the bank).
    bool aimOn = false;
    std::string aimObject;
    CAxis rollAxis;
    // "watch": its line, and the highest speed read since it.
    bool watchOn = false;
    CCommand watchCommand;
    bool watchKnown = false;
    double watchHighest = 0.0;
    int watchHighestFrame = 0;
};

// The back-buffer pixel a UI control is clicked at: the centre of its hit
// path's bounds through the path's frame matrix (a scroll bar's: its base
// button's). Throws std::runtime_error
// (the UI's lookup errors among them).
void controlPixel(const std::string& object, const std::string& control, unsigned width, unsigned height, int& x,
                  int& y);
// The same for visible row row of the scroll table.
void tableRowPixel(const std::string& object, const std::string& table, int row, unsigned width, unsigned height,
                   int& x, int& y);
// The text a text sheet or 2D text shows (style switches left out).
std::string controlText(const std::string& object, const std::string& control);
// The text of a scroll table's cell (row from the table's first).
std::string cellText(const std::string& object, const std::string& table, int row, int column);

} // namespace gamerun
