/*
 * Sends and receives length-prefixed MessagePack objects over a non-blocking stream socket, with
 * poll() doing the waiting up to a deadline. send() builds the whole frame first and writes it in
 * as many pieces as the socket takes. receive() alternates between completeMessage(), which cuts
 * one message off the front of input_, and readSome(), which appends whatever has arrived. A read
 * can end in the middle of a message or hold several, so input_ keeps its rest between calls.
 * Descriptors wait in fds_ until takeFd() hands them out.
 */
#include "sandbox/ControlChannel.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>

namespace tarnel {

namespace {

using Clock = std::chrono::steady_clock;

// Sizes the control buffer in readSome(); the kernel discards descriptors that find no room there.
// send() attaches at most one to a message.
constexpr size_t kMaxFdsPerRead = 8;

int millisecondsLeft(Clock::time_point deadline)
{
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    // A negative timeout would make poll() wait forever, so a passed deadline becomes 0. The cap
    // of 1 << 30 ms, about 12 days, keeps the value within an int.
    return left <= 0 ? 0 : static_cast<int>(std::min<long long>(left, 1 << 30));
}

// Waits for `events` on `fd` until `deadline`; false when it passed.
bool waitFor(int fd, short events, Clock::time_point deadline)
{
    for (;;) {
        pollfd entry{fd, events, 0};
        // The time left is worked out anew on each round, so signals that interrupt poll() do not
        // stretch the wait. A hang-up also counts as ready, and the read or write that follows
        // then reports it.
        const int ready = ::poll(&entry, 1, millisecondsLeft(deadline));
        if (ready > 0)
            return true;
        if (ready == 0 || errno != EINTR)
            return false;
    }
}

}  // namespace

ControlChannel::ControlChannel(UniqueFd socket) : socket_(std::move(socket))
{
    // Without O_NONBLOCK, sendmsg() and recvmsg() could block past the caller's limit.
    const int flags = ::fcntl(socket_.get(), F_GETFL);
    ::fcntl(socket_.get(), F_SETFL, flags | O_NONBLOCK);
}

bool ControlChannel::send(const nlohmann::json& message, std::chrono::milliseconds limit, std::string& error, int passFd)
{
    // The first four bytes are kept free for the count, which is known only after to_msgpack() has
    // appended the body.
    std::vector<uint8_t> frame(4);
    nlohmann::json::to_msgpack(message, frame);
    const size_t body = frame.size() - 4;
    if (body > kMaxControlMessage) {
        error = "message of " + std::to_string(body) + " bytes is too large";
        return false;
    }
    // Lowest byte first: a body of 300 bytes gives 44, 1, 0, 0.
    for (int i = 0; i < 4; ++i)
        frame[i] = static_cast<uint8_t>(body >> (8 * i));

    const Clock::time_point deadline = Clock::now() + limit;
    size_t sent = 0;
    while (sent < frame.size()) {
        iovec part{frame.data() + sent, frame.size() - sent};
        msghdr header{};
        header.msg_iov = &part;
        header.msg_iovlen = 1;
        alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
        // Attached only while nothing has been written, so a frame sent in several pieces passes
        // the descriptor once. The kernel gives the peer a duplicate, and passFd stays open with
        // the caller.
        if (sent == 0 && passFd >= 0) {
            header.msg_control = control;
            header.msg_controllen = sizeof(control);
            cmsghdr* fdMessage = CMSG_FIRSTHDR(&header);
            fdMessage->cmsg_level = SOL_SOCKET;
            fdMessage->cmsg_type = SCM_RIGHTS;
            fdMessage->cmsg_len = CMSG_LEN(sizeof(int));
            std::memcpy(CMSG_DATA(fdMessage), &passFd, sizeof(int));
        }
        // MSG_NOSIGNAL turns a vanished peer into an EPIPE error instead of a SIGPIPE that would
        // end the process.
        const ssize_t written = ::sendmsg(socket_.get(), &header, MSG_NOSIGNAL);
        if (written > 0) {
            sent += static_cast<size_t>(written);
            continue;
        }
        if (written < 0 && errno == EINTR)
            continue;
        if (written < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            if (waitFor(socket_.get(), POLLOUT, deadline))
                continue;
            error = "the sandbox does not read its control channel";
            return false;
        }
        error = std::string("cannot send on the control channel: ") + std::strerror(errno);
        return false;
    }
    return true;
}

bool ControlChannel::readSome(bool& closed, std::string& error)
{
    uint8_t buffer[65536];
    iovec part{buffer, sizeof(buffer)};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int) * kMaxFdsPerRead)];
    msghdr header{};
    header.msg_iov = &part;
    header.msg_iovlen = 1;
    header.msg_control = control;
    header.msg_controllen = sizeof(control);
    // MSG_CMSG_CLOEXEC keeps received descriptors from being inherited by programs this process
    // starts.
    const ssize_t got = ::recvmsg(socket_.get(), &header, MSG_CMSG_CLOEXEC);
    if (got < 0) {
        // Not an error: false with `closed` unset tells receive() to go back to waiting.
        if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)
            return false;
        closed = true;
        error = std::string("control channel: ") + std::strerror(errno);
        return false;
    }
    for (cmsghdr* entry = CMSG_FIRSTHDR(&header); entry; entry = CMSG_NXTHDR(&header, entry)) {
        if (entry->cmsg_level != SOL_SOCKET || entry->cmsg_type != SCM_RIGHTS)
            continue;
        // What remains after the control header is the descriptors: 8 bytes of payload are two
        // ints.
        const size_t count = (entry->cmsg_len - CMSG_LEN(0)) / sizeof(int);
        for (size_t i = 0; i < count; ++i) {
            int fd = -1;
            std::memcpy(&fd, CMSG_DATA(entry) + i * sizeof(int), sizeof(int));
            fds_.emplace_back(fd);
        }
    }
    // Zero bytes on a stream socket mean that the peer has closed its end.
    if (got == 0) {
        closed = true;
        return false;
    }
    input_.insert(input_.end(), buffer, buffer + got);
    return true;
}

