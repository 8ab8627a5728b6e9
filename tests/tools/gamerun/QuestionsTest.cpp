// The questions the game puts to the player, as gamerun runs it: each with
// a key pressed in the frame that opens it (before it is drawn), during
// the load before it, and after it shows; only the last answers it. And
// "Quit to system?" at each place a close is asked (the menu, a flight,
// a won flight's closing seconds, the debriefing after them), the window
// hidden under it: shown again, the question still waits for "No" and the
// game runs on; SIGTERM while hidden ends the game as a signal does, with
// the player files of the confirmed quit from there; a close sent to the
// hidden window ends it at once, as before.
#include "GameFolder.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <list>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

using gameruntest::EMission;
using gameruntest::kToFlight;

// The seeds of a script's runs: several where a flight is involved.
std::vector<int> seedsFor(const std::string& script)
{
    if (script.find("until mission-state") == std::string::npos)
        return {0};
    return {1, 2, 3};
}

class CRuns {
public:
    // gamerun with script on a fresh game folder of mission; the player
    // files left in files.
    gameruntest::CRun run(EMission mission, const std::string& script, int seed, std::string& files)
    {
        dirs.emplace_back();
        const fs::path dir = dirs.back().path();
        const fs::path game = dir / "game";
        gameruntest::makeGame(game, mission);
        std::ofstream(dir / "script.txt") << script;
        const gameruntest::CRun r =
            gameruntest::runGamerun({game.string(), "--script", (dir / "script.txt").string(), "--out-dir",
                                     (dir / "shots").string(), "--frames", "1000000", "--seed", std::to_string(seed)},
                                    dir);
        files = gameruntest::playerFilesText(game / "Storage");
        return r;
    }

private:
    std::list<testsupport::TempDir> dirs;
};

// A key tapped in one frame (down and up), and the same sent as the next
// load of the menu or of a flight begins.
std::string tap(const char* key) { return std::string("down ") + key + "\nwait 1\nup " + key + "\n"; }
std::string tapDuring(const char* key, const char* load)
{
    return std::string("down ") + key + "\nup " + key + "\nduring " + load + "\n";
}

// The ways to the pages and prompts.
const std::string kToPilotPage = "waitfor page_main\nclick page_main pilot\nwaitfor page_pilot\n";
const std::string kToCampaignPage = "waitfor page_main\nclick page_main campaign\nwaitfor page_campaign\n";
// A second pilot and a second campaign: either can be deleted.
const std::string kWithTwoPilots = kToPilotPage + "click page_pilot new\nwaitfor popup_pilot_edit\n"
                                                  "click popup_pilot_edit ok\nwait 2\n";
const std::string kWithTwoCampaigns = kToCampaignPage + "click page_campaign new\nwaitfor popup_campaign_edit\n"
                                                        "type \"Second\"\nwait 1\nclick popup_campaign_edit ok\n"
                                                        "wait 2\n";
const std::string kToCraftPage = kToCampaignPage + "click page_campaign next\nwaitfor page_brief\n"
                                                   "click page_brief next\nwaitfor page_craft\n";
// A won flight's closing seconds, "Quit to system?" up over them (the
// close 120 frames after the result; the flight ends 80 frames later).
const std::string kToClosingFade = std::string(kToFlight) + "until mission-state 0 500\nwait 120\nclose\n"
                                                            "until prompt 2 10\n";
// A lost flight's restart prompt, four seconds after the loss.
const std::string kToRestartPrompt = std::string(kToFlight) + "until mission-state 5 500\nuntil prompt 3 300\n";

// A click on the control whose release (in the next frame) opens a
// question: the lines after it go with that frame.
std::string releaseOn(const std::string& object, const std::string& control)
{
    return "move " + object + " " + control + "\npress\nwait 1\nrelease\n";
}

