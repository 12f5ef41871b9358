#pragma once
// A condition a thread puts on its own requests for a while: each request it
// makes through a client that lets the link's requests through one at a time
// (the host's counting client) is asked, once its turn has come and just
// before it goes out, whether it is still wanted. One that is not goes
// nowhere and comes back as a request refused before it was sent
// (InvalidRequest), which the link's order of requests does not number.
//
// For requests nobody asked for (a panel's polls): while such a request
// waits for its turn behind another thread's, that request's outcome may
// change whether it should go out at all.
//
// Scopes nest; the innermost one decides. Without one every request goes out.

#include <functional>

namespace orlune {

class SendCondition {
public:
    using StillWanted = std::function<bool()>;
    explicit SendCondition(StillWanted still_wanted);
    ~SendCondition();
    SendCondition(const SendCondition &) = delete;
    SendCondition &operator=(const SendCondition &) = delete;

    // Asked by the client with the turn held; true without a scope. A
    // condition that throws counts as wanted.
    static bool still_wanted_here();

private:
    StillWanted _still_wanted;
    SendCondition *_outer = nullptr;
};

} // namespace orlune
