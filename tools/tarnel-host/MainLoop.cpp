/*
 * Puts recording and rule checking around a shared event loop. Each plug-in request goes to
 * events_ first; the outcome is written to the owner's log and then passed to the owner's rules,
 * whose answer is what the caller gets. Registering a timer is the exception, as it has no refusal
 * to pass on. runOnce() serves one turn and afterwards has each context report its rule breaks and
 * flush its log.
 */
#include "tarnel-host/MainLoop.h"

#include <algorithm>

#include "tarnel-host/HostContext.h"

namespace tarnel::host {

namespace {

// Joins the names of the set bits, so read and write together give "read|write". Bits outside the
// three named ones do not show: with only such bits set the text is "none".
std::string fdFlagsText(clap_posix_fd_flags_t flags)
{
    std::string text;
    for (auto [bit, name] : {std::pair{CLAP_POSIX_FD_READ, "read"}, std::pair{CLAP_POSIX_FD_WRITE, "write"},
                             std::pair{CLAP_POSIX_FD_ERROR, "error"}})
        if (flags & bit)
            text += (text.empty() ? "" : "|") + std::string(name);
    return text.empty() ? "none" : text;
}

}  // namespace

MainLoop::MainLoop(HostContext& context) { add(context); }

void MainLoop::add(HostContext& context)
{
    // Adding the same context twice must not list it twice, or runOnce() would report and flush it
    // twice a turn.
    if (std::find(contexts_.begin(), contexts_.end(), &context) == contexts_.end())
        contexts_.push_back(&context);
    events_.add(context);
    context.setMainLoop(this);
}

void MainLoop::remove(HostContext& context)
{
    // Undoes add() in all three places: the list, the event loop and the context's own pointer
    // back to this loop.
    std::erase(contexts_, &context);
    events_.remove(context);
    context.setMainLoop(nullptr);
}

void MainLoop::askCallback(HostContext& context) { events_.askCallback(context); }

bool MainLoop::registerTimer(HostContext& owner, uint32_t periodMs, clap_id& id)
{
    id = events_.addTimer(owner, periodMs);
    owner.record("timer register id=" + std::to_string(id) + " period=" + std::to_string(periodMs));
    return true;
}

bool MainLoop::unregisterTimer(HostContext& owner, clap_id id)
{
    // The record is made whether or not the removal was refused, so the log shows the attempt as
    // well.
    const LoopRefusal refusal = events_.removeTimer(owner, id);
    owner.record("timer unregister id=" + std::to_string(id) + (refusal == LoopRefusal::None ? "" : " (unknown)"));
    return owner.rules().timerAnswer("unregister_timer", id, refusal);
}

bool MainLoop::registerFd(HostContext& owner, int fd, clap_posix_fd_flags_t flags)
{
    const LoopRefusal refusal = events_.addFd(owner, fd, flags);
    // AlreadyRegistered has its own wording; any other refusal is logged as invalid.
    owner.record("fd register " + std::to_string(fd) + " flags=" + fdFlagsText(flags) +
                 (refusal == LoopRefusal::None                ? ""
                  : refusal == LoopRefusal::AlreadyRegistered ? " (already registered)"
                                                              : " (invalid)"));
    return owner.rules().fdAnswer("register_fd", fd, flags, refusal);
}

bool MainLoop::modifyFd(HostContext& owner, int fd, clap_posix_fd_flags_t flags)
{
    const LoopRefusal refusal = events_.changeFd(owner, fd, flags);
    owner.record("fd modify " + std::to_string(fd) + " flags=" + fdFlagsText(flags) +
                 (refusal == LoopRefusal::None ? "" : " (refused)"));
    return owner.rules().fdAnswer("modify_fd", fd, flags, refusal);
}

bool MainLoop::unregisterFd(HostContext& owner, int fd)
{
    const LoopRefusal refusal = events_.removeFd(owner, fd);
    owner.record("fd unregister " + std::to_string(fd) + (refusal == LoopRefusal::None ? "" : " (unknown)"));
    // A removal carries no flags, so the rules are given 0.
    return owner.rules().fdAnswer("unregister_fd", fd, 0, refusal);
}

size_t MainLoop::timerCount(const HostContext& owner) const { return events_.timerCount(owner); }

size_t MainLoop::fdCount(const HostContext& owner) const { return events_.fdCount(owner); }

void MainLoop::runOnce(std::chrono::milliseconds maxWait)
{
    // The shorter wait wins: 20 ms becomes 5 ms, while 2 ms stays 2 ms. The contexts are walked
    // only after the turn has ended, so ones added or removed by a callback during it are already
    // accounted for.
    events_.runOnce(std::min(maxWait, std::chrono::milliseconds(5)));
    for (HostContext* context : contexts_) {
        context->reportRuleBreaks();
        context->log().flush();
    }
}

std::string fdEventText(int fd, clap_posix_fd_flags_t flags)
{
    return "fd event " + std::to_string(fd) + " flags=" + fdFlagsText(flags);
}

}  // namespace tarnel::host
