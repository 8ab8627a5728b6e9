// The in-flight prompts over the demo pop-up (made from its description)
// and the cheat codes typed on the break prompt.
#include "ControlFixture.h"

#include "engine/core/text/StructuredDataText.h"
#include "engine/render/shell/LocaleStrings.h"
#include "engine/ui/image/FatalFileError.h"
#include "engine/ui/image/LayeredImageReader.h"
#include "engine/ui/image/TextSheetImage.h"
#include "tools/psdgen/ByteBlock.h"
#include "tools/psdgen/Description.h"

#include <fstream>
#include <sstream>
#include <stdexcept>

namespace {

using Brak::CRefPtr;

// Reads a file below the demo data directory byte for byte; binary mode keeps line endings as they
// are on disk. A file that cannot be opened gives an empty string, not an error, so a wrong name
// shows up later in whatever uses the text.
std::string demoFile(const std::string& name)
{
    std::ifstream in(std::string(BRAK_DEMO_DATA_DIR) + "/" + name, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Stands in for the fatal file error handler during a test, so that an error unwinds as an
// exception whose what() holds the message. APopupWithoutItsPartsIsRefusedByName depends on
// catching it.
void throwFatal(const std::string& text) { throw std::runtime_error(text); }

// The demo pop-up's scene, read from its description with layers left out.
CRefPtr<Brak::JScene> popupScene(const std::vector<std::string>& leaveOut = {})
{
    psdgen::Document d = psdgen::parseDescription(demoFile("ui/game/popup_break.psdgen"), "popup_break.psdgen");
    // Layers are matched by their exact name. The description is parsed afresh on each call, so
    // leaving layers out here cannot affect a scene built earlier.
    std::erase_if(d.layers, [&](const psdgen::Layer& layer) {
        return std::find(leaveOut.begin(), leaveOut.end(), layer.name) != leaveOut.end();
    });
    CRefPtr<Brak::JScene> scene;
    // The description is written out as layered image bytes and read back through
    // loadLayeredImage, so the tests exercise the engine's reader and not a scene put together by
    // hand.
    CRefPtr<JMappedMemory> file(new psdgen::JByteBlock(psdgen::write(d), kPromptPopupName));
    Brak::loadLayeredImage(scene, file);
    return scene;
}

class Prompts : public controltest::ControlFixture {
protected:
    void SetUp() override
    {
        ControlFixture::SetUp();
        dir.write("Shaders/ui.fx", "technique t {}");
        // The handler is process-wide, so the old one is kept for TearDown. It is replaced before
        // the pop-up is built, so that a missing part would already surface as an exception.
        previousFatal = Brak::UI::setFatalFileErrorHandler(&throwFatal);
        CStructuredDataText reader;
        const std::string strings = demoFile("locale/strings.txt");
        reader.initFromText(strings.c_str());
        // The locale strings are shared by the whole process; clearing them first leaves only the
        // demo strings for the titles to be looked up in.
        getLocaleStrings().clear();
        getLocaleStrings().load(reader);
        scene = popupScene();
        flight.popup = makePromptPopup(*scene, kPromptPopupName);
        // Starts hidden, so that finding the root visible after Escape proves that opening the
        // prompt showed it.
        flight.popup.root->setVisible(false);
        a = player();
        // make() has to come before the aircraft is handed over, because it builds the control
        // that receives it.
        make();
        control->setUserAircraft(a);
    }
    void TearDown() override
    {
        a->target = nullptr;
        getLocaleStrings().clear();
        Brak::UI::setFatalFileErrorHandler(previousFatal);
        // Some tests forbid closing, and that setting would otherwise carry over into the next
        // test.
        Brak::setAllowClose(true);
        ControlFixture::TearDown();
    }

    std::string title() const { return flight.popup.title->getTextImage()->text; }
    // Which highlights show: ok, restart, cancel.
    std::string highlights() const
    {
        // Each highlight has a fixed place, so one comparison checks both the lit one and the dark
        // ones: "-r-" means restart is lit while ok and cancel are not.
        std::string out;
        out += flight.popup.okOver->isVisible() ? 'o' : '-';
        out += flight.popup.restartOver->isVisible() ? 'r' : '-';
        out += flight.popup.cancelOver->isVisible() ? 'c' : '-';
        return out;
    }
    std::uint32_t viewportFlag() const { return flight.viewport->getFlagValue(0); }
    void pressKey(SDL_Scancode sc)
    {
        // The tap needs a frame after it before its effect on the control can be checked.
        tap(sc);
        frame(10);
    }
    // Types text a letter a frame, as a player does.
    void enter(const std::string& text)
    {
        // Accepts only 'a' to 'z' and relies on SDL numbering its letter scancodes in a row: 'm' -
        // 'a' is 12, and SDL_SCANCODE_A + 12 is SDL_SCANCODE_M.
        for (char c : text)
            pressKey(SDL_Scancode(SDL_SCANCODE_A + (c - 'a')));
    }

    Brak::UI::FatalFileErrorHandler previousFatal = nullptr;
    CRefPtr<Brak::JScene> scene;
    JAircraft* a = nullptr;
};

TEST_F(Prompts, DemoStringsHoldThePromptTitles)
{
    // The demo strings use the English text as its own key, which is why the other tests can
    // compare titles with these same literals.
    for (const char* key : {"Break this mission?", "Quit to system?", "Do you want to restart?"})
        EXPECT_EQ(getLocalizedString(key), key);
}

TEST_F(Prompts, MenuOpensTheBreakPromptAndEnterClosesIt)
{
    Brak::setAllowClose(false);
    // Leaves a letter behind on purpose, so that the empty buffer checked below shows that opening
    // the prompt clears it.
    appendCheatKey("X");
    pressKey(SDL_SCANCODE_ESCAPE);
    EXPECT_EQ(control->getPromptState(), JGameControl::PromptBreak);
    EXPECT_TRUE(control->promptOpen());
    EXPECT_EQ(title(), "Break this mission?");
    EXPECT_FALSE(clock.isRunning());
    EXPECT_EQ(viewportFlag(), 0u);
    EXPECT_EQ(highlights(), "--c");
    EXPECT_TRUE(flight.popup.restart->isVisible());
    EXPECT_TRUE(flight.popup.root->isVisible());
    EXPECT_EQ(getCheatBuffer(), "");
    EXPECT_EQ(control->getPromptSelection(), 2);

    // The request arrives while the break prompt is open. Enter on cancel must drop it along with
    // the prompt, so the state ends at PromptNone and not at PromptQuit.
    Brak::sendCloseMessage();
    pressKey(SDL_SCANCODE_RETURN);
    EXPECT_EQ(control->getPromptState(), JGameControl::PromptNone);
    EXPECT_TRUE(clock.isRunning());
    EXPECT_EQ(viewportFlag(), 0xFFFFFFFFu);
    EXPECT_FALSE(Brak::isCloseRequested());
    EXPECT_FALSE(flight.popup.root->isVisible());
    EXPECT_EQ(flight.failures + flight.restarts, 0);
}

TEST_F(Prompts, ArrowsMoveTheHighlightAndEnterChooses)
{
    pressKey(SDL_SCANCODE_ESCAPE);
    struct Step {
        SDL_Scancode key;
        int selection;
        const char* shown;
    };
    // The break prompt has three choices, 0 ok, 1 restart and 2 cancel, and opens on 2. Left and
    // Up step back, Right and Down step forward, and both wrap: 2, 1, 0, then Up to 2, Right to 0,
    // Down to 1. The last step leaves restart selected for the Enter that follows.
    const Step steps[] = {{SDL_SCANCODE_LEFT, 1, "-r-"}, {SDL_SCANCODE_LEFT, 0, "o--"}, {SDL_SCANCODE_UP, 2, "--c"},
                          {SDL_SCANCODE_RIGHT, 0, "o--"}, {SDL_SCANCODE_DOWN, 1, "-r-"}};
    for (const Step& s : steps) {
        pressKey(s.key);
        EXPECT_EQ(control->getPromptSelection(), s.selection);
        EXPECT_EQ(highlights(), s.shown);
    }
    // Restart and fail leave the prompt open.
    pressKey(SDL_SCANCODE_RETURN);
    EXPECT_EQ(flight.restarts, 1);
    // Moves from restart (1) to ok (0), where Space chooses just as Enter does; ok on the break
    // prompt counts as a failure.
    pressKey(SDL_SCANCODE_LEFT);
    pressKey(SDL_SCANCODE_SPACE);
    EXPECT_EQ(flight.failures, 1);
    EXPECT_EQ(control->getPromptState(), JGameControl::PromptBreak);
    EXPECT_FALSE(clock.isRunning());
    // Only pressed events count; Escape closes from any selection.
    key(SDL_SCANCODE_LEFT, false);
    frame(10);
    // Had the release counted as a Left, the selection would have wrapped from 0 to 2.
    EXPECT_EQ(control->getPromptSelection(), 0);
    pressKey(SDL_SCANCODE_ESCAPE);
    EXPECT_EQ(control->getPromptState(), JGameControl::PromptNone);
    EXPECT_TRUE(clock.isRunning());
}

TEST_F(Prompts, RestartAndQuitPrompts)
{
    control->setPromptState(JGameControl::PromptRestart);
    EXPECT_EQ(title(), "Do you want to restart?");
    EXPECT_EQ(highlights(), "o--");
    EXPECT_FALSE(flight.popup.restart->isVisible());
    EXPECT_EQ(hud.subtitles, std::vector<std::string>{""});
    frame(10);
    pressKey(SDL_SCANCODE_RETURN);
    EXPECT_EQ(flight.restarts, 1);
    pressKey(SDL_SCANCODE_RIGHT);
    EXPECT_EQ(highlights(), "--c");
    // The choices mean something else here than on the break prompt: ok restarts and cancel fails
    // the mission, and neither closes the prompt, so Escape is needed for that.
    pressKey(SDL_SCANCODE_RETURN);
    EXPECT_EQ(flight.failures, 1);
    EXPECT_EQ(control->getPromptState(), JGameControl::PromptRestart);
    pressKey(SDL_SCANCODE_ESCAPE);
    EXPECT_TRUE(clock.isRunning());

    // A close request opens the quit prompt; Enter at once closes it.
    Brak::setAllowClose(false);
    Brak::sendCloseMessage();
    frame(10);
    EXPECT_EQ(control->getPromptState(), JGameControl::PromptQuit);
    EXPECT_EQ(title(), "Quit to system?");
    // With restart hidden only two choices remain, so cancel is selection 1 here but 2 on the
    // break prompt.
    EXPECT_EQ(control->getPromptSelection(), 1);
    EXPECT_EQ(highlights(), "--c");
    EXPECT_FALSE(flight.popup.restart->isVisible());
    pressKey(SDL_SCANCODE_RETURN);
    EXPECT_EQ(control->getPromptState(), JGameControl::PromptNone);
    EXPECT_FALSE(Brak::isCloseRequested());
    EXPECT_TRUE(flight.quitRequests.empty());
    // After an arrow Enter asks to quit, and the prompt stays.
    Brak::sendCloseMessage();
    frame(10);
    // Down from cancel (1) wraps to ok (0).
    pressKey(SDL_SCANCODE_DOWN);
    EXPECT_EQ(highlights(), "o--");
    pressKey(SDL_SCANCODE_RETURN);
    EXPECT_EQ(flight.quitRequests, std::vector<bool>{true});
    EXPECT_EQ(control->getPromptState(), JGameControl::PromptQuit);
    // A second close request while a prompt is open changes nothing.
    frame(10);
    EXPECT_EQ(control->getPromptState(), JGameControl::PromptQuit);
}

TEST_F(Prompts, ARestartOverTheBreakPromptKeepsOnePause)
{
    pressKey(SDL_SCANCODE_ESCAPE);
    enter("mel");
    // Switches straight from one prompt to the other without passing through PromptNone. The
    // single PromptNone below must still start the clock again, so the pause may not be counted
    // twice.
    control->setPromptState(JGameControl::PromptRestart);
    EXPECT_FALSE(clock.isRunning());
    EXPECT_EQ(title(), "Do you want to restart?");
    EXPECT_EQ(getCheatBuffer(), "");
    EXPECT_EQ(control->getPromptSelection(), 0);
    EXPECT_EQ(highlights(), "o--");
    EXPECT_FALSE(flight.popup.restart->isVisible());
    EXPECT_EQ(viewportFlag(), 0u);
    control->setPromptState(JGameControl::PromptNone);
    EXPECT_TRUE(clock.isRunning());
    EXPECT_EQ(viewportFlag(), 0xFFFFFFFFu);
    // Without a flight the prompts do nothing.
    setCurrentFlight(nullptr);
    control->setPromptState(JGameControl::PromptBreak);
    EXPECT_EQ(control->getPromptState(), JGameControl::PromptNone);
    EXPECT_TRUE(clock.isRunning());
    setCurrentFlight(&flight);
}

TEST_F(Prompts, CheatCodesToggleRowsWithTheirMessages)
{
    // Without a prompt the keys never reach the buffer.
    enter("meltro");
    EXPECT_EQ(getCheatBuffer(), "");
    EXPECT_EQ(getCheatEntry(4).on, 0);

    pressKey(SDL_SCANCODE_ESCAPE);
    enter("meltro");
    EXPECT_EQ(getCheatEntry(4).on, 1);
    EXPECT_EQ(hud.cheatMessages, std::vector<std::string>{"Time acceleration On"});
    EXPECT_LT(hud.cheatSeconds, 0.0f);
    EXPECT_EQ(getCheatBuffer(), "");
    // Arrows, Enter and Space in the middle of a code do not type.
    enter("mel");
    // The keys steer clear of cancel, which would close the prompt: Left goes from 2 to 1, Enter
    // restarts, Up goes to 0 and Space fails the mission. The buffer still holds "MEL", so "tro"
    // completes the code.
    pressKey(SDL_SCANCODE_LEFT);
    pressKey(SDL_SCANCODE_RETURN);
    pressKey(SDL_SCANCODE_UP);
    pressKey(SDL_SCANCODE_SPACE);
    enter("tro");
    EXPECT_EQ(getCheatEntry(4).on, 0);
    EXPECT_EQ(hud.cheatMessages.back(), "Time acceleration Off");

    // A wrong letter keeps the buffer collecting up to 20 characters.
    enter("meltxro");
    EXPECT_EQ(getCheatBuffer(), "MELTXRO");
    enter("meltro");
    // The buffer now ends in MELTRO but begins with the mistyped letters, and the row stays off: a
    // code at the tail of other text does not count.
    EXPECT_EQ(getCheatEntry(4).on, 0);
    enter("abcdef");
    // That makes 7 + 6 + 6 = 19 letters; the next one is the twentieth and empties the buffer,
    // after which a code works again.
    EXPECT_EQ(getCheatBuffer(), "MELTXROMELTROABCDEF");
    enter("g");
    EXPECT_EQ(getCheatBuffer(), "");
    enter("meltro");
    EXPECT_EQ(getCheatEntry(4).on, 1);

    // Bombs twice: ten more, the flag off each time.
    const int bombs = a->counts[1];
    enter("gravlinks");
    enter("gravlinks");
    // Each entry adds 5. Because the flag drops back at once, the second entry adds bombs again
    // and does not merely switch the row off, and both messages read Off.
    EXPECT_EQ(a->counts[1], bombs + 10);
    EXPECT_EQ(getCheatEntry(8).on, 0);
    EXPECT_EQ(std::vector<std::string>(hud.cheatMessages.end() - 2, hud.cheatMessages.end()),
              (std::vector<std::string>{"5 bomb added Off", "5 bomb added Off"}));
    // The rockets, torpedoes and full life act on the same aircraft.
    const int rockets = a->counts[2], torpedoes = a->counts[3];
    // Lowered first, so that the return to maxLife can be seen.
    a->life = 0.25f;
    enter("pentafolder");
    enter("quibblehatchy");
    enter("trivolka");
    EXPECT_EQ(a->counts[2], rockets + 5);
    EXPECT_EQ(a->counts[3], torpedoes + 2);
    EXPECT_EQ(a->life, a->maxLife);

    // The mission completed at once; again only clears the flag.
    enter("zul");
    // An ASSERT, since the next line reads element 0 and must not run on an empty list.
    ASSERT_EQ(flight.finishes.size(), 1u);
    EXPECT_EQ(flight.finishes[0], (std::pair<bool, float>{true, 0.0f}));
    EXPECT_EQ(hud.cheatMessages.back(), "Mission completed successfully On");
    enter("zul");
    EXPECT_EQ(flight.finishes.size(), 1u);
    EXPECT_EQ(getCheatEntry(6).on, 0);
    EXPECT_EQ(hud.cheatMessages.back(), "Mission completed successfully Off");

    // The restart prompt empties the buffer too; a new control clears the flags.
    enter("mel");
    control->setPromptState(JGameControl::PromptRestart);
    EXPECT_EQ(getCheatBuffer(), "");
    control->setPromptState(JGameControl::PromptNone);
    // Row 4 was left on by the last "meltro". The flags survive the closing of a prompt, while
    // making a new control resets them.
    EXPECT_EQ(getCheatEntry(4).on, 1);
    control = nullptr;
    make();
    EXPECT_EQ(getCheatEntry(4).on, 0);
}

TEST_F(Prompts, APopupWithoutItsPartsIsRefusedByName)
{
    for (const char* missing : {"title", "ok_over_r", "restart_over_r", "cancel_over_r"}) {
        SCOPED_TRACE(missing);
        CRefPtr<Brak::JScene> broken = popupScene({missing});
        try {
            // The missing layer is reported through the handler installed in SetUp, so the call
            // leaves by exception and the failure below it is reached only when nothing was
            // reported.
            makePromptPopup(*broken, kPromptPopupName);
            ADD_FAILURE() << "no error";
        } catch (const std::runtime_error& e) {
            const std::string what = e.what();
            EXPECT_NE(what.find("ui/game/popup_break.psd"), std::string::npos) << what;
            // The quotes are part of the search, so the message has to give the layer's whole name
            // and not just contain it within a longer word.
            EXPECT_NE(what.find(std::string("\"") + missing + "\""), std::string::npos) << what;
        }
    }
}

} // namespace
