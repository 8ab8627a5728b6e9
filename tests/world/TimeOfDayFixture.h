// Time-of-day tests: the horizon test files with the sky test weathers
// (tests/data/skygame) as "sky/weather.txt" and the chosen star
// catalogue.
#pragma once

#include "world/HorizonFixture.h"

namespace timeofdaytest {

constexpr float pi = 3.1415927f;

class TimeOfDayFiles : public horizontest::HorizonFiles {
public:
    TimeOfDayFiles() { dir.write("sky/weather.txt", horizontest::readFixture("skygame/Media/Sky/weather.txt")); }

    static Brak::CRefPtr<Brak::JHorizon> makeSky()
    {
        Brak::CRefPtr<horizontest::MoonTexture> moon(new horizontest::MoonTexture(nullptr));
        const std::string text = horizontest::readFixture("skygame/Media/Sky/Zvezdy.dat");
        CStructuredDataText stars;
        stars.initFromText(text.c_str());
        return new Brak::JHorizon(moon.get(), stars);
    }
};

} // namespace timeofdaytest
