// The simulated machine in real mode, as a boot loader leaves it to the setup program.
#pragma once

#include <deque>
#include <string>

#include "formats/boot_protocol.h"
#include "formats/vbe.h"
#include "machine/real_mode.h"
#include "rigs/simulated_machine.h"
#include "setup/bios.h"

namespace sim {

// Powers the machine on. Its BIOS has a teletype, a keyboard and a clock, and ignores all else.
class bios_machine {
public:
    // Deliberately not on a sector's boundary.
    static constexpr u16 setup_segment = 0x1234;
    static constexpr u16 program_end = 0x5a00;
    static constexpr u32 cmdline_address = 0x30000;
    static constexpr u16 delay_port = 0x80;

    using handler = std::function<void(bios_reg_frame&)>;

    explicit bios_machine(std::string_view cmdline = "quiet");
    bios_machine(const bios_machine&) = delete;

    // Does what setup_main does before its first question to the BIOS.
    void start_program();

    // A function goes by AX or, failing that, by AH. The handler starts with the carry clear.
    void on(bios_interrupt interrupt, u16 function, handler answer);
    int calls_of(bios_interrupt interrupt, u16 ax) const;

    // The millions of delays in a probe of the gate would swamp the machine's record of writes.
    void keep_delays_off_the_record();
    // Only those delays bring that moment nearer.
    void open_a20_after(u32 delays) { delays_until_a20_ = delays; }

    // What the program passed as segment:offset.
    template <typename T>
    T& buffer(u16 segment, u16 offset) const {
        return *static_cast<T*>(object_at(far_pointer{offset, segment}.linear()));
    }
    void* object_at(u32 linear_address) const;

    setup_header& header;  // The loader's copy.
    u16 stack_pointer = 0xfff0;

    std::string screen;  // What the teletype got, without carriage returns.
    // Each arrives only after the keyboard has been found empty, as a person's keys would.
    std::deque<char> keys;
    // Typed before the program started, so they wait in the BIOS's buffer ahead of those.
    std::deque<char> typed_ahead;
    // The seconds of a clock that keeps them in BCD, as the BIOS does, and wraps at the minute.
    int first_second = 0;
    int clock_readings = 0;  // Two for each second.
    int seconds_passed() const { return clock_readings / 2; }

    bool a20_open = true;
    bool interrupts_enabled = true;
    std::vector<u32> far_calls;
    desc_ptr32 gdt{};
    u32 entered_at = 0;
    u32 entered_with = 0;

    // For the twins of image/machine/.
    u16 offset_of(const void* object);
    void interrupt(u8 number, bios_reg_frame& frame);

private:
    using function_key = std::pair<u8, u16>;

    void add_keyboard_and_clock();

    std::map<function_key, handler> handlers_;
    std::map<function_key, int> calls_;
    std::vector<const void*> host_objects_;
    bool key_arrived_ = false;
    u32 delays_until_a20_ = 0;
};

// A display adapter and its BIOS, in mode 3 with the cursor at the top left of page 0. Like a real
// one, it moves the cursor as its teletype writes, resets the cursor with every mode set, and keeps
// the rows and the font's height in its data area only from the EGA on.
struct video_bios {
    enum class kind { cga, ega, vga };

    struct vendor_mode {
        u8 cols;
        u8 rows;
        bool graphics = false;
        u16 cursor_shape = 0x0607;  // What a mode set leaves; bit 5 of the start line hides it.
    };

    video_bios(bios_machine& machine, kind adapter);
    video_bios(const video_bios&) = delete;

    // Adds the VESA extensions, which list `modes` and also know `unlisted`.
    using vesa_modes = std::map<u16, vbe_mode_info>;
    void add_vesa(vbe_controller_info controller, vesa_modes modes, vesa_modes unlisted = {});
    // Adds the display data channel, to a monitor that sends this block.
    void add_monitor(const edid_info& edid);

    // As the BIOS's own function: bit 7 keeps what the screen holds.
    void set_mode(u8 number);
    // As a mode set leaves the teletype: cleared, unless asked not to, with the cursor at the top
    // left of page 0.
    void lay_out_teletype(u16 cols, u16 rows, bool clear = true);
    u16& cursor() { return cursors[0]; }

    bios_machine& pc;
    const kind adapter;
    std::map<u8, vendor_mode> modes{{3, {80, 25}}, {7, {80, 25, false, 0x0b0c}}};
    u8 mode = 0;
    bool kept_memory = false;  // The last mode set was asked to.
    u8 page = 0;
    std::array<u16, 8> cursors{};  // Row and column, on each page.
    u16 cursor_shape = 0x0607;
    u8 font_height = 0;
    u16 vesa_mode = 0;

private:
    void write_to_teletype(char character, u8 on_page);
    void load_font(u8 height);
    u32 text_memory(u8 on_page) const;

    int scan_lines_chosen_ = 400;  // For the next mode set; only a VGA may choose.
    int scan_lines_ = 0;
    u16 cols_ = 0;
    u16 rows_ = 0;
    bool graphics_ = false;  // A VESA graphics mode is set, whose teletype draws no cells.
};

}  // namespace sim