// After the key: a few frames, then the question must still be up: the
// pop-up drawn, or the flight's prompt open.
std::string stillUp(const std::string& popup) { return "wait 5\nwaitfor " + popup + " 0\n"; }
std::string promptStillUp(int prompt) { return "wait 5\nuntil prompt " + std::to_string(prompt) + " 0\n"; }

// The failures that say the question was answered: the game quit (the
// menu's "Yes"), the pop-up gone, the prompt gone.
constexpr const char* kQuit = "the game quit at frame";
constexpr const char* kPopupGone = "not drawn after 0 frames: it was not drawn";
constexpr const char* kPromptGone = "not reached after 0 frames:";

struct CQuestionRow {
    const char* name;
    EMission mission;
    std::string script; // to the question, the key, the check that it is still up
    const char* answered; // null: the question waits; else how its check fails
};

void PrintTo(const CQuestionRow& row, std::ostream* out) { *out << row.name; }

const CQuestionRow kQuestionRows[] = {
    // "Quit to system?" of the menu: Return is "Yes", and quits.
    {"quit_popup_close_key_in_its_frame", EMission::demo,
     "waitfor page_main\nclose\n" + tap("Return") + stillUp("popup_quit"), nullptr},
    {"quit_popup_button_key_in_its_frame", EMission::demo,
     "waitfor page_main\n" + releaseOn("page_main", "quit") + tap("Return") + stillUp("popup_quit"), nullptr},
    // The Return that answers a lost flight's restart prompt "No", a close
    // made under it: the menu asks the close again over the debriefing in
    // the same frame.
    {"quit_popup_key_of_the_restart_prompt", EMission::lost,
     std::string(kToFlight) + "until mission-state 5 500\nwait 100\nclose\nuntil prompt 3 300\nkey Right\n"
                              "down Return\nwaitfor page_debrief 3000\nup Return\n" + stillUp("popup_quit"),
     nullptr},
    // Return meant for the flight's "No" as the menu loads after it.
    {"quit_popup_key_during_the_menu_load", EMission::won,
     kToClosingFade + tapDuring("Return", "menu-load") + "waitfor page_debrief 3000\nwaitfor popup_quit\n" +
         stillUp("popup_quit"),
     nullptr},
    {"quit_popup_key_after_it_shows", EMission::demo,
     "waitfor page_main\nclose\nwaitfor popup_quit\n" + tap("Return") + stillUp("popup_quit"), kQuit},
    // The delete questions: Return is "Yes".
    {"pilot_delete_key_in_its_frame", EMission::demo,
     kWithTwoPilots + releaseOn("page_pilot", "delete") + tap("Return") + stillUp("popup_pilot_del_query"),
     nullptr},
    {"pilot_delete_key_after_it_shows", EMission::demo,
     kWithTwoPilots + "click page_pilot delete\nwaitfor popup_pilot_del_query\n" + tap("Return") +
         stillUp("popup_pilot_del_query"),
     kPopupGone},
    {"campaign_delete_key_in_its_frame", EMission::demo,
     kWithTwoCampaigns + releaseOn("page_campaign", "delete") + tap("Return") +
         stillUp("popup_campaign_del_query"),
     nullptr},
    {"campaign_delete_key_after_it_shows", EMission::demo,
     kWithTwoCampaigns + "click page_campaign delete\nwaitfor popup_campaign_del_query\n" + tap("Return") +
         stillUp("popup_campaign_del_query"),
     kPopupGone},
    // The name questions: Escape cancels, a letter is typed into the name.
    {"pilot_name_key_in_its_frame", EMission::demo,
     kToPilotPage + releaseOn("page_pilot", "new") + tap("Escape") + stillUp("popup_pilot_edit"), nullptr},
    {"pilot_name_key_after_it_shows", EMission::demo,
     kToPilotPage + "click page_pilot new\nwaitfor popup_pilot_edit\n" + tap("Escape") + stillUp("popup_pilot_edit"),
     kPopupGone},
    {"campaign_name_key_in_its_frame", EMission::demo,
     kToCampaignPage + releaseOn("page_campaign", "new") + tap("Escape") + stillUp("popup_campaign_edit"), nullptr},
    {"campaign_name_key_after_it_shows", EMission::demo,
     kToCampaignPage + "click page_campaign new\nwaitfor popup_campaign_edit\n" + tap("Escape") +
         stillUp("popup_campaign_edit"),
     kPopupGone},
    // "Break this mission?" (Escape): Return on its "No" flies on.
    {"break_prompt_key_in_its_frame", EMission::demo,
     std::string(kToFlight) + "down Escape\ndown Return\nwait 1\nup Escape\nup Return\n" + promptStillUp(1), nullptr},
    {"break_prompt_key_during_the_flight_load", EMission::demo,
     kToCraftPage + tapDuring("Escape", "flight-load") + tapDuring("Return", "flight-load") +
         "click page_craft start\nuntil mission-state 3 500\nuntil prompt 1 50\n" + promptStillUp(1),
     nullptr},
    {"break_prompt_key_after_it_shows", EMission::demo,
     std::string(kToFlight) + "key Escape\nuntil prompt 1 50\n" + tap("Return") + promptStillUp(1), kPromptGone},
    // The flight's "Quit to system?": Return on its "No" flies on. It
    // opens after the frame's keys went to the flight.
    {"quit_prompt_key_in_its_frame", EMission::demo,
     std::string(kToFlight) + "close\n" + tap("Return") + promptStillUp(2), nullptr},
    {"quit_prompt_close_and_key_during_the_flight_load", EMission::demo,
     kToCraftPage + "close\n" + tapDuring("Return", "flight-load") +
         "click page_craft start\nuntil mission-state 3 500\nuntil prompt 2 50\n" + promptStillUp(2),
     nullptr},
    {"quit_prompt_key_after_it_shows", EMission::demo,
     std::string(kToFlight) + "close\nuntil prompt 2 10\n" + tap("Return") + promptStillUp(2), kPromptGone},
    // "Do you want to restart?": Return on its "Yes" flies again. A key
    // held down from before it opens is no press of it.
    {"restart_prompt_key_held_from_before", EMission::lost,
     std::string(kToFlight) + "until mission-state 5 500\ndown Return\nuntil prompt 3 300\n" + promptStillUp(3) +
         "up Return\n",
     nullptr},
    {"restart_prompt_key_after_it_shows", EMission::lost, kToRestartPrompt + tap("Return") + promptStillUp(3),
     kPromptGone},
};

