#pragma once
// A condition a thread puts on its own requests for a while: each request it
// makes through a client that lets the link's requests through one at a time
// (the host's counting client) is asked, once its turn has come and just
// before it goes out, whether it is still wanted. One that is not goes
// nowhere and comes back as a request held back before it was sent
// (InvalidRequest, ModbusResult::held_back), which the link's order of
// requests does not number.
//
// For requests nobody asked for (a panel's polls, timed reads, retries):
// while such a request waits for its turn behind another thread's, that
// request's outcome may change whether it should go out at all.
//
// Scopes nest; a request goes out only where every one of them still wants
// it. Without one every request goes out.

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

    // Whether the latest request the calling thread made through such a
    // client was held back (false once one goes out). A worker that hears
    // of a request it never sent tells nothing of it.
    static bool last_held_here();
    static void note_held_here(bool held);

private:
    StillWanted _still_wanted;
    SendCondition *_outer = nullptr;
};

// The requests made while it lives were asked for by the engineer (a Read
// pressed), or finish one that has gone out already (a reset's release):
// a condition that holds back the requests nobody asked for lets them go
// (see AskedRequest::here()).
class AskedRequest {
public:
    AskedRequest();
    ~AskedRequest();
    AskedRequest(const AskedRequest &) = delete;
    AskedRequest &operator=(const AskedRequest &) = delete;
    static bool here();
};

// The requests made while it lives may go unanswered by the module's own
// design, and the step that makes them goes on past their silence by
// decision (a block that gives way to defaults): such a silence tells the
// link's watchers nothing of the link where the requests around it are
// answered (see PassedOverSilence::here()).
class PassedOverSilence {
public:
    PassedOverSilence();
    ~PassedOverSilence();
    PassedOverSilence(const PassedOverSilence &) = delete;
    PassedOverSilence &operator=(const PassedOverSilence &) = delete;
    static bool here();
};

// While it lives, the calling thread's conditions and asked marks are set
// aside, as is what it last noted of its own requests (held back, numbered):
// the requests made meanwhile are another request's (a click a worker takes
// between two requests of its step), judged on their own, and the step goes
// on afterwards as if they had not been made in its midst.
class RequestScopesAside {
public:
    RequestScopesAside();
    ~RequestScopesAside();
    RequestScopesAside(const RequestScopesAside &) = delete;
    RequestScopesAside &operator=(const RequestScopesAside &) = delete;

private:
    SendCondition *_innermost;
    int _asked;
    int _passed_over;
    bool _last_held;
    unsigned long long _last_ended;
};

} // namespace orlune
