/*
 * Searches a command line in physical memory word by word, without copying it first. A word_cursor
 * keeps the bounds of the current word, and both lookups advance it and compare the word with the
 * option. Reads at or past the window's end give a terminator, so each loop ends even on a line
 * that has none.
 */
#include "common/cmdline_scan.h"

#include "machine/physical_memory.h"

namespace {

constexpr int window_size = 0x10000;

// Steps through the words of a line. Positions count from the line's first byte.
class word_cursor {
public:
    // The window starts at the paragraph that holds the address. With paragraphs of 16 bytes, a
    // line at 0x12345 starts 5 bytes in and has 0xfffb bytes left.
    explicit word_cursor(uintptr_t address)
        : address_(address), limit_(window_size - static_cast<int>(address % paragraph_size)) {}

    // Moves to the next word; false at the end of the line.
    bool advance() {
        start_ = end_;
        // Stops on the terminator without passing it, so a further call gives false again.
        while (at(start_) != '\0' && !in_word(start_))
            ++start_;
        end_ = start_;
        while (in_word(end_))
            ++end_;
        return end_ > start_;
    }

    int start() const { return start_; }
    int end() const { return end_; }
    bool cut_by_window() const { return end_ == limit_; }

    u8 at(int position) const {
        return position < limit_ ? machine::read_physical_byte(address_ + position) : '\0';
    }

    // The position after `prefix` when the word begins with it, else -1.
    int after(const char* prefix) const {
        // A result equal to end() means that the whole word matched, not just its beginning.
        int position = start_;
        for (; *prefix != '\0'; ++prefix, ++position)
            if (position == end_ || at(position) != static_cast<u8>(*prefix))
                return -1;
        return position;
    }

private:
    bool in_word(int position) const { return at(position) > ' '; }

    uintptr_t address_;
    int limit_;
    int start_ = 0;
    int end_ = 0;
};

}  // namespace

int cmdline_get_value_at(uintptr_t address, const char* option, char* buffer, int size) {
    if (address == 0)
        return -1;

    int length = -1;
    int stored = 0;
    for (word_cursor word(address); word.advance();) {
        const int equals = word.after(option);
        if (equals < 0 || word.at(equals) != '=')
            continue;

        const int value = equals + 1;
        length = word.end() - value;
        // A later match starts again at 0 and replaces the earlier value. `length` keeps the full
        // size even when the copy is cut.
        for (stored = 0; stored < length && stored < size - 1; ++stored)
            buffer[stored] = static_cast<char>(word.at(value + stored));
    }
    if (size > 0)
        buffer[stored] = '\0';
    return length;
}

int cmdline_word_position_at(uintptr_t address, const char* option) {
    if (address == 0)
        return -1;

    for (word_cursor word(address); word.advance();)
        if (word.after(option) == word.end() && !word.cut_by_window())
            return word.start() + 1;
    return 0;
}