class QuestionKeys : public ::testing::TestWithParam<CQuestionRow> {
protected:
    CRuns runs;
};

TEST_P(QuestionKeys, OnlyAKeyGivenAfterItShowsAnswersIt)
{
    const CQuestionRow& row = GetParam();
    for (const int seed : seedsFor(row.script)) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        std::string files;
        const gameruntest::CRun run = runs.run(row.mission, row.script, seed, files);
        const std::string output = run.out + run.err;
        if (!row.answered) {
            EXPECT_EQ(run.status, 0) << output;
        } else {
            EXPECT_EQ(run.status, 1) << output;
            EXPECT_NE(output.find(row.answered), std::string::npos) << output;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Keys, QuestionKeys, ::testing::ValuesIn(kQuestionRows),
                         [](const ::testing::TestParamInfo<CQuestionRow>& info) { return std::string(info.param.name); });

// The window's close asked at a place, and how the question is answered
// there and the game is quit as the player confirms it.
struct CClosePlace {
    const char* name;
    EMission mission;
    std::string place;     // to the place
    std::string way;       // to the place with the close's question up
    std::string up;        // after the window shows again: the question still up
    std::string no;        // "No", the game run on, then the confirmed quit
    std::string reference; // the confirmed quit from the place, asked by no close
};

void PrintTo(const CClosePlace& place, std::ostream* out) { *out << place.name; }

// The confirmed quits: the menu's pop-up, the flight's prompt (Left to
// "Yes").
const std::string kMenuQuit = "close\nwaitfor popup_quit\nclick popup_quit yes\nwait 1\n";
const std::string kFlightQuit = "close\nuntil prompt 2 10\nkey Left\ndown Return\nwait 1\n";

const std::string kToWonDebriefing = std::string(kToFlight) + "waitfor page_debrief 3000\n";

const CClosePlace kClosePlaces[] = {
    {"menu", EMission::demo, "waitfor page_main\n", "waitfor page_main\nclose\nwaitfor popup_quit\n",
     "waitfor popup_quit 10\n", "click popup_quit no\nwait 5\n" + kMenuQuit, "waitfor page_main\n" + kMenuQuit},
    {"flight", EMission::demo, kToFlight, std::string(kToFlight) + "close\nuntil prompt 2 10\n", "until prompt 2 10\n",
     "key Return\nuntil prompt 0 10\nwait 20\n" + kFlightQuit, std::string(kToFlight) + kFlightQuit},
    // "No" there: the flight ends by itself into the debriefing, which asks
    // nothing. The result is credited as the debriefing's quit credits it.
    {"closing_fade", EMission::won, std::string(kToFlight) + "until mission-state 0 500\nwait 120\n", kToClosingFade,
     "until prompt 2 10\n", "key Return\nuntil prompt 0 10\nwaitfor page_debrief 3000\nwait 5\n" + kMenuQuit,
     kToWonDebriefing + kMenuQuit},
    // The close of the closing seconds asked again over the debriefing.
    {"debriefing", EMission::won, kToWonDebriefing, kToClosingFade + "waitfor page_debrief 3000\nwaitfor popup_quit\n",
     "waitfor popup_quit 10\n", "click popup_quit no\nwait 5\n" + kMenuQuit, kToWonDebriefing + kMenuQuit},
};

class HiddenQuestion : public ::testing::TestWithParam<CClosePlace> {
protected:
    CRuns runs;
};

TEST_P(HiddenQuestion, WaitsForTheAnswerAndASignalEndsItAsBefore)
{
    const CClosePlace& place = GetParam();
    for (const int seed : seedsFor(place.way)) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        std::string reference;
        gameruntest::CRun run = runs.run(place.mission, place.reference, seed, reference);
        ASSERT_EQ(run.status, 0) << run.out << run.err;
        ASSERT_NE(reference.find("pilots.txt"), std::string::npos) << reference;

        // Hidden for a second, shown again: "No" and the game runs on.
        std::string files;
        run = runs.run(place.mission, place.way + "hide\nwait 4\nshow\n" + place.up + place.no, seed, files);
        EXPECT_EQ(run.status, 0) << run.out << run.err;
        EXPECT_EQ(files, reference);

        // SIGTERM while hidden under the question: the end of a signal.
        run = runs.run(place.mission, place.way + "hide\nwait 4\nsignal TERM at-once\nwait 900000\n", seed, files);
        EXPECT_EQ(run.status, 1) << run.out << run.err;
        EXPECT_NE(run.err.find("interrupted"), std::string::npos) << run.out << run.err;
        EXPECT_EQ(files, reference);

        // A close sent to the hidden window ends the game at once.
        run = runs.run(place.mission, place.place + "hide\nwait 1\nclose\nwait 4\n", seed, files);
        EXPECT_EQ(run.status, 1) << run.out << run.err;
        EXPECT_NE(run.err.find("the game quit at frame"), std::string::npos) << run.out << run.err;
        EXPECT_EQ(files, reference);
    }
}

INSTANTIATE_TEST_SUITE_P(Places, HiddenQuestion, ::testing::ValuesIn(kClosePlaces),
                         [](const ::testing::TestParamInfo<CClosePlace>& info) { return std::string(info.param.name); });

} // namespace
