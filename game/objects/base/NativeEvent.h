// CNativeEvent<Args...>: a list of handlers that a game event runs, newest
// first. hook returns a CHookToken; the handler stays hooked while the
// token lives, so a receiver keeps its tokens as members and is unhooked
// when it goes. Either side may go first: a token outliving its event is
// inert.
//
// During raise: a handler unhooked before its turn is not called; one
// hooked during the raise runs from the next raise on. Main thread only.
#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace nativeevent {

// What a token needs of the list it unhooks from.
class CHandlerList {
public:
    virtual ~CHandlerList() = default;
    virtual void remove(std::uint64_t id) = 0;
};

} // namespace nativeevent

class CHookToken {
public:
    CHookToken() = default;
    CHookToken(std::weak_ptr<nativeevent::CHandlerList> list, std::uint64_t id) : list(std::move(list)), id(id) {}
    CHookToken(CHookToken&& other) noexcept : list(std::move(other.list)), id(std::exchange(other.id, 0)) {}
    CHookToken& operator=(CHookToken&& other) noexcept
    {
        if (this != &other) {
            unhook();
            list = std::move(other.list);
            id = std::exchange(other.id, 0);
        }
        return *this;
    }
    CHookToken(const CHookToken&) = delete;
    CHookToken& operator=(const CHookToken&) = delete;
    ~CHookToken() { unhook(); }

    // Takes the handler off its event (nothing when already off).
    void unhook()
    {
        if (auto held = list.lock())
            held->remove(id);
        list.reset();
        id = 0;
    }

private:
    std::weak_ptr<nativeevent::CHandlerList> list;
    std::uint64_t id = 0;
};

template <class... Args>
class CNativeEvent {
public:
    using Handler = std::function<void(Args...)>;

    CNativeEvent() : state(std::make_shared<CState>()) {}
    CNativeEvent(const CNativeEvent&) = delete;
    CNativeEvent& operator=(const CNativeEvent&) = delete;

    // Adds handler at the head of the list.
    [[nodiscard]] CHookToken hook(Handler handler)
    {
        const std::uint64_t id = ++state->lastId;
        state->entries.push_back({id, std::make_shared<Handler>(std::move(handler))});
        return CHookToken(state, id);
    }

    // Runs the handlers hooked now, newest first.
    void raise(Args... args)
    {
        const std::vector<CEntry> snapshot = state->entries;
        for (auto it = snapshot.rbegin(); it != snapshot.rend(); ++it)
            if (state->holds(it->id))
                (*it->handler)(args...);
    }

    // Unhooks every handler; their tokens become inert.
    void removeAllHandlers() { state->entries.clear(); }
    std::size_t handlerCount() const { return state->entries.size(); }

private:
    struct CEntry {
        std::uint64_t id;
        std::shared_ptr<Handler> handler;
    };
    struct CState : nativeevent::CHandlerList {
        void remove(std::uint64_t id) override
        {
            std::erase_if(entries, [id](const CEntry& e) { return e.id == id; });
        }
        bool holds(std::uint64_t id) const
        {
            return std::any_of(entries.begin(), entries.end(), [id](const CEntry& e) { return e.id == id; });
        }
        std::vector<CEntry> entries;
        std::uint64_t lastId = 0;
    };

    std::shared_ptr<CState> state;
};
