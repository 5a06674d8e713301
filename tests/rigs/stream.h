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

// A socket that listens before the program that will connect to it is started.
class socket_listener {
public:
    explicit socket_listener(const path& name);
    socket_listener(const socket_listener&) = delete;
    ~socket_listener();

    int accept() const;

    int descriptor() const { return descriptor_; }

private:
    int descriptor_;
};
