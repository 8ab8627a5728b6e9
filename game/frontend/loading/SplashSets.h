// CSplashSets: named sets of loading-screen pictures from
// "ui/intro/splash_set.txt". Whenever a loading phase begins, one picture
// of a set, chosen at random, becomes the loading screen's background.
// Set names compare case-insensitively.
#pragma once

#include <map>
#include <string>
#include <vector>

class CSplashSets {
public:
    // Clears the table and reads "ui/intro/splash_set.txt": set names, each
    // followed by a section of picture names. A repeated name adds to its set.
    // A picture not in the game folder is refused at its name; every picture
    // is read now, and one that does not read is noted in the error log and
    // left out of its sets.
    static void load();
    // Clears the background; then, when the set has pictures, opens one of
    // them (rand() modulo the count) from "ui/intro" and makes it the
    // background. False when the set is missing or empty.
    static bool showRandom(const std::string& name);
    // showRandom, and with "default" when that fails.
    static void showRandomOrDefault(const std::string& name);
    // The pictures of a set (empty when missing).
    static std::vector<std::string> getSet(const std::string& name);
    static void clear();

private:
    struct CLess {
        bool operator()(const std::string& a, const std::string& b) const;
    };
    static std::map<std::string, std::vector<std::string>, CLess>& sets();
};
