// NUL-terminated text, and the splitting of a command line into options.
#pragma once

constexpr bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

// White space of ISO 8859-1, which includes the no-break space.
constexpr bool is_space(char c) {
    return (c >= '\t' && c <= '\r') || c == ' ' || c == '\xa0';
}

constexpr char to_lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// Steps `text` past `prefix` if it begins with it.
bool skip_prefix(const char*& text, const char* prefix);

const char* skip_spaces(const char* text);
char* skip_spaces(char* text);

// Whether `option` is an item of the comma-separated `list`.
bool parse_option_str(const char* list, const char* option);

// Cuts the first option off `args`, in place, and returns where the next one begins. `*val` is null
// for an option without "=". Double quotes group white space, and are removed around an option or
// a value.
char* next_arg(char* args, char** param, char** val);

// Calls visit(name, value) for each option of a line, cutting it up, until `visit` returns false
// or a lone "--" ends the kernel's share of the line.
template <typename Visit>
void for_each_option(char* line, Visit visit) {
    for (char* rest = skip_spaces(line); *rest != '\0';) {
        char* name = nullptr;
        char* value = nullptr;
        rest = next_arg(rest, &name, &value);

        const char* after_dashes = name;
        if (!value && skip_prefix(after_dashes, "--") && *after_dashes == '\0')
            return;
        if (!visit(name, value))
            return;
    }
}
