#include "rigs/stream.h"

#include <chrono>
#include <stdexcept>

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

// Generous, for a busy machine; a passing test never waits for it.
constexpr std::chrono::seconds longest_silence{180};

// A writer that never pauses must not keep a wait alive.
constexpr size_t longest_history = 64 * MiB;

bool readable_within(int descriptor, std::chrono::milliseconds patience) {
    pollfd request{.fd = descriptor, .events = POLLIN};
    return poll(&request, 1, static_cast<int>(patience.count())) > 0;
}

}  // namespace

stream::~stream() {
    close(descriptor_);
}

void stream::write(std::string_view text) const {
    if (send(descriptor_, text.data(), text.size(), MSG_NOSIGNAL) != std::ssize(text))
        throw std::runtime_error("the other side has gone");
}

bool stream::is_flooded() const {
    return received_.size() > longest_history;
}

bool stream::receive_more() {
    if (is_flooded())
        throw std::runtime_error("the other side does not stop");
    if (!readable_within(descriptor_, longest_silence))
        throw std::runtime_error("the other side is silent");
    char chunk[16 * KiB];
    const ssize_t size = read(descriptor_, chunk, sizeof chunk);
    if (size > 0)
        received_.append(chunk, size);
    return size > 0;
}

std::string stream::read_through(std::string_view marker) {
    size_t found;
    while ((found = received_.find(marker, consumed_)) == std::string::npos)
        if (!receive_more())
            throw std::runtime_error("the other side has gone");
    return read_exactly(found + marker.size() - consumed_);
}

std::string stream::read_exactly(size_t size) {
    while (received_.size() - consumed_ < size)
        if (!receive_more())
            throw std::runtime_error("the other side has gone");
    consumed_ += size;
    return received_.substr(consumed_ - size, size);
}

void stream::read_to_end() {
    while (receive_more()) {
    }
}

void stream::take_in_pending() {
    while (!is_flooded() && readable_within(descriptor_, {}) && receive_more()) {
    }
}

socket_listener::socket_listener(const path& name)
    : descriptor_(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    sockaddr_un address{.sun_family = AF_UNIX};
    name.string().copy(address.sun_path, sizeof address.sun_path - 1);
    if (bind(descriptor_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(descriptor_, 1) != 0)
        throw std::runtime_error("cannot listen on " + name.string());
}

socket_listener::~socket_listener() {
    close(descriptor_);
}

int socket_listener::accept() const {
    if (!readable_within(descriptor_, longest_silence))
        throw std::runtime_error("nobody connected");
    return accept4(descriptor_, nullptr, nullptr, SOCK_CLOEXEC);
}
