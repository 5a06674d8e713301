// A pipe or socket whose reads give up after a long silence. Failures throw.
#pragma once

#include <string>

#include "support/files.h"

class stream {
public:
    // Takes over the descriptor.
    explicit stream(int descriptor) : descriptor_(descriptor) {}
    stream(const stream&) = delete;
    ~stream();

    void write(std::string_view text) const;

    // Reads on through `marker`, and returns what came since the last read, the marker included.
    std::string read_through(std::string_view marker);
    std::string read_exactly(size_t size);
    void read_to_end();

    // All that has come so far.
    const std::string& history() const { return received_; }
    void take_in_pending();

private:
    bool receive_more();
    bool is_flooded() const;

    int descriptor_;
    std::string received_;
    size_t consumed_ = 0;
};

// A connected socket, whose far end a child process inherits; the near end is ours, or a second
// child's. It needs no name in the file system, whose names for sockets are too short for a deep
// TMPDIR.
class socket_pair {
public:
    socket_pair();
    socket_pair(const socket_pair&) = delete;
    ~socket_pair();

    int near_end() const { return near_end_; }
    int far_end() const { return far_end_; }
    // Once the child has its copy, so that our reads end when the child does.
    void close_far_end();
    // Hands our end over, to a stream.
    int take_near_end();

private:
    void close_both() const;

    int near_end_ = -1;
    int far_end_ = -1;
};
