/*
 * Plays a PC's BIOS to the setup program, which runs as ordinary host code. The functions in
 * namespace machine, which the program calls for interrupts, segments, memory and mode switches,
 * work on the bios_machine that current names. Interrupts go to a table of handlers by number and
 * function; the constructor fills in teletype, keyboard and clock, and video_bios adds an
 * adapter's calls. start_program readies ports, header and heap, and what the program does is left
 * in members such as screen, far_calls and entered_at.
 */
#include "rigs/simulated_bios.h"

#include <cstring>
#include <stdexcept>
#include <utility>

#include "base/memory.h"
#include "common/port_access.h"
#include "common/vga.h"
#include "setup/heap.h"
#include "setup/params.h"

namespace sim {

namespace {

constexpr u32 setup_base = far_pointer{0, bios_machine::setup_segment}.linear();

// The program's statics and stack are the host's. They get made-up offsets, within its code.
constexpr u16 first_made_up_offset = 0x1000;

// Set by the latest constructor to run. The functions that get no machine passed in rely on it, so
// one must exist before the program's code runs.
bios_machine* current;

setup_header& powered_on_header() {
    power_on();
    return *pointer_to<setup_header>(setup_base + offsetof(boot_params, hdr));
}

// Unchecked, because a gate that never opens is probed some 500 million times.
[[gnu::no_sanitize("address", "undefined")]] u32& gated_dword(u32 address) {
    // With the gate shut, address bit 20 is lost: 0x100080 comes out as 0x80.
    if (!current->a20_open)
        address &= ~bit(20);
    // Low addresses count from lowest_memory. From ram_start on, the address is itself the host's,
    // so the base is null.
    u8* const memory = address < ram_start ? reinterpret_cast<u8*>(&pc.lowest_memory) : nullptr;
    return *reinterpret_cast<u32*>(reinterpret_cast<uintptr_t>(memory) + address);
}

}  // namespace

bios_machine::bios_machine(std::string_view cmdline) : header(powered_on_header()) {
    current = this;
    header = {.vid_mode = vid_mode_normal,
              .loadflags = loadflag::loaded_high | loadflag::can_use_heap,
              .setup_move_size = 32 * KiB,
              .code32_start = 1 * MiB,
              .heap_end_ptr = 0xe000,
              .cmd_line_ptr = cmdline_address};
    write_physical(cmdline_address, cmdline);

    // Carriage returns are left out, so lines on screen end in a bare newline. A video_bios
    // replaces this handler with its own.
    on(bios_video, 0x0e00, [this](bios_reg_frame& frame) {
        if (frame.al != '\r')
            screen += static_cast<char>(frame.al);
    });
    add_keyboard_and_clock();
}

void bios_machine::add_keyboard_and_clock() {
    on(bios_keyboard, 0x0000, [this](bios_reg_frame& frame) {
        // Keys typed ahead go first. With none left a real BIOS would wait for ever, so this ends
        // the test with the screen's text.
        std::deque<char>& source = typed_ahead.empty() ? keys : typed_ahead;
        if (source.empty())
            throw std::runtime_error("waiting for a key for ever, after:\n" + screen);
        frame.al = source.front();
        source.pop_front();
        key_arrived_ = false;
    });
    on(bios_keyboard, 0x0100, [this](bios_reg_frame& frame) {
        // A set zero flag means no key. One from keys shows up only at the second look: the first
        // finds key_arrived_ false and sets it. Keys typed ahead are there at once.
        if (typed_ahead.empty() && !std::exchange(key_arrived_, !keys.empty()))
            frame.eflags |= bios_reg_frame::zero_flag;
    });
    on(bios_clock, 0x0200, [this](bios_reg_frame& frame) {
        // The program never waits this long for anybody.
        constexpr int patience = 10 * 60;
        if (seconds_passed() > patience)
            throw std::runtime_error("waiting for ever for the clock, after:\n" + screen);
        // Two readings make a second. From first_second 58, clock_readings of 4 and 5 both give
        // 60, which wraps to 0. The second goes out in BCD, 47 as 0x47.
        const int second = (first_second + clock_readings++ / 2) % 60;
        frame.dh = second / 10 << 4 | second % 10;
    });
}

void bios_machine::start_program() {
    // This replaces the whole table, so keep_delays_off_the_record must be called after it to have
    // effect.
    port_access_table = plain_port_operations();
    adopt_loader_header();
    set_up_heap();
}

void bios_machine::on(bios_interrupt interrupt, u16 function, handler answer) {
    handlers_[{interrupt, function}] = std::move(answer);
}

int bios_machine::calls_of(bios_interrupt interrupt, u16 ax) const {
    // The whole of ax counts, as it was at the call: 0x0e41 and 0x0e42 are different entries, and
    // calls that nobody answered are included.
    const auto count = calls_.find({interrupt, ax});
    return count != calls_.end() ? count->second : 0;
}

void bios_machine::keep_delays_off_the_record() {
    port_access_table.write_byte = [](u8 value, u16 port) {
        // Writes to delay_port go nowhere but are counted: with delays_until_a20_ at 3, the third
        // opens the gate, and at 0 the gate is left alone.
        if (port != delay_port)
            plain_port_operations().write_byte(value, port);
        else if (current->delays_until_a20_ != 0 && --current->delays_until_a20_ == 0)
            current->a20_open = true;
    };
}

void bios_machine::interrupt(u8 number, bios_reg_frame& frame) {
    ++calls_[{number, frame.ax}];
    // A handler for the exact ax wins over one for ah with al at 0, so 0x0e41 ends up at 0x0e00.
    // Without either, the frame stays as it came, and a carry flag that the caller set beforehand
    // still stands.
    for (const u16 function : {frame.ax, register_pair(frame.ah, 0)}) {
        if (const auto found = handlers_.find({number, function}); found != handlers_.end()) {
            frame.eflags &= ~bios_reg_frame::carry_flag;
            return found->second(frame);
        }
    }
}

u16 bios_machine::offset_of(const void* object) {
    if (const u64 offset = address_of(object) - setup_base; offset < 64 * KiB)
        return offset;
    // The first host object gets 0x1000, the next 0x1001. Such offsets are only tokens for
    // object_at; adding to one does not move within the object.
    host_objects_.push_back(object);
    return first_made_up_offset + host_objects_.size() - 1;
}

void* bios_machine::object_at(u32 linear_address) const {
    // Undoes offset_of: 0x1001 past setup_base is index 1. Lower addresses wrap to an index out of
    // range and are taken as the machine's own memory.
    const u32 index = linear_address - setup_base - first_made_up_offset;
    return index < host_objects_.size() ? const_cast<void*>(host_objects_[index])
                                        : pointer_to(linear_address);
}

video_bios::video_bios(bios_machine& machine, kind kind_of_adapter)
    : pc(machine), adapter(kind_of_adapter) {
    set_mode(3);
    pc.on(bios_video, 0x0000, [this](bios_reg_frame& frame) { set_mode(frame.al); });
    pc.on(bios_video, 0x0100, [this](bios_reg_frame& frame) { cursor_shape = frame.cx; });
    pc.on(bios_video, 0x0200, [this](bios_reg_frame& frame) { cursors[frame.bh % 8] = frame.dx; });
    pc.on(bios_video, 0x0300, [this](bios_reg_frame& frame) {
        frame.dx = cursors[frame.bh % 8];
        frame.cx = cursor_shape;
    });
    pc.on(bios_video, 0x0500, [this](bios_reg_frame& frame) { page = frame.al % 8; });
    pc.on(bios_video, 0x0e00,
          [this](bios_reg_frame& frame) { write_to_teletype(frame.al, frame.bh % 8); });
    pc.on(bios_video, 0x0f00, [this](bios_reg_frame& frame) {
        frame.al = mode | (kept_memory ? bit(7) : 0);
        frame.ah = cols_;
        frame.bh = page;
    });
    // On a CGA these calls go unanswered, and a program that finds bl still 0x10 after 0x1200
    // knows that there is no EGA.
    if (adapter != kind::cga) {
        pc.on(bios_video, 0x1111, [this](bios_reg_frame&) { load_font(14); });
        pc.on(bios_video, 0x1112, [this](bios_reg_frame&) { load_font(8); });
        pc.on(bios_video, 0x1200, [this](bios_reg_frame& frame) {
            // Whether the monochrome ports are in use, and 256 KiB.
            if (frame.bl == 0x10)
                frame.bx = register_pair(mode == 7, 3);
        });
    }
    if (adapter == kind::vga) {
        pc.on(bios_video, 0x1201, [this](bios_reg_frame& frame) {
            if (frame.bl == 0x30) {
                // This takes effect at the next set_mode, which then picks the 14-line font.
                scan_lines_chosen_ = 350;
                frame.al = 0x12;
            }
        });
        pc.on(bios_video, 0x1a00, [](bios_reg_frame& frame) { frame.al = 0x1a; });
    }

    // The miscellaneous output of modes 3 and 7: the 28 MHz clock and 400 lines' sync, with the
    // CRTC at 0x3d4 or, in mode 7, at 0x3b4, where only one of the two answers. Of all indexed
    // registers only the graphics controller's is not 0.
    const auto read_register = [this](u16 port) -> u8 {
        const bool monochrome = mode == 7;
        if (port == 0x3cc)
            return monochrome ? 0x66 : 0x67;
        if ((port & ~1) == (monochrome ? 0x3d4 : 0x3b4))
            return 0xff;
        return port == 0x3cf && modes.at(mode).graphics;
    };
    attach(0x3b4, 2, {.read = read_register});
    attach(0x3c0, 0x20, {.read = read_register});
}

void video_bios::set_mode(u8 number) {
    // Bit 7 asks to keep the memory: 0x83 is mode 3 without clearing. An unknown mode changes
    // nothing.
    const u8 wanted = bit_field(number, 6, 0);
    if (!modes.contains(wanted))
        return;
    mode = wanted;
    kept_memory = number & bit(7);
    cursor_shape = modes[mode].cursor_shape;
    graphics_ = false;
    if (adapter == kind::cga)
        font_height = 8;
    else if (adapter == kind::ega)
        font_height = 14;
    else
        font_height = scan_lines_chosen_ == 350 ? 14 : 16;
    // font_height must be set by now, as the scan lines are worked out from it.
    lay_out_teletype(modes[mode].cols, modes[mode].rows, !kept_memory);
}

void video_bios::lay_out_teletype(u16 cols, u16 rows, bool clear) {
    cols_ = cols;
    rows_ = rows;
    scan_lines_ = rows * font_height;
    page = 0;
    cursors.fill(0);
    physical_byte(bios_data::text_columns) = cols;
    // Only the EGA's BIOS and those after it keep these.
    if (adapter != kind::cga) {
        physical_byte(bios_data::last_text_row) = rows - 1;
        physical_byte(bios_data::font_height) = font_height;
    }
    if (clear)
        std::memset(pointer_to(mono_text_memory), 0, 64 * KiB);
}

void video_bios::load_font(u8 height) {
    font_height = height;
    // The mode's scan lines stay: 400 of them hold 50 rows of an 8-line font, or 28 of a 14-line
    // one.
    rows_ = scan_lines_ / height;
    physical_byte(bios_data::last_text_row) = rows_ - 1;
    physical_byte(bios_data::font_height) = height;
}

u32 video_bios::text_memory(u8 on_page) const {
    // 80 by 25 cells take 4000 bytes, rounded up to 4096, so page 1 begins 0x1000 after page 0.
    const u32 page_size = align_up(cols_ * rows_ * sizeof(u16), 4 * KiB);
    return (mode == 7 ? mono_text_memory : colour_text_memory) + on_page * page_size;
}

// A teletype that scrolls its page at the bottom.
void video_bios::write_to_teletype(char character, u8 on_page) {
    constexpr u16 blank_cell = 0x0720;
    if (character != '\r')
        pc.screen += character;

    u16* const cells = pointer_to<u16>(text_memory(on_page));
    u16& position = cursors[on_page];
    u16 x = low_byte(position);
    u16 y = high_byte(position);
    switch (character) {
    case '\a':
        return;
    case '\b':
        x = x > 0 ? x - 1 : 0;
        break;
    case '\r':
        x = 0;
        break;
    case '\n':
        ++y;
        break;
    default:
        // The cast keeps characters from 0x80 up from spilling into the attribute by sign
        // extension.
        if (!graphics_)
            cells[y * cols_ + x] = 0x0700 | static_cast<u8>(character);
        if (++x == cols_) {
            x = 0;
            ++y;
        }
    }
    if (y == rows_) {
        y = rows_ - 1;
        if (!graphics_) {
            std::copy(cells + cols_, cells + rows_ * cols_, cells);
            std::fill_n(cells + y * cols_, cols_, blank_cell);
        }
    }
    position = register_pair(y, x);
}

void video_bios::add_vesa(vbe_controller_info controller, vesa_modes listed, vesa_modes unlisted) {
    constexpr far_pointer list{0x0102, 0xc000};
    u16* entry = pointer_to<u16>(list.linear());
    // Only the listed modes go into the list in memory, so this loop must come before the merge
    // below. Unlisted ones still answer 0x4f01 and 0x4f02.
    for (const auto& [number, _] : listed)
        *entry++ = number;
    *entry = vbe_end_of_modes;

    controller.signature = signature("VESA");
    controller.mode_list_offset = list.offset;
    controller.mode_list_segment = list.segment;
    listed.merge(unlisted);

    pc.on(bios_video, 0x4f00, [=, this](bios_reg_frame& frame) {
        // Any 0x4f call without a handler of its own falls back to this one, such as 0x4f15
        // without add_monitor, and must stay unanswered.
        if (frame.al != 0)
            return;
        pc.buffer<vbe_controller_info>(frame.es, frame.di) = controller;
        frame.ax = vbe_success;
    });
    pc.on(bios_video, 0x4f01, [=, this](bios_reg_frame& frame) {
        if (!listed.contains(frame.cx))
            return;
        pc.buffer<vbe_mode_info>(frame.es, frame.di) = listed.at(frame.cx);
        frame.ax = vbe_success;
    });
    pc.on(bios_video, 0x4f02, [=, this](bios_reg_frame& frame) {
        constexpr u16 number_bits = 0x1ff;
        vesa_mode = frame.bx;
        // Flags above the number are taken off for the search, so 0x4112 finds 0x112, but
        // vesa_mode keeps them.
        if (const auto found = listed.find(frame.bx & number_bits); found != listed.end()) {
            // A graphics mode keeps a teletype too, in cells 8 pixels wide.
            const vbe_mode_info& info = found->second;
            graphics_ = info.attributes & vbe_attribute::graphics;
            font_height = info.character_height != 0 ? info.character_height : 16;
            cursor_shape = 0x0607;
            // Graphics sizes are in pixels: 640 by 480 with a 16-line font gives 80 by 30. Text
            // sizes are already in cells.
            if (graphics_)
                lay_out_teletype(info.width / 8, info.height / font_height);
            else
                lay_out_teletype(info.width, info.height);
        }
        frame.ax = vbe_success;
    });
}

void video_bios::add_monitor(const edid_info& edid) {
    constexpr u16 unsupported = 0x014f;
    pc.on(bios_video, 0x4f15, [=, this](bios_reg_frame& frame) {
        constexpr u8 report_abilities = 0;
        constexpr u8 read_edid = 1;
        frame.ax = unsupported;
        // The first asks with a null pointer; only one controller and one block are there.
        if (frame.bl == report_abilities && frame.cx == 0 && frame.es == 0 && frame.di == 0) {
            frame.bx = 0x0102;  // DDC2 alone, in a second at most.
            frame.ax = vbe_success;
        } else if (frame.bl == read_edid && frame.cx == 0 && frame.dx == 0) {
            pc.buffer<edid_info>(frame.es, frame.di) = edid;
            frame.ax = vbe_success;
        }
    });
}

}  // namespace sim

