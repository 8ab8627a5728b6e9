// Brak::UI::CEvent: a list of callbacks without arguments. The newest
// subscriber runs first; raise runs over a snapshot, so a handler may
// subscribe or unsubscribe while the event runs.
#pragma once

#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

namespace Brak::UI {

class CEvent {
public:
    using Handler = std::function<void()>;
    using Id = std::uint32_t;

    // Puts handler at the head of the list; its id unsubscribes it.
    Id subscribe(Handler handler)
    {
        handlers.emplace_back(++lastId, std::move(handler));
        return lastId;
    }
    void unsubscribe(Id id)
    {
        std::erase_if(handlers, [id](const auto& entry) { return entry.first == id; });
    }
    void clear() { handlers.clear(); }
    bool empty() const { return handlers.empty(); }
    std::size_t size() const { return handlers.size(); }

    // Runs every handler, newest first.
    void raise() const
    {
        if (handlers.empty())
            return;
        const std::vector<std::pair<Id, Handler>> snapshot = handlers;
        for (auto it = snapshot.rbegin(); it != snapshot.rend(); ++it)
            it->second();
    }

private:
    std::vector<std::pair<Id, Handler>> handlers; // oldest first
    Id lastId = 0;
};

} // namespace Brak::UI
