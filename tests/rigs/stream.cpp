#include "rigs/stream.h"

#include <chrono>
#include <stdexcept>
#include <system_error>
#include <utility>

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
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

// Moves a descriptor above the standard streams, which a child has its own put in place of, so
// that it inherits the descriptor under the number that it was told. A process started with one of
// them closed is given that number for the next descriptor that it opens.
int above_standard_streams(int descriptor) {
    if (descriptor > STDERR_FILENO)
        return descriptor;
    const int moved = fcntl(descriptor, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
    const int error = errno;
    close(descriptor);
    errno = error;
    return moved;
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

socket_pair::socket_pair() {
    int ends[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0)
        throw std::system_error(errno, std::generic_category(), "socketpair");
    near_end_ = above_standard_streams(ends[0]);
    far_end_ = above_standard_streams(ends[1]);
    if (near_end_ < 0 || far_end_ < 0) {
        const std::system_error failure(errno, std::generic_category(), "fcntl");
        close_both();
        throw failure;
    }
}

socket_pair::~socket_pair() {
    close_both();
}

void socket_pair::close_both() const {
    for (const int end : {near_end_, far_end_})
        if (end >= 0)
            close(end);
}

void socket_pair::close_far_end() {
    close(std::exchange(far_end_, -1));
}

int socket_pair::take_near_end() {
    return std::exchange(near_end_, -1);
}