namespace machine {

using sim::current;

void bios_call(u8 interrupt, const bios_reg_frame* in, bios_reg_frame* out) {
    // Working on a copy leaves the input as it was, even for a caller that wants no output.
    bios_reg_frame frame = *in;
    current->interrupt(interrupt, frame);
    if (out)
        *out = frame;
}

segment_registers read_segments() {
    return {.ds = sim::bios_machine::setup_segment};
}

u16 offset_of(const void* object) {
    return current->offset_of(object);
}

void* object_at(u16 offset) {
    return current->object_at(linear_address_of(offset));
}

u16 end_of_program() {
    return sim::bios_machine::program_end;
}

u16 stack_pointer() {
    return current->stack_pointer;
}

[[gnu::no_sanitize("address", "undefined")]] u32 read_physical_dword(u32 address) {
    return sim::gated_dword(address);
}

[[gnu::no_sanitize("address", "undefined")]] void write_physical_dword(u32 address, u32 value) {
    sim::gated_dword(address) = value;
}

void write_physical_word(u32 address, u16 value) {
    store(&sim::physical_byte(address), value);
}

void disable_interrupts() {
    current->interrupts_enabled = false;
}

void load_idt32(const desc_ptr32& table) {
    sim::pc.idt = {table.size, table.address};
}

void load_gdt32(const desc_ptr32& table) {
    current->gdt = table;
}

void call_far(u32 routine) {
    // The routine is noted, not run.
    current->far_calls.push_back(routine);
}

void switch_to_protected_mode(u32 entry, u32 params) {
    // Both values must be stored before stop, which ends the program's run.
    current->entered_at = entry;
    current->entered_with = params;
    sim::stop(sim::outcome::entered_core);
}

}  // namespace machine
