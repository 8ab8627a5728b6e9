// Steps of a release that all run: one that fails does not keep the later
// ones from releasing. The first failure is kept, to raise once all have run
// or to report where a clean-up may not raise (after an error, in a
// destructor).
#pragma once

#include <exception>
#include <utility>

namespace Brak {

class CReleaseSteps {
public:
    CReleaseSteps() = default;
    CReleaseSteps(const CReleaseSteps&) = delete;
    CReleaseSteps& operator=(const CReleaseSteps&) = delete;

    template <class Step>
    void run(Step&& step)
    {
        try {
            step();
        } catch (...) {
            if (!failure)
                failure = std::current_exception();
        }
    }
    bool failed() const { return bool(failure); }
    // Raises the first failure, if any.
    void raise()
    {
        if (failure)
            std::rethrow_exception(std::exchange(failure, nullptr));
    }

private:
    std::exception_ptr failure;
};

} // namespace Brak