bool ControlChannel::completeMessage(nlohmann::json& message, std::string& error, bool& broken)
{
    if (input_.size() < 4)
        return false;
    size_t body = 0;
    for (int i = 0; i < 4; ++i)
        body |= size_t{input_[i]} << (8 * i);
    // Tested before the body has arrived, so an oversized count breaks the channel at once instead
    // of filling input_ up to it.
    if (body > kMaxControlMessage) {
        broken = true;
        error = "control message of " + std::to_string(body) + " bytes is too large";
        return false;
    }
    if (input_.size() - 4 < body)
        return false;
    // Strict parsing without exceptions: malformed bytes, or bytes left over after the object,
    // give a discarded value, which the object test below refuses.
    message = nlohmann::json::from_msgpack(input_.begin() + 4, input_.begin() + 4 + static_cast<std::ptrdiff_t>(body),
                                           true, false);
    input_.erase(input_.begin(), input_.begin() + 4 + static_cast<std::ptrdiff_t>(body));
    if (!message.is_object()) {
        broken = true;
        error = "control message is not an object";
        return false;
    }
    // What routes a message is checked here, once for every reader: a
    // message the other side garbled breaks the channel rather than a reader.
    const auto op = message.find("op");
    auto whole = [&](const char* key) {
        const auto member = message.find(key);
        // These members may be missing, but 3.0 or "3" is refused.
        return member == message.end() || member->is_number_integer();
    };
    if (op == message.end() || !op->is_string() || !whole("bridge") || !whole("id") || !whole("fds")) {
        broken = true;
        error = "control message without a text \"op\" or with a \"bridge\", \"id\" or \"fds\" that is not a "
                "whole number";
        return false;
    }
    return true;
}

ControlChannel::Received ControlChannel::receive(nlohmann::json& message, std::chrono::milliseconds limit,
                                                 std::string& error)
{
    const Clock::time_point deadline = Clock::now() + limit;
    for (;;) {
        bool broken = false;
        // Tried before any read, because an earlier read may have brought this message along;
        // waiting on the socket first could then miss it.
        if (completeMessage(message, error, broken))
            return Received::Message;
        if (broken)
            return Received::Broken;
        bool closed = false;
        while (readSome(closed, error)) {
            if (completeMessage(message, error, broken))
                return Received::Message;
            if (broken)
                return Received::Broken;
        }
        // Reached only when input_ holds no complete message, so those sent before the close are
        // still delivered. `error` is filled in for a failed read but not for a plain close.
        if (closed)
            return Received::Closed;
        if (!waitFor(socket_.get(), POLLIN, deadline))
            return Received::Nothing;
    }
}

UniqueFd ControlChannel::takeFd()
{
    if (fds_.empty())
        return UniqueFd();
    // The order ties descriptors to messages, so a caller has to take as many as each message's
    // "fds" says, or later messages get the wrong ones.
    UniqueFd fd = std::move(fds_.front());
    fds_.pop_front();
    return fd;
}

}  // namespace tarnel
