#include "base/text.h"

bool skip_prefix(const char*& text, const char* prefix) {
    const char* rest = text;
    for (; *prefix != '\0'; ++prefix, ++rest)
        if (*rest != *prefix)
            return false;
    text = rest;
    return true;
}

const char* skip_spaces(const char* text) {
    while (is_space(*text))
        ++text;
    return text;
}

char* skip_spaces(char* text) {
    return const_cast<char*>(skip_spaces(static_cast<const char*>(text)));
}

bool parse_option_str(const char* list, const char* option) {
    while (*list != '\0') {
        const char* after = list;
        if (skip_prefix(after, option) && (*after == '\0' || *after == ','))
            return true;

        while (*list != '\0' && *list != ',')
            ++list;
        skip_prefix(list, ",");
    }
    return false;
}

char* next_arg(char* args, char** param, char** val) {
    const bool option_quoted = *args == '"';
    if (option_quoted)
        ++args;

    char* equals = nullptr;
    char* end = args;
    for (bool in_quotes = option_quoted; *end != '\0' && (in_quotes || !is_space(*end)); ++end) {
        if (*end == '=' && !equals && end != args)
            equals = end;
        if (*end == '"')
            in_quotes = !in_quotes;
    }

    *param = args;
    *val = nullptr;
    bool value_quoted = false;
    if (equals) {
        *equals = '\0';
        value_quoted = equals[1] == '"';
        *val = equals + (value_quoted ? 2 : 1);
    }
    if ((option_quoted || value_quoted) && end != args && end[-1] == '"')
        end[-1] = '\0';

    if (*end != '\0')
        *end++ = '\0';
    return skip_spaces(end);
}
